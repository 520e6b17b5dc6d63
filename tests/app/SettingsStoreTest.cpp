// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "app/SettingsStore.h"

using namespace brenvik;

namespace
{
// Each test gets an empty root in the temporary directory, where legacy folders sit beside the
// Brenvik target.
struct DataRoot : ::testing::Test
{
    // createTempFile only picks an unused name; SetUp makes the directory.
    juce::File root = juce::File::createTempFile ("settingsroot");
    juce::File target = root.getChildFile ("Brenvik");
    juce::File targetFile = target.getChildFile ("Brenvik.settings");

    void SetUp() override { root.createDirectory(); }
    void TearDown() override { root.deleteRecursively(); }

    // A legacy folder holds a chain file under Cadenas, a session.xml and, if asked, settings
    // named after the folder, all with the same marker text.
    void makeLegacy (const juce::String& name, bool withSettings, const juce::String& marker)
    {
        auto folder = root.getChildFile (name);
        folder.getChildFile ("Cadenas").createDirectory();
        folder.getChildFile ("Cadenas/chain.qmrchain").replaceWithText (marker);
        folder.getChildFile ("session.xml").replaceWithText (marker);
        if (withSettings)
            folder.getChildFile (name + ".settings").replaceWithText (marker);
    }
};
} // namespace

// With two folders that have settings, Kestrova's are used and Velkaris is never read.
TEST_F (DataRoot, CopiesOnlyTheFirstLegacyFolderThatHasSettings)
{
    makeLegacy ("Kestrova", true, "kestrova");
    makeLegacy ("Velkaris", true, "velkaris");

    migrateLegacySettings (root);

    // The legacy settings arrive under the new name, and the chain file and session come from the
    // same folder.
    EXPECT_EQ (targetFile.loadFileAsString(), "kestrova");
    EXPECT_EQ (target.getChildFile ("session.xml").loadFileAsString(), "kestrova");
    EXPECT_EQ (target.getChildFile ("Cadenas/chain.qmrchain").loadFileAsString(), "kestrova");
    EXPECT_FALSE (target.getChildFile ("Velkaris.settings").exists());
    EXPECT_FALSE (target.getChildFile ("Kestrova.settings").exists());
    // The legacy folders stay as they were.
    EXPECT_TRUE (root.getChildFile ("Kestrova/Kestrova.settings").existsAsFile());
}

// Once Brenvik.settings exists, no legacy file is copied at all, not even a missing session.xml.
TEST_F (DataRoot, CurrentSettingsStopMigration)
{
    target.createDirectory();
    targetFile.replaceWithText ("current");
    makeLegacy ("Moranthe", true, "moranthe");

    migrateLegacySettings (root);

    EXPECT_EQ (targetFile.loadFileAsString(), "current");
    EXPECT_FALSE (target.getChildFile ("session.xml").exists());
}

// A folder without settings gives its files, and the search goes on to a folder that has settings.
TEST_F (DataRoot, FolderWithoutSettingsIsCopiedAndTheNextOneTriedWithoutOverwriting)
{
    makeLegacy ("Moranthe", false, "newer");
    makeLegacy ("Strandel", true, "older");

    migrateLegacySettings (root);

    // The settings come from the second folder, the only one that has them.
    EXPECT_EQ (targetFile.loadFileAsString(), "older");
    // The newer folder's files were copied first and an older one never replaces them.
    EXPECT_EQ (target.getChildFile ("session.xml").loadFileAsString(), "newer");
    EXPECT_EQ (target.getChildFile ("Cadenas/chain.qmrchain").loadFileAsString(), "newer");
}

// With no legacy folder, the Brenvik folder is not even created.
TEST_F (DataRoot, NoLegacyFolderLeavesNothingBehind)
{
    migrateLegacySettings (root);
    EXPECT_FALSE (target.exists());
}

// Every case opens with default values; only content that exists but cannot be read is set aside.
TEST_F (DataRoot, MissingEmptyOrDamagedSettingsGiveDefaults)
{
    struct Case { const char* name; std::function<void()> prepare; bool keptAside; };
    const Case cases[] = {
        { "missing", [&] { targetFile.deleteFile(); }, false },
        { "empty", [&] { targetFile.replaceWithText (""); }, false },
        { "garbage", [&] { targetFile.replaceWithText ("\x01\x02not xml at all <<<"); }, true },
        { "truncated", [&] { targetFile.replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"uiZoom\" val"); }, true },
        { "foreign root", [&] { targetFile.replaceWithText ("<SESSION/>"); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from a fresh target folder, so no aside file from an earlier case
        // remains.
        target.deleteRecursively();
        target.createDirectory();
        c.prepare();
        const auto before = targetFile.loadFileAsString();

        // openSettings returns an object even for a damaged file.
        auto settings = openSettings (targetFile);
        ASSERT_NE (settings, nullptr);
        EXPECT_EQ (settings->getValue (SettingsKeys::theme, "linear"), "linear");
        EXPECT_DOUBLE_EQ (settings->getDoubleValue (SettingsKeys::zoom, 1.0), 1.0);
        EXPECT_FALSE (settings->getBoolValue (SettingsKeys::restoringSession, false));

        // The damaged bytes are kept, unchanged, in Brenvik.settings.danado; a missing or empty
        // file leaves no such copy.
        auto aside = target.getChildFile ("Brenvik.settings.danado");
        EXPECT_EQ (aside.existsAsFile(), c.keptAside);
        if (c.keptAside)
        {
            EXPECT_EQ (aside.loadFileAsString(), before);
        }

        // The recovered settings save normally, and a reopen reads back the new zoom.
        settings->setValue (SettingsKeys::zoom, 1.25);
        EXPECT_TRUE (settings->save());
        EXPECT_DOUBLE_EQ (openSettings (targetFile)->getDoubleValue (SettingsKeys::zoom), 1.25);
    }
}
