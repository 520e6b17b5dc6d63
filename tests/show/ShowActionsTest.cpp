// SPDX-License-Identifier: GPL-3.0-or-later
// Performance actions: learning, firing from MIDI, descriptions.
#include "ShowRig.h"

#include <thread>

using namespace brenvik;

namespace
{
// Drives the show's performance actions the way a MIDI controller would. Each test learns a
// binding by starting learning and feeding one message through the rig's midi(), then feeds more
// messages and reads back the current Set Up and part. SetUp leaves one Set Up with three parts
// and part 1 current, so previousPart and nextPart both have room to move. It also zeroes the
// notification count that the setup calls produced.
struct ShowActions : test::ShowRig
{
    void SetUp() override
    {
        makeShow();
        show->addPart();
        show->addPart();
        show->selectPart (0, 1);
        notifications = 0;
    }

    // Builds a controller change on channel 1 by default, so cases only name the channel where it
    // matters.
    static juce::MidiMessage cc (int number, int value, int channel = 1)
    {
        return juce::MidiMessage::controllerEvent (channel, number, value);
    }
};
} // namespace

TEST_F (ShowActions, AControllerFiresOncePerRisingPress)
{
    // Learning does not count as a press: the next 127 on the same controller fires at once.
    learn (Show::previousPart, cc (80, 127));
    EXPECT_FALSE (show->isLearningAction (Show::previousPart));
    EXPECT_EQ (show->learningAction(), -1);
    EXPECT_EQ (show->describeBinding (show->actionBinding (Show::previousPart)), "CC 80 (canal 1)");
    EXPECT_EQ (pair(), std::make_pair (0, 1)); // learning performs nothing

    midi (cc (80, 127));
    EXPECT_EQ (pair(), std::make_pair (0, 0));

    // From part 2 one fire lands on part 1, so the pair shows how many presses counted.
    show->selectPart (0, 2);
    midi (cc (80, 127));                        // still held: no new press
    midi (cc (80, 100));
    EXPECT_EQ (pair(), std::make_pair (0, 2));
    // Values of 64 and up count as held and values below 64 as released. Only the step from
    // released to held fires, so 127 and 100 above did nothing and 63 then 64 fires once.
    midi (cc (80, 63));
    midi (cc (80, 64));                         // released, pressed again
    EXPECT_EQ (pair(), std::make_pair (0, 1));

    // Learning another controller starts it afresh, whatever the old one last saw.
    learn (Show::previousPart, cc (81, 127));
    // Right after learning controller 81, a value of 127 fires at once.
    midi (cc (81, 127));
    EXPECT_EQ (pair(), std::make_pair (0, 0));
    midi (cc (80, 0));
    midi (cc (80, 127));                        // no longer bound
    EXPECT_EQ (pair(), std::make_pair (0, 0));
    show->selectPart (0, 1);

    // Channel and controller number must both match the binding, so a press on channel 2 or on
    // controller 82 leaves part 1 current.
    midi (cc (81, 0, 2));                       // another channel
    midi (cc (81, 127, 2));
    midi (cc (82, 0));
    midi (cc (82, 127));                        // another controller
    EXPECT_EQ (pair(), std::make_pair (0, 1));
}

TEST_F (ShowActions, NotesAndProgramChangesFireEveryTime)
{
    learn (Show::nextPart, juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100));
    learn (Show::previousPart, juce::MidiMessage::programChange (1, 4));
    show->selectPart (0, 0);

    // Any note-on with velocity above zero fires, even velocity 1, while note-off and note-on at
    // velocity 0 are releases. Two presses from part 0 land on part 2.
    midi (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 1));
    midi (juce::MidiMessage::noteOff (10, 36));
    midi (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 0)); // a release, not a press
    midi (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 127));
    EXPECT_EQ (pair(), std::make_pair (0, 2));

    // Program changes have no release, so the repeated program 4 fires twice, from part 2 down to
    // part 0; program 5 is not bound.
    midi (juce::MidiMessage::programChange (1, 4));
    midi (juce::MidiMessage::programChange (1, 4));
    midi (juce::MidiMessage::programChange (1, 5));
    EXPECT_EQ (pair(), std::make_pair (0, 0));
}

