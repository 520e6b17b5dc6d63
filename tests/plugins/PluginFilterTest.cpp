// SPDX-License-Identifier: GPL-3.0-or-later
// Narrowing and ordering the known plug-ins, and the program-wide list style.
#include <gtest/gtest.h>

#include "plugins/PluginFilter.h"

using namespace brenvik;

namespace
{
// Tests PluginFilter's pure functions against a fixed set of plug-ins, and also the shared
// list-style setting. plugin builds a VST3 description whose file path is made from its name.
// examples gives six entries: the maker Arturia spelled two ways, and one entry with a blank
// maker. names joins the names of a result, so a whole filtered, ordered list can be compared as
// one string. The table-driven cases cover type and company filters with search words, company
// grouping, category text, and style changes that must reach every listener at once and only when
// the style really changes.
juce::PluginDescription plugin (const char* name, const char* company, bool instrument, const char* category)
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = company;
    d.isInstrument = instrument;
    d.category = category;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = juce::String ("/vst3/") + name + ".vst3";
    return d;
}

juce::Array<juce::PluginDescription> examples()
{
    return { plugin ("Pigments", "Arturia", true, "Instrument|Synth"),
             plugin ("Comp FET-76", "Arturia", false, "Fx|Dynamics"),
             plugin ("B-3 V2", "Arturia", true, "Instrument|Organ"),
             plugin ("ValhallaRoom", "Valhalla DSP", false, "Fx|Reverb"),
             plugin ("Sin marca", "", false, "Fx"),
             plugin ("polymax", "arturia", true, "Instrument|Synth") };
}

juce::String names (const juce::Array<juce::PluginDescription>& list)
{
    juce::StringArray n;
    for (auto& d : list)
        n.add (d.name);
    return n.joinIntoString (", ");
}
} // namespace

TEST (PluginFilter, TypeCompanyAndSearchKeepTheRightPluginsInOrder)
{
    struct Case { int type; const char* company; const char* search; const char* expected; };
    // The unfiltered order shows the sort. First comes the shown company, ignoring case: "(sin
    // compania)", then Arturia and arturia together, then Valhalla DSP. Within each company the
    // order is by name. That gives Sin marca first and ValhallaRoom last.
    const Case cases[] = {
        { PluginFilter::all, "", "", "Sin marca, B-3 V2, Comp FET-76, Pigments, polymax, ValhallaRoom" },
        { PluginFilter::instruments, "", "", "B-3 V2, Pigments, polymax" },
        { PluginFilter::effects, "", "", "Sin marca, Comp FET-76, ValhallaRoom" },
        { PluginFilter::effects, "Arturia", "", "Comp FET-76" },
        { PluginFilter::instruments, "Arturia", "", "B-3 V2, Pigments" },   // exact case: not polymax
        { PluginFilter::all, "arturia", "", "polymax" },
        { PluginFilter::all, "(sin compania)", "", "Sin marca" },
        { PluginFilter::all, "Valhalla", "", "" },                          // a whole company name only
        { PluginFilter::all, "", "reverb", "ValhallaRoom" },                // in the raw category
        { PluginFilter::all, "", "arturia synth", "Pigments, polymax" },    // every word, anywhere, any case
        { PluginFilter::all, "", "  SYNTH   arturia ", "Pigments, polymax" },
        { PluginFilter::all, "", "   ", "Sin marca, B-3 V2, Comp FET-76, Pigments, polymax, ValhallaRoom" },
        { PluginFilter::all, "", "sin compania", "Sin marca" },             // the shown company is searched
        { PluginFilter::all, "", "fx|dyn", "Comp FET-76" },
        { PluginFilter::all, "", "synth organ", "" },
        { 7, "", "", "Sin marca, B-3 V2, Comp FET-76, Pigments, polymax, ValhallaRoom" },
    };

    // The company must match exactly, case included. The search splits on blanks and needs every
    // word somewhere in the name, the shown company or the raw category, ignoring case. An unknown
    // type such as 7 filters like all.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.type) + " / " + c.company + " / " + c.search);
        EXPECT_EQ (names (PluginFilter::filterPlugins (examples(), c.type, c.company, c.search)), c.expected);
    }
}

