// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "app/EventLog.h"

using namespace brenvik;

namespace
{
// Gives each test a fresh folder holding the current and previous log paths.
struct LogFolder : ::testing::Test
{
    // createTempFile only picks an unused name; SetUp makes it a directory.
    juce::File folder = juce::File::createTempFile ("logtest");
    juce::File current = folder.getChildFile ("registro.txt");
    juce::File previous = folder.getChildFile ("registro-anterior.txt");

    void SetUp() override { folder.createDirectory(); }
    void TearDown() override
    {
        // The log is stopped before the folder goes, so a test that fails early leaves no open log
        // inside it.
        stopLog();
        folder.deleteRecursively();
    }

    // A log of exactly `size` bytes whose last line is `lastLine`.
    void writeLog (juce::int64 size, const juce::String& lastLine)
    {
        // The file is filled with 'x' and its end overwritten with the tail: for a size of 1000
        // and a 46-byte tail, bytes 0 to 953 are 'x'. The size must be at least the tail's length.
        juce::String tail = "\n" + lastLine + "\n";
        juce::MemoryBlock block ((size_t) size, true);
        memset (block.getData(), 'x', block.getSize());
        memcpy ((char*) block.getData() + size - tail.getNumBytesAsUTF8(), tail.toRawUTF8(), tail.getNumBytesAsUTF8());
        ASSERT_TRUE (current.replaceWithData (block.getData(), block.getSize()));
        ASSERT_EQ (current.getSize(), size);
    }
};
} // namespace

TEST_F (LogFolder, RotatesOnlyAboveOneMebibyte)
{
    struct Case { juce::int64 size; bool rotated; };
    // 1048576 is exactly one mebibyte and stays put; one byte more is moved aside.
    const Case cases[] = { { 1048576, false }, { 1048577, true }, { 1000, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.size);
        previous.deleteFile();
        writeLog (c.size, "2026-01-01 10:00:00  Cierre de la aplicacion");

        startLog ("0.3.0", folder);
        stopLog();

        EXPECT_EQ (previous.existsAsFile(), c.rotated);
        if (c.rotated)
        {
            EXPECT_EQ (previous.getSize(), c.size);
        }
        // The current log always starts afresh.
        EXPECT_LT (current.getSize(), 1000);
    }
}

TEST_F (LogFolder, KeepsTheLogOfARunThatDidNotEndCleanly)
{
    // Under the size limit, yet moved aside, because its last line is not the closing line the
    // first test's logs end with.
    writeLog (2000, "2026-01-01 10:00:00  Cargando 'Synth'");

    startLog ("0.3.0", folder);
    stopLog();

    ASSERT_TRUE (previous.existsAsFile());
    EXPECT_TRUE (previous.loadFileAsString().contains ("Cargando 'Synth'"));
}

TEST_F (LogFolder, BannerThenStampedLinesThenNothingAfterStop)
{
    startLog ("0.3.0", folder);
    EXPECT_TRUE (isLogOpen());
    logLine ("Inicio de la aplicacion");
    logLine ("Cargando 'A'\n      detalle");
    stopLog();
    logLine ("after stop");

    auto lines = juce::StringArray::fromLines (current.loadFileAsString());
    // Indices below count only lines with text.
    lines.removeEmptyStrings();

    ASSERT_GE (lines.size(), 5);
    EXPECT_TRUE (lines[0].startsWith ("****"));
    EXPECT_EQ (lines[1], "=== Brenvik v0.3.0 ===");
    EXPECT_TRUE (lines[2].startsWith ("Log started"));

    // "%Y-%m-%d %H:%M:%S  " then the text.
    const auto stamped = lines[3];
    // The stamp is 19 characters, date and time, followed by two spaces.
    EXPECT_EQ (stamped.substring (19), "  Inicio de la aplicacion");
    EXPECT_TRUE (stamped.substring (0, 4).containsOnly ("0123456789"));
    EXPECT_EQ (stamped[4], '-');
    EXPECT_EQ (stamped[10], ' ');
    EXPECT_EQ (stamped[13], ':');

    // Only the first line of a message is stamped; the continuation is written as given.
    EXPECT_TRUE (lines[4].endsWith ("Cargando 'A'"));
    EXPECT_EQ (lines[5], "      detalle");
    EXPECT_FALSE (current.loadFileAsString().contains ("after stop"));
}

TEST_F (LogFolder, UnwritableFolderIsSilent)
{
    auto blocked = folder.getChildFile ("file-not-folder");
    blocked.replaceWithText ("x");
    // The parent of "sub" is a file, so no log can be made there; the test passes as long as
    // nothing throws or crashes.
    startLog ("0.3.0", blocked.getChildFile ("sub"));
    logLine ("nowhere");
    stopLog();
    SUCCEED();
}

TEST (LogPrefix, FormatsLocalTimeWithTwoTrailingSpaces)
{
    // In juce::Time, month 0 is January, and true means local time.
    juce::Time t (2026, 0, 5, 7, 8, 9, 0, true);
    EXPECT_EQ (logLinePrefix (t), "2026-01-05 07:08:09  ");
}
