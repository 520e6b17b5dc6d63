// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file as the program opens it at start: damaged files kept
// aside, then the values read before the window opens.
#include "FuzzSupport.h"

#include "app/SettingsStore.h"
#include "ui/Theme.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace brenvik;
    fuzz::initialiseFramework();

    static const auto file = fuzz::privateFolder().getChildFile ("Brenvik.settings");
    static const auto aside = file.getSiblingFile ("Brenvik.settings.danado");
    aside.deleteFile();
    fuzz::writeFile (file, data, size);

    {
        auto settings = openSettings (file);
        (void) readStoredThemeId (*settings);
        (void) readStoredZoom (*settings);
        (void) settings->getValue (SettingsKeys::pluginListStyle);
        (void) settings->getBoolValue (SettingsKeys::restoringSession, false);
        // The XML values have targets of their own, read as the program reads them.
        (void) settings->getValue (SettingsKeys::audioDeviceState);
        (void) settings->getValue (SettingsKeys::knownPlugins);
        (void) settings->getAllProperties().size();
    }

    // The damaged file's copy must hold exactly what was there.
    if (aside.existsAsFile())
    {
        juce::MemoryBlock kept;
        if (! aside.loadFileAsData (kept) || kept != juce::MemoryBlock (data, size))
            std::abort();
    }
    return 0;
}
