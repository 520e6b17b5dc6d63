// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <vector>

namespace brenvik
{
// A user-made chain category. Colour 0 means "no such category".
struct ChainCategory
{
    juce::String name;
    juce::uint32 colour = 0;

    bool operator== (const ChainCategory& o) const { return name == o.name && colour == o.colour; }
};

// The ten effect types, in menu order: "Dinamica", "EQ y filtros", "Reverb",
// "Delay", "Modulacion", "Distorsion", "Pitch", "Espacial", "Analisis", "Otros".
const juce::StringArray& effectTypeNames();

// The built-in colour of a type; a name that is not one of the ten gets the
// colour of "Otros".
juce::uint32 defaultEffectTypeColour (const juce::String& typeName);

// Sorts a plug-in by keywords in its category and name; "Otros" when none matches.
juce::String effectTypeOf (const juce::PluginDescription&);

// Position in the 16-colour palette of the colour grid for the colour of a
// new category, given how many categories exist: 2, 7, 12, 1, 6, ...
int paletteIndexForNewCategory (int existingCategories);

// What "categorias.xml" holds.
struct CategorySettings
{
    std::vector<ChainCategory> categories;
    // Type name -> colour that replaces the type's built-in one.
    std::map<juce::String, juce::uint32> effectTypeColours;
    bool colourByEffectType = true;

    // The root's tag is not checked; nullptr gives the defaults.
    static CategorySettings fromXml (const juce::XmlElement*);
    std::unique_ptr<juce::XmlElement> toXml() const;

    // A hostile file must not make the menus or the file grow without end.
    static constexpr int maxCategories = 1000;
    static constexpr int maxNameLength = 200;
};
} // namespace brenvik
