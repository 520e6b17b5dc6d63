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
} // namespace brenvik::AppPaths
