// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/EventLog.h"
#include "app/AppPaths.h"

namespace brenvik
{
namespace
{
    // Function-local statics give one lock and one logger slot, each built on first use, whatever
    // order the program's static objects start in.
    juce::CriticalSection& loggerLock()
    {
        static juce::CriticalSection lock;
        return lock;
    }

    // Owns the logger the framework is pointed at; read and written only under loggerLock().
    std::unique_ptr<juce::FileLogger>& loggerSlot()
    {
        static std::unique_ptr<juce::FileLogger> logger;
        return logger;
    }

    // Reads only the tail: a log can be large and we need just its last line.
    bool endsCleanly (const juce::File& log)
    {
        juce::FileInputStream in (log);
        // A log that cannot be opened counts as clean, so it is never kept as a crashed run's log.
        if (! in.openedOk())
            return true;

        // Example: for a 10000-byte log the read starts at byte 5904, so only the last 4096 bytes
        // are scanned.
        const juce::int64 tailSize = 4096;
        if (in.getTotalLength() > tailSize)
            in.setPosition (in.getTotalLength() - tailSize);

        auto tail = in.readString();
        auto lines = juce::StringArray::fromLines (tail);
        // Dropping empty lines lets trailing blank lines sit after the closing line without hiding
        // it.
        lines.removeEmptyStrings (true);
        // An empty tail counts as unclean; trimming the end ignores trailing spaces after the
        // shut-down text.
        return lines.size() > 0 && lines[lines.size() - 1].trimEnd().endsWith (logEndLine);
    }
} // namespace

juce::String logLinePrefix (juce::Time time)
{
    return time.formatted ("%Y-%m-%d %H:%M:%S  ");
}

void startLog (const juce::String& version)
{
    startLog (version, AppPaths::appFolder());
}

void startLog (const juce::String& version, const juce::File& folder)
{
    folder.createDirectory();

    auto current = folder.getChildFile ("registro.txt");
    auto previous = folder.getChildFile ("registro-anterior.txt");

    if (current.existsAsFile())
    {
        // An empty file is never taken for a crash; the size test is strict, so a log of exactly
        // 1048576 bytes from a clean run stays in place.
        const bool crashed = current.getSize() > 0 && ! endsCleanly (current);
        if (crashed || current.getSize() > logRotationThreshold)
        {
            // The older previous log is deleted first so the move can take its name.
            previous.deleteFile();
            current.moveFileTo (previous);
        }
    }

    // A size limit of 0 makes the framework start a fresh file and write its banner.
    auto logger = std::make_unique<juce::FileLogger> (current,
                                                      "=== Brenvik v" + version + " ===",
                                                      (juce::int64) 0);
    // The new logger is handed to the framework before the slot's assignment destroys the old one,
    // so the framework never points at a freed logger.
    const juce::ScopedLock sl (loggerLock());
    juce::Logger::setCurrentLogger (logger.get());
    loggerSlot() = std::move (logger);
}

void logLine (const juce::String& text)
{
    const juce::ScopedLock sl (loggerLock());
    if (auto& logger = loggerSlot())
        logger->logMessage (logLinePrefix (juce::Time::getCurrentTime()) + text);
}

bool isLogOpen()
{
    const juce::ScopedLock sl (loggerLock());
    return loggerSlot() != nullptr;
}

void stopLog()
{
    const juce::ScopedLock sl (loggerLock());
    // The framework's logger is detached only when it is still this one; a logger set elsewhere is
    // left alone.
    if (juce::Logger::getCurrentLogger() == loggerSlot().get())
        juce::Logger::setCurrentLogger (nullptr);
    loggerSlot().reset();
}
} // namespace brenvik
