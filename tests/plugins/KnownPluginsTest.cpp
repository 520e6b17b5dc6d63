// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "TestPluginPaths.h"
#include "app/EventLog.h"
#include "app/SettingsStore.h"
#include "engine/BuiltinPlugins.h"
#include "engine/RackEngine.h"
#include "plugins/KnownPluginsStore.h"
#include "support/OfflineAudioDevice.h"

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;

namespace
{
// Each test gets a fresh temp folder, which holds both the settings file and the log.
// createTempFile only picks a name; SetUp creates the directory.
struct KnownList : ::testing::Test
{
    juce::File folder = juce::File::createTempFile ("known");
    juce::File settingsFile = folder.getChildFile ("Brenvik.settings");
    juce::File bundleCopy = folder.getChildFile ("Copia.vst3");
    test::OfflineDeviceManager devices;

    void SetUp() override
    {
        folder.createDirectory();
        // Logging starts before any engine exists so that the restore's lines land in
        // registro.txt, which log() reads.
        startLog ("0.3.0", folder);
    }
    void TearDown() override
    {
        stopLog();
        folder.deleteRecursively();
    }

    juce::String log() const { return folder.getChildFile ("registro.txt").loadFileAsString(); }

    // The VST3 format is asked for the types in the bundle and the first one is taken. When
    // nothing is found, an empty description is returned, which the fileOrIdentifier check
    // catches.
    static juce::PluginDescription describe (const juce::String& path)
    {
        juce::VST3PluginFormat vst3;
        juce::OwnedArray<juce::PluginDescription> found;
        vst3.findAllTypesForFile (found, path);
        return found.isEmpty() ? juce::PluginDescription() : *found[0];
    }
};
} // namespace

TEST_F (KnownList, SurvivesARestartAndLosesPluginsWhoseFilesAreGone)
{
    // A renamed copy of the echo bundle stands in for a plugin whose file can later be deleted
    // while the real test bundles stay in place.
    ASSERT_TRUE (juce::File (paths::echo).copyDirectoryTo (bundleCopy));
    // A bundle's binary carries the bundle's name.
    auto binaries = bundleCopy.getChildFile ("Contents/x86_64-linux");
    ASSERT_TRUE (binaries.getChildFile ("BrenvikTestEcho.so").moveFileTo (binaries.getChildFile ("Copia.so")));
    auto copy = describe (bundleCopy.getFullPathName());
    // The name is set to "Copia" so the removal line in the log can be matched by that name.
    copy.name = "Copia";
    ASSERT_TRUE (copy.fileOrIdentifier.isNotEmpty());

    {
        // The first engine fills the list with three file-based types, the built-in level type and
        // one blacklisted path, then stores it all. Each block below reopens the settings file, so
        // every read comes from disk.
        RackEngine rack (devices.manager);
        auto& list = rack.getKnownPlugins();
        list.addType (describe (paths::synth));
        list.addType (describe (paths::echo));
        list.addType (copy);
        list.addType (levelPluginDescription());
        list.addToBlacklist (paths::crash);
        auto settings = openSettings (settingsFile);
        storeKnownPlugins (list, *settings);
    }

    // Unchanged on disk: everything comes back, and the line ends at " conocidos".
    {
        RackEngine rack (devices.manager);
        auto settings = openSettings (settingsFile);
        // restoreKnownPlugins returns how many types it dropped: none while every file is still
        // present.
        EXPECT_EQ (restoreKnownPlugins (rack, *settings), 0);
        EXPECT_EQ (rack.getKnownPlugins().getNumTypes(), 4);
        EXPECT_TRUE (rack.getKnownPlugins().getBlacklistedFiles().contains (paths::crash));
        // Both line endings are accepted, so the check does not depend on how the log ends its
        // lines.
        EXPECT_TRUE (log().contains ("Lista de plugins: 4 conocidos\n") || log().contains ("Lista de plugins: 4 conocidos\r\n"));
    }

    // Deleting the copy leaves exactly one stored type whose file is missing.
    bundleCopy.deleteRecursively();
    {
        RackEngine rack (devices.manager);
        auto settings = openSettings (settingsFile);
        EXPECT_EQ (restoreKnownPlugins (rack, *settings), 1);
        EXPECT_EQ (rack.getKnownPlugins().getNumTypes(), 3);
        // The built-in "Nivel" has no file and is kept.
        EXPECT_TRUE (rack.getKnownPlugins().getTypeForFile ("builtin:level") != nullptr);
    }

    const auto text = log();
    // The summary line gives both the kept count and the removed count.
    EXPECT_TRUE (text.contains ("Lista de plugins: 3 conocidos, 1 quitados por no existir ya"));
    EXPECT_TRUE (text.contains ("Quitado de la lista (su archivo ya no existe): 'Copia' de Brenvik Test"));
    EXPECT_TRUE (text.contains ("      -> EL ARCHIVO NO EXISTE (se movio o se desinstalo)"));
}

// A stored value holding XML cut off in the middle of an element must give an empty list and no
// removals, not a partial list.
TEST_F (KnownList, DamagedValueGivesAnEmptyList)
{
    settingsFile.replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"knownPlugins\" val=\"&lt;KNOWNPLUGINS&gt;&lt;PLUG\"/></PROPERTIES>");
    RackEngine rack (devices.manager);
    auto settings = openSettings (settingsFile);
    EXPECT_EQ (restoreKnownPlugins (rack, *settings), 0);
    EXPECT_EQ (rack.getKnownPlugins().getNumTypes(), 0);
}
