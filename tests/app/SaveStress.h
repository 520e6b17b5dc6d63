// SPDX-License-Identifier: GPL-3.0-or-later
// What the save stress writer (brenvik_save_stress) and its test share: the
// names it gives, and one description of a rack, setlist and bindings that
// both sides compute, the writer from what it saves and the test from what
// the program's readers restore.
#pragma once

#include "engine/RackEngine.h"
#include "show/MidiLearn.h"
#include "show/Show.h"

#include <set>

namespace brenvik::savestress
{
// Names carry the generation after a '#': "Piano #12".
inline juce::String withGeneration (const juce::String& name, juce::int64 generation)
{
    return name + " #" + juce::String (generation);
}

inline const juce::StringArray& chainNames()
{
    static const juce::StringArray names { "Voz", "Bajo", "Guitarra" };
    return names;
}

inline constexpr const char* fixedCategory = "Fija";
inline constexpr const char* generationKey = "stressGeneration";
// Settings keys the writer sets once and that must never go missing.
inline const juce::StringArray& fixedSettingKeys()
{
    static const juce::StringArray keys { "uiThemeLinear", "uiZoom", "pluginListStyle", "knownPlugins", "stressFixed" };
    return keys;
}

// The category colour that carries a generation (colour 0 means none).
inline juce::uint32 colourOfGeneration (juce::int64 generation)
{
    return 0xff000000u | (juce::uint32) (generation & 0xffffff);
}

// Replaces every "#<digits>" by "#" and collects the numbers.
inline juce::String stripGenerations (const juce::String& text, std::set<juce::int64>& generations)
{
    juce::String result;
    auto p = text.getCharPointer();
    while (! p.isEmpty())
    {
        const auto c = p.getAndAdvance();
        result << juce::String::charToString (c);
        if (c != '#')
            continue;
        juce::String digits;
        while (*p >= '0' && *p <= '9')
            digits << juce::String::charToString (p.getAndAdvance());
        if (digits.isNotEmpty())
            generations.insert (digits.getLargeIntValue());
    }
    return result;
}

// Strips with their plug-ins and layers, Set Ups with their parts, and the
// bindings with strips named by position.
inline juce::String describe (const RackEngine& rack, const Show& show, const MidiLearn& midiLearn)
{
    juce::StringArray lines;
    for (auto& s : rack.getStrips())
    {
        juce::String line = stripKindText (s->kind) + " " + s->name + " fx=" + juce::String ((int) s->effects.size())
                            + " layers=" + juce::String ((int) s->layers.size());
        for (auto& effect : s->effects)
            line << " " << effect->description.name;
        lines.add (line);
    }
    for (auto& song : show.getSongs())
    {
        juce::StringArray parts;
        for (auto& part : song.parts)
            parts.add (part.name + "/" + juce::String ((int) part.strips.size()));
        lines.add ("song " + song.name + " [" + parts.joinIntoString (", ") + "]");
    }
    for (auto& b : midiLearn.bindings())
    {
        auto fields = juce::StringArray::fromTokens (b.target.toText(), ":", "");
        for (int i = 1; i < fields.size(); ++i)
            fields.set (i, "p" + juce::String (rack.indexOfStrip (fields[i].getIntValue())));
        lines.add ("cc " + juce::String (b.channel) + "/" + juce::String (b.cc) + " " + fields.joinIntoString (":"));
    }
    return lines.joinIntoString ("\n");
}
} // namespace brenvik::savestress
