// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace brenvik
{
// Settings keys shared by every subsystem.
namespace SettingsKeys
{
    inline constexpr const char* theme            = "uiThemeLinear";
    inline constexpr const char* zoom             = "uiZoom";
    inline constexpr const char* pluginListStyle  = "pluginListStyle";
    inline constexpr const char* audioDeviceState = "audioDeviceState";
    inline constexpr const char* knownPlugins     = "knownPlugins";
    inline constexpr const char* restoringSession = "restoringSession";
    // Boolean, false by default: every strip waits for the slowest plug-in.
    inline constexpr const char* fullLatencyCompensation = "fullLatencyCompensation";
    // Integer: threads that render the rack; 0 or missing: one per core,
    // 1: the audio thread alone.
    inline constexpr const char* renderThreads = "renderThreads";
    // Seconds between autosaves; missing means a minute.
    inline constexpr const char* autosaveSeconds = "autosaveSeconds";
} // namespace SettingsKeys

// The framework's options for the settings file. The file itself is always
// opened at an explicit path (see openSettings), so it sits beside the log.
juce::PropertiesFile::Options settingsOptions();

// Opens the settings file. A missing, empty or damaged file behaves as an
// empty one; a damaged one is first kept aside as "<name>.danado" so the next
// save cannot destroy what was in it.
std::unique_ptr<juce::PropertiesFile> openSettings (const juce::File& file);
std::unique_ptr<juce::PropertiesFile> openSettings();

// Far beyond any real settings file (a handful of keys and the plug-in list).
inline constexpr juce::int64 maxSettingsFileBytes = 64 * 1024 * 1024;
inline constexpr int maxSettingsValues = 10000;

// An XML value of the settings, or nullptr when it is missing, damaged or
// nested too deeply to parse safely.
std::unique_ptr<juce::XmlElement> readXmlValue (const juce::PropertySet& settings, const juce::String& key);

// Copies the first legacy settings folder that exists into the current one,
// once. Files already in the current folder are never overwritten.
void migrateLegacySettings (const juce::File& userDataRoot);
void migrateLegacySettings();

// Legacy folder names, in the order they are tried.
const juce::StringArray& legacyFolderNames();
} // namespace brenvik
