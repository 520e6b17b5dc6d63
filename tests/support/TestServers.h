// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "plugins/ChildProcessLauncher.h"

namespace brenvik::test
{
// A private Xvfb display for tests that need a window.
class XvfbServer
{
public:
    XvfbServer (int width = 1920, int height = 1080);
    ~XvfbServer();

    bool isRunning() const noexcept { return displayName.isNotEmpty(); }
    // ":N", to put in DISPLAY.
    juce::String getDisplay() const { return displayName; }

private:
    ChildProcessLauncher process;
    juce::String displayName;
};

// A JACK server with the dummy backend: a real audio device without hardware.
// Each instance has its own server name, so tests never meet each other.
class JackDummyServer
{
public:
    struct Setup
    {
        int sampleRate = 48000;
        int period = 256;
        int playbackPorts = 4;
        int capturePorts = 2;
    };

    explicit JackDummyServer (Setup setup);
    JackDummyServer() : JackDummyServer (Setup{}) {}
    ~JackDummyServer();

    bool isRunning() const noexcept { return running; }
    // The server name, to put in JACK_DEFAULT_SERVER.
    juce::String getName() const { return name; }

    // Sets JACK_DEFAULT_SERVER in this process so JUCE's JACK type finds it.
    void makeDefaultForThisProcess() const;

    // Kills the server outright, as a crash or a pulled interface would.
    void kill();
    // Starts it again under the same name and setup; true once it accepts
    // clients.
    bool restart();

private:
    bool launch();

    Setup setup;
    int lockFd = -1;
    ChildProcessLauncher process;
    juce::String name;
    bool running = false;
};

// A scratch HOME for running the real program, removed afterwards.
class IsolatedHome
{
public:
    IsolatedHome();
    ~IsolatedHome();

    juce::File getHome() const { return home; }
    // ~/.config/Brenvik inside the scratch home.
    juce::File getAppFolder() const;

private:
    juce::File home;
};

// Runs the real Brenvik binary with an isolated HOME (and a display when given).
class AppRun
{
public:
    AppRun (const IsolatedHome& home, const juce::String& display = {});

    // Extra variables for the program's environment, set before start.
    void setEnvironment (const juce::String& name, const juce::String& value) { environment.set (name, value); }

    bool start (const juce::StringArray& arguments = {});
    ChildProcessLauncher& process() { return launcher; }

    // Another build of the program (e.g. with sanitizers); empty is executable().
    juce::File program;
    // Set on top of the isolated HOME and the display.
    juce::StringPairArray environment;
    juce::File getOutputFile() const { return output; }

    // The program's path, from the build.
    static juce::File executable();

private:
    const IsolatedHome& home;
    juce::String display;
    juce::File output;
    ChildProcessLauncher launcher;
};

// Makes sure this process has an X display: when DISPLAY is unset, starts a
// private Xvfb that lives until the process ends (after the framework has
// closed its connection). Call it before anything touches X.
bool ensureDisplay();

// Polls `condition` until it holds or `timeoutMs` passes, running the
// message loop meanwhile when called on the message thread.
bool waitUntil (std::function<bool()> condition, int timeoutMs);
} // namespace brenvik::test
