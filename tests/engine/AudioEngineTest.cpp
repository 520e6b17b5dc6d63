// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/AudioEngine.h"
#include "engine/Levels.h"
#include "support/OfflineAudioDevice.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace brenvik
{
// Found by argument-dependent lookup from the assertions below.
static bool operator== (const MidiEntry& a, const MidiEntry& b)
{
    // Equality compares the length and all stored bytes, including those past the length, so a
    // queued entry must hold zeros in its unused bytes to match the expected entries below.
    return a.length == b.length && std::equal (std::begin (a.bytes), std::end (a.bytes), std::begin (b.bytes));
}

static std::ostream& operator<< (std::ostream& os, const MidiEntry& e)
{
    // Prints the three stored bytes in hex and then the length, so a failed comparison shows which
    // entry differed.
    return os << juce::String::toHexString (e.bytes, 3) << " /" << e.length;
}

namespace
{
using test::OfflineAudioIODevice;
using test::OfflineDeviceManager;

// Shared by the offline device, render() and the ramp checks; the expected fades span exactly one
// block of this many samples.
constexpr int blockSize = 64;

// An AudioEngine on an offline device whose inputs carry constant levels.
class EngineOnDevice
{
public:
    // The generator is installed before the engine is added as a callback, and render() later
    // pulls audio through the device with both in place.
    EngineOnDevice (int inputs, int outputs, std::vector<float> levels)
        : devices (OfflineAudioIODevice::Setup { inputs, outputs, 48000.0, blockSize }), inputLevels (std::move (levels))
    {
        feedInputs();
        devices.manager.addAudioCallback (&engine);
    }

    // A reopened device is a new object that needs its inputs again.
    void feedInputs()
    {
        // The levels are captured by value, so the generator keeps working after a reopen. Channel
        // ch gets levels[ch] on every sample, and channels past the end of the list are not
        // written.
        devices.device().setInputGenerator ([levels = inputLevels] (juce::AudioBuffer<float>& in, juce::int64)
        {
            for (int ch = 0; ch < in.getNumChannels() && ch < (int) levels.size(); ++ch)
                juce::FloatVectorOperations::fill (in.getWritePointer (ch), levels[(size_t) ch], in.getNumSamples());
        });
    }

    // Detaches the engine while the manager still exists. Members are destroyed in reverse order,
    // so the manager goes before the engine.
    ~EngineOnDevice() { devices.manager.removeAudioCallback (&engine); }

    // Renders a whole number of blocks, so every fade starts and ends on the block boundaries that
    // the checks below assume.
    juce::AudioBuffer<float> render (int blocks) { return devices.device().render (blocks * blockSize); }

    AudioEngine engine; // outlives the manager, which stops it on close
    OfflineDeviceManager devices;
    std::vector<float> inputLevels;
};

// A span is constant within 1e-6 exactly when both ends of its min/max range are within 1e-6 of
// the value.
void expectConstant (const juce::AudioBuffer<float>& out, int channel, int start, int length, float value)
{
    const auto range = out.findMinMax (channel, start, length);
    EXPECT_NEAR (range.getStart(), value, 1.0e-6f) << "channel " << channel;
    EXPECT_NEAR (range.getEnd(), value, 1.0e-6f) << "channel " << channel;
}

// Expects a linear ramp over one block from `from`, by (to - from) / block per sample.
void expectBlockRamp (const juce::AudioBuffer<float>& out, int channel, int start, float from, float to)
{
    // From 0 to 0.75, sample 32 must be 0.375 and sample 63 about 0.738. The target itself is
    // first reached at the next block's first sample. ASSERT stops at the first bad sample instead
    // of reporting all 64.
    for (int i = 0; i < blockSize; ++i)
        ASSERT_NEAR (out.getSample (channel, start + i), from + (to - from) * (float) i / blockSize, 1.0e-5f)
            << "channel " << channel << " sample " << i;
}

TEST (AudioEngineMonitorTest, FadesInOverTheFirstBlockAndGlidesOnLevelChanges)
{
    // The monitor sums inputs 0.25 and 0.5 into 0.75 on each of the first two outputs. Outputs 2
    // and 3 must stay silent for the whole render.
    EngineOnDevice rig (2, 4, { 0.25f, 0.5f });
    rig.engine.setMonitorEnabled (true);
    auto out = rig.render (3);
    for (int ch = 0; ch < 2; ++ch)
    {
        // The monitor starts from silence, so block 0 ramps from 0 up to the mix, and blocks 1 and
        // 2 hold it.
        expectBlockRamp (out, ch, 0, 0.0f, 0.75f);
        expectConstant (out, ch, blockSize, 2 * blockSize, 0.75f);
    }
    for (int ch = 2; ch < 4; ++ch)
        expectConstant (out, ch, 0, out.getNumSamples(), 0.0f);

    // -6.0206 dB is an amplitude factor of 0.5, so the mix glides over one block from 0.75 to
    // 0.375.
    rig.engine.setMonitorGain (gainFromDb (-6.0206f));
    out = rig.render (2);
    for (int ch = 0; ch < 2; ++ch)
    {
        expectBlockRamp (out, ch, 0, 0.75f, 0.375f);
        expectConstant (out, ch, blockSize, blockSize, 0.375f);
    }
}

TEST (AudioEngineMonitorTest, SwitchingOffFadesWithinOneBlock)
{
    // Two blocks are rendered first, so the fade-in is over before switching off.
    EngineOnDevice rig (2, 2, { 0.25f, 0.5f });
    rig.engine.setMonitorEnabled (true);
    rig.render (2);
    rig.engine.setMonitorEnabled (false);
    // Switching off ramps the mix from 0.75 to 0 over one block, then holds silence.
    const auto out = rig.render (3);
    for (int ch = 0; ch < 2; ++ch)
    {
        expectBlockRamp (out, ch, 0, 0.75f, 0.0f);
        expectConstant (out, ch, blockSize, 2 * blockSize, 0.0f);
    }
}

// Calls the callback directly, with a null second input and outputs prefilled with 0.3, to show
// they are overwritten.
TEST (AudioEngineMonitorTest, AtRestItOnlyClearsItsOutputs)
{
    AudioEngine engine;
    std::vector<float> input (blockSize, 0.5f);
    std::vector<std::vector<float>> outputs (3, std::vector<float> (blockSize, 0.3f));
    const float* inputs[] { input.data(), nullptr };
    float* outs[] { outputs[0].data(), outputs[1].data(), outputs[2].data() };
    juce::AudioIODeviceCallbackContext context;

    // Disabled at unity gain, and enabled at gain 0 on an engine that has never faded in: both
    // must leave every output exactly zero.
    for (const bool enabledAtZeroGain : { false, true })
    {
        engine.setMonitorEnabled (enabledAtZeroGain);
        engine.setMonitorGain (enabledAtZeroGain ? 0.0f : 1.0f);
        engine.audioDeviceIOCallbackWithContext (inputs, 2, outs, 3, blockSize, context);
        for (const auto& channel : outputs)
            EXPECT_EQ (channel, std::vector<float> (blockSize, 0.0f));
    }
}

TEST (AudioEngineMonitorTest, RestartingTheDeviceFadesInAgain)
{
    EngineOnDevice rig (2, 2, { 0.25f, 0.5f });
    rig.engine.setMonitorEnabled (true);
    rig.render (2);
    // Closing the device must drop the engine's active input count to zero, and restarting must
    // restore it to 2.
    rig.devices.manager.closeAudioDevice();
    EXPECT_EQ (rig.engine.activeInputs(), 0);
    rig.devices.manager.restartLastAudioDevice();
    EXPECT_EQ (rig.engine.activeInputs(), 2);
    // The reopened device is a new object, so it needs the generator again before rendering.
    rig.feedInputs();
    const auto out = rig.render (1);
    // After a restart the monitor fades in from silence again instead of resuming at 0.75.
    expectBlockRamp (out, 0, 0, 0.0f, 0.75f);
}

TEST (AudioEngineMonitorTest, OneOutputChannelGetsTheMixAlone)
{
    // With one output, that channel gets the whole mix: 0.25 + (-0.5) = -0.25. Only block 1 is
    // checked, because block 0 is the fade-in.
    EngineOnDevice rig (2, 1, { 0.25f, -0.5f });
    rig.engine.setMonitorEnabled (true);
    const auto out = rig.render (2);
    ASSERT_EQ (out.getNumChannels(), 1);
    expectConstant (out, 0, blockSize, blockSize, -0.25f);
}

TEST (AudioEngineMeterTest, TenInputsAreAllMixedButOnlyTheFirstEightMetered)
{
    std::vector<float> levels;
    float sum = 0.0f;
    for (int ch = 0; ch < 10; ++ch)
    {
        // Levels are 0.05·(ch+1), negated on every third channel: 0.05, 0.1, -0.15, 0.2, ... 0.5.
        // They sum to 0.95, so each output should read 0.475 at gain 0.5.
        levels.push_back ((ch % 3 == 2 ? -0.05f : 0.05f) * (float) (ch + 1));
        sum += levels.back();
    }
    EngineOnDevice rig (10, 2, levels);
    EXPECT_EQ (rig.engine.activeInputs(), 10);
    rig.engine.setMonitorEnabled (true);
    rig.engine.setMonitorGain (0.5f);
    const auto out = rig.render (2);

    // Meters report magnitude, so channel 2, fed -0.15, must read 0.15.
    for (int ch = 0; ch < 8; ++ch)
        EXPECT_FLOAT_EQ (rig.engine.inputPeak (ch), std::abs (levels[(size_t) ch])) << "input " << ch;
    // Inputs 8 and 9 are mixed but not metered. Negative and too-large indices also read zero.
    for (const int ch : { 8, 9, -1, 100 })
        EXPECT_EQ (rig.engine.inputPeak (ch), 0.0f) << "input " << ch;
    // Reading a peak resets it, so a second read with no block in between gives 0.
    for (int ch = 0; ch < 8; ++ch)
        EXPECT_EQ (rig.engine.inputPeak (ch), 0.0f) << "not reset: input " << ch;

    for (int ch = 0; ch < 2; ++ch)
        expectConstant (out, ch, blockSize, blockSize, 0.5f * sum);
}

TEST (AudioEngineMeterTest, PeakIsTheLargestMagnitudeSinceTheLastRead)
{
    AudioEngine engine;
    juce::AudioIODeviceCallbackContext context;
    std::vector<float> samples (blockSize, 0.1f);
    // Block one peaks at |-0.8| and block two is all 0.3. The first read covers both blocks and
    // must report 0.8.
    samples[7] = -0.8f;
    samples[9] = 0.6f;
    const float* inputs[] { samples.data() };
    // No outputs and a null output array: the engine meters its inputs without writing anything.
    engine.audioDeviceIOCallbackWithContext (inputs, 1, nullptr, 0, blockSize, context);
    std::fill (samples.begin(), samples.end(), 0.3f);
    engine.audioDeviceIOCallbackWithContext (inputs, 1, nullptr, 0, blockSize, context);
    EXPECT_FLOAT_EQ (engine.inputPeak (0), 0.8f);
    engine.audioDeviceIOCallbackWithContext (inputs, 1, nullptr, 0, blockSize, context);
    // The previous read cleared 0.8, so only the third block's 0.3 remains.
    EXPECT_FLOAT_EQ (engine.inputPeak (0), 0.3f);
}

// ------------------------------------------------------------------ MIDI queue

std::vector<MidiEntry> drain (AudioEngine& engine, int maximum = 4096)
{
    // Allocates room for maximum entries, lets readMidi fill them, then shrinks the vector to the
    // count it returned.
    std::vector<MidiEntry> entries ((size_t) maximum);
    entries.resize ((size_t) engine.readMidi (entries.data(), maximum));
    return entries;
}

TEST (AudioEngineMidiTest, QueuesShortMessagesAndDropsSysExClockAndSensing)
{
    // Each case pairs a message with whether it should be queued and, if so, its expected entry:
    // bytes padded with zeros, and the length set to the message's size.
    struct Case { juce::MidiMessage message; bool queued; MidiEntry entry; };
    const juce::uint8 sysex[] { 0x7d, 0x01 };
    const Case cases[] {
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), true, { { 0x90, 60, 100 }, 3 } },
        { juce::MidiMessage::midiClock(), false, {} },
        { juce::MidiMessage::programChange (2, 5), true, { { 0xc1, 5, 0 }, 2 } },
        { juce::MidiMessage (0xfe), false, {} },
        { juce::MidiMessage::createSysExMessage (sysex, 2), false, {} },
        { juce::MidiMessage::midiStart(), true, { { 0xfa, 0, 0 }, 1 } },
        { juce::MidiMessage::controllerEvent (16, 80, 127), true, { { 0xbf, 80, 127 }, 3 } },
    };

    AudioEngine engine;
    std::vector<MidiEntry> expected;
    for (const auto& c : cases)
    {
        engine.handleIncomingMidiMessage (nullptr, c.message);
        if (c.queued)
            expected.push_back (c.entry);
    }
    // A partial sysex fragment is not queued either, so the queue holds only the four messages
    // marked as queued.
    engine.handlePartialSysexMessage (nullptr, sysex, 2, 0.0);
    EXPECT_EQ (drain (engine), expected);
    // Reading removes what it returned, so an immediate second drain is empty.
    EXPECT_TRUE (drain (engine).empty());
}

