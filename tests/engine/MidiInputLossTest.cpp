// SPDX-License-Identifier: GPL-3.0-or-later
// A MIDI keyboard pulled out while notes sound: the rack releases what it
// held, the program says so, and the keyboard plays again once it is back,
// unless the musician had switched it off.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestPluginPaths.h"
#include "TestPluginProbe.h"
#include "engine/MidiInputWatch.h"
#include "engine/TestMidiDevices.h"
#include "support/RackFixture.h"

using namespace brenvik;

namespace
{
const juce::String keyboard = "Teclado USB";

struct MidiInputLoss : ::testing::Test
{
    void SetUp() override
    {
        keys = f.rack.addStrip (StripKind::instrument, "Teclas");
        ASSERT_TRUE (f.load (keys, true, test::RackFixture::describe (testplugins::paths::synth)).isEmpty());
        synth = f.instance (*f.strip (keys).instrument);
        ASSERT_NE (synth, nullptr);

        // As in the program: the rack hears every open device.
        devices.addCallback ({}, &f.rack.getPlayer());
        ASSERT_TRUE (devices.open (devices.plug (keyboard)));
        watch = std::make_unique<MidiInputWatch> (devices, f.rack.getPlayer());
        watch->onMessage = [this] (const juce::String& text) { said.add (text); };
    }

    void TearDown() override
    {
        watch.reset();
        devices.removeCallback ({}, &f.rack.getPlayer());
    }

    void play (std::initializer_list<juce::MidiMessage> messages)
    {
        for (const auto& m : messages)
            devices.send (keyboard, m);
        devices.waitUntilDelivered();
        f.renderMs (50);
    }

    testplugins::ProbeCounters probe() { return *testplugins::readProbe (*synth); }

    // Long enough for the synth's release to end.
    bool fallsSilent()
    {
        f.renderMs (2000);
        return test::peakOf (f.renderMs (50)) < 1.0e-6f;
    }

    test::RackFixture f;
    test::TestMidiDevices devices;
    int keys = 0;
    juce::AudioPluginInstance* synth = nullptr;
    std::unique_ptr<MidiInputWatch> watch;
    juce::StringArray said;
};

using juce::MidiMessage;
} // namespace

TEST_F (MidiInputLoss, WhatTheKeyboardHeldIsReleasedWhenItGoes)
{
    struct Case
    {
        const char* name;
        std::vector<MidiMessage> held;
        int notes;
    };
    const Case cases[] = {
        { "one key down", { MidiMessage::noteOn (1, 60, (juce::uint8) 100) }, 1 },
        { "a chord on two channels",
          { MidiMessage::noteOn (1, 60, (juce::uint8) 100), MidiMessage::noteOn (1, 64, (juce::uint8) 100),
            MidiMessage::noteOn (2, 100, (juce::uint8) 100) }, 3 },
        { "a key let go under the pedal",
          { MidiMessage::controllerEvent (1, 64, 127), MidiMessage::noteOn (1, 62, (juce::uint8) 100),
            MidiMessage::noteOff (1, 62) }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        said.clear();
        for (const auto& m : c.held)
            devices.send (keyboard, m);
        devices.waitUntilDelivered();
        f.renderMs (50);
        ASSERT_GT (probe().voices, 0);
        ASSERT_GT (test::peakOf (f.renderMs (20)), 0.01f);

        devices.unplug (keyboard);
        watch->check();
        f.renderMs (20);
        EXPECT_EQ (probe().heldNotes, 0);
        EXPECT_FALSE (probe().sustain);
        EXPECT_TRUE (fallsSilent());
        ASSERT_EQ (said.size(), 1) << said.joinIntoString ("\n");
        EXPECT_EQ (said[0], "Entrada MIDI perdida: " + keyboard + ". Notas liberadas: " + juce::String (c.notes)
                                + ". Se abrira de nuevo cuando vuelva.");
        EXPECT_EQ (watch->getMissingInputs(), juce::StringArray (keyboard));

        // Back under a new identifier, as a replugged device is: open and playing.
        const auto back = devices.plug (keyboard);
        watch->check();
        EXPECT_TRUE (devices.isOpen (back.identifier));
        EXPECT_TRUE (watch->getMissingInputs().isEmpty());
        ASSERT_EQ (said.size(), 2);
        EXPECT_EQ (said[1], "Entrada MIDI de nuevo disponible: " + keyboard + ".");

        play ({ MidiMessage::noteOn (1, 72, (juce::uint8) 100) });
        EXPECT_EQ (probe().heldNotes, 1);
        EXPECT_GT (test::peakOf (f.renderMs (20)), 0.01f);
        play ({ MidiMessage::noteOff (1, 72) });
        EXPECT_TRUE (fallsSilent());
    }
}

TEST_F (MidiInputLoss, AKeyboardTheMusicianSwitchedOffStaysOff)
{
    const auto first = devices.getAvailableDevices()[0];
    watch->check();
    devices.close (first.identifier);   // the Audio / MIDI page
    watch->check();

    devices.unplug (keyboard);
    watch->check();
    const auto back = devices.plug (keyboard);
    watch->check();
    watch->check();

    EXPECT_FALSE (devices.isOpen (back.identifier));
    EXPECT_EQ (devices.openCount(), 1);
    EXPECT_TRUE (said.isEmpty()) << said.joinIntoString ("\n");
}

// The musician plays on right up to the moment the cable comes out: the
// device's thread is still delivering while the watch takes what it held.
TEST_F (MidiInputLoss, NotesPlayedWhileTheCableComesOutDoNotHang)
{
    std::atomic<bool> pulled { false };
    std::thread player ([&]
    {
        juce::Random random (25);
        for (int i = 0; i < 4000; ++i)
        {
            const int note = 36 + random.nextInt (48);
            devices.send (keyboard, random.nextBool() ? MidiMessage::noteOn (1, note, (juce::uint8) 100)
                                                      : MidiMessage::noteOff (1, note));
            if (i == 3000)
                pulled = true;
        }
    });

    while (! pulled)
        std::this_thread::yield();
    devices.unplug (keyboard);
    // Looks while the device's thread may still be delivering what it had.
    for (int i = 0; i < 20; ++i)
    {
        watch->check();
        f.renderMs (5);
    }
    player.join();
    devices.waitUntilDelivered();
    watch->check();

    f.renderMs (20);
    EXPECT_EQ (probe().heldNotes, 0);
    EXPECT_TRUE (fallsSilent());
    ASSERT_FALSE (said.isEmpty());
    EXPECT_TRUE (said[0].startsWith ("Entrada MIDI perdida: " + keyboard));
}
