// SPDX-License-Identifier: GPL-3.0-or-later
#include "show/MidiLearn.h"

#include "app/ThreadChecks.h"
#include "app/StoredValues.h"
#include "engine/Levels.h"
#include "engine/RackEngine.h"

#include <limits>

namespace brenvik
{
MidiLearn::MidiLearn (RackEngine& r, juce::AudioDeviceManager& dm)
    : rack (r), deviceManager (dm)
{
    // The empty device name registers this object for every enabled MIDI input, so controller
    // moves arrive on the devices' threads in handleIncomingMidiMessage.
    deviceManager.addMidiInputDeviceCallback ({}, this);
}

MidiLearn::~MidiLearn()
{
    // Once removed, no MIDI thread is inside the callback any more.
    deviceManager.removeMidiInputDeviceCallback ({}, this);
    // Drops a delivery still queued, so handleAsyncUpdate does not run for moves pushed before the
    // callback was removed.
    cancelPendingUpdate();

    bindingList.clear();
    lastValues.clear();
}

float MidiLearn::dbFromControllerValue (int value) noexcept
{
    // Maps the controller's 0..127 onto the fader's 0..1 travel: 127 gives the fader's top, 0 its
    // bottom.
    return FaderLaw{}.dbAt ((float) value / 127.0f);
}

void MidiLearn::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    // Notes, pitch bend and every other non-controller message are ignored.
    if (! message.isController())
        return;

    // A full queue drops the newest move; the next move of the same
    // controller carries its position anyway.
    if (inbox.push ({ message.getChannel(), message.getControllerNumber(), message.getControllerValue() }))
        triggerAsyncUpdate();
}

void MidiLearn::handleAsyncUpdate()
{
    // Set when any move was learned during this drain, so listeners get one change message after
    // the queue is empty.
    bool learned = false;
    Incoming m;
    while (inbox.pop (m))
    {
        struct Match
        {
            size_t index;
            MidiLearnTarget target;
        };
        std::vector<Match> matches;

        // Only the first move after arming is learned, because armed is reset below; later moves
        // in the same drain drive their bindings as usual.
        if (armed.has_value())
        {
            // One controller drives one control, and one control listens to one controller.
            for (size_t i = bindingList.size(); i-- > 0;)
            {
                const auto& b = bindingList[i];
                if ((b.channel == m.channel && b.cc == m.cc) || b.target == *armed)
                {
                    // The loop runs back to front so erasing does not skip an entry, and both
                    // vectors are erased at the same index to stay parallel.
                    bindingList.erase (bindingList.begin() + (std::ptrdiff_t) i);
                    lastValues.erase (lastValues.begin() + (std::ptrdiff_t) i);
                }
            }
            bindingList.push_back ({ m.channel, m.cc, *armed });
            // The learned value seeds the last value: learning with 127 means a button binding
            // needs the controller to drop below 64 before its first press counts.
            lastValues.push_back (m.value);
            armed.reset();
            learned = true;
            // The move that taught the binding does not also drive the control.
            continue;
        }

        // Matches are gathered before acting because act can change bindingList through the rack.
        for (size_t i = 0; i < bindingList.size(); ++i)
            if (bindingList[i].channel == m.channel && bindingList[i].cc == m.cc)
                matches.push_back ({ i, bindingList[i].target });

        for (const auto& match : matches)
        {
            if (match.index >= lastValues.size())
                continue;
            const int last = lastValues[match.index];

            // Driving the rack may change the bindings (a strip removed):
            // the index is checked again afterwards.
            act (match.target, m.value, last);

            if (match.index < lastValues.size())
                lastValues[match.index] = m.value;
        }
    }

    if (learned)
        sendChangeMessage();
}

void MidiLearn::act (const MidiLearnTarget& target, int value, int lastValue)
{
    using Kind = MidiLearnTarget::Kind;
    // A press is the value crossing 64 from below: last 0 and now 127 is a press; last 100 and now
    // 127 is not.
    const bool rising = value >= 64 && lastValue < 64;
    const int id = target.strip;

    auto* s = rack.findStrip (id);
    // Moves for a strip missing from the rack do nothing. Targets whose isButton() is true act
    // only on a press; the others follow every move.
    if (s == nullptr || (target.isButton() && ! rising))
        return;

    switch (target.kind)
    {
        case Kind::gain:   rack.setStripGain (id, dbFromControllerValue (value)); break;
        // Spreads 0..127 over -1..1: 0 gives -1, 127 gives 1, 64 gives about 0.008.
        case Kind::pan:    rack.setStripPan (id, (float) value * 2.0f / 127.0f - 1.0f); break;
        case Kind::send:   rack.setSendDb (id, target.bus, dbFromControllerValue (value)); break;
        // Button kinds flip the strip's current state rather than set it from the value.
        case Kind::mute:   rack.setStripMuted (id, ! s->muted); break;
        case Kind::solo:   rack.setStripSolo (id, ! s->solo); break;
        case Kind::active: rack.setStripActive (id, ! s->active); break;
    }
}

