// SPDX-License-Identifier: GPL-3.0-or-later
#include "diagnostics/RehearsalCommand.h"

#include "diagnostics/RackRehearsal.h"

namespace brenvik
{
RehearsalCommand::RehearsalCommand()
{
    openReport = [this] (const juce::File& page) { opener.open (page); };
}

RehearsalCommand::~RehearsalCommand()
{
    // The timer stops before anything else, so no poll can run on an object being destroyed.
    stopTimer();
    // A rehearsal left running would outlive the program for nothing.
    if (running)
        child.kill();
}

bool RehearsalCommand::start (const juce::File& session, const juce::File& settings, const juce::File& reportFolder)
{
    if (running)
    {
        say (busyText);
        return false;
    }
    // Kept so that timerCallback can look for the report page in this folder once the child has
    // ended.
    folder = reportFolder;
    // The child gets this program's path first, then the mode flag and the session, report folder
    // and settings, in the order the rehearsal mode reads them.
    const juce::StringArray args { program.getFullPathName(),
                                   "--self-test-rack", session.getFullPathName(), reportFolder.getFullPathName(),
                                   settings.getFullPathName() };
    if (! child.start (args))
    {
        say (couldNotStartText);
        return false;
    }
    // This is set only after a successful start, so a failed start leaves a later start free.
    running = true;
    say (startedText);
    startTimer (pollMs);
    return true;
}

juce::String RehearsalCommand::finishedText (int code)
{
    if (code == 0)
        return "Ensayo terminado: nada que senalar.";
    // The Finding flags add up to at most 255, and 128 means the report itself was missing, so
    // either case counts as unfinished. For example, 3 (clipping plus clicks) means problems to
    // review, but 130 means unfinished.
    if (code > 255 || (code & RackRehearsal::reportNotWritten) != 0)
        return "El ensayo no pudo terminar (codigo " + juce::String (code) + ").";
    return "Ensayo terminado: hay problemas que revisar (codigo " + juce::String (code) + "); se abre el informe.";
}

void RehearsalCommand::timerCallback()
{
    if (child.isRunning())
        return;
    stopTimer();
    running = false;
    const auto code = child.getExitCode();
    // A child killed by a signal gets its own text instead of finishedText.
    say (child.endedBySignal() ? juce::String ("El ensayo se interrumpio: un plugin cerro el proceso de ensayo (codigo ")
                                     + juce::String (code) + ")."
                               : finishedText (code));
    // The page opens whenever it exists, whatever the code.
    const auto page = folder.getChildFile (RackRehearsal::htmlFileName);
    if (page.existsAsFile() && openReport)
        openReport (page);
    if (onFinished)
        onFinished (code);
}

void RehearsalCommand::say (const juce::String& text)
{
    if (onMessage)
        onMessage (text);
}
} // namespace brenvik
