// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/BuiltinPlugins.h"
#include "engine/GainProcessor.h"
#include "engine/LevelPlugin.h"
#include "engine/MidiFilterProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <string>
#include <vector>

namespace brenvik
{
namespace
{
// These settings fix the ramp lengths checked below: 720 samples for the gain stage and 960 for
// the level plug-in.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;

// Renders constant input through a processor block by block; returns what came out.
juce::AudioBuffer<float> renderConstant (juce::AudioProcessor& processor, int numSamples,
                                         float left, float right, int channels = 2)
{
    // The result spans the whole render. One block buffer is reused, so state in the processor
    // carries across blocks as it would on a device.
    juce::AudioBuffer<float> result (channels, numSamples);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        // The final block may be shorter, for example 1024 − 960 = 64, or a remainder.
        const int n = juce::jmin (blockSize, numSamples - start);
        // Arguments are (channels, samples, keep existing content = false, clear extra space =
        // false, avoid reallocating = true). The buffer is resized to the final short block
        // without reallocating.
        block.setSize (channels, n, false, false, true);
        // Clearing zeroes any channel beyond the first two, which are written below.
        block.clear();
        for (int i = 0; i < n; ++i)
        {
            block.setSample (0, i, left);
            if (channels > 1)
                block.setSample (1, i, right);
        }
        // The same processor instance runs every block, so ramps continue from where the previous
        // block ended.
        processor.processBlock (block, midi);
        for (int ch = 0; ch < channels; ++ch)
            result.copyFrom (ch, start, block, ch, 0, n);
    }
    return result;
}

// Largest sample-to-sample change of a channel: a click shows up here.
float largestStep (const juce::AudioBuffer<float>& buffer, int channel)
{
    // A linear fade from 1 to 0 over 720 samples steps by 1/720 per sample. That is below the
    // 2/720 bound used by the tests, while a cut would step by 1.
    float largest = 0.0f;
    for (int i = 1; i < buffer.getNumSamples(); ++i)
        largest = juce::jmax (largest, std::abs (buffer.getSample (channel, i) - buffer.getSample (channel, i - 1)));
    return largest;
}

bool nonIncreasing (const juce::AudioBuffer<float>& buffer, int channel)
{
    // A sample may exceed its predecessor by at most 1e-6 to allow for float rounding.
    for (int i = 1; i < buffer.getNumSamples(); ++i)
        if (buffer.getSample (channel, i) > buffer.getSample (channel, i - 1) + 1.0e-6f)
            return false;
    return true;
}

int firstSilentRunStart (const juce::AudioBuffer<float>& buffer, int channel)
{
    // Walks back from the end while samples are exactly zero and returns where that run begins. It
    // returns numSamples when the last sample is not zero. For example, silence from 768 in 1024
    // samples gives 768.
    int start = buffer.getNumSamples();
    for (int i = buffer.getNumSamples() - 1; i >= 0 && buffer.getSample (channel, i) == 0.0f; --i)
        start = i;
    return start;
}

// ---------------------------------------------------------------- GainProcessor

class GainProcessorTest : public ::testing::Test
{
protected:
    static constexpr int rampLength = 720; // 15 ms at 48 kHz
    // Ramps advance per block, so the last ramp block ends on a block boundary.
    static constexpr int silentFrom = (rampLength + blockSize - 1) / blockSize * blockSize;

    // Prepares the fixture's processor at the shared rate and block size.
    void prepare() { gain.prepareToPlay (sampleRate, blockSize); }