void MidiLearn::armLearning (const MidiLearnTarget& target)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    handleUpdateNowIfNeeded();
    armed = target;
    sendChangeMessage();
}

void MidiLearn::cancelLearning()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    armed.reset();
    sendChangeMessage();
}

std::optional<MidiLearnTarget> MidiLearn::armedTarget() const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    return armed;
}

std::vector<MidiLearn::Binding> MidiLearn::bindings() const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    return bindingList;
}

void MidiLearn::removeBindingsFor (const MidiLearnTarget& target)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    for (size_t i = bindingList.size(); i-- > 0;)
        if (bindingList[i].target == target)
        {
            bindingList.erase (bindingList.begin() + (std::ptrdiff_t) i);
            lastValues.erase (lastValues.begin() + (std::ptrdiff_t) i);
        }

    sendChangeMessage();
}

void MidiLearn::clearAll()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    bindingList.clear();
    lastValues.clear();
    armed.reset();
    sendChangeMessage();
}

juce::String MidiLearn::describeBinding (const MidiLearnTarget& target) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    for (const auto& b : bindingList)
        if (b.target == target)
            return "CC " + juce::String (b.cc) + " - canal " + juce::String (b.channel);
    return {};
}

std::unique_ptr<juce::XmlElement> MidiLearn::toXml() const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto element = std::make_unique<juce::XmlElement> ("MIDILEARN");
    for (const auto& b : bindings())
    {
        // Stored documents name strips by their place in the rack.
        auto stored = b.target;
        // indexOfStrip gives a negative value for a strip not in the rack; such bindings are left
        // out of the document. Only sends store a bus position; other kinds store 0.
        stored.strip = rack.indexOfStrip (b.target.strip);
        stored.bus = b.target.kind == MidiLearnTarget::Kind::send ? rack.indexOfStrip (b.target.bus) : 0;
        if (stored.strip < 0 || stored.bus < 0)
            continue;
        auto* map = element->createNewChildElement ("MAP");
        map->setAttribute ("channel", b.channel);
        map->setAttribute ("cc", b.cc);
        map->setAttribute ("target", stored.toText());
    }
    return element;
}

void MidiLearn::loadFromXml (const juce::XmlElement& element)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    std::vector<Binding> loaded;
    const auto& strips = rack.getStrips();
    for (auto* map : element.getChildWithTagNameIterator ("MAP"))
    {
        // At most maxBindings elements are kept; the rest of the document is ignored.
        if ((int) loaded.size() >= maxBindings)
            break;
        // The read itself is left wide, and the MIDI range is checked below, so an out-of-range
        // channel or controller drops that element.
        constexpr int any = std::numeric_limits<int>::max();
        const int channel = readBoundedInt (*map, "channel", 1, -any, any);
        const int cc = readBoundedInt (*map, "cc", 0, -any, any);
        if (channel < 1 || channel > 16 || cc < 0 || cc > 127)
            continue;

        auto target = MidiLearnTarget::fromText (map->getStringAttribute ("target"));
        if (! target.has_value())
            continue;
        // Maps a stored rack position to the strip now at that place; a position past the last
        // strip gives 0, which the check below rejects.
        auto idAt = [&strips] (int position) { return position < (int) strips.size() ? strips[(size_t) position]->id : 0; };
        target->strip = idAt (target->strip);
        if (target->kind == MidiLearnTarget::Kind::send)
            target->bus = idAt (target->bus);
        if (target->strip != 0 && (target->kind != MidiLearnTarget::Kind::send || target->bus != 0))
            loaded.push_back ({ channel, cc, *target });
    }

    armed.reset();
    bindingList = std::move (loaded);
    // Last values start at 0, so the first move to 64 or more on a button binding counts as a
    // press.
    lastValues.assign (bindingList.size(), 0);
    sendChangeMessage();
}
} // namespace brenvik
