// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestServers.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>
#include <fcntl.h>
#include <sys/file.h>
#include <cerrno>

namespace brenvik::test
{
bool waitUntil (std::function<bool()> condition, int timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounter();
    for (;;)
    {
        if (condition())
            return true;
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) timeoutMs)
            return false;

        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm != nullptr && mm->isThisTheMessageThread())
            mm->runDispatchLoopUntil (10);
        else
            juce::Thread::sleep (10);
    }
}

namespace
{
    juce::File scratchFile (const juce::String& prefix)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getNonexistentChildFile (prefix + juce::String (::getpid()) + "-", "", false);
    }

    bool displayIsFree (int number)
    {
        return ! juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists()
            && ! juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists();
    }
} // namespace

bool ensureDisplay()
{
    if (auto* display = std::getenv ("DISPLAY"); display != nullptr && *display != 0)
        return true;

    // Destroyed with the other statics, after main has shut the framework down.
    static XvfbServer privateDisplay;
    if (! privateDisplay.isRunning())
        return false;

    ::setenv ("DISPLAY", privateDisplay.getDisplay().toRawUTF8(), 1);
    return true;
}

XvfbServer::XvfbServer (int width, int height)
{
    // Spread the starting number by process so parallel tests rarely collide.
    const int first = 100 + (int) (::getpid() % 400);
    for (int attempt = 0; attempt < 20 && displayName.isEmpty(); ++attempt)
    {
        const int number = first + attempt;
        if (! displayIsFree (number))
            continue;

        const juce::String display = ":" + juce::String (number);
        if (! process.start ({ "/usr/bin/Xvfb", display, "-screen", "0",
                               juce::String (width) + "x" + juce::String (height) + "x24",
                               "-nolisten", "tcp" }))
            return;

        // Two processes can pick the same free number at once; the loser's
        // Xvfb exits, but the winner's socket may already be there. Only a
        // lock file naming our own server means the display is ours, or the
        // test would run on a server another process stops when it ends.
        const auto ours = [&] { return juce::File ("/tmp/.X" + juce::String (number) + "-lock")
                                           .loadFileAsString().trim().getIntValue() == process.getPid(); };
        const bool up = waitUntil ([&] { return ! process.isRunning()
                                             || (ours() && juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists()); },
                                   10000);
        if (up && process.isRunning())
            displayName = display;
        else
            process.kill();
    }
}

XvfbServer::~XvfbServer()
{
    process.sendSignal (SIGTERM);
    if (! process.waitForExit (3000))
        process.kill();
}

namespace
{
    // JACK servers starting side by side in parallel test processes trip over
    // each other's shared registry; one server at a time on this machine.
    int lockJackForThisProcess()
    {
        const int fd = ::open ("/tmp/brenvik-test-jack.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0)
            while (::flock (fd, LOCK_EX) != 0 && errno == EINTR) {}
        return fd;
    }
} // namespace

JackDummyServer::JackDummyServer (Setup s)
    : setup (s),
      lockFd (lockJackForThisProcess()),
      name ("brenvik-test-" + juce::String (::getpid()) + "-" + juce::String (juce::Random::getSystemRandom().nextInt (100000)))
{
    running = launch();
}

bool JackDummyServer::launch()
{
    // A generous client time-out: parallel tests load the machine, and a
    // client that answers late must not be thrown out.
    if (! process.start ({ "/usr/bin/jackd", "--no-realtime", "-t", "5000", "-n", name, "-d", "dummy",
                           "-r", juce::String (setup.sampleRate), "-p", juce::String (setup.period),
                           "-P", juce::String (setup.playbackPorts), "-C", juce::String (setup.capturePorts) }))
        return false;

    // jack_wait -w ends with 0 once the server accepts clients, 1 on time-out.
    ChildProcessLauncher probe;
    return probe.start ({ "/usr/bin/jack_wait", "-s", name, "-w", "-t", "10" })
           && probe.waitForExit (15000) && probe.getExitCode() == 0
           && process.isRunning();
}

void JackDummyServer::kill()
{
    process.kill();
    process.waitForExit (5000);
    running = false;
}

bool JackDummyServer::restart()
{
    kill();
    running = launch();
    return running;
}

JackDummyServer::~JackDummyServer()
{
    process.sendSignal (SIGTERM);
    if (! process.waitForExit (5000))
        process.kill();
    if (lockFd >= 0)
        ::close (lockFd);
}

void JackDummyServer::makeDefaultForThisProcess() const
{
    ::setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);
}

IsolatedHome::IsolatedHome()
    : home (scratchFile ("brenvik-home-"))
{
    home.createDirectory();
}

IsolatedHome::~IsolatedHome()
{
    home.deleteRecursively();
}

juce::File IsolatedHome::getAppFolder() const
{
    return home.getChildFile (".config").getChildFile ("Brenvik");
}

AppRun::AppRun (const IsolatedHome& h, const juce::String& d)
    : home (h), display (d), output (h.getHome().getChildFile ("app-output.txt"))
{
}

juce::File AppRun::executable()
{
    return juce::File (BRENVIK_APP_PATH);
}

bool AppRun::start (const juce::StringArray& arguments)
{
    juce::StringArray args { (program == juce::File() ? executable() : program).getFullPathName() };
    args.addArray (arguments);

    ChildProcessLauncher::Options options;
    options.environment = environment;
    options.environment.set ("HOME", home.getHome().getFullPathName());
    options.unsetEnvironment.add ("XDG_CONFIG_HOME");
    if (display.isNotEmpty())
        options.environment.set ("DISPLAY", display);
    else
        options.unsetEnvironment.add ("DISPLAY");
    options.outputFile = output;
    return launcher.start (args, options);
}
} // namespace brenvik::test
