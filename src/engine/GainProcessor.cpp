// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/GainProcessor.h"

#include <cmath>
#include <utility>

namespace brenvik
{
GainProcessor::GainProcessor (Metering metering)
    : InternalProcessor (BusesProperties()
                             .withInput ("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      packedMix (pack (Mix {})),
      metered (metering == Metering::on)
{
    gainRamp.prepare (0, 1.0f);
    panRamp.prepare (0, 0.0f);
}

bool GainProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return layout.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

// The gain's bits in the low half, the balance's in the high half; a gain
// is never negative, so its sign bit carries the mute.
juce::uint64 GainProcessor::pack (Mix m) noexcept
{
    const auto gainBits = juce::readUnaligned<juce::uint32> (&m.gain) & 0x7fffffffu;
    const auto panBits = juce::readUnaligned<juce::uint32> (&m.pan);
    return (juce::uint64) panBits << 32 | gainBits | (m.muted ? 0x80000000u : 0u);
}

GainProcessor::Mix GainProcessor::unpack (juce::uint64 bits) noexcept
{
    Mix m;
    const auto low = (juce::uint32) bits;
    const auto gainBits = low & 0x7fffffffu;
    const auto panBits = (juce::uint32) (bits >> 32);
    m.gain = juce::readUnaligned<float> (&gainBits);
    m.pan = juce::readUnaligned<float> (&panBits);
    m.muted = (low & 0x80000000u) != 0;
    return m;
}

void GainProcessor::setMix (Mix m) noexcept
{
    if (! (m.gain >= 0.0f))   // also NaN
        m.gain = 0.0f;
    packedMix.store (pack (m), std::memory_order_release);
}

float GainProcessor::gainTarget (const Mix& m) const noexcept
{
    return m.muted || ! open.load() ? 0.0f : m.gain;
}

void GainProcessor::prepareToPlay (double sampleRate, int)
{
    // Hand-over (message thread -> audio thread): the length is stored
    // before the flag is raised (release) and read after the flag is seen
    // and taken (acquire), so a block that takes the flag sees the length;
    // the ramps themselves are touched by the audio thread alone, and a
    // block already under way finishes with the ramps it had.
    const auto mix = getMix();
    preparedLength.store ((int) std::floor (sampleRate * rampSeconds), std::memory_order_relaxed);
    preparedGain.store (gainTarget (mix), std::memory_order_relaxed);
    preparedPan.store (juce::jlimit (-1.0f, 1.0f, mix.pan), std::memory_order_relaxed);
    preparePending.store (true, std::memory_order_release);
}

namespace
{
// One gain stage over a block: constant when start equals end, else a
// ramp whose value moves by (end - start) / n after each sample, exactly as
// the framework's gain ramp steps it.
struct Stage
{
    float start = 1.0f, end = 1.0f;

    bool isUnity() const noexcept { return start == 1.0f && end == 1.0f; }
    bool isSilent() const noexcept { return start == 0.0f && end == 0.0f; }
    float increment (int n) const noexcept { return start == end ? 0.0f : (end - start) / (float) n; }
};

// The gain and then the balance over one channel in a single pass. Each
// sample gets the same two products, in the same order, as two separate
// passes would give it, so the output is the same to the bit; a stage at
// 0 dB multiplies nothing, and a stage at silence clears.
void applyStages (float* d, int n, Stage gain, Stage side) noexcept
{
    if (gain.isSilent() || side.isSilent())
    {
        juce::FloatVectorOperations::clear (d, n);
        return;
    }
    if (gain.isUnity())
        std::swap (gain, side);
    if (gain.isUnity())
        return;

    if (side.isUnity())
    {
        if (gain.start == gain.end)
        {
            juce::FloatVectorOperations::multiply (d, gain.start, n);
            return;
        }
        float g = gain.start;
        const float dg = gain.increment (n);
        for (int i = 0; i < n; ++i)
        {
            d[i] *= g;
            g += dg;
        }
        return;
    }

    float g = gain.start, s = side.start;
    const float dg = gain.increment (n), ds = side.increment (n);
    for (int i = 0; i < n; ++i)
    {
        d[i] = (d[i] * g) * s;
        g += dg;
        s += ds;
    }
}
} // namespace

void GainProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    if (numSamples <= 0)
        return;

    const auto mix = getMix();
    if (preparePending.load (std::memory_order_relaxed) && preparePending.exchange (false, std::memory_order_acquire))
    {
        // Prepared: the ramps start where the mix stood then.
        const int length = preparedLength.load (std::memory_order_relaxed);
        gainRamp.prepare (length, preparedGain.load (std::memory_order_relaxed));
        panRamp.prepare (length, preparedPan.load (std::memory_order_relaxed));
    }
    gainRamp.setTarget (gainTarget (mix));
    const Stage gain { gainRamp.current, gainRamp.advance (numSamples) };
    panRamp.setTarget (juce::jlimit (-1.0f, 1.0f, mix.pan));
    const float panBefore = panRamp.current;
    const float panAfter = panRamp.advance (numSamples);
    const bool panned = numChannels >= 2 && (panBefore != 0.0f || panAfter != 0.0f);
    // Balance: the centre leaves both sides at full level.
    const Stage left { juce::jmin (1.0f - panBefore, 1.0f), juce::jmin (1.0f - panAfter, 1.0f) };
    const Stage right { juce::jmin (1.0f + panBefore, 1.0f), juce::jmin (1.0f + panAfter, 1.0f) };

    // A steady 0 dB stage in the middle that nobody meters changes nothing:
    // it costs a few loads, not a pass over its samples.
    const bool changesSamples = ! gain.isUnity() || panned;
    if (! changesSamples && ! metered)
        return;

    // Each channel's input peak, once: the activity meter takes their maximum
    // and, while neither ramp moves, the output peak follows from them.
    float channelPeaks[2] = { 0.0f, 0.0f };
    if (metered)
    {
        float inputPeak = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float peak = buffer.getMagnitude (ch, 0, numSamples);
            if (ch < 2)
                channelPeaks[ch] = peak;
            inputPeak = juce::jmax (inputPeak, peak);
        }
        raisePeak (activityPeak, inputPeak);
    }

    if (changesSamples && ! buffer.hasBeenCleared())
        for (int ch = 0; ch < numChannels; ++ch)
            applyStages (buffer.getWritePointer (ch), numSamples, gain,
                         ! panned || ch > 1 ? Stage {} : ch == 0 ? left : right);

    if (! metered)
        return;

    if (gain.start == gain.end && panBefore == panAfter && numChannels <= 2)
    {
        // A constant positive gain scales the largest sample into the largest
        // sample, rounding included, so the peak needs no second pass.
        float outputPeak = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float peak = channelPeaks[ch];
            if (gain.start != 1.0f)
                peak *= gain.start;
            if (panned)
                peak *= ch == 0 ? left.start : right.start;
            outputPeak = juce::jmax (outputPeak, peak);
        }
        raisePeak (meterPeak, outputPeak);
    }
    else
    {
        raisePeak (meterPeak, buffer.getMagnitude (0, numSamples));
    }
}
} // namespace brenvik