TEST (AudioEngineMidiTest, ReadingTakesTheOldestFirstUpToTheMaximum)
{
    AudioEngine engine;
    for (int note = 0; note < 5; ++note)
        engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, note, (juce::uint8) 1));

    // With a maximum of 2, only notes 0 and 1 come back, oldest first. Notes 2 to 4 remain for the
    // next read.
    const auto first = drain (engine, 2);
    ASSERT_EQ (first.size(), 2u);
    EXPECT_EQ (first[0].bytes[1], 0);
    EXPECT_EQ (first[1].bytes[1], 1);
    const auto rest = drain (engine);
    ASSERT_EQ (rest.size(), 3u);
    EXPECT_EQ (rest[2].bytes[1], 4);
    // With the queue empty, readMidi returns 0 even given a null destination.
    EXPECT_EQ (engine.readMidi (nullptr, 5), 0);
}

juce::MidiMessage numbered (int i)
{
    // Note i%128, velocity 1+(i/128)%8, channel 1+i/1024. For example, i=300 is channel 1, note
    // 44, velocity 3. The first 1024 indices are therefore all distinct.
    return juce::MidiMessage::noteOn (1 + i / 1024, i % 128, (juce::uint8) (1 + (i / 128) % 8));
}

TEST (AudioEngineMidiTest, HoldsTenTwentyFourUnreadMessagesAndDropsTheRest)
{
    AudioEngine engine;
    // Ten more messages than the queue holds. The ten newest are the ones lost, not the oldest.
    for (int i = 0; i < AudioEngine::midiQueueSize + 10; ++i)
        engine.handleIncomingMidiMessage (nullptr, numbered (i));

    // Reading eight frees exactly eight slots.
    auto entries = drain (engine, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (entries[(size_t) i].bytes[1], i);

    // Room for eight more now; the ninth is lost again.
    for (int i = 0; i < 9; ++i)
        engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (2, 7, i));

    entries = drain (engine);
    // The queue is full again with 1016 old notes and 8 new controllers. The ninth controller,
    // value 8, was dropped.
    ASSERT_EQ (entries.size(), (size_t) AudioEngine::midiQueueSize);
    for (int i = 8; i < AudioEngine::midiQueueSize; ++i)
    {
        const auto message = numbered (i);
        // The expected entry is built from numbered(i)'s own raw bytes with length 3.
        ASSERT_EQ (entries[(size_t) i - 8], (MidiEntry { { message.getRawData()[0], message.getRawData()[1], message.getRawData()[2] }, 3 }));
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (entries[(size_t) (AudioEngine::midiQueueSize - 8 + i)], (MidiEntry { { 0xb1, 7, (juce::uint8) i }, 3 }));
}

TEST (AudioEngineMidiTest, WritersOnSeveralThreadsNeverMixTheirEntries)
{
    AudioEngine engine;
    constexpr int perThread = 500;
    // Controller number i/128 and value i%128 encode the index. For example, i=300 is sent as 2
    // and 44, and decodes back as 2·128 + 44.
    auto writer = [&engine] (int channel)
    {
        for (int i = 0; i < perThread; ++i)
            engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (channel, i / 128, i % 128));
    };
    // Channels 1 and 2 give status bytes 0xb0 and 0xb1, which tells the two writers apart.
    std::thread a (writer, 1), b (writer, 2);
    a.join();
    b.join();

    const auto entries = drain (engine);
    // 1000 entries is below midiQueueSize, so none may be dropped.
    ASSERT_EQ (entries.size(), (size_t) (2 * perThread));
    int next[2] { 0, 0 };
    for (const auto& e : entries)
    {
        ASSERT_EQ (e.length, 3);
        // Subtracting 0xb0 from the status byte leaves the writer's index, 0 or 1.
        const int writerIndex = e.bytes[0] - 0xb0;
        ASSERT_TRUE (writerIndex == 0 || writerIndex == 1) << e;
        // Each writer's messages arrive complete and in order.
        ASSERT_EQ (e.bytes[1] * 128 + e.bytes[2], next[writerIndex]++) << e;
    }
    // Both writers' counters reaching perThread shows every message arrived exactly once.
    EXPECT_EQ (next[0], perThread);
    EXPECT_EQ (next[1], perThread);
}
} // namespace
} // namespace brenvik
