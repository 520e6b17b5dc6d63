// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <vector>

namespace brenvik
{
// How every list of known plug-ins narrows and orders what it shows: by type,
// by company and by a free-text search. Stateless apart from the program-wide
// list style. Message thread only.
namespace PluginFilter
{
    enum Type
    {
        all = 0,
        instruments = 1,
        effects = 2
    };

    struct CompanyEntry
    {
        juce::String name;
        int count = 0;
    };

    // The shown company of a plug-in: its trimmed manufacturer, or "(sin compania)".
    juce::String companyOf (const juce::PluginDescription&);
    inline constexpr const char* noCompany = "(sin compania)";

    // The category as shown: parts split at "|", a leading "Instrument" or
    // "Fx" dropped when more follow, the rest joined with " / ".
    juce::String categoryText (const juce::PluginDescription&);

    // True when the description passes the type test (anything but 1 or 2 keeps all).
    bool matchesType (const juce::PluginDescription&, int type);

    // The descriptions that pass the type, company (exact, empty = any) and
    // search (every word, ignoring case, in the name, company or raw
    // category) tests, sorted by company then name, both ignoring case.
    juce::Array<juce::PluginDescription> filterPlugins (const juce::Array<juce::PluginDescription>&, int type,
                                                        const juce::String& company, const juce::String& search);

    // One entry per company (grouped ignoring case, named as first met) among
    // the descriptions of the type, in order of the lower-case names.
    std::vector<CompanyEntry> listCompanies (const juce::Array<juce::PluginDescription>&, int type);

    // The program-wide look of plug-in lists: compact (0) or detailed (1).
    // Every change is told to the listeners before setStyle returns, so all
    // lists change together.
    class ListStyleSetting : public juce::ChangeBroadcaster,
                             private juce::DeletedAtShutdown
    {
    public:
        enum Style
        {
            compact = 0,
            detailed = 1
        };

        // The single setting, made on first use.
        static ListStyleSetting& instance();

        int getStyle() const noexcept { return style; }
        bool isDetailed() const noexcept { return style == detailed; }
        // Values other than 1 mean compact.
        void setStyle (int newStyle);
        void toggle() { setStyle (isDetailed() ? compact : detailed); }

        // The settings text: "detailed" or "compact"; reading: exactly
        // "detailed" is detailed, anything else compact.
        static juce::String styleText (int style) { return style == detailed ? "detailed" : "compact"; }
        static int styleFromText (const juce::String& text) { return text == "detailed" ? detailed : compact; }

        ~ListStyleSetting() override;
        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (ListStyleSetting)

    private:
        ListStyleSetting() = default;
        int style = compact;
    };
} // namespace PluginFilter
} // namespace brenvik
