// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/DeviceSetup.h"
#include "app/SettingsStore.h"

namespace brenvik
{
juce::String initialiseDeviceManager (juce::AudioDeviceManager& manager, juce::PropertiesFile& settings)
{
    const auto stored = settings.getXmlValue (SettingsKeys::audioDeviceState);
    return manager.initialise (requestedInputChannels, requestedOutputChannels, stored.get(), true);
}

void storeDeviceState (juce::AudioDeviceManager& manager, juce::PropertiesFile& settings)
{
    if (const auto state = manager.createStateXml())
        settings.setValue (SettingsKeys::audioDeviceState, state.get());
    settings.saveIfNeeded();
}
} // namespace brenvik
