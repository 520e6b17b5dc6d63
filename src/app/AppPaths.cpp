// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppPaths.h"

namespace brenvik::AppPaths
{
juce::File userDataRoot()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File appFolder()            { return userDataRoot().getChildFile (appName); }
juce::File settingsFile()         { return appFolder().getChildFile (juce::String (appName) + ".settings"); }
juce::File logFile()              { return appFolder().getChildFile ("registro.txt"); }
juce::File previousLogFile()      { return appFolder().getChildFile ("registro-anterior.txt"); }
juce::File instanceLockFile()     { return appFolder().getChildFile ("instancia.lock"); }

namespace
{
    bool isHex (const juce::String& text)
    {
        return text.isNotEmpty() && text.containsOnly ("0123456789abcdefABCDEF");
    }

    // The framework's temporary files are "<name>_temp<hex>.<ext>", our XML
    // writer's ".~<hex>.tmp".
    bool isLeftoverTemporary (const juce::String& name)
    {
        if (name.startsWith (".~") && name.endsWith (".tmp"))
            return isHex (name.substring (2, name.length() - 4));

        const int at = name.lastIndexOf ("_temp");
        if (at <= 0)
            return false;
        const auto rest = name.substring (at + 5);
        const int dot = rest.indexOfChar ('.');
        return isHex (dot < 0 ? rest : rest.substring (0, dot));
    }
} // namespace

int removeLeftoverTemporaries()
{
    int removed = 0;
    for (const auto& folder : { appFolder(), appFolder().getChildFile ("Cadenas") })
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            if (isLeftoverTemporary (entry.getFile().getFileName()) && entry.getFile().deleteFile())
                ++removed;
    return removed;
}
} // namespace brenvik::AppPaths
