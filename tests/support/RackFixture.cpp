// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/RackFixture.h"
#include "support/TestServers.h"
#include "support/Waiting.h"

namespace brenvik::test
{
// Gives tests a rack on the offline device manager with blocking helpers: loads hand the rack a
// completion and wait for it, MIDI goes straight into the rack's player as device input would, and
// parameters are set by name. The devices member is built first, so the manager exists when the
// rack is constructed on it.
RackFixture::RackFixture (OfflineAudioIODevice::Setup setup)
    : devices (setup), rack (devices.manager)
{
}

juce::PluginDescription RackFixture::describe (const juce::String& path, int index)
{
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile (found, path);
    // With fewer than index+1 types found, an empty description is returned instead.
    return found.size() > index ? *found[index] : juce::PluginDescription();
}

juce::String RackFixture::load (int stripId, bool asInstrument, const juce::PluginDescription& d)
{
    const auto result = waitForCompletion ([&] (const Completion& done)
    {
        rack.loadPlugin (stripId, asInstrument, d, {}, done);
    });
    // When no result arrives, this fixed text is returned, so a missing result is not mistaken for
    // an empty error text.
    return result.value_or ("(sin resultado)");
}

juce::String RackFixture::loadLayer (int stripId, int layerId, const juce::PluginDescription& d)
{
    const auto result = waitForCompletion ([&] (const Completion& done)
    {
        rack.loadLayerInstrument (stripId, layerId, d, done);
    });
    return result.value_or ("(sin resultado)");
}

juce::AudioPluginInstance* RackFixture::instance (const RackEngine::PluginSlot& slot)
{
    // Null when the slot's processor is absent or is not a plug-in instance.
    return dynamic_cast<juce::AudioPluginInstance*> (rack.processorOf (slot.node));
}

void RackFixture::midi (const juce::MidiMessage& message)
{
    // The timestamp is in seconds on the high-resolution counter, matching what device input
    // carries.
    rack.getPlayer().handleIncomingMidiMessage (nullptr, juce::MidiMessage (message)
                                                             .withTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001));
}

bool RackFixture::setParameter (juce::AudioPluginInstance& plugin, const juce::String& name, float normalised)
{
    // The first parameter whose name, cut to 64 characters, matches exactly is set; false when
    // none does.
    for (auto* p : plugin.getParameters())
        if (p->getName (64) == name)
        {
            p->setValueNotifyingHost (normalised);
            return true;
        }
    return false;
}

float peakOf (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    // A negative length means up to the end: start 10 in a 64-sample buffer gives 54.
    if (length < 0)
        length = buffer.getNumSamples() - start;
    return length > 0 ? buffer.getMagnitude (start, length) : 0.0f;
}
} // namespace brenvik::test
