// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/GainProcessor.h"

#include <cmath>

namespace brenvik
{
GainProcessor::GainProcessor()
    : InternalProcessor (BusesProperties()
                             .withInput ("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      packedMix (pack (Mix {}))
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
    const auto length = (int) std::floor (sampleRate * rampSeconds);
    const auto mix = getMix();
    gainRamp.prepare (length, gainTarget (mix));
    panRamp.prepare (length, juce::jlimit (-1.0f, 1.0f, mix.pan));
}

void GainProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    if (numSamples <= 0)
        return;

    // Each channel's input peak, once: the activity meter takes their maximum
    // and, while neither ramp moves, the output peak follows from them.
    float channelPeaks[2] = { 0.0f, 0.0f };
    float inputPeak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float peak = buffer.getMagnitude (ch, 0, numSamples);
        if (ch < 2)
            channelPeaks[ch] = peak;
        inputPeak = juce::jmax (inputPeak, peak);
    }
    raisePeak (activityPeak, inputPeak);

    const auto mix = getMix();
    gainRamp.setTarget (gainTarget (mix));
    const float gainBefore = gainRamp.current;
    const float gainAfter = gainRamp.advance (numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        buffer.applyGainRamp (ch, 0, numSamples, gainBefore, gainAfter);

    panRamp.setTarget (juce::jlimit (-1.0f, 1.0f, mix.pan));
    const float panBefore = panRamp.current;
    const float panAfter = panRamp.advance (numSamples);
    const bool panned = numChannels >= 2 && (panBefore != 0.0f || panAfter != 0.0f);
    const float leftBefore = juce::jmin (1.0f - panBefore, 1.0f), leftAfter = juce::jmin (1.0f - panAfter, 1.0f);
    const float rightBefore = juce::jmin (1.0f + panBefore, 1.0f), rightAfter = juce::jmin (1.0f + panAfter, 1.0f);
    if (panned)
    {
        // Balance: the centre leaves both sides at full level.
        buffer.applyGainRamp (0, 0, numSamples, leftBefore, leftAfter);
        buffer.applyGainRamp (1, 0, numSamples, rightBefore, rightAfter);
    }

    if (gainBefore == gainAfter && panBefore == panAfter && numChannels <= 2)
    {
        // A constant positive gain scales the largest sample into the largest
        // sample, rounding included, so the peak needs no second pass.
        float outputPeak = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float peak = channelPeaks[ch];
            if (gainBefore != 1.0f)
                peak *= gainBefore;
            if (panned)
                peak *= ch == 0 ? leftBefore : rightBefore;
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