    GainProcessor gain;
};

TEST_F (GainProcessorTest, AnswersAsAStereoProcessorNamedGain)
{
    EXPECT_EQ (gain.getName(), "Gain");
    EXPECT_EQ (gain.getBus (true, 0)->getName(), "In");
    EXPECT_EQ (gain.getBus (false, 0)->getName(), "Out");
    EXPECT_EQ (gain.getTotalNumInputChannels(), 2);
    EXPECT_EQ (gain.getTotalNumOutputChannels(), 2);
    EXPECT_FALSE (gain.acceptsMidi());
    EXPECT_FALSE (gain.hasEditor());
    EXPECT_EQ (gain.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (gain.getNumPrograms(), 1);

    using Set = juce::AudioChannelSet;
    // Builds a layout with one input bus and one output bus, for probing which channel sets are
    // accepted.
    auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    // Stereo in and stereo out is the only layout accepted; mono on either side is refused.
    EXPECT_TRUE (gain.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (gain.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_FALSE (gain.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));

    juce::MemoryBlock state;
    gain.getStateInformation (state);
    // The processor writes no state at all.
    EXPECT_EQ (state.getSize(), 0u);
}

// A named pair of actions on a gain stage: one silences it, the other undoes that.
struct SilencingCase
{
    const char* name;
    std::function<void (GainProcessor&)> silence, restore;
};

TEST_F (GainProcessorTest, MuteGateAndZeroGainFadeOverFifteenMillisecondsAndBack)
{
    const std::vector<SilencingCase> cases {
        { "muted", [] (GainProcessor& g) { g.setMuted (true); }, [] (GainProcessor& g) { g.setMuted (false); } },
        { "gate closed", [] (GainProcessor& g) { g.open = false; }, [] (GainProcessor& g) { g.open = true; } },
        { "gain 0", [] (GainProcessor& g) { g.setGain (0.0f); }, [] (GainProcessor& g) { g.setGain (1.0f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GainProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);
        // Four blocks at unity, so there is no ramp left over when the silencing starts.
        const auto before = renderConstant (processor, 256, 1.0f, 1.0f);
        ASSERT_EQ (before.getMagnitude (0, 256), 1.0f);
        ASSERT_EQ (before.getSample (0, 255), 1.0f);

        c.silence (processor);
        const auto fade = renderConstant (processor, 1024, 1.0f, 1.0f);
        for (int ch = 0; ch < 2; ++ch)
        {
            // Sample 0 after silencing must still be near 1, so the stage fades instead of
            // cutting.
            EXPECT_GT (fade.getSample (ch, 0), 0.99f) << "cut instead of fading";
            EXPECT_TRUE (nonIncreasing (fade, ch));
            // A step at most twice the 1/720 per-sample step of a full-length fade.
            EXPECT_LT (largestStep (fade, ch), 2.0f / rampLength);
            // Sample 656 (720 − 64) must still be above zero, so the fade lasts at least as long
            // as the ramp.
            EXPECT_GT (fade.getSample (ch, rampLength - blockSize), 0.0f) << "faded too fast";
            // silentFrom is (720+63)/64·64 = 768, twelve whole blocks. Each channel must be
            // exactly zero from there on.
            EXPECT_EQ (firstSilentRunStart (fade, ch), silentFrom);
        }

        c.restore (processor);
        const auto back = renderConstant (processor, 1024, 1.0f, 1.0f);
        // Restoring starts from silence and ramps back up.
        EXPECT_LT (back.getSample (0, 0), 0.01f);
        EXPECT_LT (largestStep (back, 0), 2.0f / rampLength);
        // Samples 1023 are long past the 768-sample mark, so both channels are back at exactly
        // unity.
        EXPECT_FLOAT_EQ (back.getSample (0, 1023), 1.0f);
        EXPECT_FLOAT_EQ (back.getSample (1, 1023), 1.0f);
    }
}

TEST_F (GainProcessorTest, PrepareJumpsToTheTargetsWithoutRamping)
{
    // Muted before preparing: prepare starts the ramps at their targets, so even the first block
    // is silent.
    gain.setMuted (true);
    prepare();
    EXPECT_EQ (renderConstant (gain, 128, 1.0f, 1.0f).getMagnitude (0, 128), 0.0f);

    GainProcessor half;
    // Gain 0.5 and pan 1 set before preparing make sample 0 already 0 on the left and 0.5 on the
    // right.
    half.setGain (0.5f);
    half.setPan (1.0f);
    half.prepareToPlay (sampleRate, blockSize);
    const auto out = renderConstant (half, blockSize, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.0f);
    EXPECT_FLOAT_EQ (out.getSample (1, 0), 0.5f);
}

TEST_F (GainProcessorTest, PanIsABalanceThatKeepsTheCentreAtFullLevel)
{
    // Balance gains are min(1−pan, 1) on the left and min(1+pan, 1) on the right. For example, pan
    // 0.25 gives 0.75 and 1. Pan 3 must behave like 1, so pan is limited to ±1.
    struct Case { float pan, left, right; };
    const Case cases[] { { -1.0f, 1.0f, 0.0f }, { -0.5f, 1.0f, 0.5f }, { 0.0f, 1.0f, 1.0f },
                         { 0.25f, 0.75f, 1.0f }, { 1.0f, 0.0f, 1.0f }, { 3.0f, 0.0f, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("pan " + std::to_string (c.pan));
        GainProcessor processor;
        processor.setPan (c.pan);
        processor.prepareToPlay (sampleRate, blockSize);
        // Opposite signs on the two sides would expose swapped or mixed channels.
        const auto out = renderConstant (processor, blockSize, 0.8f, -0.6f);
        EXPECT_FLOAT_EQ (out.getSample (0, 10), 0.8f * c.left);
        EXPECT_FLOAT_EQ (out.getSample (1, 10), -0.6f * c.right);
    }
}

TEST_F (GainProcessorTest, PanChangesGlideInsteadOfJumping)
{
    prepare();
    // Two settled blocks at centre, so the pan ramp starts from rest.
    renderConstant (gain, 128, 1.0f, 1.0f);
    gain.setPan (1.0f);
    const auto out = renderConstant (gain, 1024, 1.0f, 1.0f);
    EXPECT_GT (out.getSample (0, 0), 0.99f);
    EXPECT_TRUE (nonIncreasing (out, 0));
    EXPECT_LT (largestStep (out, 0), 2.0f / rampLength);
    EXPECT_EQ (firstSilentRunStart (out, 0), silentFrom);
    // Panning right never lifts the right channel above unity, so it stays at exactly 1
    // throughout.
    EXPECT_EQ (out.findMinMax (1, 0, 1024), juce::Range<float> (1.0f, 1.0f));
}

TEST_F (GainProcessorTest, MetersKeepTheLargestInputAndOutputUntilTaken)
{
    gain.setGain (0.5f);
    prepare();
    renderConstant (gain, blockSize, 0.8f, -0.9f);
    // Input peak is |-0.9| = 0.9 across both blocks. Output peak is 0.8·... rather 0.9 × 0.5 =
    // 0.45, taken over both blocks.
    renderConstant (gain, blockSize, 0.2f, 0.1f);

    EXPECT_FLOAT_EQ (gain.takeActivityPeak(), 0.9f);  // input, before the gain
    EXPECT_FLOAT_EQ (gain.takeMeterPeak(), 0.45f);    // output
    // Taking a peak resets it, so an immediate second take reads 0.
    EXPECT_EQ (gain.takeActivityPeak(), 0.0f);
    EXPECT_EQ (gain.takeMeterPeak(), 0.0f);

    renderConstant (gain, blockSize, 0.2f, 0.1f);
    EXPECT_FLOAT_EQ (gain.takeActivityPeak(), 0.2f);
    // A fresh block gives an input peak of 0.2 and an output peak of 0.2 × 0.5 = 0.1.
    EXPECT_FLOAT_EQ (gain.takeMeterPeak(), 0.1f);

    // A muted strip still shows that something arrives.
    gain.setMuted (true);
    // Preparing after muting jumps straight to silence, so the output meter reads 0 on this very
    // block.
    prepare();
    renderConstant (gain, blockSize, 0.7f, 0.7f);
    EXPECT_FLOAT_EQ (gain.takeActivityPeak(), 0.7f);
    EXPECT_EQ (gain.takeMeterPeak(), 0.0f);
}

// The rack plays its gain stages without their callback lock, so the
// message thread may prepare one (a new sample rate) while the audio thread
// is inside it. Here one thread prepares again and again, at two rates and
// between two gains, while another plays block after block: every block
// must stay between the two gains, glide in a straight line (a ramp put
// together from two preparations would bend), and once the preparing stops
// the stage must settle exactly on the gain it was left at.
TEST_F (GainProcessorTest, PreparedOnOneThreadWhilePlayedOnAnother)
{
    // Starts at unity, prepared, before the threads race.
    gain.setGain (1.0f);
    prepare();
    std::atomic<bool> preparing { true };
    std::atomic<int> blocksPlayed { 0 };
    // These counters are written only by the audio thread and read after join().
    int outOfRange = 0, bent = 0;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        const auto play = [&]
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), 1.0f, blockSize);
            gain.processBlock (block, midi);
            const auto* d = block.getReadPointer (0);
            // The step between the first two samples is the block's slope. Every later step must
            // match it within 1e-5, or the ramp has bent.
            const float step = d[1] - d[0];
            for (int i = 0; i < blockSize; ++i)
            {
                // Every gain ever set lies in [0.25, 1] and the input is 1, so any sample outside
                // that range, with 1e-6 slack, counts as an error.
                if (! (d[i] >= 0.25f - 1.0e-6f && d[i] <= 1.0f + 1.0e-6f))
                    ++outOfRange;
                if (i > 0 && std::abs ((d[i] - d[i - 1]) - step) > 1.0e-5f)
                    ++bent;
            }
            blocksPlayed.fetch_add (1);
        };
        // At least as many blocks as the other thread had preparations.
        while (preparing.load())
            play();
        // 40 blocks are 2560 samples, far more than one ramp at either rate, so the stage must
        // settle on the final gain.
        for (int i = 0; i < 40; ++i)
            play();
        // Exact equality: once settled, the output sits exactly on 0.5.
        EXPECT_EQ (block.getSample (0, 0), 0.5f);
        EXPECT_EQ (block.getSample (1, blockSize - 1), 0.5f);
    });

    // Runs at least 4000 preparations, and keeps going until the audio thread has also played 4000
    // blocks.
    for (int i = 0; i < 4000 || blocksPlayed.load() < 4000; ++i)
    {
        // Gain alternates between 0.25 and 1, and every third preparation switches the rate to
        // 44.1 kHz.
        gain.setGain (i % 2 == 0 ? 0.25f : 1.0f);
        gain.prepareToPlay (i % 3 == 0 ? 44100.0 : sampleRate, blockSize);
        if (i % 7 == 0)
            std::this_thread::yield();
    }
    // The final target, prepared at 48 kHz, is what the settled output must show.
    gain.setGain (0.5f);
    gain.prepareToPlay (sampleRate, blockSize);
    preparing = false;
    audio.join();

    EXPECT_EQ (outOfRange, 0);
    EXPECT_EQ (bent, 0);
}

// The level stage as the framework's own calls make it: the gain ramp over
// every channel, then the balance ramp over each side, two passes each.
// The processor does it in one pass and leaves 0 dB alone; what comes out
// must not change by a bit.
struct TwoPassLevel
{
    // One ramp for the overall gain and one for the balance. Each runs as a separate pass over the
    // buffer.
    LinearRamp gain, pan;

