// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "plugins/ChildProcessLauncher.h"
#include "plugins/DesktopOpener.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace brenvik
{
// The Rack page's "Ensayo": the program's own binary run as a child in
// "--self-test-rack" mode on the saved session, watched by a timer while it
// runs (the message thread never waits for it), and its report opened when
// it ends. Message thread only.
class RehearsalCommand : private juce::Timer
{
public:
    static constexpr int pollMs = 250;
    static constexpr const char* startedText = "Ensayo en marcha: la sesion guardada se toca entera, sin sonido, en segundo plano...";
    static constexpr const char* busyText = "Ya hay un ensayo en marcha.";
    static constexpr const char* couldNotStartText = "No se pudo empezar el ensayo.";

    RehearsalCommand();
    ~RehearsalCommand() override;

    // Starts the rehearsal of `session` (settings give the device and the
    // known plug-ins); the report goes to `reportFolder`. False, with a
    // message, when one already runs or the child could not start.
    bool start (const juce::File& session, const juce::File& settings, const juce::File& reportFolder);
    bool isRunning() const noexcept { return running; }

    // Texts for the Rack page's message line.
    std::function<void (const juce::String&)> onMessage;
    // Opens the finished report; the desktop's default program unless replaced.
    std::function<void (const juce::File&)> openReport;
    // Told the child's exit code when it has ended.
    std::function<void (int)> onFinished;
    // The program run as the child: this one.
    juce::File program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    // The text for an ended rehearsal's exit code.
    static juce::String finishedText (int exitCode);

private:
    void timerCallback() override;
    void say (const juce::String&);

    ChildProcessLauncher child;
    DesktopOpener opener;
    juce::File folder;
    bool running = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RehearsalCommand)
};
} // namespace brenvik
