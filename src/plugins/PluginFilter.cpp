// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/PluginFilter.h"

#include <algorithm>
#include <map>

namespace brenvik::PluginFilter
{
// These free functions narrow and order lists of known plug-ins. companyOf supplies the grouping
// name that both filterPlugins and listCompanies use, so a blank manufacturer falls under
// noCompany in both. matchesType is the shared type test. ListStyleSetting is a singleton
// broadcaster made on first use. Its setStyle normalises the value and notifies listeners only on
// a real change.
juce::String companyOf (const juce::PluginDescription& d)
{
    const auto name = d.manufacturerName.trim();
    return name.isEmpty() ? juce::String (noCompany) : name;
}

juce::String categoryText (const juce::PluginDescription& d)
{
    auto parts = juce::StringArray::fromTokens (d.category, "|", {});
    parts.removeEmptyStrings (false);
    // "Instrument|Synth" gives "Synth", and "Fx|Delay|Tape" gives "Delay / Tape". A lone
    // "Instrument" stays, because only one part remains.
    if (parts.size() > 1 && (parts[0].equalsIgnoreCase ("Instrument") || parts[0].equalsIgnoreCase ("Fx")))
        parts.remove (0);
    return parts.joinIntoString (" / ");
}

bool matchesType (const juce::PluginDescription& d, int type)
{
    if (type == instruments)
        return d.isInstrument;
    if (type == effects)
        return ! d.isInstrument;
    return true;
}

juce::Array<juce::PluginDescription> filterPlugins (const juce::Array<juce::PluginDescription>& descriptions, int type,
                                                    const juce::String& company, const juce::String& search)
{
    // A blank search yields no words, and all_of over no words is true, so every description that
    // passes the type and company tests is kept.
    auto words = juce::StringArray::fromTokens (search.trim(), " ", {});
    words.removeEmptyStrings (true);

    juce::Array<juce::PluginDescription> kept;
    for (const auto& d : descriptions)
    {
        if (! matchesType (d, type))
            continue;
        const auto shownCompany = companyOf (d);
        // This is an exact, case-sensitive match against the shown name, so choosing noCompany
        // picks the plug-ins with a blank manufacturer.
        if (company.isNotEmpty() && shownCompany != company)
            continue;

        const bool found = std::all_of (words.begin(), words.end(), [&] (const juce::String& word)
        {
            return d.name.containsIgnoreCase (word) || shownCompany.containsIgnoreCase (word)
                || d.category.containsIgnoreCase (word);
        });
        if (found)
            kept.add (d);
    }

    // A stable sort keeps the input order among entries equal by company and name ignoring case,
    // such as one plug-in in two formats.
    std::stable_sort (kept.begin(), kept.end(), [] (const juce::PluginDescription& a, const juce::PluginDescription& b)
    {
        if (const int byCompany = companyOf (a).compareIgnoreCase (companyOf (b)); byCompany != 0)
            return byCompany < 0;
        return a.name.compareIgnoreCase (b.name) < 0;
    });
    return kept;
}

std::vector<CompanyEntry> listCompanies (const juce::Array<juce::PluginDescription>& descriptions, int type)
{
    // Keyed by the lower-case name; std::map orders keys by plain character order.
    std::map<juce::String, CompanyEntry> byKey;
    for (const auto& d : descriptions)
    {
        if (! matchesType (d, type))
            continue;
        const auto name = companyOf (d);
        // "Acme" then "ACME" both land under key "acme". The entry keeps the name "Acme", since
        // only the first count++ sees zero, and ends with count 2.
        auto& entry = byKey[name.toLowerCase()];
        if (entry.count++ == 0)
            entry.name = name;
    }

    std::vector<CompanyEntry> entries;
    entries.reserve (byKey.size());
    for (auto& [key, entry] : byKey)
        entries.push_back (entry);
    return entries;
}

//==============================================================================
JUCE_IMPLEMENT_SINGLETON (ListStyleSetting)

ListStyleSetting& ListStyleSetting::instance()
{
    return *getInstance();
}

ListStyleSetting::~ListStyleSetting()
{
    clearSingletonInstance();
}

void ListStyleSetting::setStyle (int newStyle)
{
    // Any value but detailed becomes compact, so 5 is stored as 0.
    newStyle = newStyle == detailed ? detailed : compact;
    if (newStyle == style)
        return;
    style = newStyle;
    // The message is synchronous, so every listener has restyled before setStyle returns.
    sendSynchronousChangeMessage();
}
} // namespace brenvik::PluginFilter
