// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/OutOfProcessScanner.h"
#include "app/XmlFile.h"
#include "app/AppPaths.h"
#include "plugins/ChildProcessLauncher.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace brenvik
{
// Runs one child copy of the program for each plug-in file and collects the descriptions that
// child writes. findPluginTypesFor picks a free result-file name in a per-user folder and starts
// the child with the format name, the identifier and that path. It then polls the child until it
// exits, the job is cancelled or the time limit passes. On a clean exit it reads the SCAN document
// through readResults. Once the child has started, every path deletes the result file, and a false
// return means no types were read.
OutOfProcessScanner::OutOfProcessScanner (juce::File exe, juce::uint32 limitMs, juce::File folder)
    : executable (std::move (exe)), timeLimitMs (limitMs), ownResultFolder (std::move (folder))
{
}

juce::File OutOfProcessScanner::resultFolder()
{
   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    auto isPrivate = [] (const juce::File& folder)
    {
        struct stat info {};
        // lstat does not follow a symbolic link, so a link placed under that name fails S_ISDIR.
        // The folder must also belong to this user and give no rights to group or others.
        return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0
            && S_ISDIR (info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
    };

    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("brenvik-escaneo-" + juce::String ((int) ::getuid()));
    // mkdir's result is not checked: if another user created the name first, isPrivate rejects the
    // folder below.
    if (! folder.exists())
        ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);
    if (isPrivate (folder))
        return folder;

    // Someone else owns that name: fall back to our own data folder.
    auto own = AppPaths::appFolder().getChildFile ("escaneos");
    own.createDirectory();
    ::chmod (own.getFullPathName().toRawUTF8(), 0700);
    return own;
   #else
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brenvik-escaneo");
    folder.createDirectory();
    return folder;
   #endif
}

void OutOfProcessScanner::readResults (const juce::File& resultFile, juce::OwnedArray<juce::PluginDescription>& results)
{
    XmlFile::Problem problem;
    auto xml = XmlFile::read (resultFile, maxResultFileBytes, problem);
    if (xml == nullptr || ! xml->hasTagName ("SCAN"))
        return;

    for (auto* child : xml->getChildIterator())
    {
        // The framework's list checks each type against all before it.
        if (results.size() >= maxTypesPerFile)
            break;
        auto description = std::make_unique<juce::PluginDescription>();
        if (description->loadFromXml (*child))
            results.add (description.release());
    }
}

bool OutOfProcessScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                              juce::OwnedArray<juce::PluginDescription>& results,
                                              const juce::String& fileOrIdentifier)
{
    // The child creates the file; we only pick a free name for it.
    const auto folder = ownResultFolder != juce::File() ? ownResultFolder : resultFolder();
    // The random hex name makes a clash unlikely, and getNonexistentChildFile still adds a number
    // if the name exists; false asks for that number without brackets.
    const auto resultFile = folder.getNonexistentChildFile (
        "temp_" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), ".strandelscan", false);

    ChildProcessLauncher child;
    if (! child.start ({ executable.getFullPathName(), "--scan-plugin", format.getName(),
                         fileOrIdentifier, resultFile.getFullPathName() }))
        return false;

    const auto start = juce::Time::getMillisecondCounter();
    while (child.isRunning())
    {
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        const bool cancelled = job != nullptr && job->shouldExit();

        // This is checked once per pollMs, so a cancelled job or an over-limit child lives on for
        // about one poll interval at most.
        if (cancelled || timedOut (start, juce::Time::getMillisecondCounter(), timeLimitMs))
        {
            child.kill();
            resultFile.deleteFile();
            return false;
        }

        juce::Thread::sleep (pollMs);
    }

    // A non-zero code, including 128 + signal for a crash, throws away whatever the child wrote.
    if (child.getExitCode() != 0)
    {
        resultFile.deleteFile();
        return false;
    }

    readResults (resultFile, results);
    resultFile.deleteFile();
    return true;
}
} // namespace brenvik
