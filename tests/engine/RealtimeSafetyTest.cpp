// SPDX-License-Identifier: GPL-3.0-or-later
// The rack's audio path, watched on the audio thread: no heap allocation and
// no blocking lock while it renders, whatever the message thread does
// between blocks. Framework-owned sites are excused by name only (see
// AudioThreadGuard.cpp); anything else fails with the offending stack.
#include <gtest/gtest.h>

#include <iostream>
#include <mutex>

#include "TestPluginPaths.h"
#include "show/BackingTrackProcessor.h"
#include "show/PlaybackProcessor.h"
#include "support/AudioThreadGuard.h"
#include "support/RackFixture.h"

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;
namespace at = brenvik::test::audiothread;

namespace
{
// The fixture builds a two-strip rack, a synth on an instrument strip and an echo on an audio
// strip. It also drives the device input, so every block the tests render runs both the MIDI path
// and the audio-input path.
struct RealtimeSafety : ::testing::Test, test::RackFixture
{
    int piano = 0, voice = 0;

    void SetUp() override
    {
        // Without the hooks nothing is counted and every expectClean would pass on empty counters,
        // so setup stops here before building anything.
        ASSERT_TRUE (at::hooksActive());
        piano = rack.addStrip (StripKind::instrument, "Piano");
        // load returns an empty string on success; true places the plug-in as the strip's
        // instrument and false appends it as an effect, as the later tests read them back.
        ASSERT_TRUE (load (piano, true, describe (paths::synth)).isEmpty());
        voice = rack.addStrip (StripKind::audio, "Voz");
        ASSERT_TRUE (load (voice, false, describe (paths::echo)).isEmpty());
        // Samples are indexed by absolute position: sample i of a block starting at first is 0.1 *
        // sin(0.05 * (first + i)) on every channel. For example, first = 64 and i = 0 gives 0.1 *
        // sin(3.2), so the wave runs on unbroken from block to block.
        devices.device().setInputGenerator ([] (juce::AudioBuffer<float>& in, juce::int64 first) {
            for (int ch = 0; ch < in.getNumChannels(); ++ch)
                for (int i = 0; i < in.getNumSamples(); ++i)
                    in.setSample (ch, i, 0.1f * (float) std::sin (0.05 * (double) (first + i)));
        });
        // Clears whatever strip creation and plug-in loading counted, so only the test body's
        // blocks are judged.
        at::reset();
    }

    // Each test's rack edits happen between calls to this, which is the interleaving the file
    // checks.
    void blocks (int n) { devices.device().renderBlocks (n); }

    // All three counters must be zero; any offence also adds the report's description as a
    // failure. Entries in allowed are only printed and never fail the test.
    static void expectClean()
    {
        const auto r = at::report();
        EXPECT_EQ (r.allocations, 0);
        EXPECT_EQ (r.deallocations, 0);
        EXPECT_EQ (r.blockingLocks, 0);
        if (r.offences() > 0)
            ADD_FAILURE() << r.describe();
        for (auto& [owner, count] : r.allowed)
            std::cout << "allowed: " << count << " x " << owner << "\n";
    }
};
} // namespace

// The mode itself: it must see what it is meant to see, and only there.
TEST (AudioThreadGuard, CountsAllocationsAndBlockingLocksOnlyInsideTheCallback)
{
    ASSERT_TRUE (at::hooksActive());
    std::mutex m;
    at::reset();
    // Storing through a volatile static keeps the new/delete pair from being optimized away, so
    // each counted call is real.
    static void* volatile sink = nullptr;
    sink = ::operator new (16);
    ::operator delete (sink);
    m.lock();
    m.unlock();
    // Outside a ScopedCallback the same allocation and lock must count as nothing.
    EXPECT_EQ (at::report().offences(), 0);

    {
        const at::ScopedCallback inside;
        sink = ::operator new (16);
        ::operator delete (sink);
        m.lock();
        m.unlock();
        // try_lock succeeds and is not counted: the single expected blocking lock comes from the
        // plain lock() above.
        EXPECT_TRUE (m.try_lock());
        m.unlock();
    }
    const auto r = at::report();
    EXPECT_EQ (r.allocations, 1);
    EXPECT_EQ (r.deallocations, 1);
    EXPECT_EQ (r.blockingLocks, 1);
    // The recorded stack must reach this test's own function, showing the capture happens at the
    // offending call.
    EXPECT_NE (r.firstOffence.find ("CountsAllocationsAndBlockingLocks"), std::string::npos) << r.firstOffence;
}

TEST_F (RealtimeSafety, SteadyPlayingWithNotesAndInput)
{
    // Note 60 + round % 12 cycles from 60 to 71, so from round 12 on, pitches repeat on the synth.
    for (int round = 0; round < 20; ++round)
    {
        noteOn (60 + round % 12);
        noteOn (67);
        blocks (8);
        noteOff (60 + round % 12);
        noteOff (67);
        blocks (8);
    }
    expectClean();
}

