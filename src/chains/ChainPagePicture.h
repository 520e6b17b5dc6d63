// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brenvik
{
// For "--theme-screens": the chain editor page over an example library of
// its own (in a temporary folder, so the user's chains are never touched),
// editing a chain with two parallel branches, one picture per theme named
// "<theme id>-cadenas.png". `applyTheme` switches the program to a theme id;
// the theme current before is put back. Returns the files written.
juce::Array<juce::File> captureChainPageScreens (juce::AudioDeviceManager&, const juce::File& folder,
                                                 std::function<void (const juce::String& themeId)> applyTheme,
                                                 int width = 1560, int height = 860);
} // namespace brenvik