TEST_F (ShowActions, WhileLearningReleasesAndNoteOffsAreIgnoredAndNothingIsPerformed)
{
    learn (Show::nextPart, cc (20, 127));
    show->startLearningAction (Show::panic);
    EXPECT_TRUE (show->isLearningAction (Show::panic));
    EXPECT_EQ (notifications, 3); // two starts and one learn

    // While learning, releases (controllers below 64, a note-on at velocity 0) and pitch wheel do
    // not complete the learning.
    midi (cc (20, 0));
    midi (cc (20, 63));
    midi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0));
    midi (juce::MidiMessage::pitchWheel (1, 100));
    EXPECT_TRUE (show->isLearningAction (Show::panic));
    midi (cc (20, 127)); // learned: moved away from "next part", not performed
    EXPECT_EQ (pair(), std::make_pair (0, 1));
    EXPECT_FALSE (show->isLearningAction (Show::panic));
    EXPECT_EQ (show->actionBinding (Show::panic).number, 20);
    // One message holds only one action: controller 20 taken for panic leaves nextPart unbound.
    EXPECT_EQ (show->describeBinding (show->actionBinding (Show::nextPart)), "Sin asignar");

    // Cancelling leaves the old binding.
    show->startLearningAction (Show::panic);
    show->cancelLearningAction();
    // After cancelling, a new controller is no longer learned.
    midi (cc (21, 127));
    EXPECT_EQ (show->actionBinding (Show::panic).number, 20);

    show->clearActionBinding (Show::panic);
    // A cleared binding has type 0, which describes as unassigned.
    EXPECT_EQ (show->actionBinding (Show::panic).type, 0);
}

TEST_F (ShowActions, AMessageFromAnotherThreadIsPerformedOnTheMessageThread)
{
    learn (Show::nextPart, cc (64, 127));
    // A release first, so the press from the other thread is a rise whatever state learning left.
    midi (cc (64, 0));

    // Called here from a thread of its own: the action is handed over and only happens when the
    // message thread runs its pending update.
    std::thread midiThread ([this] { show->handleIncomingMidiMessage (nullptr, cc (64, 127)); });
    midiThread.join();
    EXPECT_EQ (pair(), std::make_pair (0, 1)); // not before the message thread's turn
    // Within the 5000 limit given to waitUntil, the message thread's turn comes and nextPart moves
    // to part 2.
    EXPECT_TRUE (test::waitUntil ([this] { return pair() == std::make_pair (0, 2); }, 5000));
}

TEST_F (ShowActions, BindingsArePackedAsTypeChannelAndNumber)
{
    learn (Show::playStop, juce::MidiMessage::programChange (16, 127));
    const auto b = show->actionBinding (Show::playStop);
    EXPECT_EQ (std::make_tuple (b.type, b.channel, b.number), std::make_tuple (3, 16, 127));
    // Type sits from bit 16 up, channel in bits 8 to 15 and number in the low byte: 3 * 65536 + 16
    // * 256 + 127 = 200831.
    EXPECT_EQ (Show::packBinding (3, 16, 127), 3 * 65536 + 16 * 256 + 127);

    const auto xml = show->toXml();
    auto* action = xml->getChildByName ("ACTION");
    ASSERT_NE (action, nullptr);
    // The saved index 4 is playStop's place in the action name table below.
    EXPECT_EQ (action->getIntAttribute ("index"), 4);
    EXPECT_EQ (action->getIntAttribute ("binding"), 3 * 65536 + 16 * 256 + 127);

    midi (juce::MidiMessage::programChange (16, 127));
    EXPECT_TRUE (transport().isPlaying());
}

TEST_F (ShowActions, DescriptionsAndNames)
{
    struct Case
    {
        Show::Binding binding;
        const char* text;
    };
    // Types 1, 2 and 3 are controller, note and program change, and type 0 or any other type such
    // as 7 describes as unassigned. Note names put 60 at C3, so note 0 is C-2 and 127 is G8.
    // Program numbers show one higher than the number sent.
    const Case cases[] = {
        { { 1, 1, 80 }, "CC 80 (canal 1)" },
        { { 2, 1, 60 }, "Nota C3 (canal 1)" },
        { { 2, 3, 61 }, "Nota C#3 (canal 3)" },
        { { 2, 10, 0 }, "Nota C-2 (canal 10)" },
        { { 2, 1, 127 }, "Nota G8 (canal 1)" },
        { { 3, 16, 0 }, "Program change 1 (canal 16)" },
        { { 3, 2, 127 }, "Program change 128 (canal 2)" },
        { { 0, 0, 0 }, "Sin asignar" },
        { { 7, 1, 1 }, "Sin asignar" },
    };
    for (auto& c : cases)
        EXPECT_EQ (Show::describeBinding (c.binding), c.text);

    const char* names[] = { "Parte siguiente", "Parte anterior", "Set Up siguiente",
                            "Set Up anterior", "Reproducir / detener", "Panico (apagar notas)" };
    // Walks every action index below numActions, so the table needs one name per action, in enum
    // order.
    for (int a = 0; a < Show::numActions; ++a)
        EXPECT_EQ (Show::actionName ((Show::Action) a), names[a]);
}