    void prepare (GainProcessor::Mix m)
    {
        // The ramp length in samples comes from the processor's own rampSeconds, so both sides
        // glide over the same span.
        const auto length = (int) std::floor (sampleRate * GainProcessor::rampSeconds);
        // Mute is modelled as a gain target of 0, both when preparing and when processing.
        gain.prepare (length, m.muted ? 0.0f : m.gain);
        pan.prepare (length, m.pan);
    }

    void process (juce::AudioBuffer<float>& buffer, GainProcessor::Mix m)
    {
        const int n = buffer.getNumSamples();
        gain.setTarget (m.muted ? 0.0f : m.gain);
        // g0 is the ramp before this block and g1 its value after n samples. applyGainRamp
        // interpolates between them across the block.
        const float g0 = gain.current, g1 = gain.advance (n);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.applyGainRamp (ch, 0, n, g0, g1);
        pan.setTarget (m.pan);
        const float p0 = pan.current, p1 = pan.advance (n);
        // When the balance is centred at both ends of the block, the pass is skipped, so centre
        // leaves samples untouched.
        if (p0 != 0.0f || p1 != 0.0f)
        {
            // For example, p = −0.5 gives the left channel min(1.5, 1) = 1 and the right channel
            // 0.5.
            buffer.applyGainRamp (0, 0, n, juce::jmin (1.0f - p0, 1.0f), juce::jmin (1.0f - p1, 1.0f));
            buffer.applyGainRamp (1, 0, n, juce::jmin (1.0f + p0, 1.0f), juce::jmin (1.0f + p1, 1.0f));
        }
    }
};

struct LevelChangeCase
{
    const char* name;
    GainProcessor::Mix start;
    std::vector<std::pair<int, GainProcessor::Mix>> changes;   // before the block of that index
    std::vector<int> blockSizes;                                // repeated to the end
    // Selects whether this stage tracks its output peak.
    GainProcessor::Metering metering;
};

TEST (GainStagesTest, OnePassGivesTheSamplesOfSeparateGainAndBalancePasses)
{
    const std::vector<LevelChangeCase> cases {
        // 720 samples of ramp in blocks of 100 and 37: it ends inside a block.
        { "fader ramp ending inside a block", { 1.0f, 0.0f, false }, { { 3, { 0.3f, 0.0f, false } } }, { 100, 37 }, GainProcessor::Metering::on },
        { "send opening from silence", { 0.0f, 0.0f, false }, { { 2, { 0.125f, 0.0f, false } } }, { 64 }, GainProcessor::Metering::off },
        { "send closing to silence", { 0.125f, 0.0f, false }, { { 2, { 0.0f, 0.0f, false } } }, { 64 }, GainProcessor::Metering::off },
        { "post-gain back to unity", { 0.5f, 0.0f, false }, { { 1, { 1.0f, 0.0f, false } } }, { 48, 64 }, GainProcessor::Metering::off },
        { "gain and balance ramping together", { 0.8f, -0.5f, false }, { { 1, { 0.2f, 0.7f, false } }, { 6, { 1.0f, 0.0f, false } } }, { 64, 17 }, GainProcessor::Metering::on },
        { "balance alone at unity gain", { 1.0f, 0.0f, false }, { { 2, { 1.0f, -1.0f, false } } }, { 32 }, GainProcessor::Metering::on },
        { "mute and back", { 0.7f, 0.25f, false }, { { 1, { 0.7f, 0.25f, true } }, { 20, { 0.7f, 0.25f, false } } }, { 64 }, GainProcessor::Metering::on },
    };
    // 3000 samples lets even the last change, at block 20 with blocks of 64, finish its 720-sample
    // ramp.
    constexpr int totalSamples = 3000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GainProcessor processor (c.metering);
        processor.setMix (c.start);
        processor.prepareToPlay (sampleRate, blockSize);
        TwoPassLevel reference;
        reference.prepare (c.start);

        // A fixed seed makes the input noise in [-1, 1) the same on every run.
        juce::Random random (7);
        juce::MidiBuffer midi;
        auto mix = c.start;
        float expectedPeak = 0.0f;
        int block = 0;
        for (int start = 0; start < totalSamples; ++block)
        {
            // Every change due at this block index is applied before the block is processed.
            for (auto& [at, change] : c.changes)
                if (at == block)
                    mix = change;
            processor.setMix (mix);

            // Block sizes cycle through the list, for example 100, 37, 100, ..., and the last
            // block is cut to what remains of 3000.
            const int n = juce::jmin (c.blockSizes[(size_t) block % c.blockSizes.size()], totalSamples - start);
            juce::AudioBuffer<float> in (2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    in.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
            // out and expected are independent copies of the same noise.
            auto out = in;
            auto expected = in;
            processor.processBlock (out, midi);
            reference.process (expected, mix);
            // The two-argument getMagnitude covers both channels, matching the processor's meter.
            expectedPeak = juce::jmax (expectedPeak, expected.getMagnitude (0, n));

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (out.getSample (ch, i), expected.getSample (ch, i))
                        << "channel " << ch << ", sample " << start + i;
            start += n;
        }

        // A stage nobody meters leaves its meters alone; a metered one reads
        // what came out.
        if (c.metering == GainProcessor::Metering::on)
            EXPECT_FLOAT_EQ (processor.takeMeterPeak(), expectedPeak);
        else
            EXPECT_EQ (processor.takeMeterPeak(), 0.0f);
    }
}

// ---------------------------------------------------------- MidiFilterProcessor

std::string describe (const juce::MidiMessage& m)
{
    // Turns each message into short text so whole sequences compare readably. Note-offs omit
    // velocity, and bends and programs omit their values.
    const auto ch = " c" + std::to_string (m.getChannel());
    if (m.isNoteOn())
        return "on" + ch + " n" + std::to_string (m.getNoteNumber()) + " v" + std::to_string (m.getVelocity());
    if (m.isNoteOff())
        return "off" + ch + " n" + std::to_string (m.getNoteNumber());
    if (m.isController())
        return "cc" + ch + " " + std::to_string (m.getControllerNumber()) + "=" + std::to_string (m.getControllerValue());
    if (m.isPitchWheel())
        return "bend" + ch;
    if (m.isProgramChange())
        return "program" + ch;
    if (m.isMidiClock())
        return "clock";
    return "other";
}

using Messages = std::vector<std::string>;

// One block through a filter; events sit at positions 0, 1, 2, ...
Messages runFilter (MidiFilterProcessor& filter, const std::vector<juce::MidiMessage>& input)
{
    // The filter has no audio buses, so a zero-channel buffer is enough.
    juce::AudioBuffer<float> audio (0, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    // Each event is placed one sample after the previous one, keeping their order unambiguous.
    for (const auto& m : input)
        midi.addEvent (m, position++);
    filter.processBlock (audio, midi);

    Messages out;
    for (const auto event : midi)
        out.push_back (describe (event.getMessage()));
    return out;
}

// Every note-on from this helper uses velocity 100, which the expected strings rely on.
juce::MidiMessage on (int ch, int note) { return juce::MidiMessage::noteOn (ch, note, (juce::uint8) 100); }
juce::MidiMessage off (int ch, int note) { return juce::MidiMessage::noteOff (ch, note); }
juce::MidiMessage cc (int ch, int number, int value) { return juce::MidiMessage::controllerEvent (ch, number, value); }

class MidiFilterTest : public ::testing::Test
{
protected:
    // Each fixture test starts from a freshly prepared filter with no held notes.
    void SetUp() override { filter.prepareToPlay (sampleRate, blockSize); }
    Messages run (const std::vector<juce::MidiMessage>& input) { return runFilter (filter, input); }

    MidiFilterProcessor filter;
};

TEST_F (MidiFilterTest, AnswersAsAMidiOnlyProcessor)
{
    EXPECT_EQ (filter.getName(), "MidiFilter");
    EXPECT_TRUE (filter.acceptsMidi());
    EXPECT_TRUE (filter.producesMidi());
    EXPECT_FALSE (filter.isMidiEffect());
    EXPECT_EQ (filter.getBusCount (true), 0);
    EXPECT_EQ (filter.getBusCount (false), 0);
}

struct ZoneCase
{
    const char* name;
    // Channel 0 accepts every channel. Low and high bound the played key, and transpose shifts
    // what is sent.
    int channel, low, high, transpose;
    bool open, enabled;
    int noteChannel, note;
    int expectedNote; // -1: dropped
};

TEST (MidiFilterZoneTest, ZoneChannelTransposeAndGateDecideWhichNotesStart)
{
    // The zone is checked on the played key before transposing. A transposed result outside 0–127
    // drops the note, for example 120 + 12 = 132.
    const ZoneCase cases[] {
        { "defaults pass", 0, 0, 127, 0, true, true, 1, 60, 60 },
        { "below the zone", 0, 48, 72, 0, true, true, 1, 47, -1 },
        { "lowest of the zone", 0, 48, 72, 0, true, true, 1, 48, 48 },
        { "highest of the zone", 0, 48, 72, 0, true, true, 1, 72, 72 },
        { "above the zone", 0, 48, 72, 0, true, true, 1, 73, -1 },
        { "transposed past 127", 0, 0, 127, 12, true, true, 1, 120, -1 },
        { "transposed up", 0, 0, 127, 12, true, true, 1, 100, 112 },
        { "transposed to 127", 0, 0, 127, 12, true, true, 1, 115, 127 },
        { "transposed below 0", 0, 0, 127, -12, true, true, 1, 11, -1 },
        { "transposed to 0", 0, 0, 127, -12, true, true, 1, 12, 0 },
        { "zone checks the played key", 0, 60, 60, 5, true, true, 1, 60, 65 },
        { "its own channel", 3, 0, 127, 0, true, true, 3, 60, 60 },
        { "another channel", 3, 0, 127, 0, true, true, 4, 60, -1 },
        { "channel 16", 16, 0, 127, 0, true, true, 16, 60, 60 },
        { "closed", 0, 0, 127, 0, false, true, 1, 60, -1 },
        { "disabled", 0, 0, 127, 0, true, false, 1, 60, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiFilterProcessor filter;
        filter.prepareToPlay (sampleRate, blockSize);
        // Each zone field is changed in its own changeZone call.
        filter.changeZone ([&] (auto& z) { z.channel = c.channel; });
        filter.changeZone ([&] (auto& z) { z.lowNote = c.low; });
        filter.changeZone ([&] (auto& z) { z.highNote = c.high; });
        filter.changeZone ([&] (auto& z) { z.transpose = c.transpose; });
        filter.open = c.open;
        filter.changeZone ([&] (auto& z) { z.enabled = c.enabled; });

        const auto ch = " c" + std::to_string (c.noteChannel);
        const bool starts = c.expectedNote >= 0;
        EXPECT_EQ (runFilter (filter, { on (c.noteChannel, c.note) }),
                   starts ? Messages { "on" + ch + " n" + std::to_string (c.expectedNote) + " v100" } : Messages {});
        // heldCount counts notes the filter started that have not been released yet.
        EXPECT_EQ (filter.heldCount.load(), starts ? 1 : 0);

        // The release follows the start: dropped with it, or rewritten like it.
        EXPECT_EQ (runFilter (filter, { off (c.noteChannel, c.note) }),
                   starts ? Messages { "off" + ch + " n" + std::to_string (c.expectedNote) } : Messages {});
        EXPECT_EQ (filter.heldCount.load(), 0);
    }
}

TEST_F (MidiFilterTest, ReleaseMatchesTheStartedNoteAfterTheTransposeChanged)
{
    filter.changeZone ([&] (auto& z) { z.transpose = 12; });
    // 120 + 12 exceeds 127, so that note is dropped. Only 100 starts, as 112.
    EXPECT_EQ (run ({ on (1, 120), on (1, 100) }), (Messages { "on c1 n112 v100" }));
    filter.changeZone ([&] (auto& z) { z.transpose = 0; });
    // The release uses the note the filter remembers starting, 112, not the current transpose. Off
    // 120 yields nothing because that note never started.
    EXPECT_EQ (run ({ off (1, 120), off (1, 100) }), (Messages { "off c1 n112" }));
    EXPECT_EQ (filter.heldCount.load(), 0);
    // Released once only.
    EXPECT_EQ (run ({ off (1, 100) }), Messages {});
}

// A second note-on for a held key first releases what that key started, then starts the new note
// with the current transpose.
TEST_F (MidiFilterTest, RetriggeredKeyReleasesWhatItStartedBefore)
{
    struct Case { int transposeBefore, transposeAfter; Messages expected; };
    const Case cases[] {
        { 0, 12, { "off c1 n60", "on c1 n72 v100" } },
        { 0, 0, { "off c1 n60", "on c1 n60 v100" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.transposeAfter);
        MidiFilterProcessor f;
        f.prepareToPlay (sampleRate, blockSize);
        f.changeZone ([&] (auto& z) { z.transpose = c.transposeBefore; });
        EXPECT_EQ (runFilter (f, { on (1, 60) }).size(), 1u);
        f.changeZone ([&] (auto& z) { z.transpose = c.transposeAfter; });
        EXPECT_EQ (runFilter (f, { on (1, 60) }), c.expected);
        EXPECT_EQ (f.heldCount.load(), 1);
        EXPECT_EQ (runFilter (f, { off (1, 60) }), (Messages { "off c1 n" + std::to_string (60 + c.transposeAfter) }));
        EXPECT_EQ (f.heldCount.load(), 0);
    }

    // A retrigger that the filter does not let start leaves the held note alone.
    run ({ on (1, 60) });
    filter.open = false;
    EXPECT_EQ (run ({ on (1, 60) }), Messages {});
    EXPECT_EQ (run ({ off (1, 60) }), (Messages { "off c1 n60" }));
}

TEST_F (MidiFilterTest, ClosedOrDisabledFilterLetsOnlyReleasesThrough)
{
    for (const bool closeGate : { true, false })
    {
        SCOPED_TRACE (closeGate ? "closed" : "disabled");
        MidiFilterProcessor f;
        f.prepareToPlay (sampleRate, blockSize);
        runFilter (f, { on (1, 60) });
        if (closeGate)
            f.open = false;
        else
            f.changeZone ([] (auto& z) { z.enabled = false; });

        // Only the release of the held note 60 and pedal releases (controller 64 below 64) pass.
        // The note-on, bend, pedal down, volume, program, clock and the release of an unstarted 62
        // are dropped.
        EXPECT_EQ (runFilter (f, { on (1, 62), juce::MidiMessage::pitchWheel (1, 9000), cc (1, 64, 127), cc (1, 7, 90),
                                   juce::MidiMessage::programChange (1, 3), juce::MidiMessage::midiClock(),
                                   off (1, 60), cc (1, 64, 0), cc (2, 64, 63), off (1, 62) }),
                   (Messages { "off c1 n60", "cc c1 64=0", "cc c2 64=63" }));
        EXPECT_EQ (f.heldCount.load(), 0);
    }
}

TEST_F (MidiFilterTest, OpenFilterPassesOtherMessagesAtTheirPositions)
{
    juce::MidiBuffer midi;
    // Events at samples 5, 17, 30 and 40 must keep those positions. Only the note changes, with 64
    // − 2 = 62.
    midi.addEvent (cc (1, 7, 100), 5);
    midi.addEvent (juce::MidiMessage::pitchWheel (2, 100), 17);
    midi.addEvent (juce::MidiMessage::midiClock(), 30);
    midi.addEvent (on (1, 64), 40);
    filter.changeZone ([&] (auto& z) { z.transpose = -2; });
    juce::AudioBuffer<float> audio (0, blockSize);
    filter.processBlock (audio, midi);

    std::vector<std::pair<std::string, int>> out;
    for (const auto event : midi)
        out.emplace_back (describe (event.getMessage()), event.samplePosition);
    const std::vector<std::pair<std::string, int>> expected { { "cc c1 7=100", 5 }, { "bend c2", 17 },
                                                              { "clock", 30 }, { "on c1 n62 v100", 40 } };
    EXPECT_EQ (out, expected);
}

TEST_F (MidiFilterTest, FilterChannelDropsOtherChannelsButFinishesNotesItStarted)
{
    // With channel 3 selected, everything on channel 4 is dropped, even a pedal release. Clock has
    // no channel and passes.
    filter.changeZone ([&] (auto& z) { z.channel = 3; });
    EXPECT_EQ (run ({ on (4, 60), off (4, 60), cc (4, 64, 0), cc (4, 1, 20), juce::MidiMessage::pitchWheel (4, 0),
                      cc (3, 1, 20), juce::MidiMessage::midiClock() }),
               (Messages { "cc c3 1=20", "clock" }));
    EXPECT_EQ (filter.heldCount.load(), 0);

    // A note started while every channel was welcome still ends after the channel changed.
    filter.changeZone ([&] (auto& z) { z.channel = 0; });
    // Started on channel 4 while every channel was accepted.
    run ({ on (4, 61) });
    filter.changeZone ([&] (auto& z) { z.channel = 3; });
    // The new channel-4 note and its release are dropped, but the release of 61, which the filter
    // started, passes.
    EXPECT_EQ (run ({ on (4, 62), off (4, 62), off (4, 61) }), (Messages { "off c4 n61" }));
    EXPECT_EQ (filter.heldCount.load(), 0);
}

TEST_F (MidiFilterTest, NotesAreHeldPerChannelIncludingChannelSixteen)
{
    // The same key on channels 16, 1 and 15 counts as three separate held notes.
    EXPECT_EQ (run ({ on (16, 60), on (1, 60), on (15, 60) }).size(), 3u);
    EXPECT_EQ (filter.heldCount.load(), 3);
    EXPECT_EQ (run ({ off (16, 60) }), (Messages { "off c16 n60" }));
    // The first release forgets the channel-16 note, so a repeat release is dropped.
    EXPECT_EQ (run ({ off (16, 60) }), Messages {});
    EXPECT_EQ (filter.heldCount.load(), 2);
    EXPECT_EQ (run ({ off (1, 60), off (15, 60) }), (Messages { "off c1 n60", "off c15 n60" }));
    EXPECT_EQ (filter.heldCount.load(), 0);
}

TEST_F (MidiFilterTest, AllNotesOffReleasesHeldNotesThenSustainAndNotesOnEveryChannel)
{
    // Channel 1 note 60 is held untransposed, and channel 16 note 70 is held as 75 after the
    // transpose of 5.
    run ({ on (1, 60) });
    filter.changeZone ([&] (auto& z) { z.transpose = 5; });
    run ({ on (16, 70) });
    filter.open = false; // releases everything even when closed
    // The next processBlock serves this request and clears it.
    filter.allNotesOffRequest = true;

    juce::MidiBuffer midi;
    midi.addEvent (cc (2, 64, 0), 9);
    juce::AudioBuffer<float> audio (0, blockSize);
    filter.processBlock (audio, midi);

    Messages expected;
    // For channels 1 to 16 in order: that channel's held note-offs, then pedal off (64=0), then
    // all notes off (123=0). All are inserted at sample 0, ahead of the incoming event at sample
    // 9.
    for (int ch = 1; ch <= 16; ++ch)
    {
        if (ch == 1)
            expected.push_back ("off c1 n60");
        if (ch == 16)
            expected.push_back ("off c16 n75");
        expected.push_back ("cc c" + std::to_string (ch) + " 64=0");
        expected.push_back ("cc c" + std::to_string (ch) + " 123=0");
    }
    expected.push_back ("cc c2 64=0");

    Messages out;
    std::vector<int> positions;
    for (const auto event : midi)
    {
        out.push_back (describe (event.getMessage()));
        positions.push_back (event.samplePosition);
    }
    EXPECT_EQ (out, expected);
    std::vector<int> expectedPositions (expected.size(), 0);
    expectedPositions.back() = 9;
    EXPECT_EQ (positions, expectedPositions);
    EXPECT_EQ (filter.heldCount.load(), 0);
    EXPECT_FALSE (filter.allNotesOffRequest.load());

    // Both notes were forgotten by the release, so their later note-offs are dropped.
    EXPECT_EQ (run ({ off (1, 60), off (16, 70) }), Messages {});
    filter.open = true;
    // The transpose of 5 is still in force: 60 becomes 65.
    EXPECT_EQ (run ({ on (1, 60) }), (Messages { "on c1 n65 v100" }));
}

TEST_F (MidiFilterTest, PrepareForgetsHeldNotes)
{
    run ({ on (1, 60), on (1, 61) });
    EXPECT_EQ (filter.heldCount.load(), 2);
    // Preparing forgets held notes, so the count drops to 0 and a later release of 60 is dropped.
    filter.prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (filter.heldCount.load(), 0);
    EXPECT_EQ (run ({ off (1, 60) }), Messages {});
}

// The rendering plays the filter without its callback lock, so a
// preparation (a rate change) may come while a block is inside it. Here one
// thread prepares again and again while another plays a key pressed and
// released in turn, with a pedal: each block must pass exactly what a
// prepared or an unprepared filter would pass (a release either reaches the
// note or, forgotten, nothing), never a release of a note it did not start,
// and once the preparing stops the count must settle on what sounds.
TEST_F (MidiFilterTest, PreparedOnOneThreadWhilePlayedOnAnother)
{
    std::atomic<bool> preparing { true };
    // forgotten counts release blocks that passed only the pedal-up because a preparation had
    // wiped the held note in between.
    std::atomic<int> blocksPlayed { 0 }, forgotten { 0 };
    int wrong = 0;
    std::string firstWrong;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> noAudio (0, blockSize);
        juce::MidiBuffer midi;
        // Reserves the filter's stated output size up front on the audio thread's buffer.
        midi.ensureSize (MidiFilterProcessor::outputReserveBytes);
        bool down = false;
        const auto play = [&]
        {
            midi.clear();
            // Alternates a press and a release of 60 at sample 3, with pedal down or up at sample
            // 5.
            midi.addEvent (down ? off (1, 60) : on (1, 60), 3);
            midi.addEvent (cc (1, 64, down ? 0 : 127), 5);
            filter.processBlock (noAudio, midi);
            Messages out;
            for (const auto event : midi)
                out.push_back (describe (event.getMessage()));
            // A block is correct if it passes both events, or, on a release, only the pedal-up.
            const Messages whole { down ? "off c1 n60" : "on c1 n60 v100", down ? "cc c1 64=0" : "cc c1 64=127" };
            const Messages withoutRelease { "cc c1 64=0" };
            if (down && out == withoutRelease)
                forgotten.fetch_add (1);
            else if (out != whole && wrong++ == 0)
                firstWrong = (out.empty() ? std::string ("nothing") : out.front()) + " in block " + std::to_string (blocksPlayed.load());
            down = ! down;
            blocksPlayed.fetch_add (1);
        };
        while (preparing.load())
            play();
        // Settled: the next press and release pass whole, and nothing is held.
        play();
        // If the first settled block pressed the key, one more play releases it, so the next two
        // form a full press and release.
        if (down)
            play();
        play();
        play();
        // With preparations over and the last press released, nothing may stay held.
        EXPECT_EQ (filter.heldCount.load(), 0);
    });

    // Until a preparation has landed between a press and its release, not
    // only a count: on a loaded machine one thread can run thousands of
    // times before the other is scheduled at all.
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 10000;
    // Stops once both counts reach 4000 and at least one release was forgotten, or after 10
    // seconds.
    for (int i = 0; (i < 4000 || blocksPlayed.load() < 4000 || forgotten.load() == 0)
                    && juce::Time::getMillisecondCounter() < giveUpAt; ++i)
    {
        filter.prepareToPlay (i % 3 == 0 ? 44100.0 : sampleRate, blockSize);
        if (i % 7 == 0)
            std::this_thread::yield();
    }
    preparing = false;
    audio.join();

    EXPECT_EQ (wrong, 0) << firstWrong;
    // Without a forgotten release, the race between preparing and playing was never actually
    // exercised.
    EXPECT_GT (forgotten.load(), 0) << "no preparation landed between a press and its release";
}

// ------------------------------------------- The two processors inside a graph

TEST (BuiltinProcessorsGraphTest, GainAndFilterWorkAsGraphNodes)
{
    using Graph = juce::AudioProcessorGraph;
    using IO = Graph::AudioGraphIOProcessor;
    Graph graph;
    // The graph runs with two input and two output channels at the shared rate and block size.
    graph.setPlayConfigDetails (2, 2, sampleRate, blockSize);

    auto audioIn = graph.addNode (std::make_unique<IO> (IO::audioInputNode));
    auto audioOut = graph.addNode (std::make_unique<IO> (IO::audioOutputNode));
    auto midiIn = graph.addNode (std::make_unique<IO> (IO::midiInputNode));
    auto midiOut = graph.addNode (std::make_unique<IO> (IO::midiOutputNode));
    auto gainNode = graph.addNode (std::make_unique<GainProcessor>());
    auto filterNode = graph.addNode (std::make_unique<MidiFilterProcessor>());
    // Casts back to the concrete types to reach their setters and counters.
    auto* gain = dynamic_cast<GainProcessor*> (gainNode->getProcessor());
    auto* filter = dynamic_cast<MidiFilterProcessor*> (filterNode->getProcessor());
    ASSERT_NE (gain, nullptr);
    ASSERT_NE (filter, nullptr);

    for (int ch = 0; ch < 2; ++ch)
    {
        ASSERT_TRUE (graph.addConnection ({ { audioIn->nodeID, ch }, { gainNode->nodeID, ch } }));
        ASSERT_TRUE (graph.addConnection ({ { gainNode->nodeID, ch }, { audioOut->nodeID, ch } }));
    }
    // MIDI connections use the graph's dedicated channel index rather than an audio channel.
    const int midiChannel = Graph::midiChannelIndex;
    ASSERT_TRUE (graph.addConnection ({ { midiIn->nodeID, midiChannel }, { filterNode->nodeID, midiChannel } }));
    ASSERT_TRUE (graph.addConnection ({ { filterNode->nodeID, midiChannel }, { midiOut->nodeID, midiChannel } }));

    gain->setGain (0.5f);
    gain->setPan (-1.0f);
    // Gain 0.5 and pan −1 should give 0.6 × 0.5 = 0.3 on the left and silence on the right.
    // Transpose 12 turns 60 into 72.
    filter->changeZone ([&] (auto& z) { z.transpose = 12; });
    // All settings are made before the graph prepares, so the stage starts at its targets.
    graph.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> audio (2, blockSize);
    audio.clear();
    for (int i = 0; i < blockSize; ++i)
    {
        audio.setSample (0, i, 0.6f);
        audio.setSample (1, i, 0.6f);
    }
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 3);
    graph.processBlock (audio, midi);

    EXPECT_FLOAT_EQ (audio.getSample (0, blockSize - 1), 0.3f);
    EXPECT_EQ (audio.getMagnitude (1, 0, blockSize), 0.0f);
    Messages out;
    for (const auto event : midi)
        out.push_back (describe (event.getMessage()));
    EXPECT_EQ (out, (Messages { "on c1 n72 v90" }));
    // The filter inside the graph remembers the note it started.
    EXPECT_EQ (filter->heldCount.load(), 1);
    graph.releaseResources();
}

// ------------------------------------------------------------------ LevelPlugin

class LevelPluginTest : public ::testing::Test
{
protected:
    // Sets both parameters in real units, notifying listeners as an edit would.
    void set (float db, float pan)
    {
        level.levelParameter().setRealValueNotifyingHost (db);
        level.panParameter().setRealValueNotifyingHost (pan);
    }

