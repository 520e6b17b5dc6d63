// SPDX-License-Identifier: GPL-3.0-or-later
// Controllers that share a block with notes, played through the rack and the
// real VST3 hosting into the synth built on the DISTRHO Plugin Framework:
// every note-on and note-off reaches it, and every voice ends.
#include <gtest/gtest.h>

#include "HangingNoteSoak.h"
#include "TestPluginPaths.h"
#include "TestPluginProbe.h"
#include "support/RackFixture.h"

#include <cstring>

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;

namespace
{
constexpr float silent = 3.16e-5f;   // -90 dBFS
constexpr int blockSize = 64;
constexpr int blocksPerSecond = 48000 / blockSize;

juce::MidiMessage cc (int channel, int number, int value) { return juce::MidiMessage::controllerEvent (channel, number, value); }
juce::MidiMessage on (int channel, int note) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100); }
juce::MidiMessage off (int channel, int note) { return juce::MidiMessage::noteOff (channel, note); }

// A message at its sample offset in the block.
struct Timed
{
    int at;
    juce::MidiMessage message;
};

struct ControllersBesideNotes : ::testing::Test, test::RackFixture
{
    int piano = 0;
    juce::AudioPluginInstance* synth = nullptr;
    juce::AudioBuffer<float> io;

    void SetUp() override
    {
        ASSERT_STRNE (paths::dpfSynth, "") << "dpf-source is not installed (./test installs it)";
        piano = rack.addStrip (StripKind::instrument, "Piano");
        ASSERT_EQ (load (piano, true, describe (paths::dpfSynth)), "");
        synth = instance (*strip (piano).instrument);
        ASSERT_NE (synth, nullptr);
        auto& graph = rack.getGraph();
        io.setSize (juce::jmax (2, graph.getTotalNumInputChannels(), graph.getTotalNumOutputChannels()), blockSize);
    }

    // One block through the rack's graph with MIDI at chosen offsets, as the
    // device hands over what arrived during the last block; its output peak.
    float block (const std::vector<Timed>& events = {})
    {
        juce::MidiBuffer midi;
        for (const auto& e : events)
            midi.addEvent (e.message, e.at);
        io.clear();
        rack.getGraph().processBlock (io, midi);
        return io.getMagnitude (0, blockSize);
    }

    // Renders `n` empty blocks; the peak of the last ten.
    float blocks (int n)
    {
        float peak = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const float p = block();
            if (i >= n - 10)
                peak = juce::jmax (peak, p);
        }
        return peak;
    }

    testplugins::ProbeCounters probe()
    {
        const auto p = testplugins::readProbe (*synth);
        EXPECT_TRUE (p.has_value());
        return p.value_or (testplugins::ProbeCounters {});
    }

    // Silence between cases, whatever the last one left.
    void quiet()
    {
        block ({ { 0, cc (1, 64, 0) }, { 0, cc (1, 120, 0) } });
        blocks (20);
    }
};
} // namespace

