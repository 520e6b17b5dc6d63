// SPDX-License-Identifier: GPL-3.0-or-later
// State of the JUCE-made test plug-ins: their parameters and a free tag,
// followed by what they observed (blocks, preparations), which tests read
// from a saved state and a load ignores.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace brenvik::testplugins::juce_made
{
struct Observed
{
    std::atomic<int> blocks { 0 }, prepares { 0 }, releases { 0 }, noteOns { 0 };
};

inline void writeState (juce::AudioProcessor& processor, const juce::String& tag, const Observed& seen, juce::MemoryBlock& destination)
{
    juce::XmlElement root ("BRENVIK-JUCE-STATE");
    root.setAttribute ("plugin", processor.getName());
    root.setAttribute ("tag", tag);
    for (auto* p : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            root.createNewChildElement ("PARAM")->setAttribute (withId->paramID, (double) p->getValue());

    auto* probe = root.createNewChildElement ("PROBE");
    probe->setAttribute ("blocks", seen.blocks.load());
    probe->setAttribute ("prepares", seen.prepares.load());
    probe->setAttribute ("releases", seen.releases.load());
    probe->setAttribute ("noteOns", seen.noteOns.load());
    juce::AudioProcessor::copyXmlToBinary (root, destination);
}

// A state of another plug-in, or one that cannot be read, changes nothing.
inline bool readState (juce::AudioProcessor& processor, juce::String& tag, const void* data, int size)
{
    const auto root = juce::AudioProcessor::getXmlFromBinary (data, size);
    if (root == nullptr || ! root->hasTagName ("BRENVIK-JUCE-STATE") || root->getStringAttribute ("plugin") != processor.getName())
        return false;

    tag = root->getStringAttribute ("tag");
    for (auto* p : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            for (auto* saved : root->getChildWithTagNameIterator ("PARAM"))
                if (saved->hasAttribute (withId->paramID))
                    p->setValueNotifyingHost ((float) saved->getDoubleAttribute (withId->paramID));
    return true;
}
} // namespace brenvik::testplugins::juce_made