TEST_F (RealtimeSafety, MidiBurstsAndPanics)
{
    for (int round = 0; round < 10; ++round)
    {
        // 128 note-ons spread over channels 1 to 16 (n % 16 + 1), then 512 controllers whose
        // numbers stay within 0 to 119 and values within 0 to 127. All of them are queued before a
        // single render.
        for (int n = 0; n < 128; ++n)
            noteOn (n, 1 + n % 16);
        // A fader sweep's worth of controllers on top, all in one block.
        for (int cc = 0; cc < 512; ++cc)
            midi (juce::MidiMessage::controllerEvent (1 + cc % 16, cc % 120, (round + cc) % 128));
        // Wheel values run 0 to 9000 over the ten rounds.
        midi (juce::MidiMessage::pitchWheel (1, 1000 * round));
        blocks (4);
        // Panic from the message thread while notes are held, between two groups of blocks.
        rack.panic();
        blocks (4);
    }
    expectClean();
}

// Blocks that mix controllers and notes are played in pieces to hosted
// instruments; with a synth on a third-party framework beside the raw one.
TEST_F (RealtimeSafety, ControllersAmongNotesPlayedInPieces)
{
    ASSERT_STRNE (paths::dpfSynth, "") << "dpf-source is not installed (./test installs it)";
    const int lead = rack.addStrip (StripKind::instrument, "Lead");
    ASSERT_TRUE (load (lead, true, describe (paths::dpfSynth)).isEmpty());
    // A few blocks with the new strip loaded, then a reset, so only the loop below is judged.
    blocks (4);
    at::reset();

    for (int round = 0; round < 20; ++round)
    {
        // Controller 64 on channels 1 and 4 sits before and after the note-on in the same block,
        // so the hosted instrument receives the block in pieces.
        midi (juce::MidiMessage::controllerEvent (1, 64, 127));
        noteOn (60 + round % 12);
        midi (juce::MidiMessage::controllerEvent (4, 64, 0));
        midi (juce::MidiMessage::controllerEvent (1, 1, round));
        noteOff (60 + round % 12);
        blocks (2);
        rack.panic();
        noteOn (72);
        midi (juce::MidiMessage::pitchWheel (1, 100 * round));
        noteOff (72);
        blocks (2);
    }
    expectClean();
}

TEST_F (RealtimeSafety, PartSwitchesBetweenBlocks)
{
    // Starts at 1000 and advances 50 per tick, four ticks per round, reaching 3000 after ten
    // rounds.
    juce::uint32 now = 1000;
    for (int round = 0; round < 10; ++round)
    {
        noteOn (60);
        // Gain cycles 0, -6 and -12 dB.
        rack.setStripGain (piano, -6.0f * (float) (round % 3));
        blocks (2);
        rack.setStripMuted (voice, round % 2 == 0);
        rack.setZone (piano, 0, round % 3, 36 + round, 96, round % 5 - 2);
        blocks (2);
        // On even rounds the piano goes inactive while note 60 is held, through 16 blocks and four
        // ticks, and is reactivated before the note-off.
        rack.setStripActive (piano, round % 2 != 0);
        for (int i = 0; i < 4; ++i)
        {
            blocks (4);
            rack.tick (now += 50);
        }
        rack.setStripActive (piano, true);
        noteOff (60);
        blocks (4);
    }
    expectClean();
}

TEST_F (RealtimeSafety, RewireAndPluginLoadBetweenBlocks)
{
    noteOn (60);
    blocks (4);
    // A rewire while a note sounds, then a new strip and two plug-in loads, including a second
    // echo on the voice strip.
    rack.rebuildGraph();
    blocks (4);

    const int second = rack.addStrip (StripKind::instrument, "Pad");
    blocks (2);
    ASSERT_TRUE (load (second, true, describe (paths::synth)).isEmpty());
    noteOn (64);
    blocks (8);
    ASSERT_TRUE (load (voice, false, describe (paths::echo)).isEmpty());
    blocks (8);
    expectClean();
}

TEST_F (RealtimeSafety, BackingFileLoadWhilePlaying)
{
    // A one-second stereo 24-bit 48 kHz WAV of constant 0.2; the inner scope destroys the writer
    // so the file is complete before the rack reads it.
    auto file = juce::File::createTempFile (".wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 24, {}, 0));
        juce::AudioBuffer<float> buffer (2, 48000);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.2f, buffer.getNumSamples());
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    const int backing = rack.addStrip (StripKind::backing, "Pista");
    blocks (4);
    rack.getTransport()->play();
    blocks (4);
    ASSERT_EQ (rack.setBackingFile (backing, file.getFullPathName()), "");
    // Waits for 8192 buffered samples so the following render plays the track rather than silence.
    ASSERT_TRUE (rack.backingPlayer (strip (backing))->getTrackPlayer().waitUntilBuffered (8192));
    auto out = renderMs (200);
    // A peak above 0.1 shows the file's 0.2 reached the output.
    EXPECT_GT (test::peakOf (out), 0.1f);
    rack.getTransport()->stop();
    blocks (4);
    file.deleteFile();
    expectClean();
}
