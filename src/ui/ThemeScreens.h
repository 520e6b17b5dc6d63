// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brenvik
{
class Show;
class RackEngine;

// Writes one PNG of `root` per theme and per page of `tabs` into `folder`,
// named "<theme id>-<page number, two digits>-<page name>.png" (the page name
// in lower case with blanks and slashes turned into dashes). `applyTheme`
// switches the whole window to a theme id; when empty, applyThemeToWindow
// does it on `root` and the tabs. The theme and the page current before the capture are restored.
// Returns the files written; a file that could not be written is left out.
juce::Array<juce::File> captureThemeScreens (juce::Component& root, juce::TabbedComponent* tabs,
                                             const juce::File& folder,
                                             std::function<void (const juce::String& themeId)> applyTheme = {});

// Two pictures per theme of the setlist panel and the transport bar, placed
// over `root` as the Rack page places them and showing the current Set Up
// with its metronome track: "<theme id>-setlist-y-transporte.png", and
// "<theme id>-acciones-midi.png" with the MIDI actions call-out open. The Set
// Up gets a metronome track only for the pictures; the theme before is restored.
juce::Array<juce::File> captureSetlistScreens (juce::Component& root, Show&, RackEngine&, const juce::File& folder,
                                               std::function<void (const juce::String& themeId)> applyTheme);

// Writes a picture of the whole component as PNG, through a temporary file
// so a failed write leaves an older picture intact. True when written.
bool writeComponentPicture (juce::Component&, const juce::File&);

// "audio-midi" for "Audio / MIDI".
juce::String screenFileStem (const juce::String& pageName);
} // namespace brenvik