TEST (PluginFilter, CompaniesGroupIgnoringCaseNamedAsFirstMet)
{
    // Each entry is the shown company and how many plug-ins of the chosen type carry it.
    struct Case { int type; std::vector<std::pair<juce::String, int>> expected; };
    // Arturia counts 4 under all: its three entries plus polymax, whose lowercase maker joins the
    // same group.
    const Case cases[] = {
        { PluginFilter::all, { { "(sin compania)", 1 }, { "Arturia", 4 }, { "Valhalla DSP", 1 } } },
        { PluginFilter::instruments, { { "Arturia", 3 } } },
        { PluginFilter::effects, { { "(sin compania)", 1 }, { "Arturia", 1 }, { "Valhalla DSP", 1 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        std::vector<std::pair<juce::String, int>> got;
        for (auto& e : PluginFilter::listCompanies (examples(), c.type))
            got.emplace_back (e.name, e.count);
        EXPECT_EQ (got, c.expected);
    }

    // The spelling first met names the entry; blanks around a maker do not split it.
    auto list = examples();
    // Inserted first, this trimmed "arturia" becomes the spelling met first, so it names the
    // group. The group now counts 5. It sits at index 1 because the blank-maker placeholder sorts
    // ahead of it.
    list.insert (0, plugin ("Analog Lab", "  arturia ", true, "Instrument"));
    auto entries = PluginFilter::listCompanies (list, PluginFilter::all);
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[1].name, "arturia");
    EXPECT_EQ (entries[1].count, 5);
    EXPECT_EQ (PluginFilter::companyOf (list[0]), "arturia");
    // A maker made only of blanks counts as no maker and gets the placeholder text.
    EXPECT_EQ (PluginFilter::companyOf (plugin ("x", "   ", false, "")), "(sin compania)");
}

TEST (PluginFilter, CategoryTextDropsOnlyALeadingKindFollowedByMore)
{
    struct Case { const char* category; const char* shown; };
    // Empty pieces between bars are dropped and the rest are joined with " / ". A leading Fx or
    // Instrument, in any case, is dropped only when something follows it. So "||Fx||Delay|" gives
    // the pieces Fx and Delay and shows Delay, while "Synth|Fx" keeps both.
    const Case cases[] = {
        { "Fx|Reverb", "Reverb" },
        { "Fx", "Fx" },
        { "Instrument|Synth|Sampler", "Synth / Sampler" },
        { "instrument|Piano", "Piano" },
        { "Synth|Fx", "Synth / Fx" },
        { "||Fx||Delay|", "Delay" },
        { "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.category);
        EXPECT_EQ (PluginFilter::categoryText (plugin ("x", "y", false, c.category)), c.shown);
    }
}

TEST (PluginListStyle, EveryChangeIsToldAtOnceAndOnlyChangesAreTold)
{
    // One process-wide instance. The test must leave it compact, as other tests read it.
    auto& style = PluginFilter::ListStyleSetting::instance();
    ASSERT_EQ (&style, &PluginFilter::ListStyleSetting::instance());

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
        int calls = 0;
    } first, second;
    style.addChangeListener (&first);
    style.addChangeListener (&second);

    // Starting from compact makes the toggle a real change, whatever an earlier test left behind.
    style.setStyle (PluginFilter::ListStyleSetting::compact);
    const int before = first.calls;
    style.toggle();
    EXPECT_TRUE (style.isDetailed());
    // The counters are checked right after toggle, so listeners are called synchronously and not
    // through the message loop.
    EXPECT_EQ (first.calls, before + 1) << "told before toggle returns";
    EXPECT_EQ (second.calls, first.calls);
    style.setStyle (PluginFilter::ListStyleSetting::detailed);
    EXPECT_EQ (first.calls, before + 1) << "no change, no message";
    // This is a change from detailed, since any value other than 1 means compact.
    style.setStyle (5);
    EXPECT_FALSE (style.isDetailed()) << "anything but 1 is compact";

    struct Case { const char* text; int style; };
    // Only the exact lowercase "detailed" reads as 1; any other text, capitalised or empty, gives
    // 0.
    for (auto c : { Case { "detailed", 1 }, Case { "compact", 0 }, Case { "Detailed", 0 }, Case { "", 0 } })
        EXPECT_EQ (PluginFilter::ListStyleSetting::styleFromText (c.text), c.style) << c.text;
    EXPECT_EQ (PluginFilter::ListStyleSetting::styleText (1), "detailed");
    EXPECT_EQ (PluginFilter::ListStyleSetting::styleText (0), "compact");

    // The counters are locals, so they are removed before the last setStyle to keep it from
    // calling them.
    style.removeChangeListener (&first);
    style.removeChangeListener (&second);
    style.setStyle (PluginFilter::ListStyleSetting::compact);
}
