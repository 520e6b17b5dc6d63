// SPDX-License-Identifier: GPL-3.0-or-later
#include "chains/ChainCategories.h"

#include "engine/ChainDocument.h"

namespace brenvik
{
namespace
{
    struct TypeInfo
    {
        const char* name;
        juce::uint32 colour;
    };

    // The order here is the order of effectTypeNames(). Unknown names in defaultEffectTypeColour
    // take the colour of the last entry, so "Otros" has to stay last for that fallback to hold.
    constexpr TypeInfo types[] = {
        { "Dinamica", 0xffef5350 },
        { "EQ y filtros", 0xff26a69a },
        { "Reverb", 0xff5c6bc0 },
        { "Delay", 0xff4fc3f7 },
        { "Modulacion", 0xffab47bc },
        { "Distorsion", 0xffffa726 },
        { "Pitch", 0xffec407a },
        { "Espacial", 0xff9ccc65 },
        { "Analisis", 0xff90a4ae },
        { "Otros", 0xff37474f },
    };

    struct KeywordGroup
    {
        // Each keyword is matched as a substring of lowercased text. Short ones therefore also hit
        // inside longer words: "amp" is found in "sample". The trailing blank in "comp " keeps
        // that keyword from matching words that merely begin with "comp" and run on.
        std::initializer_list<const char*> keywords;
        const char* type;
    };

    // Tested in this order: the first group with a keyword in the text wins.
    const KeywordGroup keywordGroups[] = {
        { { "reverb", "room", "hall", "plate" }, "Reverb" },
        { { "delay", "echo" }, "Delay" },
        { { "dynamics", "compress", "limit", "gate", "expander", "comp " }, "Dinamica" },
        { { "eq", "filter", "equaliz" }, "EQ y filtros" },
        { { "modulation", "chorus", "flanger", "phaser", "tremolo" }, "Modulacion" },
        { { "distortion", "saturat", "drive", "amp", "fuzz" }, "Distorsion" },
        { { "pitch", "tune", "harmon" }, "Pitch" },
        { { "spatial", "surround", "stereo", "imager", "panner" }, "Espacial" },
        { { "analyzer", "meter", "analys", "scope" }, "Analisis" },
    };
} // namespace

const juce::StringArray& effectTypeNames()
{
    // The list is built once, on the first call, as a function-local static. Later calls return
    // the same array.
    static const juce::StringArray names = []
    {
        juce::StringArray result;
        for (auto& t : types)
            result.add (t.name);
        return result;
    }();
    return names;
}

juce::uint32 defaultEffectTypeColour (const juce::String& typeName)
{
    for (auto& t : types)
        if (typeName == t.name)
            return t.colour;
    return types[std::size (types) - 1].colour;
}

juce::String effectTypeOf (const juce::PluginDescription& description)
{
    // The category and the name are joined by a blank and lowercased to match the lowercase
    // keywords. For example, category "Fx" with name "Hall Verb" gives "fx hall verb", which
    // contains "hall" and so returns "Reverb". A "Reverb Delay" is also Reverb, because the reverb
    // group is tested before the delay group.
    const auto text = (description.category + " " + description.name).toLowerCase();
    for (auto& group : keywordGroups)
        for (auto* keyword : group.keywords)
            if (text.contains (keyword))
                return group.type;
    return "Otros";
}

int paletteIndexForNewCategory (int existingCategories)
{
    // Spreads new colours over the palette: 0 gives 2, 1 gives 7, 2 gives 12, 3 gives 17 % 16 = 1,
    // and 4 gives 22 % 16 = 6. Because 5 and 16 share no factor, all 16 indices come up once
    // before any repeats. A negative count is treated as 0, and the 64-bit product cannot overflow
    // for any int count.
    return (int) ((5 * (juce::int64) juce::jmax (0, existingCategories) + 2) % 16);
}

CategorySettings CategorySettings::fromXml (const juce::XmlElement* root)
{
    CategorySettings settings;
    if (root == nullptr)
        return settings;

    for (auto* e : root->getChildWithTagNameIterator ("CATEGORY"))
    {
        // Entries past maxCategories are ignored rather than rejected. Names are cut to
        // maxNameLength characters, and duplicate names are kept as they come.
        if ((int) settings.categories.size() >= maxCategories)
            break;
        settings.categories.push_back ({ e->getStringAttribute ("name").substring (0, maxNameLength),
                                         colourFromText (e->getStringAttribute ("colour")) });
    }

    // Only the ten types have a colour to replace; anything else is noise.
    for (auto* e : root->getChildWithTagNameIterator ("EFFECTTYPE"))
        if (const auto name = e->getStringAttribute ("name"); effectTypeNames().contains (name))
            settings.effectTypeColours[name] = colourFromText (e->getStringAttribute ("colour"));

    // A file without the attribute keeps colouring by effect type on.
    settings.colourByEffectType = root->getBoolAttribute ("colourByEffectType", true);
    return settings;
}

std::unique_ptr<juce::XmlElement> CategorySettings::toXml() const
{
    auto root = std::make_unique<juce::XmlElement> ("CATEGORIES");
    // The flag is written as "1" or "0", which getBoolAttribute in fromXml reads back.
    root->setAttribute ("colourByEffectType", colourByEffectType ? "1" : "0");
    for (auto& c : categories)
    {
        auto* e = root->createNewChildElement ("CATEGORY");
        e->setAttribute ("name", c.name);
        e->setAttribute ("colour", colourToText (c.colour));
    }
    // The map iterates in key order, so EFFECTTYPE elements come out sorted by type name.
    for (auto& [name, colour] : effectTypeColours)
    {
        auto* e = root->createNewChildElement ("EFFECTTYPE");
        e->setAttribute ("name", name);
        e->setAttribute ("colour", colourToText (colour));
    }
    return root;
}
} // namespace brenvik
