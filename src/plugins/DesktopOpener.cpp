// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/DesktopOpener.h"

#if JUCE_LINUX || JUCE_BSD
 #include <unistd.h>
#endif

namespace brenvik
{
DesktopOpener::~DesktopOpener()
{
    stopTimer();
}

juce::File DesktopOpener::findProgram (const juce::String& name, const juce::String& searchPath)
{
    for (const auto& folder : juce::StringArray::fromTokens (searchPath, ":", {}))
    {
        // Only absolute folders: an empty or relative entry would mean the working directory.
        if (! juce::File::isAbsolutePath (folder))
            continue;
        const auto candidate = juce::File (folder).getChildFile (name);
       #if JUCE_LINUX || JUCE_BSD
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
       #else
        if (candidate.existsAsFile())
            return candidate;
       #endif
    }
    return {};
}

DesktopOpener::Outcome DesktopOpener::open (const juce::File& file)
{
    if (! file.exists())
        return Outcome::fileMissing;

   #if JUCE_LINUX || JUCE_BSD
    const auto program = findProgram ("xdg-open", juce::SystemStats::getEnvironmentVariable ("PATH", {}));
    if (program == juce::File())
        return Outcome::programMissing;

    // The path is one argument of its own: nothing in it is read by a shell.
    auto child = std::make_unique<juce::ChildProcess>();
    if (! child->start (juce::StringArray { program.getFullPathName(), file.getFullPathName() }, 0))
        return Outcome::couldNotStart;

    running.push_back ({ std::move (child), file });
    startTimer (pollMs);
    return Outcome::started;
   #else
    return file.startAsProcess() ? Outcome::started : Outcome::couldNotStart;
   #endif
}

void DesktopOpener::timerCallback()
{
    // isRunning reaps an ended child, so none is left as a zombie.
    for (auto it = running.begin(); it != running.end();)
    {
        if (it->process->isRunning())
        {
            ++it;
            continue;
        }
        const auto code = (int) it->process->getExitCode();
        const auto file = it->file;
        it = running.erase (it);
        if (code != 0 && onFailure)
            onFailure (file, code);
    }
    if (running.empty())
        stopTimer();
}
} // namespace brenvik
