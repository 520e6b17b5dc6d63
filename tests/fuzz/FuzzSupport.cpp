// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzSupport.h"

#include "app/XmlFile.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace juce
{
// The framework's own one-message step of the Linux event loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace brenvik::fuzz
{
namespace
{
    struct PrivateFolder
    {
        PrivateFolder()
            : folder (juce::String (safePathPrefix) + "-" + juce::String ((int) ::getuid()) + "-"
                      + juce::String ((int) ::getpid()))
        {
            folder.deleteRecursively();
            if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0)
            {
                std::fprintf (stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
                std::abort();
            }
            ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
            ::setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
            folder.setAsCurrentWorkingDirectory();
        }

        ~PrivateFolder() { folder.deleteRecursively(); }

        juce::File folder;
    };

    bool isSafePath (const juce::String& value)
    {
        const auto lower = value.toLowerCase();
        const bool risky = lower.contains (".vst3") || lower.contains ("dev/") || lower.contains ("proc/")
                           || lower.contains ("sys/");
        if (! risky)
            return true;
        return value.startsWith (juce::String (safePathPrefix) + "-") && ! value.contains ("..");
    }
} // namespace

const juce::File& privateFolder()
{
    static PrivateFolder instance;
    return instance.folder;
}

void writeFile (const juce::File& file, const uint8_t* data, size_t size)
{
    if (! file.replaceWithData (data, size))
    {
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        std::abort();
    }
}

void initialiseFramework()
{
    // Never deleted: the framework's singletons must outlive every target's statics.
    static const auto* framework = []
    {
        privateFolder();
        return new juce::ScopedJuceInitialiser_GUI();
    }();
    (void) framework;
}

bool dispatchMessages (const std::function<bool()>& finished)
{
    // Far more than any document posts; a message that keeps re-posting
    // itself must not turn into an endless loop here.
    for (int i = 0; i < 100000; ++i)
    {
        if (finished && finished())
            return true;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            break;
    }
    return finished && finished();
}

bool namesOnlySafePaths (const juce::XmlElement& root)
{
    // Iterative: a deeply nested document must not overflow the harness's own stack.
    std::vector<const juce::XmlElement*> pending { &root };
    while (! pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();

        for (int i = 0; i < element->getNumAttributes(); ++i)
            if (! isSafePath (element->getAttributeValue (i)))
                return false;

        for (auto* child : element->getChildIterator())
            pending.push_back (child);
    }
    return true;
}

namespace
{
    // Whether text (lower case) could name a plug-in, a device or a kernel file,
    // directly or through a character reference.
    bool mentionsRiskyPath (const juce::String& lower)
    {
        return lower.containsChar ('&') || lower.contains ("vst3") || lower.contains ("dev/")
               || lower.contains ("proc/") || lower.contains ("sys/");
    }

    // Plain ASCII reads as the same text in every encoding the readers accept.
    bool isPlainAscii (const juce::MemoryBlock& bytes)
    {
        for (size_t i = 0; i < bytes.getSize(); ++i)
            if (const auto c = (unsigned char) bytes[i]; c == 0 || c >= 0x80)
                return false;
        return true;
    }
} // namespace

bool namesOnlySafePaths (const juce::File& document)
{
    juce::MemoryBlock bytes;
    document.loadFileAsData (bytes);
    const auto text = XmlFile::textFromBytes (bytes.getData(), bytes.getSize());

    // Most inputs: plain text that names nothing risky anywhere, which is
    // far cheaper to tell than parsing them a second time.
    if (isPlainAscii (bytes) && ! mentionsRiskyPath (text.toLowerCase()))
        return true;

    XmlFile::Problem problem;
    if (auto xml = XmlFile::parse (text, problem))
        return namesOnlySafePaths (*xml);
    return ! mentionsRiskyPath (text.toLowerCase());
}
} // namespace brenvik::fuzz
