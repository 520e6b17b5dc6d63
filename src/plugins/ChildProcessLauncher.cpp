// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/ChildProcessLauncher.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <csignal>
 #include <fcntl.h>
 #include <spawn.h>
 #include <sys/wait.h>
 #include <unistd.h>
// The process's environment array, copied with changes into the child's environment in start.
extern char** environ;
#endif

namespace brenvik
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
// A child still running when the launcher goes is killed and waited for, so it neither outlives
// the launcher nor remains a zombie.
ChildProcessLauncher::~ChildProcessLauncher()
{
    if (pid > 0)
        kill();
}

bool ChildProcessLauncher::start (const juce::StringArray& args, const Options& options)
{
    // One child at a time, and an empty command is refused. argv[0] goes to posix_spawn, which
    // does no PATH search, so the first argument must be a path to the program.
    if (pid > 0 || args.isEmpty())
        return false;

    // Results of an earlier run are cleared.
    exitCode = -1;
    signalled = false;

    // Build the environment: inherited, minus the removed, plus the overrides.
    std::vector<std::string> envStrings;
    // Each inherited entry is dropped when its name is unset or overridden, and the overrides are
    // appended afterwards, so a name such as HOME appears once, with the override's value.
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    {
        const auto entry = juce::String (juce::CharPointer_UTF8 (*e));
        const auto name = entry.upToFirstOccurrenceOf ("=", false, false);
        if (options.unsetEnvironment.contains (name) || options.environment.containsKey (name))
            continue;
        envStrings.push_back (*e);
    }
    for (const auto& key : options.environment.getAllKeys())
        envStrings.push_back ((key + "=" + options.environment[key]).toStdString());

    std::vector<std::string> argStrings;
    for (const auto& a : args)
        argStrings.push_back (a.toStdString());

    // These pointer arrays point into the strings above, which stay alive until start returns,
    // past the spawn.
    std::vector<char*> argv, envp;
    for (auto& s : argStrings) argv.push_back (s.data());
    argv.push_back (nullptr);
    for (auto& s : envStrings) envp.push_back (s.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);

    // Standard input reads /dev/null. Output is appended to the given file, created with mode
    // 0600, or else discarded, and standard error is duplicated onto it.
    const auto output = options.outputFile == juce::File() ? std::string ("/dev/null")
                                                           : options.outputFile.getFullPathName().toStdString();
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    std::string workingDir;
    const bool changeDir = options.workingDirectory != juce::File();
    if (changeDir)
        workingDir = options.workingDirectory.getFullPathName().toStdString();

    // The child gets default signal handling whatever this process installed.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t defaults;
    sigemptyset (&defaults);
    sigaddset (&defaults, SIGTERM);
    sigaddset (&defaults, SIGINT);
    sigaddset (&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    sigset_t noneBlocked;
    sigemptyset (&noneBlocked);
    // An empty mask means the child starts with no signal blocked, whatever the calling thread
    // blocks.
    posix_spawnattr_setsigmask (&attributes, &noneBlocked);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

   #if defined (__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
    // Only glibc 2.29 or later gets the change of directory; elsewhere the working directory
    // option has no effect.
    if (changeDir)
        posix_spawn_file_actions_addchdir_np (&actions, workingDir.c_str());
   #endif

    pid_t child = -1;
    // posix_spawn returns an error number rather than setting errno; any non-zero result leaves
    // pid unset.
    const int result = posix_spawn (&child, argv[0], &actions, &attributes, argv.data(), envp.data());

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);

    if (result != 0)
        return false;

    pid = child;
    return true;
}

// Returns true once no child is left and false while one runs; with WNOHANG, waitpid returns 0 for
// a running child. An interrupted wait is retried, and any other failure records 255 and forgets
// the child. A death by signal is coded as 128 plus the signal, so SIGKILL (9) gives 137.
bool ChildProcessLauncher::reap (bool block)
{
    if (pid <= 0)
        return true;

    int status = 0;
    for (;;)
    {
        const auto r = ::waitpid (pid, &status, block ? 0 : WNOHANG);
        if (r == 0)
            return false;
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
        {
            exitCode = 255;
            pid = -1;
            return true;
        }
        break;
    }

    if (WIFEXITED (status))
    {
        exitCode = WEXITSTATUS (status);
    }
    else if (WIFSIGNALED (status))
    {
        signalled = true;
        exitCode = 128 + WTERMSIG (status);
    }
    else
    {
        // A status that is neither an exit nor a signal leaves the child tracked.
        return false;
    }

    pid = -1;
    return true;
}

bool ChildProcessLauncher::isRunning()
{
    return ! reap (false);
}

bool ChildProcessLauncher::waitForExit (int timeoutMs)
{
    // A negative timeout waits without limit. Otherwise it polls every 5 ms, and the unsigned
    // difference of the counters stays right across wraparound.
    if (timeoutMs < 0)
        return reap (true);

    const auto start = juce::Time::getMillisecondCounter();
    while (! reap (false))
    {
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) timeoutMs)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

void ChildProcessLauncher::sendSignal (int signalNumber)
{
    // The signal is only sent; the exit is collected by a later isRunning or waitForExit.
    if (pid > 0)
        ::kill (pid, signalNumber);
}

void ChildProcessLauncher::kill()
{
    if (pid <= 0)
        return;
    ::kill (pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait ends with the child gone and exit code 137 recorded.
    reap (true);
}
#else
// Windows reports a crashed child's exit code through the framework's own class.
ChildProcessLauncher::~ChildProcessLauncher() { kill(); }

bool ChildProcessLauncher::start (const juce::StringArray& args, const Options&)
{
    // Options are ignored here. Flag 0 asks the framework to capture neither output stream, and
    // pid 1 only marks that a child was started.
    fallback = std::make_unique<juce::ChildProcess>();
    if (! fallback->start (args, 0))
    {
        fallback.reset();
        return false;
    }
    pid = 1;
    return true;
}

bool ChildProcessLauncher::reap (bool block)
{
    if (fallback == nullptr)
        return true;
    // A negative timeout waits until the child ends; zero only checks.
    if (! fallback->waitForProcessToFinish (block ? -1 : 0))
        return false;
    exitCode = (int) fallback->getExitCode();
    fallback.reset();
    pid = -1;
    return true;
}

bool ChildProcessLauncher::isRunning() { return ! reap (false); }

bool ChildProcessLauncher::waitForExit (int timeoutMs)
{
    if (fallback == nullptr)
        return true;
    if (! fallback->waitForProcessToFinish (timeoutMs))
        return false;
    // After the wait, the non-blocking reap collects the exit code and drops the framework's
    // object.
    return reap (false);
}

// With no signals on this platform, any signal number kills the child.
void ChildProcessLauncher::sendSignal (int) { kill(); }

void ChildProcessLauncher::kill()
{
    if (fallback != nullptr)
        fallback->kill();
    fallback.reset();
    pid = -1;
}
#endif
} // namespace brenvik
