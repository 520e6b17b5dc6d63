// SPDX-License-Identifier: GPL-3.0-or-later
#include "show/MidiLearn.h"

#include "app/ThreadChecks.h"
#include "app/StoredValues.h"
#include "engine/Levels.h"
#include "engine/RackEngine.h"

#include <limits>

namespace brenvik
{
namespace
{
    // A target's fields: kind, strip id and, for sends, the bus id.
    juce::StringArray fieldsOf (const juce::String& target)
    {
        return juce::StringArray::fromTokens (target, ":", "");
    }

    // Replaces every strip field (all but the kind) through `convert`
    // (-1 = no such strip); empty when a field does not convert.
    template <typename Convert>
    juce::String convertStripFields (const juce::String& target, Convert convert)
    {
        auto fields = fieldsOf (target);
        if (fields.size() < 2)
            return {};
        for (int i = 1; i < fields.size(); ++i)
        {
            const int converted = convert (positionFromText (fields[i]));
            if (converted < 0)
                return {};
            fields.set (i, juce::String (converted));
        }
        return fields.joinIntoString (":");
    }
} // namespace

MidiLearn::MidiLearn (RackEngine& r, juce::AudioDeviceManager& dm)
    : rack (r), deviceManager (dm)
{
    deviceManager.addMidiInputDeviceCallback ({}, this);
}

MidiLearn::~MidiLearn()
{
    // Once removed, no MIDI thread is inside the callback any more.
    deviceManager.removeMidiInputDeviceCallback ({}, this);
    cancelPendingUpdate();

    bindingList.clear();
    lastValues.clear();
}

float MidiLearn::dbFromControllerValue (int value) noexcept
{
    return FaderLaw{}.dbAt ((float) value / 127.0f);
}

void MidiLearn::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (! message.isController())
        return;

    // A full queue drops the newest move; the next move of the same
    // controller carries its position anyway.
    if (inbox.push ({ message.getChannel(), message.getControllerNumber(), message.getControllerValue() }))
        triggerAsyncUpdate();
}

void MidiLearn::handleAsyncUpdate()
{
    bool learned = false;
    Incoming m;
    while (inbox.pop (m))
    {
        struct Match
        {
            size_t index;
            juce::String target;
        };
        std::vector<Match> matches;

        if (armed.isNotEmpty())
        {
            // One controller drives one control, and one control listens to one controller.
            for (size_t i = bindingList.size(); i-- > 0;)
            {
                const auto& b = bindingList[i];
                if ((b.channel == m.channel && b.cc == m.cc) || b.target == armed)
                {
                    bindingList.erase (bindingList.begin() + (std::ptrdiff_t) i);
                    lastValues.erase (lastValues.begin() + (std::ptrdiff_t) i);
                }
            }
            bindingList.push_back ({ m.channel, m.cc, armed });
            lastValues.push_back (m.value);
            armed.clear();
            learned = true;
            continue;
        }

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

void MidiLearn::act (const juce::String& target, int value, int lastValue)
{
    const auto fields = fieldsOf (target);
    const auto kind = fields[0];
    const int stripId = fields[1].getIntValue();
    const bool rising = value >= 64 && lastValue < 64;

    auto* s = rack.findStrip (stripId);
    if (s == nullptr)
        return;

    if (kind == "gain")
        rack.setStripGain (stripId, dbFromControllerValue (value));
    else if (kind == "pan")
        rack.setStripPan (stripId, (float) value * 2.0f / 127.0f - 1.0f);
    else if (kind == "send")
        rack.setSendDb (stripId, fields[2].getIntValue(), dbFromControllerValue (value));
    else if (kind == "mute" && rising)
        rack.setStripMuted (stripId, ! s->muted);
    else if (kind == "solo" && rising)
        rack.setStripSolo (stripId, ! s->solo);
    else if (kind == "active" && rising)
        rack.setStripActive (stripId, ! s->active);
}

void MidiLearn::armLearning (const juce::String& target)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    handleUpdateNowIfNeeded();
    armed = target;
    sendChangeMessage();
}

void MidiLearn::cancelLearning()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    armed.clear();
    sendChangeMessage();
}

juce::String MidiLearn::armedTarget() const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    return armed;
}

std::vector<MidiLearn::Binding> MidiLearn::bindings() const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    return bindingList;
}

void MidiLearn::removeBindingsFor (const juce::String& target)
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
    armed.clear();
    sendChangeMessage();
}

juce::String MidiLearn::describeBinding (const juce::String& target) const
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
        const auto stored = convertStripFields (b.target, [this] (int id) { return id > 0 ? rack.indexOfStrip (id) : -1; });
        if (stored.isEmpty())
            continue;
        auto* map = element->createNewChildElement ("MAP");
        map->setAttribute ("channel", b.channel);
        map->setAttribute ("cc", b.cc);
        map->setAttribute ("target", stored);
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
        if ((int) loaded.size() >= maxBindings)
            break;
        constexpr int any = std::numeric_limits<int>::max();
        const int channel = readBoundedInt (*map, "channel", 1, -any, any);
        const int cc = readBoundedInt (*map, "cc", 0, -any, any);
        if (channel < 1 || channel > 16 || cc < 0 || cc > 127)
            continue;

        const auto target = convertStripFields (map->getStringAttribute ("target"), [&strips] (int position)
        {
            return position >= 0 && position < (int) strips.size() ? strips[(size_t) position]->id : -1;
        });
        if (target.isNotEmpty())
            loaded.push_back ({ channel, cc, target });
    }

    armed.clear();
    bindingList = std::move (loaded);
    lastValues.assign (bindingList.size(), 0);
    sendChangeMessage();
}
} // namespace brenvik
