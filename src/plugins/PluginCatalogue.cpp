// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/PluginCatalogue.h"

#include "app/EventLog.h"
#include "app/ThreadChecks.h"
#include "engine/BuiltinPlugins.h"
#include "plugins/OutOfProcessScanner.h"
#include "plugins/PluginReport.h"

namespace brenvik
{
// Sets up the default formats and sends the known list's scans through an out-of-process scanner.
// The catalogue then answers blacklist questions and prunes descriptions whose files are gone.
// removeMissingPlugins gathers every missing description before removing any, so the loop over the
// list never runs while the list is being changed.
PluginCatalogue::PluginCatalogue()
{
    formatManager.addDefaultFormats();
    knownPlugins.setCustomScanner (std::make_unique<OutOfProcessScanner>());
}

PluginCatalogue::~PluginCatalogue() = default;

bool PluginCatalogue::isBlacklisted (const juce::PluginDescription& description) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    return knownPlugins.getBlacklistedFiles().contains (description.fileOrIdentifier);
}

int PluginCatalogue::removeMissingPlugins()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    juce::Array<juce::PluginDescription> missing;
    for (const auto& d : knownPlugins.getTypes())
    {
        if (isInternalDescription (d))
            continue;
        // A description whose format name matches none of the manager's formats is never tested,
        // so it stays in the list.
        for (auto* format : formatManager.getFormats())
            if (format->getName() == d.pluginFormatName && ! format->doesPluginStillExist (d))
            {
                missing.add (d);
                break;
            }
    }

    // Removal happens only after the scan, one description at a time, each logged first.
    for (const auto& d : missing)
    {
        logLine ("Quitado de la lista (su archivo ya no existe): " + pluginReport (d));
        knownPlugins.removeType (d);
    }
    return missing.size();
}
} // namespace brenvik