    // Wraps XML in the framework's binary state format, which setStateInformation expects.
    juce::MemoryBlock stateOf (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    void load (const juce::MemoryBlock& block) { level.setStateInformation (block.getData(), (int) block.getSize()); }

    LevelPlugin level;
};

TEST_F (LevelPluginTest, DescribesItselfAsTheInternalNivelNode)
{
    const auto d = level.getPluginDescription();
    EXPECT_EQ (d.name, "Nivel");
    EXPECT_EQ (d.descriptiveName, "Nivel y pan de una rama");
    EXPECT_EQ (d.pluginFormatName, "Interno");
    EXPECT_EQ (d.category, "Fx|Utilidad");
    EXPECT_EQ (d.manufacturerName, "Velkaris");
    EXPECT_EQ (d.version, "1.0");
    EXPECT_EQ (d.fileOrIdentifier, "builtin:level");
    EXPECT_EQ (d.uniqueId, 0x514d5276); // "QMRv"
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    // Must match the description returned by levelPluginDescription().
    EXPECT_TRUE (d.isDuplicateOf (levelPluginDescription()));

    EXPECT_EQ (level.getName(), "Nivel");
    EXPECT_EQ (level.getBus (true, 0)->getName(), "Entrada");
    EXPECT_EQ (level.getBus (false, 0)->getName(), "Salida");
    EXPECT_EQ (level.getTotalNumInputChannels(), 2);
    EXPECT_FALSE (level.acceptsMidi());
    EXPECT_FALSE (level.producesMidi());
    EXPECT_FALSE (level.hasEditor());
    EXPECT_EQ (level.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (level.getNumPrograms(), 1);

    // Exactly two parameters, in the order level (index 0) then pan (index 1).
    ASSERT_EQ (level.getParameters().size(), 2);
    auto* levelParam = level.getHostedParameter (0);
    auto* panParam = level.getHostedParameter (1);
    EXPECT_EQ (levelParam->getParameterID(), "level");
    EXPECT_EQ (levelParam->getName (100), "Nivel");
    EXPECT_EQ (levelParam->getLabel(), "dB");
    EXPECT_EQ (panParam->getParameterID(), "pan");
    EXPECT_EQ (panParam->getName (100), "Pan");
    EXPECT_EQ (panParam->getLabel(), "");
    // Defaults are 0 dB and centre.
    EXPECT_EQ (level.getLevelDb(), 0.0f);
    EXPECT_EQ (level.getPan(), 0.0f);
}

TEST_F (LevelPluginTest, LevelAndPanSetBothChannelGains)
{
    struct Case { float db, pan, left, right; };
    // −60 dB is the bottom and reads as silence, and −80 is limited to it. −6 dB is 0.50119. 12 dB
    // is 3.98107, and pan −0.25 gives the right side 3.98107 × 0.75 = 2.98580.
    const Case cases[] { { -60.0f, 0.0f, 0.0f, 0.0f }, { -80.0f, 0.0f, 0.0f, 0.0f }, { 0.0f, -1.0f, 1.0f, 0.0f },
                         { 0.0f, 1.0f, 0.0f, 1.0f }, { 0.0f, 0.5f, 0.5f, 1.0f }, { -6.0f, 0.0f, 0.50119f, 0.50119f },
                         { 12.0f, -0.25f, 3.98107f, 2.98580f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.db) + " dB, pan " + std::to_string (c.pan));
        LevelPlugin plugin;
        plugin.levelParameter().setRealValueNotifyingHost (c.db);
        plugin.panParameter().setRealValueNotifyingHost (c.pan);
        // Prepared after setting, so the first sample already carries the target gains.
        plugin.prepareToPlay (sampleRate, blockSize);
        const auto out = renderConstant (plugin, blockSize, 0.5f, -0.25f);
        EXPECT_NEAR (out.getSample (0, 0), 0.5f * c.left, 1.0e-4f);
        EXPECT_NEAR (out.getSample (0, blockSize - 1), 0.5f * c.left, 1.0e-4f);
        EXPECT_NEAR (out.getSample (1, blockSize - 1), -0.25f * c.right, 1.0e-4f);
    }
}

TEST_F (LevelPluginTest, ChangesRampOverTwentyMilliseconds)
{
    // 20 ms at 48 kHz.
    constexpr int rampLength = 960;
    level.prepareToPlay (sampleRate, blockSize);
    renderConstant (level, 256, 1.0f, 1.0f);
    set (-60.0f, 0.0f);
    const auto out = renderConstant (level, 2048, 1.0f, 1.0f);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_GT (out.getSample (ch, 0), 0.99f);
        EXPECT_TRUE (nonIncreasing (out, ch));
        EXPECT_LT (largestStep (out, ch), 2.0f / rampLength);
        EXPECT_GT (out.getSample (ch, rampLength - blockSize), 0.0f);
        // 960 is exactly fifteen 64-sample blocks, so the silence begins where the ramp ends.
        EXPECT_EQ (firstSilentRunStart (out, ch), rampLength);
    }
}

TEST_F (LevelPluginTest, FewerThanTwoChannelsPassUnchanged)
{
    set (-60.0f, 1.0f);
    level.prepareToPlay (sampleRate, blockSize);
    // A single channel passes unchanged even at −60 dB and pan 1.
    const auto out = renderConstant (level, blockSize, 0.7f, 0.0f, 1);
    EXPECT_EQ (out.findMinMax (0, 0, blockSize), juce::Range<float> (0.7f, 0.7f));
}

TEST_F (LevelPluginTest, StateIsALevelElementThatRoundTrips)
{
    // The state is XML with a LEVEL tag and level and pan attributes, which another instance can
    // load.
    set (-12.3f, 0.4f);
    juce::MemoryBlock saved;
    level.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("LEVEL"));
    EXPECT_NEAR (xml->getDoubleAttribute ("level"), -12.3, 1.0e-4);
    EXPECT_NEAR (xml->getDoubleAttribute ("pan"), 0.4, 1.0e-4);

