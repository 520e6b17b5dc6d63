// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/SettingsStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace brenvik::test
{
// A plug-in's description as one line of XML, as a session stores it.
inline juce::String pluginXml (const juce::PluginDescription& d)
{
    return d.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

// The "restore in progress" flag as a later start would find it.
inline bool restoringFlagOnDisk (const juce::File& settingsFile)
{
    juce::PropertiesFile stored (settingsFile, settingsOptions());
    return stored.getBoolValue (SettingsKeys::restoringSession, false);
}
} // namespace brenvik::test
