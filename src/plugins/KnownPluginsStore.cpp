// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/KnownPluginsStore.h"
#include "app/EventLog.h"
#include "app/SettingsStore.h"
#include "engine/RackEngine.h"

namespace brenvik
{
// Loads the stored known-plugin XML from the settings into the engine's list, cutting it to the
// first maxStoredPluginEntries children when longer, then drops plug-ins whose files are gone and
// logs the list's size. storeKnownPlugins writes the list back and saves. Restoring comes before
// the removal pass, so entries restored for files that were deleted since the last run are counted
// in the returned number.
int restoreKnownPlugins (RackEngine& engine, juce::PropertiesFile& settings)
{
    auto& list = engine.getKnownPlugins();
    if (auto xml = readXmlValue (settings, SettingsKeys::knownPlugins))
    {
        // The framework checks each entry against all before it, so a
        // hostile list would take hours; no real one comes near the limit.
        if (xml->getNumChildElements() > maxStoredPluginEntries)
        {
            logLine ("Lista de plugins guardada demasiado larga: se leen solo las primeras "
                     + juce::String (maxStoredPluginEntries) + " entradas");
            auto first = std::make_unique<juce::XmlElement> (xml->getTagName());
            int kept = 0;
            for (auto* entry : xml->getChildIterator())
            {
                // kept++ compares before it increments, so exactly maxStoredPluginEntries children
                // are copied: with a limit of 2, entries 0 and 1 are copied and the third ends the
                // loop.
                if (kept++ >= maxStoredPluginEntries)
                    break;
                first->addChildElement (new juce::XmlElement (*entry));
            }
            xml = std::move (first);
        }
        list.recreateFromXml (*xml);
    }

    const int removed = engine.removeMissingPlugins();

    juce::String line = "Lista de plugins: " + juce::String (list.getNumTypes()) + " conocidos";
    if (removed > 0)
        line << ", " << removed << " quitados por no existir ya";
    logLine (line);
    return removed;
}

void storeKnownPlugins (const juce::KnownPluginList& list, juce::PropertiesFile& settings)
{
    if (auto xml = list.createXml())
        settings.setValue (SettingsKeys::knownPlugins, xml.get());
    settings.saveIfNeeded();
}
} // namespace brenvik
