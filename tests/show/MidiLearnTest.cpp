// SPDX-License-Identifier: GPL-3.0-or-later
// MIDI learn of strip controls: messages enter through the MIDI callback on a
// thread of their own, as from a device, and are handled on the message thread.
#include <gtest/gtest.h>

#include "engine/GainProcessor.h"
#include "show/MidiLearn.h"
#include "support/RackFixture.h"
#include "support/TestServers.h"

#include <thread>

using namespace brenvik;

namespace brenvik
{
// Failures name targets by their text.
void PrintTo (const MidiLearnTarget& target, std::ostream* os) { *os << target.toText(); }
} // namespace brenvik

namespace
{
using Kind = MidiLearnTarget::Kind;

// The fixture adds two strips to RackFixture's rack: an instrument and an audio strip. It also
// takes busStrips()[1] as the send target; in the serialization test, that bus appears as rack
// position 3. Members initialize in declaration order, so learn exists before the strips are
// added.
struct MidiLearnTest : ::testing::Test, test::RackFixture
{
    MidiLearn learn { rack, devices.manager };
    int piano = rack.addStrip (StripKind::instrument, "Piano");
    int voice = rack.addStrip (StripKind::audio, "Voz");
    int bus = rack.busStrips()[1]->id;

    // Kinds other than send leave busId at 0.
    static MidiLearnTarget target (Kind kind, int id, int busId = 0) { return { kind, id, busId }; }

    // Delivers controller changes on another thread, then lets the message
    // thread handle them.
    void send (std::vector<juce::MidiMessage> messages)
    {
        // Calls the MIDI callback from its own thread, as a device would. join ensures that every
        // message has been handed over before the test waits (limit 5000) for the message thread
        // to clear the pending update.
        std::thread midiThread ([&]
        {
            for (auto& m : messages)
                learn.handleIncomingMidiMessage (nullptr, m);
        });
        midiThread.join();
        EXPECT_TRUE (test::waitUntil ([&] { return ! learn.isUpdatePending(); }, 5000));
    }

    // Builds one controller message per value, in order, all on the same channel and controller.
    void cc (int channel, int controller, std::vector<int> values)
    {
        std::vector<juce::MidiMessage> messages;
        for (int v : values)
            messages.push_back (juce::MidiMessage::controllerEvent (channel, controller, v));
        send (messages);
    }

    // Arms t, sends one CC, and asserts that the arm was consumed. An ASSERT here only returns
    // from this helper, so the calling test keeps running after a failure.
    void learnTarget (const MidiLearnTarget& t, int channel, int controller, int value = 0)
    {
        learn.armLearning (t);
        ASSERT_EQ (learn.armedTarget(), t);
        cc (channel, controller, { value });
        ASSERT_FALSE (learn.armedTarget().has_value());
    }
};
} // namespace

TEST (MidiLearnTargetTest, TargetsAndTheirTextsConvertBothWays)
{
    // Each text must parse to its expected target, and each valid target must print back to the
    // same text. The rejected cases show how strict parsing is: lowercase kinds only, the exact
    // field count, and decimal non-negative ints within int range. 2147483647 is accepted;
    // 2147483648 is not.
    struct Case
    {
        const char* text;
        std::optional<MidiLearnTarget> target;
    };
    const std::optional<MidiLearnTarget> none;
    const Case cases[] = {
        { "gain:3", MidiLearnTarget { Kind::gain, 3 } },
        { "pan:0", MidiLearnTarget { Kind::pan, 0 } },
        { "send:3:7", MidiLearnTarget { Kind::send, 3, 7 } },
        { "mute:12", MidiLearnTarget { Kind::mute, 12 } },
        { "solo:1", MidiLearnTarget { Kind::solo, 1 } },
        { "active:2147483647", MidiLearnTarget { Kind::active, 2147483647 } },
        // Not a target: unknown or missing kind, missing or extra fields, fields that are not positions.
        { "", none }, { "gain", none }, { "gain:", none }, { ":3", none }, { "GAIN:3", none }, { "volume:3", none },
        { "send:3", none }, { "send:3:", none }, { "gain:3:7", none }, { "send:3:7:1", none },
        { "gain:-1", none }, { "gain:1.5", none }, { "gain:0x1", none }, { "gain:3abc", none },
        { "gain:2147483648", none }, { "send:1:nan", none },
    };
    for (const auto& c : cases)
    {
        // Labels any failure with the text being checked.
        SCOPED_TRACE (c.text);
        const auto parsed = MidiLearnTarget::fromText (c.text);
        EXPECT_EQ (parsed, c.target);
        if (c.target.has_value())
            EXPECT_EQ (c.target->toText(), c.text);
    }

    // Only sends carry a bus; a button kind toggles.
    EXPECT_TRUE ((MidiLearnTarget { Kind::mute, 1 }).isButton());
    EXPECT_FALSE ((MidiLearnTarget { Kind::send, 1, 2 }).isButton());
}

