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

    // Our XML writer's temporary files: ".~<hex>.tmp". No chain or other
    // file the musician names can look like that.
    bool isXmlWriterTemporary (const juce::String& name)
    {
        return name.startsWith (".~") && name.endsWith (".tmp") && isHex (name.substring (2, name.length() - 4));
    }

    // The framework's temporary file for `target`: "<stem>_temp<hex><ext>".
    bool isTemporaryOf (const juce::String& name, const juce::File& target)
    {
        const auto stem = target.getFileNameWithoutExtension() + "_temp";
        const auto extension = target.getFileExtension();
        return name.startsWith (stem) && name.endsWith (extension)
               && isHex (name.substring (stem.length(), name.length() - extension.length()));
    }
} // namespace

int removeLeftoverTemporaries (const juce::Array<juce::File>& ownFiles)
{
    // Only names the program's own writers make: the chain folder also holds
    // files the musician named.
    int removed = 0;
    for (const auto& folder : { appFolder(), appFolder().getChildFile ("Cadenas") })
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        {
            const auto file = entry.getFile();
            const auto name = file.getFileName();
            bool leftover = isXmlWriterTemporary (name);
            if (folder == appFolder())
                for (const auto& own : ownFiles)
                    leftover = leftover || isTemporaryOf (name, own);
            if (leftover && file.deleteFile())
                ++removed;
        }
    }
    return removed;
}
} // namespace brenvik::AppPaths
