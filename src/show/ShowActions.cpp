// SPDX-License-Identifier: GPL-3.0-or-later
// The six performance actions: bindings, learning and firing from MIDI.
#include "show/Show.h"
#include "app/ThreadChecks.h"

namespace brenvik
{
namespace
{
// Type codes for the packed binding; 0 is left for "unassigned", so a zeroed binding never matches
// a real message.
constexpr int controllerType = 1;
constexpr int noteOnType = 2;
constexpr int programChangeType = 3;
// Controller values from this up count as a press, below it as a release; used both when learning
// and when firing.
constexpr int pressThreshold = 64;

// Guards every array index: `learning` may be -1, and casts to Action can carry any int.
bool isAction (int action) noexcept
{
    return juce::isPositiveAndBelow (action, Show::numActions);
}
} // namespace

int Show::packBinding (int type, int channel, int number) noexcept
{
    // Each field is cut to 8 bits so it cannot spill into its neighbour; e.g. type 1, channel 3,
    // number 64 gives 65536 + 768 + 64 = 66368.
    return ((type & 0xff) << 16) | ((channel & 0xff) << 8) | (number & 0xff);
}

Show::Binding Show::unpackBinding (int packed) noexcept
{
    // Bits above the low 24 are ignored, so unpacking a sanitised or unsanitised value gives the
    // same fields.
    return { (packed >> 16) & 0xff, (packed >> 8) & 0xff, packed & 0xff };
}

int Show::sanitiseBinding (int packed) noexcept
{
    packed &= 0xffffff;
    const auto b = unpackBinding (packed);
    // After unpacking, number is 0..255, so only the upper bound needs testing; e.g. channel 17 or
    // number 200 makes the whole binding 0.
    const bool wellFormed = b.type >= controllerType && b.type <= programChangeType
                         && b.channel >= 1 && b.channel <= 16 && b.number <= 127;
    return wellFormed ? packed : 0;
}

juce::String Show::actionName (Action action)
{
    switch (action)
    {
        case nextPart:     return "Parte siguiente";
        case previousPart: return "Parte anterior";
        case nextSong:     return "Set Up siguiente";
        case previousSong: return "Set Up anterior";
        case playStop:     return "Reproducir / detener";
        case panic:        return "Panico (apagar notas)";
    }
    return {};
}

juce::String Show::noteName (int note)
{
    return juce::MidiMessage::getMidiNoteName (note, true, true, 3);
}

juce::String Show::describeBinding (const Binding& b)
{
    const auto channel = " (canal " + juce::String (b.channel) + ")";
    switch (b.type)
    {
        case controllerType:    return "CC " + juce::String (b.number) + channel;
        case noteOnType:        return "Nota " + noteName (b.number) + channel;
        // Program numbers are stored 0-based and shown 1-based: stored 0 reads "Program change 1".
        case programChangeType: return "Program change " + juce::String (b.number + 1) + channel;
        default:                break;
    }
    return "Sin asignar";
}

void Show::resetActions() noexcept
{
    for (int a = 0; a < numActions; ++a)
    {
        // Zeroing `lastValues` makes the next controller value of 64 or more count as a rising
        // press.
        bindings[(size_t) a] = 0;
        lastValues[(size_t) a] = 0;
    }
}

void Show::startLearningAction (Action action)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (! isAction (action))
        return;
    // What arrived before this moment belongs to the old state, not to the learning.
    handleUpdateNowIfNeeded();
    learning = action;
    notify();
}

void Show::cancelLearningAction()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    learning = -1;
    notify();
}

void Show::clearActionBinding (Action action)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (! isAction (action))
        return;
    // The remembered value goes too, so a later binding to this action starts from "released".
    bindings[(size_t) action] = 0;
    lastValues[(size_t) action] = 0;
    notify();
}

bool Show::isLearningAction (Action action) const noexcept
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    return learning == (int) action;
}

Show::Binding Show::actionBinding (Action action) const noexcept
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    return isAction (action) ? unpackBinding (bindings[(size_t) action]) : Binding {};
}

void Show::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    // Only controllers set `value`; notes and program changes keep 0, which only the controller
    // test reads.
    int type = 0, number = 0, value = 0;
    if (message.isController())
    {
        type = controllerType;
        number = message.getControllerNumber();
        value = message.getControllerValue();
    }
    else if (message.isNoteOn (false))
    {
        type = noteOnType;
        number = message.getNoteNumber();
    }
    else if (message.isProgramChange())
    {
        type = programChangeType;
        number = message.getProgramChangeNumber();
    }
    else
    {
        return;
    }

    // A full queue loses the newest press; a pedal's next one still counts.
    if (inbox.push ({ packBinding (type, message.getChannel(), number), value }))
        triggerAsyncUpdate();
}

void Show::handleAsyncUpdate()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    unsigned pending = 0;
    bool learned = false;
    Incoming m;
    while (inbox.pop (m))
    {
        const bool controller = unpackBinding (m.key).type == controllerType;
        if (isAction (learning))
        {
            // A pedal's release must not be what gets learned.
            if (controller && m.value < pressThreshold)
                continue;
            // One key drives at most one action: learning it for a new action takes it from any
            // other.
            for (int a = 0; a < numActions; ++a)
                if (bindings[(size_t) a] == m.key)
                {
                    bindings[(size_t) a] = 0;
                    lastValues[(size_t) a] = 0;
                }
            bindings[(size_t) learning] = m.key;
            // Whatever the old binding last saw says nothing about the new one.
            lastValues[(size_t) learning] = 0;
            learning = -1;
            learned = true;
            // Later messages in the same batch are then matched against the new binding, since
            // `learning` is now -1.
            continue;
        }

        for (int a = 0; a < numActions; ++a)
        {
            if (bindings[(size_t) a] != m.key)
                continue;
            if (controller)
            {
                // Only the rising press fires.
                const int last = std::exchange (lastValues[(size_t) a], m.value);
                if (! (last < pressThreshold && m.value >= pressThreshold))
                    continue;
            }
            // A bit per action, so several presses of one action in a batch fire it once.
            pending |= 1u << a;
        }
    }

    if (learned)
        notify();
    // Actions run only after the queue is drained and views notified, in action-index order.
    for (int a = 0; a < numActions; ++a)
        if ((pending & (1u << a)) != 0)
            performAction ((Action) a);
}
} // namespace brenvik