// For each kind, the target is learned with value 100 on channel 2, the control is checked to be
// unchanged, and then it is driven. Continuous kinds jump to the point the value picks: 127 gives
// +6 dB for gain and send, and 0 gives -1 pan. Button kinds get 0 and then 127, so exactly one
// rising press toggles them; active therefore goes from 1 to 0.
TEST_F (MidiLearnTest, EachTargetKindIsLearnedAndThenDriven)
{
    struct Case
    {
        MidiLearnTarget target;
        int controller;
        std::vector<int> drive;
        std::function<float()> read;
        float before, after;
    };
    const Case cases[] = {
        { target (Kind::gain, piano), 7, { 127 }, [&] { return strip (piano).gainDb; }, 0.0f, 6.0f },
        { target (Kind::pan, piano), 10, { 0 }, [&] { return strip (piano).pan; }, 0.0f, -1.0f },
        { target (Kind::send, voice, bus), 11, { 127 }, [&] { return rack.getSendDb (voice, bus); }, -60.0f, 6.0f },
        { target (Kind::mute, voice), 20, { 0, 127 }, [&] { return strip (voice).muted ? 1.0f : 0.0f; }, 0.0f, 1.0f },
        { target (Kind::solo, voice), 21, { 0, 127 }, [&] { return strip (voice).solo ? 1.0f : 0.0f; }, 0.0f, 1.0f },
        { target (Kind::active, piano), 22, { 0, 127 }, [&] { return strip (piano).active ? 1.0f : 0.0f; }, 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target.toText());
        // The learning message binds and does nothing else.
        learnTarget (c.target, 2, c.controller, 100);
        EXPECT_NEAR (c.read(), c.before, 1e-4);
        // A binding is described as "CC <controller> - canal <channel>".
        EXPECT_EQ (learn.describeBinding (c.target), "CC " + juce::String (c.controller) + " - canal 2");

        cc (2, c.controller, c.drive);
        EXPECT_NEAR (c.read(), c.after, 1e-4);
    }

    // bindings() keeps the learning order, with one binding per target.
    ASSERT_EQ (learn.bindings().size(), std::size (cases));
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (learn.bindings()[i].target, cases[i].target);

    // Other channels, other controllers and other messages do nothing.
    rack.setStripGain (piano, -20.0f);
    cc (3, 7, { 127 });
    cc (2, 8, { 127 });
    // A note-on and a program change that use number 7 on the bound channel are not controller
    // messages, so they must be ignored.
    send ({ juce::MidiMessage::noteOn (2, 7, (juce::uint8) 127), juce::MidiMessage::programChange (2, 7) });
    EXPECT_FLOAT_EQ (strip (piano).gainDb, -20.0f);
    // And the fader follows the controller down to silence.
    cc (2, 7, { 0 });
    EXPECT_FLOAT_EQ (strip (piano).gainDb, -60.0f);
    // The bottom of the curve is -60 dB, yet the gain processor gets exactly 0 linear gain rather
    // than the 0.001 that -60 dB would give.
    EXPECT_EQ (rack.gainProcessor (strip (piano).faderNode)->getGain(), 0.0f);
}

