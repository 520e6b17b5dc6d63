// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SessionFiles.h"

#include "app/ThreadChecks.h"
#include "app/EventLog.h"
#include "app/SettingsStore.h"
#include "app/XmlFile.h"
#include "engine/RackEngine.h"
#include "show/MidiLearn.h"
#include "show/Show.h"

namespace brenvik
{
namespace
{
    // Writes beside the target and renames over it, so a failure at any
    // point leaves the previous file as it was.
    bool replaceFileWith (const juce::File& target, const void* data, size_t size)
    {
        juce::TemporaryFile temp (target);
        {
            juce::FileOutputStream out (temp.getFile());
            if (! out.openedOk() || ! out.write (data, size))
                return false;
            out.flush();
            if (out.getStatus().failed())
                return false;
        }
        return temp.overwriteTargetFileWithTemporary();
    }

    struct ReadDocument
    {
        std::unique_ptr<juce::XmlElement> xml;
        juce::MemoryBlock bytes;
    };

    // Anything that is not a SESSION document counts as damaged, and so
    // does one too large to hold or nested deeper than the parser's stack.
    ReadDocument readSessionDocument (const juce::File& file)
    {
        ReadDocument result;
        if (! file.existsAsFile() || file.getSize() > SessionFiles::maxFileBytes || ! file.loadFileAsData (result.bytes))
            return result;

        XmlFile::Problem problem;
        // Decoded as the framework decodes files: bytes that are not UTF-8
        // are read as single-byte text, never walked as broken sequences
        // that run past the end of the text.
        auto xml = XmlFile::parse (XmlFile::textFromBytes (result.bytes.getData(), result.bytes.getSize()),
                                   problem);
        if (xml != nullptr && xml->hasTagName ("SESSION"))
            result.xml = std::move (xml);
        return result;
    }
} // namespace

SessionFiles::SessionFiles (juce::PropertiesFile& s, RackEngine& r, Show& sh, MidiLearn& m, const juce::File& f)
    : settings (s), rack (r), show (sh), midiLearn (m), folder (f)
{
}

SessionFiles::~SessionFiles() = default;

bool SessionFiles::saveSession (bool captureStates)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (! folder.createDirectory().wasOk())
        return false;

    auto document = rack.writeSession (captureStates);
    if (document == nullptr)
        return false;

    document->addChildElement (show.toXml().release());
    document->addChildElement (midiLearn.toXml().release());

    const auto text = document->toString();
    return replaceFileWith (getSessionFile(), text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool SessionFiles::mayOverwriteSessionFile() const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (restoreInProgress)
        return false;
    // The file this start left unread stays for the next one until the
    // musician has built something worth more than it.
    return ! ((restoreSkipped || bothFilesDamaged) && rack.isEmpty());
}

bool SessionFiles::saveOnRequest()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (restoreInProgress)
    {
        tell (busyRestoringText);
        return false;
    }

    const bool saved = saveSession (true);
    tell (saved ? savedText : saveFailedText);
    return saved;
}

bool SessionFiles::autosave()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    return mayOverwriteSessionFile() && saveSession (false);
}

bool SessionFiles::saveAtClose()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    closed = true;

    if (restoreInProgress)
    {
        restoreInProgress = false;
        restoreBatch.reset();
        setRestoringFlag (false);
        return false;
    }

    return mayOverwriteSessionFile() && saveSession (true);
}

void SessionFiles::restoreSession()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (settings.getBoolValue (SettingsKeys::restoringSession, false))
    {
        restoreSkipped = true;
        setRestoringFlag (false);
        tell (skippedText);
        return;
    }

    auto read = readSessionDocument (getSessionFile());
    bool fromSessionFile = true;

    if (read.xml == nullptr)
    {
        if (! getSessionFile().existsAsFile())
            return;

        read = readSessionDocument (getBackupFile());
        if (read.xml == nullptr)
        {
            bothFilesDamaged = true;
            tell (bothDamagedText);
            return;
        }

        fromSessionFile = false;
        tell (fromBackupText);
    }

    restoreInProgress = true;
    setRestoringFlag (true);

    // The rack, its plug-ins and the setlist's strips are wired once, when
    // the whole document has been read.
    restoreBatch = std::make_unique<RackEngine::RewireBatch> (rack);

    std::shared_ptr<const juce::XmlElement> document (std::move (read.xml));
    auto bytes = std::make_shared<const juce::MemoryBlock> (std::move (read.bytes));
    juce::WeakReference<SessionFiles> weak (this);

    // May call back at once when the document holds no plug-ins.
    rack.readSession (*document, [weak, document, bytes, fromSessionFile] (const juce::String& error)
    {
        if (weak != nullptr)
            weak->finishRestore (*document, fromSessionFile, *bytes, error);
    },
    [weak] (int number, int count, const juce::String& name)
    {
        if (weak != nullptr && weak->onProgress)
            weak->onProgress (restoreProgressText (number, count, name));
    });
}

void SessionFiles::finishRestore (const juce::XmlElement& document, bool refreshBackup,
                                  const juce::MemoryBlock& restoredBytes, const juce::String& error)
{
    if (closed)
        return;

    show.loadFromXml (document.getChildByName ("SETLIST"));

    if (auto* bindings = document.getChildByName ("MIDILEARN"))
        midiLearn.loadFromXml (*bindings);
    else
        midiLearn.loadFromXml (juce::XmlElement ("MIDILEARN"));

    restoreBatch.reset();
    setRestoringFlag (false);
    restoreInProgress = false;
    if (onProgress)
        onProgress ({});

    // A document cut short by the rack and by its setlist says so once.
    juce::StringArray problems;
    if (error.isNotEmpty())
        problems.add (error);
    if (const auto& cut = show.getLoadProblem(); cut.isNotEmpty() && ! error.contains (cut))
    {
        logLine (cut);
        problems.add (cut);
    }

    if (! problems.isEmpty())
    {
        tell (restoreFailedPrefix + problems.joinIntoString ("; "));
        return;
    }

    // A document read from the backup proves nothing new, and copying the
    // damaged "session.xml" would destroy the only good copy.
    if (refreshBackup && ! replaceFileWith (getBackupFile(), restoredBytes.getData(), restoredBytes.getSize()))
        logLine ("No se pudo actualizar la copia de respaldo " + getBackupFile().getFullPathName());
}

void SessionFiles::setRestoringFlag (bool restoring)
{
    settings.setValue (SettingsKeys::restoringSession, restoring);
    // At once: a crash a moment later must find it on disk.
    settings.saveIfNeeded();
}

juce::String SessionFiles::restoreProgressText (int number, int count, const juce::String& name)
{
    return "Cargando la sesion: plugin " + juce::String (number) + " de " + juce::String (count) + " (" + name + ")...";
}

void SessionFiles::tell (const juce::String& text)
{
    if (onMessage)
        onMessage (text);
}
} // namespace brenvik
