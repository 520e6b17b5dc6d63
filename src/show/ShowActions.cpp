// SPDX-License-Identifier: GPL-3.0-or-later
// The six performance actions: bindings, learning and firing from MIDI.
#include "show/Show.h"

namespace brenvik
{
namespace
{
constexpr int controllerType = 1;
constexpr int noteOnType = 2;
constexpr int programChangeType = 3;
constexpr int pressThreshold = 64;

bool isAction (int action) noexcept
{
    return juce::isPositiveAndBelow (action, Show::numActions);
}
} // namespace

int Show::packBinding (int type, int channel, int number) noexcept
{
    return ((type & 0xff) << 16) | ((channel & 0xff) << 8) | (number & 0xff);
}

Show::Binding Show::unpackBinding (int packed) noexcept
{
    return { (packed >> 16) & 0xff, (packed >> 8) & 0xff, packed & 0xff };
}

int Show::sanitiseBinding (int packed) noexcept
{
    packed &= 0xffffff;
    const auto b = unpackBinding (packed);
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
        case programChangeType: return "Program change " + juce::String (b.number + 1) + channel;
        default:                break;
    }
    return "Sin asignar";
}

void Show::resetActions() noexcept
{
    for (int a = 0; a < numActions; ++a)
    {
        bindings[(size_t) a].exchange (0);
        lastValues[(size_t) a].exchange (0);
    }
}

void Show::startLearningAction (Action action)
{
    if (! isAction (action))
        return;
    learnedMessage.exchange (0);
    learning.exchange (action);
    notify();
}

void Show::cancelLearningAction()
{
    learning.exchange (-1);
    notify();
}

void Show::clearActionBinding (Action action)
{
    if (! isAction (action))
        return;
    bindings[(size_t) action].exchange (0);
    lastValues[(size_t) action].exchange (0);
    notify();
}

bool Show::isLearningAction (Action action) const noexcept
{
    return learning.load() == (int) action;
}

Show::Binding Show::actionBinding (Action action) const noexcept
{
    return isAction (action) ? unpackBinding (bindings[(size_t) action].load()) : Binding {};
}

void Show::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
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

    const int key = packBinding (type, message.getChannel(), number);

    if (learning.load() >= 0)
    {
        // A pedal's release must not be what gets learned.
        if (type == controllerType && value < pressThreshold)
            return;
        learnedMessage.exchange (key);
        triggerAsyncUpdate();
        return;
    }

    bool fired = false;
    for (int a = 0; a < numActions; ++a)
    {
        if (bindings[(size_t) a].load() != key)
            continue;

        if (type == controllerType)
        {
            const int last = lastValues[(size_t) a].exchange (value);
            if (! (last < pressThreshold && value >= pressThreshold))
                continue;
        }

        pendingActions.fetch_or (1u << a);
        fired = true;
    }

    if (fired)
        triggerAsyncUpdate();
}

void Show::handleAsyncUpdate()
{
    const int learned = learnedMessage.exchange (0);
    const int action = learning.load();
    if (learned != 0 && isAction (action))
    {
        for (int a = 0; a < numActions; ++a)
            if (bindings[(size_t) a].load() == learned)
            {
                bindings[(size_t) a].exchange (0);
                lastValues[(size_t) a].exchange (0);
            }

        bindings[(size_t) action].exchange (learned);
        // Whatever the old binding last saw says nothing about the new one.
        lastValues[(size_t) action].exchange (0);
        learning.exchange (-1);
        notify();
    }

    const unsigned pending = pendingActions.exchange (0);
    for (int a = 0; a < numActions; ++a)
        if ((pending & (1u << a)) != 0)
            performAction ((Action) a);
}
} // namespace brenvik
