// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "TestPluginPaths.h"
#include "app/EventLog.h"
#include "engine/BuiltinPlugins.h"
#include "plugins/PluginCatalogue.h"

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;

namespace
{
// Tests PluginCatalogue's upkeep and its format setup. describe asks a VST3 format for the types
// in a bundle and takes the first one. The Catalogue fixture gives each test a fresh temporary
// folder with the event log writing into it, and log reads that file back. The first test adds one
// entry of each kind and checks three things: the count removeMissingPlugins returns, which
// entries remain, and that each removal is logged by name. The second test checks that the VST3
// format is present and that blacklisting goes by file.
juce::PluginDescription describe (const juce::String& path)
{
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile (found, path);
    // With no type found this returns an empty description, which is why callers assert a
    // non-empty fileOrIdentifier.
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

struct Catalogue : ::testing::Test
{
    // createTempFile only picks an unused name; SetUp turns it into the folder.
    juce::File folder = juce::File::createTempFile ("catalogue");

    void SetUp() override
    {
        folder.createDirectory();
        startLog ("0.3.0", folder);
    }
    void TearDown() override
    {
        // The log is stopped before the folder it writes into is deleted.
        stopLog();
        folder.deleteRecursively();
    }

    juce::String log() const { return folder.getChildFile ("registro.txt").loadFileAsString(); }
};
} // namespace

// Which entries the upkeep drops: only those a format of ours can judge and
// finds gone.
TEST_F (Catalogue, DropsOnlyPluginsWhoseFilesAreGone)
{
    auto gone = describe (paths::echo);
    ASSERT_TRUE (gone.fileOrIdentifier.isNotEmpty());
    gone.name = "Borrado";
    // A bundle path inside the fresh, empty folder, so it cannot exist.
    gone.fileOrIdentifier = folder.getChildFile ("Borrado.vst3").getFullPathName();
    // New ids keep isDuplicateOf from matching this entry to the real echo.
    gone.uniqueId = gone.deprecatedUid = 0x1234;

    auto foreign = gone;
    foreign.name = "Ajeno";
    foreign.pluginFormatName = "AU";
    foreign.uniqueId = foreign.deprecatedUid = 0x5678;

    struct Case
    {
        const char* what;
        juce::PluginDescription description;
        bool kept;
    };
    const std::vector<Case> cases {
        { "an installed VST3 bundle", describe (paths::synth), true },
        { "a VST3 whose bundle is gone", gone, false },
        { "a built-in plug-in, which has no file", levelPluginDescription(), true },
        { "a format no format of ours can judge", foreign, true },
    };

    PluginCatalogue catalogue;
    auto& list = catalogue.getKnownPlugins();
    for (auto& c : cases)
        ASSERT_TRUE (list.addType (c.description)) << c.what;

    // With these cases this comes to 1, the vanished VST3 alone.
    int expectedRemoved = 0;
    for (auto& c : cases)
        expectedRemoved += c.kept ? 0 : 1;

    EXPECT_EQ (catalogue.removeMissingPlugins(), expectedRemoved);
    const auto types = list.getTypes();
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const bool present = std::any_of (types.begin(), types.end(),
                                          [&] (auto& d) { return d.isDuplicateOf (c.description); });
        EXPECT_EQ (present, c.kept);
        // Each removed entry logs one line naming it, and a kept entry must never appear there.
        EXPECT_EQ (log().contains ("Quitado de la lista (su archivo ya no existe): '" + c.description.name + "'"), ! c.kept);
    }

    // A second pass finds nothing more to remove.
    EXPECT_EQ (catalogue.removeMissingPlugins(), 0);
}

TEST_F (Catalogue, KnowsTheVst3FormatAndItsBlacklist)
{
    PluginCatalogue catalogue;
    bool hasVst3 = false;
    for (auto* format : catalogue.getFormatManager().getFormats())
        hasVst3 = hasVst3 || format->getName() == "VST3";
    EXPECT_TRUE (hasVst3);

    auto crash = describe (paths::echo);
    crash.fileOrIdentifier = paths::crash;
    EXPECT_FALSE (catalogue.isBlacklisted (crash));
    catalogue.getKnownPlugins().addToBlacklist (paths::crash);
    EXPECT_TRUE (catalogue.isBlacklisted (crash));
    EXPECT_FALSE (catalogue.isBlacklisted (describe (paths::echo)));
}
