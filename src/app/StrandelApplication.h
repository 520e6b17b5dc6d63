// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/InstanceLock.h"
#include "diagnostics/MidiPipeInput.h"
#include "diagnostics/WindowMap.h"
#include "ui/AppLookAndFeel.h"

namespace brenvik
{
// The members are destroyed in the reverse of their declared order, so midiPipe and windowMap go
// first, then mainWindow, then lookAndFeel, and instanceLock last.
class StrandelApplication : public juce::JUCEApplication
{
public:
    StrandelApplication();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow();
        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    void startNormally();

    // As the first member, instanceLock is built before everything else and destroyed after
    // everything else, so it is held for the whole life of the application object.
    InstanceLock instanceLock;
    // Declared before mainWindow, so the window is destroyed while this look-and-feel still
    // exists.
    AppLookAndFeel lookAndFeel;
    std::unique_ptr<MainWindow> mainWindow;
    // Test hooks, off unless the environment names them; gone before the window.
    std::unique_ptr<WindowMap> windowMap;
    std::unique_ptr<MidiPipeInput> midiPipe;
};
} // namespace brenvik
