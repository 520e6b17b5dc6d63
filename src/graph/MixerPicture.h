// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brenvik
{
// For "--theme-screens": the Fx mixer panel alone, in its folding panel, over
// an example rack of its own (three strips, one switched off, the two
// returns and the master) with meters caught mid-song, one picture per theme
// named "<theme id>-mezclador-fx.png". `applyTheme` switches the program to a
// theme id; the theme current before is put back. Returns the files written.
juce::Array<juce::File> captureFxMixerScreens (juce::AudioDeviceManager&, const juce::File& folder,
                                               std::function<void (const juce::String& themeId)> applyTheme,
                                               int width = 1560, int height = 262);
} // namespace brenvik