// The sequences that left notes hanging: after each, every note-on played
// has arrived, and half a second later no voice is left and nothing sounds.
TEST_F (ControllersBesideNotes, EveryVoiceEndsWhateverControllersShareItsBlock)
{
    struct Case
    {
        const char* name;
        std::vector<Timed> before;   // a block of its own, two blocks ahead
        bool panic;                  // the rack's panic right before the block
        std::vector<Timed> events;
    };
    const auto keyboard = [] (int a, int b, int c, int d)
    {
        return std::vector<Timed> { { a, cc (1, 64, 127) }, { b, on (1, 86) }, { c, cc (4, 64, 0) }, { d, off (1, 86) } };
    };
    const Case cases[] {
        { "sustain down ch 1, note 86, sustain up ch 4, note-off, over the block", {}, false, keyboard (3, 10, 17, 24) },
        { "the same, bunched at the block's end", {}, false, keyboard (60, 61, 62, 63) },
        { "the same, all on one sample", {}, false, keyboard (40, 40, 40, 40) },
        { "the same, on the last sample", {}, false, keyboard (63, 63, 63, 63) },
        { "panic, then a note-on and its note-off", {}, true, { { 5, on (1, 60) }, { 40, off (1, 60) } } },
        { "panic while a note sounds, then a new note-on and note-off", { { 0, on (1, 64) } }, true,
          { { 30, on (1, 67) }, { 50, off (1, 67) } } },
        { "panic with the pedal down on two channels, then a chord on two channels", { { 0, cc (1, 64, 127) }, { 0, cc (2, 64, 127) }, { 0, on (2, 52) } }, true,
          { { 1, on (1, 48) }, { 1, on (2, 55) }, { 2, off (1, 48) }, { 2, off (2, 55) } } },
        { "a note-on, then all notes off on two channels", {}, false,
          { { 10, on (1, 72) }, { 20, cc (1, 123, 0) }, { 20, cc (2, 123, 0) } } },
        { "a 14-bit mod wheel, then a held note's end", { { 0, on (1, 50) } }, false,
          { { 8, cc (1, 1, 64) }, { 8, cc (1, 33, 5) }, { 30, off (1, 50) } } },
        { "pitch bend and pressure between a note's start and end", {}, false,
          { { 2, juce::MidiMessage::pitchWheel (1, 9000) }, { 2, juce::MidiMessage::channelPressureChange (1, 40) },
            { 12, on (1, 62) }, { 20, juce::MidiMessage::pitchWheel (1, 8192) }, { 21, cc (1, 7, 90) }, { 50, off (1, 62) } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        quiet();
        const auto start = probe();
        ASSERT_EQ (start.voices, 0);

        int noteOns = 0;
        for (const auto* list : { &c.before, &c.events })
            for (const auto& e : *list)
                noteOns += e.message.isNoteOn() ? 1 : 0;

        if (! c.before.empty())
        {
            block (c.before);
            blocks (2);
        }
        if (c.panic)
            rack.panic();
        block (c.events);
        EXPECT_EQ (probe().noteOns - start.noteOns, noteOns);
        const float tail = blocks (blocksPerSecond / 2);
        const auto end = probe();
        EXPECT_EQ (end.voices, 0);
        EXPECT_FALSE (end.sustain);
        EXPECT_LT (tail, silent);
    }
}

// Played in pieces, a block sounds as it would whole: the same notes at the
// same samples, and controllers the synth ignores change nothing.
TEST_F (ControllersBesideNotes, ABlockPlayedInPiecesSoundsAsTheWholeBlock)
{
    const auto render = [this] (const std::vector<Timed>& events)
    {
        quiet();
        block ({ { 5, on (1, 57) } });
        blocks (3);
        juce::AudioBuffer<float> out (1, 4 * blockSize);
        for (int i = 0; i < 4; ++i)
        {
            block (i == 0 ? events : std::vector<Timed> {});
            out.copyFrom (0, i * blockSize, io, 0, 0, blockSize);
        }
        return out;
    };
    const std::vector<Timed> notes { { 20, on (1, 64) }, { 33, on (1, 69) }, { 47, off (1, 57) } };
    const std::vector<Timed> withControllers { { 10, cc (1, 1, 70) }, { 10, cc (1, 33, 3) }, { 20, on (1, 64) },
                                               { 25, cc (1, 11, 90) }, { 26, juce::MidiMessage::pitchWheel (2, 9000) },
                                               { 33, on (1, 69) }, { 40, cc (1, 7, 100) }, { 47, off (1, 57) } };
    const auto whole = render (notes);
    const auto pieces = render (withControllers);

    ASSERT_GT (test::peakOf (whole), 0.1f);
    int differing = 0;
    for (int i = 0; i < whole.getNumSamples(); ++i)
        differing += whole.getSample (0, i) != pieces.getSample (0, i) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

// A mod wheel sent as 14 bits (controllers 1 and 33), a hundred controllers a
// second, with fast notes and chords over it, for a minute of audio: every
// note-on and note-off arrives, and at the end nothing sounds.
TEST_F (ControllersBesideNotes, AModWheelSweepUnderFastNotesForAMinuteLosesNoNote)
{
    const auto start = probe();
    soak::Rng rng (27);
    int noteOns = 0, noteOffs = 0;
    std::vector<std::pair<int, int>> sounding;   // note, block it ends in
    std::vector<Timed> events;

    const int totalBlocks = 60 * blocksPerSecond;
    int nextNote = 0, wheel = 0, wheelStep = 1;
    for (int b = 0; b < totalBlocks; ++b)
    {
        events.clear();
        // Releases first in the block's time line, then the wheel, then new notes,
        // each at an offset of its own: arrival order is time order.
        for (auto it = sounding.begin(); it != sounding.end();)
        {
            if (it->second == b)
            {
                events.push_back ({ rng.below (blockSize), off (1, it->first) });
                ++noteOffs;
                it = sounding.erase (it);
            }
            else
            {
                ++it;
            }
        }
        if (b % (blocksPerSecond / 50) == 0)   // 50 pairs a second
        {
            wheel += wheelStep;
            if (wheel == 127 || wheel == 0)
                wheelStep = -wheelStep;
            const int at = rng.below (blockSize);
            events.push_back ({ at, cc (1, 1, wheel) });
            events.push_back ({ juce::jmin (blockSize - 1, at + rng.below (3)), cc (1, 33, rng.below (128)) });
        }
        if (b == nextNote)
        {
            const int chord = rng.chance (0.3) ? 2 : 1;
            for (int i = 0; i < chord; ++i)
            {
                int note = rng.between (48, 84);
                while (std::any_of (sounding.begin(), sounding.end(), [note] (auto& s) { return s.first == note; }))
                    ++note;
                events.push_back ({ rng.below (blockSize), on (1, note) });
                sounding.push_back ({ note, b + rng.between (1, 40) });
                ++noteOns;
            }
            nextNote = b + rng.between (20, 55);   // twenty or so notes a second
        }
        std::stable_sort (events.begin(), events.end(), [] (auto& x, auto& y) { return x.at < y.at; });
        block (events);
    }
    for (auto& [note, ends] : sounding)
    {
        block ({ { 0, off (1, note) } });
        ++noteOffs;
    }

    const float tail = blocks (blocksPerSecond / 2);
    const auto end = probe();
    EXPECT_GT (noteOns, 500);
    EXPECT_EQ (end.noteOns - start.noteOns, noteOns);
    EXPECT_EQ (end.noteOffs - start.noteOffs, noteOffs);
    EXPECT_EQ (end.voices, 0);
    EXPECT_LT (tail, silent);
}

// The panic and new notes in one block, as they come from a keyboard through
// the device, the hand-over and the zone filter.
TEST_F (ControllersBesideNotes, APanicAndNotesInTheSameBlockThroughTheDevice)
{
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        const auto start = probe();
        noteOn (60 + round % 5);
        if (round % 2 == 0)
            midi (cc (1, 64, 127));
        devices.device().renderBlocks (3);

        rack.panic();
        noteOn (72);
        noteOff (72);
        noteOn (76);
        devices.device().renderBlocks (1);
        noteOff (76);
        const auto out = devices.device().render (48000 / 2);

        const auto end = probe();
        EXPECT_EQ (end.noteOns - start.noteOns, 3);
        EXPECT_EQ (end.voices, 0);
        EXPECT_LT (test::peakOf (out, out.getNumSamples() - 10 * blockSize), silent);
    }
}
