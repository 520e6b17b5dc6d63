// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/DeviceSetup.h"
#include "app/EventLog.h"
#include "app/SettingsStore.h"

namespace brenvik
{
juce::String initialiseDeviceManager (juce::AudioDeviceManager& manager, juce::PropertiesFile& settings)
{
    auto stored = readXmlValue (settings, SettingsKeys::audioDeviceState);

    // The framework reads a channel mask digit by digit, each step costing as
    // much as the whole number so far: a hostile mask of millions of digits
    // would hold the start for hours. Real masks have a digit per channel.
    if (stored != nullptr)
        for (auto* name : { "audioDeviceInChans", "audioDeviceOutChans" })
            if (stored->getStringAttribute (name).length() > maxChannelMaskDigits)
            {
                logLine ("Ajustes de audio: mascara de canales " + juce::String (name) + " demasiado larga; se usan los canales por defecto");
                stored->removeAttribute (name);
            }

    return manager.initialise (requestedInputChannels, requestedOutputChannels, stored.get(), true);
}

void storeDeviceState (juce::AudioDeviceManager& manager, juce::PropertiesFile& settings)
{
    if (const auto state = manager.createStateXml())
        settings.setValue (SettingsKeys::audioDeviceState, state.get());
    settings.saveIfNeeded();
}
} // namespace brenvik