TEST_F (MidiLearnTest, ControllerValuesFollowTheFaderCurve)
{
    // Values outside 0 to 127 clamp to the curve's ends. The midpoint 64 lands near -11.83 dB, not
    // at the roughly -26.7 dB that a straight line in dB from -60 to +6 would give.
    const std::pair<int, float> points[] = { { 0, -60.0f }, { -5, -60.0f }, { 127, 6.0f }, { 300, 6.0f }, { 64, -11.83f } };
    for (auto [value, db] : points)
        EXPECT_NEAR (MidiLearn::dbFromControllerValue (value), db, 0.01) << value;

    // Strictly increasing across all 128 values, so no two neighbouring values give the same
    // level.
    for (int v = 1; v <= 127; ++v)
        EXPECT_GT (MidiLearn::dbFromControllerValue (v), MidiLearn::dbFromControllerValue (v - 1)) << v;
}

TEST_F (MidiLearnTest, ButtonsToggleOnceForEachRisingPress)
{
    struct Case
    {
        std::vector<int> values;
        bool muted;
    };
    // A press is a change from below 64 to 64 or above. 127,127 counts once; 127,0,127,0 is two
    // presses and toggles back; 63,64,100 presses at 64; 0,63 never presses.
    const Case cases[] = {
        { { 127, 0 }, true },
        { { 127, 127 }, true },
        { { 127, 0, 127, 0 }, false },
        { { 63, 64, 100 }, true },
        { { 0, 63 }, false },
    };

    const auto mute = target (Kind::mute, voice);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (c.values));
        // Unmuting and re-learning with value 0 before each case keeps the cases independent.
        rack.setStripMuted (voice, false);
        learnTarget (mute, 1, 64, 0);
        cc (1, 64, c.values);
        EXPECT_EQ (strip (voice).muted, c.muted);
    }
}

TEST_F (MidiLearnTest, AControllerDrivesOneControlAndAControlListensToOneController)
{
    // Learning a controller that is already bound moves the binding to the new target. Re-learning
    // a target on another controller replaces its old controller. Both ways leave a single
    // binding.
    const auto first = target (Kind::gain, piano), second = target (Kind::gain, voice);
    learnTarget (first, 1, 7);
    learnTarget (second, 1, 7);
    ASSERT_EQ (learn.bindings().size(), 1u);
    EXPECT_EQ (learn.bindings()[0].target, second);
    EXPECT_EQ (learn.describeBinding (first), "");

    learnTarget (second, 1, 8);
    ASSERT_EQ (learn.bindings().size(), 1u);
    EXPECT_EQ (learn.bindings()[0].cc, 8);

    // CC 7 is no longer bound, so voice keeps its untouched 0 dB.
    cc (1, 7, { 127 });
    EXPECT_FLOAT_EQ (strip (voice).gainDb, 0.0f);
    cc (1, 8, { 127 });
    EXPECT_FLOAT_EQ (strip (voice).gainDb, 6.0f);

    learn.removeBindingsFor (second);
    EXPECT_TRUE (learn.bindings().empty());
}

TEST_F (MidiLearnTest, ArmingFirstDeliversWhatAlreadyArrived)
{
    const auto gain = target (Kind::gain, piano);
    learnTarget (gain, 1, 7);

    // A controller moved just before the click drives the old binding and is not learned.
    learn.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 7, 127));
    learn.armLearning (target (Kind::pan, piano));
    EXPECT_FLOAT_EQ (strip (piano).gainDb, 6.0f);
    EXPECT_EQ (learn.armedTarget(), target (Kind::pan, piano));
    EXPECT_EQ (learn.bindings().size(), 1u);

    // After cancelling, a CC on an unbound controller is neither learned nor bound.
    learn.cancelLearning();
    cc (1, 9, { 127 });
    EXPECT_EQ (learn.bindings().size(), 1u);
    EXPECT_FALSE (learn.armedTarget().has_value());
}

