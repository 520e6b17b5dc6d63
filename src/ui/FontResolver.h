// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik
{
// The framework matches family names exactly, and a default face set to a
// family that is not installed draws no text at all (its fallback face is
// that same missing family), so every name the themes ask for goes through here.

// Characters outside ASCII that the interface draws (triangles of the fold
// buttons, the middle dot of subtitles, the ellipsis); a fallback family must
// have them all.
const juce::String& interfaceSymbols();

// `name` in the installed spelling when a family of that name (ignoring case)
// is installed; otherwise the platform's fallback: "Segoe UI" on Windows,
// elsewhere a sans-serif family that has interfaceSymbols() (the framework's
// default sans first), or for monospaced names ("Courier", "Mono") the
// default monospaced family. An empty name stays empty. The installed list is
// read once.
juce::String resolveFont (const juce::String& name);

// The same rule on a given list of installed families and fallbacks, so it can
// be checked without touching the system's fonts.
juce::String resolveFontIn (const juce::String& name, const juce::StringArray& installed,
                            const juce::String& sansFallback, const juce::String& monoFallback);

// True when the family has a style of that name (ignoring case).
bool familyHasStyle (const juce::String& family, const juce::String& style);

// True when every character of `text` has a glyph of its own in the family
// (not the font's missing-glyph box).
bool familyCoversText (const juce::String& family, const juce::String& text);

// The real family names behind the framework's default sans and monospaced
// placeholders on this system.
juce::String defaultSansFamily();
juce::String defaultMonospacedFamily();

// A font of the resolved family; "Courier New" and the like fall back to the
// monospaced face.
juce::Font resolvedFont (const juce::String& name, float height, int styleFlags = juce::Font::plain);
} // namespace brenvik
