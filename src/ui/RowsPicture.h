// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brenvik
{
class ChainLibrary;

// For "--theme-screens": pictures of the rows view holding an example rack
// of its own (instrument with layers shown, a folded row, audio and backing
// strips, effects, sends), one per theme, named "<theme id>-filas.png".
// The user's own rack is not touched. `applyTheme` switches the program to a
// theme id; the theme current before is put back. Returns the files written.
juce::Array<juce::File> captureRowsScreens (juce::AudioDeviceManager&, ChainLibrary&, const juce::File& folder,
                                            std::function<void (const juce::String& themeId)> applyTheme,
                                            int width = 1560, int height = 860);

// The same example rack on a whole Rack page, with both side panels open, a
// setlist of two Set Ups and a palette with plug-ins: "<theme id>-pagina-rack.png";
// then its key-zones view with the on-screen keyboard shown: "<theme id>-zonas.png";
// its mixing desk: "<theme id>-mesa.png";
// and the rows in MIDI-learn mode, a few controls bound and one armed: "<theme id>-midi-learn.png".
juce::Array<juce::File> captureRackPageScreens (juce::AudioDeviceManager&, ChainLibrary&, const juce::File& folder,
                                                std::function<void (const juce::String& themeId)> applyTheme,
                                                int width = 1560, int height = 860);
} // namespace brenvik
