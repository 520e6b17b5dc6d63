// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/KnownPluginsStore.h"
#include "app/EventLog.h"
#include "app/SettingsStore.h"
#include "engine/RackEngine.h"

namespace brenvik
{
int restoreKnownPlugins (RackEngine& engine, juce::PropertiesFile& settings)
{
    auto& list = engine.getKnownPlugins();
    if (auto xml = settings.getXmlValue (SettingsKeys::knownPlugins))
        list.recreateFromXml (*xml);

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