TEST_F (MidiLearnTest, AFullQueueDropsMessagesInsteadOfWaiting)
{
    learnTarget (target (Kind::gain, piano), 1, 7);
    // queueSize zeros fill the queue. The extra 127 pushed past it must be dropped rather than
    // block the MIDI thread, so gain stays at -60 dB. A later single message passes once the queue
    // has been drained.
    std::vector<juce::MidiMessage> flood (MidiLearn::queueSize, juce::MidiMessage::controllerEvent (1, 7, 0));
    flood.push_back (juce::MidiMessage::controllerEvent (1, 7, 127));
    send (flood);
    EXPECT_FLOAT_EQ (strip (piano).gainDb, -60.0f);

    cc (1, 7, { 127 });
    EXPECT_FLOAT_EQ (strip (piano).gainDb, 6.0f);
}

TEST_F (MidiLearnTest, TheDocumentNamesStripsByRackPosition)
{
    const int extra = rack.addStrip (StripKind::audio, "Extra");
    // Rack: Piano 0, Voz 1, Extra 2, Retorno A 3, Retorno B 4, Master 5.
    learnTarget (target (Kind::gain, voice), 1, 7);
    // Channel 16 and CC 127 are the upper limits, and they must be written back unchanged.
    learnTarget (target (Kind::send, piano, bus), 16, 127);
    learnTarget (target (Kind::mute, extra), 3, 20);
    // The removed strip's binding is left out of the document when it is written.
    rack.removeStrip (extra);

    const auto xml = learn.toXml();
    ASSERT_EQ (xml->getTagName(), "MIDILEARN");
    ASSERT_EQ (xml->getNumChildElements(), 2);   // the removed strip's binding is not written
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("target"), "gain:1");
    // Piano sits at position 0 and the bus at position 3, which gives send:0:3.
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("target"), "send:0:3");
    EXPECT_EQ (xml->getChildElement (1)->getIntAttribute ("channel"), 16);
    EXPECT_EQ (xml->getChildElement (1)->getIntAttribute ("cc"), 127);

    // Read into a rack whose strips have other ids, with damaged maps among them.
    rack.removeStrip (piano);
    const int newPiano = rack.addStrip (StripKind::instrument, "Piano 2");
    // Rack: Voz 0, Piano 2 1, Retorno A 2, Retorno B 3, Master 4.
    learn.armLearning (target (Kind::pan, 1));
    // Each entry has one defect: a position with no strip, a missing or non-numeric field, channel
    // 0 or 17, CC 128, a bus field that overflows, a missing target, an unknown kind, or the wrong
    // field count. Each must be skipped without stopping the load.
    for (auto* bad : { R"(<MAP target="gain:9"/>)", R"(<MAP target="gain:-1"/>)", R"(<MAP target="gain:"/>)",
                       R"(<MAP target="gain"/>)", R"(<MAP channel="0" target="gain:0"/>)",
                       R"(<MAP channel="17" target="gain:0"/>)", R"(<MAP cc="128" target="gain:0"/>)",
                       R"(<MAP target="send:0:99999999999"/>)", R"(<MAP/>)",
                       R"(<MAP target="volume:0"/>)", R"(<MAP target="send:0"/>)", R"(<MAP target="gain:0:1"/>)" })
        xml->addChildElement (juce::parseXML (bad).release());
    // A MAP with only a target gets channel 1 and CC 0, as checked below.
    xml->createNewChildElement ("MAP")->setAttribute ("target", "mute:1");

    // Positions are resolved against the current rack, so gain:1 and mute:1 now name Piano 2's new
    // id, and send:0 names Voz.
    learn.loadFromXml (*xml);
    EXPECT_FALSE (learn.armedTarget().has_value());
    const auto loaded = learn.bindings();
    ASSERT_EQ (loaded.size(), 3u);
    EXPECT_EQ (loaded[0].target, target (Kind::gain, newPiano));
    EXPECT_EQ (loaded[1].target, target (Kind::send, voice, bus));
    EXPECT_EQ (loaded[2].target, target (Kind::mute, newPiano));
    EXPECT_EQ (loaded[2].channel, 1);
    EXPECT_EQ (loaded[2].cc, 0);

    // Last values start at 0: the first press toggles.
    cc (1, 0, { 127 });
    // Mute starts unmuted and toggles on this first press, since the CC goes from 0 to 127.
    EXPECT_TRUE (strip (newPiano).muted);
}
