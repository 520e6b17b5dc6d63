// SPDX-License-Identifier: GPL-3.0-or-later
// A rack on the offline device with a Show on top, for the show's tests.
#pragma once

#include <gtest/gtest.h>

#include "TestPluginPaths.h"
#include "TestPluginProbe.h"
#include "engine/RackEngine.h"
#include "show/PlaybackProcessor.h"
#include "show/Show.h"
#include "support/RackFixture.h"
#include "support/TestServers.h"

#include <optional>

namespace brenvik::test
{
// Builds a Show over the fixture's rack and offline audio device, and gives the show tests short
// ways to drive it. The fixture is the show's own listener, so notifications counts every change
// notice; tests reset it before the step they measure. MIDI reaches the show through midi(), which
// also runs the pending update at once. key() plays into the rack itself, and peak() and probe()
// read back what that produced.
struct ShowRig : ::testing::Test,
                 RackFixture,
                 Show::Listener
{
    // As a member it is destroyed before the RackFixture base class, so the show never outlives
    // the rack it refers to.
    std::unique_ptr<Show> show; // destroyed before the rack
    int notifications = 0;

    void showChanged() override { ++notifications; }

    void makeShow()
    {
        show = std::make_unique<Show> (rack, devices.manager);
        show->addListener (this);
    }

    PlaybackProcessor& transport() { return *rack.getTransport(); }

    std::vector<int> stripsOfKind (StripKind kind) const
    {
        std::vector<int> ids;
        for (auto& s : rack.getStrips())
            if (s->kind == kind)
                ids.push_back (s->id);
        return ids;
    }

    std::pair<int, int> pair() const { return { show->getCurrentSongIndex(), show->getCurrentPartIndex() }; }

    // A message from a MIDI input, then the message thread's turn.
    void midi (const juce::MidiMessage& m)
    {
        show->handleIncomingMidiMessage (nullptr, m);
        // Runs the update the show queued for the message thread right here, so tests need not
        // wait for it.
        show->handleUpdateNowIfNeeded();
    }

    void learn (Show::Action action, const juce::MidiMessage& m)
    {
        show->startLearningAction (action);
        midi (m);
    }

    juce::String loadInstrument (int stripId, const char* path) { return load (stripId, true, describe (path)); }

    // What a keyboard on a MIDI input plays into the rack.
    void key (int note, bool down, int channel = 1)
    {
        // Names RackFixture::midi explicitly because the midi() above hides it; this goes into the
        // rack, not into the show's action handling.
        RackFixture::midi (down ? juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100)
                                : juce::MidiMessage::noteOff (channel, note));
    }

    float peak (int numSamples, int firstChannel = 0, int numChannels = 2)
    {
        // Renders numSamples through the offline device and returns the largest magnitude over
        // channels firstChannel to firstChannel + numChannels - 1, so 2 and 2 read outputs 3-4.
        auto out = devices.device().render (numSamples);
        float p = 0.0f;
        for (int c = firstChannel; c < firstChannel + numChannels; ++c)
            p = juce::jmax (p, out.getMagnitude (c, 0, out.getNumSamples()));
        return p;
    }

    std::optional<testplugins::ProbeCounters> probe (int stripId)
    {
        // Empty when the instrument's processor is not a plugin instance; callers that dereference
        // the result rely on a loaded plugin.
        auto* p = dynamic_cast<juce::AudioPluginInstance*> (rack.processorOf (strip (stripId).instrument->node));
        return p != nullptr ? testplugins::readProbe (*p) : std::nullopt;
    }
};
} // namespace brenvik::test