    LevelPlugin other;
    other.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_NEAR (other.getLevelDb(), -12.3f, 1.0e-4f);
    EXPECT_NEAR (other.getPan(), 0.4f, 1.0e-4f);
}

TEST_F (LevelPluginTest, LoadingSnapsLimitsAndDefaultsMissingAttributes)
{
    struct Case { const char* name; std::function<void (juce::XmlElement&)> fill; float db, pan; };
    // A missing attribute falls back to its default. Level snaps to 0.1 dB and pan to 0.01. Values
    // beyond the limits are clamped, for example 40 to 12 and −3 to −1.
    const std::vector<Case> cases {
        { "no pan", [] (juce::XmlElement& x) { x.setAttribute ("level", -6.0); }, -6.0f, 0.0f },
        { "no level", [] (juce::XmlElement& x) { x.setAttribute ("pan", -0.5); }, 0.0f, -0.5f },
        { "snapped", [] (juce::XmlElement& x) { x.setAttribute ("level", -6.04); x.setAttribute ("pan", 0.333); }, -6.0f, 0.33f },
        { "limited", [] (juce::XmlElement& x) { x.setAttribute ("level", 40.0); x.setAttribute ("pan", -3.0); }, 12.0f, -1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Set away from the defaults first, so a defaulted attribute is distinguishable from a
        // leftover value.
        set (3.0f, 0.7f);
        juce::XmlElement xml ("LEVEL");
        c.fill (xml);
        load (stateOf (xml));
        EXPECT_NEAR (level.getLevelDb(), c.db, 1.0e-3f);
        EXPECT_NEAR (level.getPan(), c.pan, 1.0e-4f);
    }

    // Anything else is ignored.
    set (3.0f, 0.7f);
    // XML with another tag, and bytes that are not XML state at all, both leave the parameters as
    // they were.
    load (stateOf (juce::XmlElement ("OTHER")));
    const char junk[] = "not a state";
    level.setStateInformation (junk, (int) sizeof (junk));
    EXPECT_NEAR (level.getLevelDb(), 3.0f, 1.0e-3f);
    EXPECT_NEAR (level.getPan(), 0.7f, 1.0e-4f);
}

TEST_F (LevelPluginTest, LoadingTellsListenersLikeAUserEdit)
{
    struct Counter : juce::AudioProcessorListener
    {
        // Records the index of every parameter change reported.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.push_back (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<int> changed;
    } counter;
    level.addListener (&counter);
    juce::XmlElement xml ("LEVEL");
    xml.setAttribute ("level", -3.0);
    xml.setAttribute ("pan", 0.2);
    load (stateOf (xml));
    level.removeListener (&counter);
    // Loading reports level then pan, one change each.
    EXPECT_EQ (counter.changed, (std::vector<int> { 0, 1 }));
}

// ------------------------------------------------------------- RangedParameter

TEST (RangedParameterTest, TextShowsOneDecimalAndMinusInfAtTheBottomOfADecibelRange)
{
    LevelPlugin plugin;
    auto& level = plugin.levelParameter();
    auto& pan = plugin.panParameter();
    struct Case { RangedParameter* parameter; float real; const char* text; };
    // Only the range's bottom, −60, reads "-inf"; −59.9 reads as a number. Pan 0.26 rounds to 0.3,
    // and −0.04 shows "0.0" without a minus sign.
    const Case cases[] { { &level, -60.0f, "-inf" }, { &level, -59.9f, "-59.9" }, { &level, -6.0f, "-6.0" },
                         { &level, 0.0f, "0.0" }, { &level, 12.0f, "12.0" }, { &pan, -1.0f, "-1.0" },
                         { &pan, 0.0f, "0.0" }, { &pan, 0.26f, "0.3" }, { &pan, -0.04f, "0.0" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (c.parameter->getText (c.parameter->getRange().convertTo0to1 (c.real), 100), c.text);
    }

    // Only a decibel label reads "-inf"; a plain range shows its start as a number.
    RangedParameter plain ("p", "P", juce::NormalisableRange<float> (-60.0f, 12.0f), "Hz", 0.0f);
    // With a Hz label, the same −60 start shows as a number.
    EXPECT_EQ (plain.getText (0.0f, 100), "-60.0");
}

TEST (RangedParameterTest, TextInputIsSnappedLimitedAndNormalised)
{
    LevelPlugin plugin;
    auto& level = plugin.levelParameter();
    auto& pan = plugin.panParameter();
    const auto& levelRange = level.getRange();
    struct Case { RangedParameter* parameter; const char* text; float real; };
    // Parsing accepts spaces and a unit, snapping " 3.96 dB" to 4.0. "-inf" means the bottom, and
    // values outside the range are clamped to its ends.
    const Case cases[] { { &level, "-6.04", -6.0f }, { &level, " 3.96 dB", 4.0f }, { &level, "100", 12.0f },
                         { &level, "-inf", -60.0f }, { &level, "-200", -60.0f }, { &pan, "0.333", 0.33f },
                         { &pan, "-7", -1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto normalised = c.parameter->getValueForText (c.text);
        EXPECT_NEAR (normalised, c.parameter->getRange().convertTo0to1 (c.real), 1.0e-5f);
    }
    // The default normalised value is where 0 dB lies in the level range, and the middle, 0.5, for
    // pan.
    EXPECT_NEAR (level.getDefaultValue(), levelRange.convertTo0to1 (0.0f), 1.0e-6f);
    EXPECT_NEAR (pan.getDefaultValue(), 0.5f, 1.0e-6f);
}

TEST (RangedParameterTest, SetValueClampsToTheNormalisedRange)
{
    LevelPlugin plugin;
    auto& level = plugin.levelParameter();
    // Out-of-range normalised values clamp to 1 and 0, which are 12 dB and −60 dB.
    level.setValue (1.5f);
    EXPECT_EQ (level.getValue(), 1.0f);
    EXPECT_FLOAT_EQ (level.getRealValue(), 12.0f);
    level.setValue (-0.5f);
    EXPECT_EQ (level.getValue(), 0.0f);
    EXPECT_FLOAT_EQ (level.getRealValue(), -60.0f);
}

// --------------------------------------------------------- Built-in plug-ins

TEST (BuiltinPluginsTest, InternalMeansExactlyTheInternoFormat)
{
    struct Case { const char* format; bool internal; };
    // Internal means the exact, case-sensitive format name "Interno". The identifier alone does
    // not decide.
    for (const auto& c : { Case { "Interno", true }, Case { "interno", false }, Case { "VST3", false }, Case { "", false } })
    {
        juce::PluginDescription d;
        d.pluginFormatName = c.format;
        d.fileOrIdentifier = "builtin:level";
        EXPECT_EQ (isInternalDescription (d), c.internal) << c.format;
    }
}

TEST (BuiltinPluginsTest, CreatesTheLevelNodeAtTheRequestedRateAndBlockSize)
{
    // The created plug-in must already be prepared at the requested 44.1 kHz and 256 samples.
    auto plugin = createBuiltinPlugin (levelPluginDescription(), 44100.0, 256);
    ASSERT_NE (plugin, nullptr);
    EXPECT_NE (dynamic_cast<LevelPlugin*> (plugin.get()), nullptr);
    EXPECT_EQ (plugin->getSampleRate(), 44100.0);
    EXPECT_EQ (plugin->getBlockSize(), 256);
    EXPECT_TRUE (plugin->getPluginDescription().isDuplicateOf (levelPluginDescription()));
}

TEST (BuiltinPluginsTest, AnythingElseYieldsNothing)
{
    auto unknown = levelPluginDescription();
    unknown.fileOrIdentifier = "builtin:reverb";
    // An unknown built-in identifier, or the right identifier under another format, both yield
    // nullptr.
    EXPECT_EQ (createBuiltinPlugin (unknown, 48000.0, 512), nullptr);

    auto hosted = levelPluginDescription();
    hosted.pluginFormatName = "VST3";
    EXPECT_EQ (createBuiltinPlugin (hosted, 48000.0, 512), nullptr);

    // The fixed text shown for an unknown internal plug-in.
    EXPECT_STREQ (unknownInternalPluginText, "Plugin interno desconocido");
}
} // namespace
} // namespace brenvik
