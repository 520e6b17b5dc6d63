// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StrandelApplication.h"
#include "app/AppPaths.h"
#include "app/CommandLine.h"
#include "app/EventLog.h"
#include "app/InstanceLock.h"
#include "app/MainComponent.h"
#include "app/QuitSignals.h"
#include "app/SessionFiles.h"
#include "app/SettingsStore.h"
#include "diagnostics/DiagnosticModes.h"
#include "engine/AudioEngine.h"
#include "engine/RackEngine.h"
#include "show/MidiLearn.h"
#include "show/Show.h"
#include "plugins/ScanChild.h"

namespace brenvik
{
StrandelApplication::StrandelApplication() = default;

const juce::String StrandelApplication::getApplicationName()    { return AppPaths::appName; }
const juce::String StrandelApplication::getApplicationVersion() { return BRENVIK_VERSION; }

bool StrandelApplication::moreThanOneInstanceAllowed()
{
    // With its own lock, the framework's single-instance check is bypassed, and startNormally
    // decides instead.
    if (usesOwnInstanceLock())
        return true;

    return allowsMoreThanOneInstance (startModeFor (getCommandLineParameterArray()));
}

void StrandelApplication::initialise (const juce::String&)
{
    const auto args = getCommandLineParameterArray();

    // Diagnostic modes set the return value and quit without building a window. selfTestRack does
    // the same later, from its callback.
    switch (startModeFor (args))
    {
        case StartMode::iconSheet:
            setApplicationReturnValue (runIconSheet (args));
            quit();
            return;

        case StartMode::scanPlugin:
            setApplicationReturnValue (runScanChild (args));
            quit();
            return;

        case StartMode::selfTest:
            setApplicationReturnValue (runSelfTest (args));
            quit();
            return;

        case StartMode::selfTestRack:
            startSelfTestRack (args, [] (int result)
            {
                // The application is looked up again when the callback runs, instead of being
                // captured.
                if (auto* app = getInstance())
                    app->setApplicationReturnValue (result);
                quit();
            });
            return;

        case StartMode::normal:
        case StartMode::themeScreens:
            startNormally();
            return;
    }
}

void StrandelApplication::startNormally()
{
    // The lock is taken before settings, log or session files are touched, so a refused second
    // start changes none of them.
    if (usesOwnInstanceLock() && ! instanceLock.acquire (AppPaths::instanceLockFile()))
    {
        // Another normal start of this user's program is running: leave it the stage.
        quit();
        return;
    }

    // A signal takes the same path as the close button: systemRequestedQuit, then quit, then
    // shutdown, where the window's destruction saves the session.
    installQuitSignalHandlers ([] { if (auto* app = getInstance()) app->systemRequestedQuit(); });

    // Migration runs before the log starts and before the main window is built.
    migrateLegacySettings();
    startLog (getApplicationVersion());
    logLine ("Inicio de la aplicacion");
    const juce::Array<juce::File> ownFiles { AppPaths::settingsFile(),
                                             AppPaths::appFolder().getChildFile (SessionFiles::sessionFileName),
                                             AppPaths::appFolder().getChildFile (SessionFiles::backupFileName) };
    // These are the files this program replaces through temporaries, so a temporary left by an
    // interrupted save beside them is removed. Only a non-zero count is logged.
    if (const int removed = AppPaths::removeLeftoverTemporaries (ownFiles); removed > 0)
        logLine ("Borrados " + juce::String (removed) + " archivos temporales de guardados interrumpidos");

    // This is set before the window is built, because the window's constructor takes its
    // background colour from the default look and feel.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    mainWindow = std::make_unique<MainWindow>();
    windowMap = WindowMap::fromEnvironment();
    if (auto* content = dynamic_cast<MainComponent*> (mainWindow->getContentComponent()))
    {
        // In the order the device manager calls them for a device's input.
        auto& program = content->getProgram();
        // These objects live inside the main component's program, which is why the pipe is reset
        // before the window in shutdown.
        midiPipe = MidiPipeInput::fromEnvironment ({ &program.getAudioEngine(), &program.getRack().getPlayer(),
                                                     &program.getShow(), &program.getMidiLearn() });
    }

    const auto args = getCommandLineParameterArray();
    // The second argument names the output folder, relative to the working directory. The
    // application quits once the screens are captured.
    if (startModeFor (args) == StartMode::themeScreens)
        if (auto* content = dynamic_cast<MainComponent*> (mainWindow->getContentComponent()))
            content->captureThemeScreens (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]),
                                          [] { quit(); });
}

void StrandelApplication::shutdown()
{
    // This returns at once when nothing was installed, as in diagnostic modes or a refused start.
    removeQuitSignalHandlers();
    midiPipe.reset();
    windowMap.reset();

    // The content saves the session and the device state as it goes.
    mainWindow.reset();

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    // The end line is written only when a start opened the log.
    if (isLogOpen())
        logLine (logEndLine);

    stopLog();
}

void StrandelApplication::systemRequestedQuit()
{
    quit();
}

StrandelApplication::MainWindow::MainWindow()
    : DocumentWindow (AppPaths::appName,
                      juce::LookAndFeel::getDefaultLookAndFeel()
                          .findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::minimiseButton | DocumentWindow::maximiseButton
                          | DocumentWindow::closeButton)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);
    setResizable (true, true);
    setResizeLimits (1000, 600, 4000, 4000);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void StrandelApplication::MainWindow::closeButtonPressed()
{
    // This uses the same quit path as a system request, so closing and being asked to stop save
    // alike.
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
} // namespace brenvik
