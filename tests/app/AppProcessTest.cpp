// SPDX-License-Identifier: GPL-3.0-or-later
// The real program, started as a musician would, in a scratch home.
#include <gtest/gtest.h>

#include "support/AppProbe.h"

#include <csignal>
#include <set>

#include <juce_graphics/juce_graphics.h>

using namespace brenvik;
using namespace brenvik::test;

namespace
{
struct RealProgram : ::testing::Test
{
    XvfbServer display;
    IsolatedHome home;

    juce::File logFile() const      { return home.getAppFolder().getChildFile ("registro.txt"); }
    juce::File previousLog() const  { return home.getAppFolder().getChildFile ("registro-anterior.txt"); }
    juce::String log() const        { return logFile().loadFileAsString(); }

    void SetUp() override { ASSERT_TRUE (display.isRunning()); }

    // Starts the program and waits for its window.
    void startAndWait (AppRun& run, const juce::StringArray& args = {})
    {
        ASSERT_TRUE (run.start (args));
        ASSERT_TRUE (waitForMainWindow (display.getDisplay())) << run.getOutputFile().loadFileAsString();
    }

    static void quitWith (AppRun& run, int signalNumber)
    {
        run.process().sendSignal (signalNumber);
        ASSERT_TRUE (run.process().waitForExit (20000));
        EXPECT_FALSE (run.process().endedBySignal());
        EXPECT_EQ (run.process().getExitCode(), 0);
    }
};
} // namespace

TEST_F (RealProgram, StartsWithBannerAndEndsCleanlyOnSystemQuitRequests)
{
    for (int sig : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (sig);
        AppRun run (home, display.getDisplay());
        startAndWait (run);

        EXPECT_EQ (countWindowsNamed (display.getDisplay(), "Brenvik"), 1);
        quitWith (run, sig);

        const auto text = log();
        EXPECT_TRUE (text.contains ("=== Brenvik v0.3.0 ==="));
        auto lines = juce::StringArray::fromLines (text);
        lines.removeEmptyStrings();
        // The banner's four lines, then the start line; the end line is last.
        ASSERT_GE (lines.size(), 5);
        EXPECT_TRUE (lines[3].endsWith ("  Inicio de la aplicacion"));
        EXPECT_TRUE (lines[lines.size() - 1].endsWith ("  Cierre de la aplicacion"));
        // A clean run's log is not kept as the previous one.
        EXPECT_FALSE (previousLog().exists());
    }
}

TEST_F (RealProgram, AKilledRunLeavesItsLogForTheNextStart)
{
    {
        AppRun run (home, display.getDisplay());
        startAndWait (run);
        run.process().kill();
    }
    AppRun second (home, display.getDisplay());
    startAndWait (second);
    quitWith (second, SIGTERM);

    const auto previous = previousLog().loadFileAsString();
    EXPECT_TRUE (previous.contains ("Inicio de la aplicacion"));
    EXPECT_FALSE (previous.contains ("Cierre de la aplicacion"));
}

TEST_F (RealProgram, ASecondNormalStartOpensNoSecondWindow)
{
    AppRun first (home, display.getDisplay());
    startAndWait (first);

    AppRun second (home, display.getDisplay());
    ASSERT_TRUE (second.start());
    ASSERT_TRUE (second.process().waitForExit (20000));
    EXPECT_TRUE (first.process().isRunning());
    EXPECT_EQ (countWindowsNamed (display.getDisplay(), "Brenvik"), 1);

    // Too few arguments for the scan child: a normal start, so also handed over.
    AppRun third (home, display.getDisplay());
    ASSERT_TRUE (third.start ({ "--scan-plugin", "VST3", "/nowhere.vst3" }));
    ASSERT_TRUE (third.process().waitForExit (20000));
    EXPECT_EQ (countWindowsNamed (display.getDisplay(), "Brenvik"), 1);

    quitWith (first, SIGTERM);
}

TEST_F (RealProgram, TooFewScanArgumentsStartTheNormalProgram)
{
    AppRun run (home, display.getDisplay());
    startAndWait (run, { "--scan-plugin", "VST3", "/nowhere.vst3" });
    EXPECT_TRUE (log().contains ("Inicio de la aplicacion"));
    quitWith (run, SIGTERM);
}

TEST_F (RealProgram, SpecialModesWriteNoLogAndTouchNoSettings)
{
    // A legacy folder would be migrated by a normal start.
    auto legacy = home.getHome().getChildFile (".config/Kestrova");
    legacy.createDirectory();
    legacy.getChildFile ("Kestrova.settings").replaceWithText ("<PROPERTIES/>");

    auto result = home.getHome().getChildFile ("result.strandelscan");

    struct Case { juce::StringArray args; int exitCode; };
    const Case cases[] = {
        { { "--scan-plugin", "vst3", "/nowhere.vst3", result.getFullPathName() }, 4 },
        { { "--scan-plugin", "VST3", "/nowhere.vst3", result.getFullPathName() }, 0 },
        { { "--icon-sheet", home.getHome().getChildFile ("icons.png").getFullPathName() }, 0 },
        { { "--icon-sheet", home.getHome().getChildFile ("no-such-folder/icons.png").getFullPathName() }, 1 },
        { { "--self-test", "/nowhere.vst3", home.getHome().getChildFile ("report.txt").getFullPathName() }, 64 },
        { { "--self-test-rack", "/nowhere.xml", home.getHome().getChildFile ("ensayo").getFullPathName(), "/nowhere.settings" }, 64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        AppRun run (home, display.getDisplay());
        ASSERT_TRUE (run.start (c.args));
        ASSERT_TRUE (run.process().waitForExit (30000));
        EXPECT_EQ (run.process().getExitCode(), c.exitCode);
        EXPECT_FALSE (home.getAppFolder().exists());
        EXPECT_EQ (countWindowsNamed (display.getDisplay(), "Brenvik"), 0);
    }

    // The examined-nothing case still writes an empty result.
    auto scan = juce::parseXML (result);
    ASSERT_NE (scan, nullptr);
    EXPECT_TRUE (scan->hasTagName ("SCAN"));
    EXPECT_EQ (scan->getNumChildElements(), 0);
}

// Every icon, numbered, in the colours of the theme the user last chose; the
// settings are read, never written.
TEST_F (RealProgram, TheIconSheetDrawsEveryIconInTheStoredTheme)
{
    const auto sheet = home.getHome().getChildFile ("iconos.png");
    const auto settings = home.getAppFolder().getChildFile ("Brenvik.settings");
    struct Case { const char* stored; bool light; };
    const Case cases[] = { { nullptr, false }, { "galeria-claro", true }, { "linear-claro", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "no settings");
        home.getAppFolder().deleteRecursively();
        if (c.stored != nullptr)
        {
            home.getAppFolder().createDirectory();
            settings.replaceWithText (juce::String ("<PROPERTIES><VALUE name=\"uiThemeLinear\" val=\"") + c.stored + "\"/></PROPERTIES>");
        }
        const auto before = settings.loadFileAsString();

        AppRun run (home, display.getDisplay());
        ASSERT_TRUE (run.start ({ "--icon-sheet", sheet.getFullPathName() }));
        ASSERT_TRUE (run.process().waitForExit (30000));
        EXPECT_EQ (run.process().getExitCode(), 0);
        EXPECT_EQ (settings.loadFileAsString(), before);

        const auto image = juce::ImageFileFormat::loadFrom (sheet);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 600);
        // The background's brightness follows the theme.
        const auto corner = image.getPixelAt (image.getWidth() - 3, image.getHeight() - 3).getPerceivedBrightness();
        EXPECT_EQ (corner > 0.5f, c.light) << corner;

        // Each of the 25 cells holds an icon: ink pixels in its middle.
        const auto background = image.getPixelAt (3, 3);
        int cellsWithIcon = 0;
        for (int n = 0; n < 25; ++n)
        {
            const auto middle = juce::Rectangle<int> ((n % 5) * 120 + 32, 36 + (n / 5) * 112 + 16, 56, 56);
            int ink = 0;
            for (int y = middle.getY(); y < middle.getBottom(); y += 2)
                for (int x = middle.getX(); x < middle.getRight(); x += 2)
                    ink += std::abs (image.getPixelAt (x, y).getPerceivedBrightness() - background.getPerceivedBrightness()) > 0.3f ? 1 : 0;
            cellsWithIcon += ink > 4 ? 1 : 0;
        }
        EXPECT_EQ (cellsWithIcon, 25);
    }
}

TEST_F (RealProgram, ADamagedSettingsFileStillStartsAndIsKeptAside)
{
    home.getAppFolder().createDirectory();
    auto settings = home.getAppFolder().getChildFile ("Brenvik.settings");
    settings.replaceWithText ("<PROPERTIES><VALUE name=\"uiZoom\" val");

    AppRun run (home, display.getDisplay());
    startAndWait (run);
    quitWith (run, SIGTERM);

    EXPECT_EQ (home.getAppFolder().getChildFile ("Brenvik.settings.danado").loadFileAsString(),
               "<PROPERTIES><VALUE name=\"uiZoom\" val");
    EXPECT_TRUE (log().contains ("Archivo de ajustes danado"));
}

TEST_F (RealProgram, LegacyFolderIsMigratedAtStart)
{
    auto legacy = home.getHome().getChildFile (".config/Velkaris");
    legacy.createDirectory();
    legacy.getChildFile ("Velkaris.settings").replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"uiZoom\" val=\"1.5\"/></PROPERTIES>\n");

    AppRun run (home, display.getDisplay());
    startAndWait (run);
    quitWith (run, SIGTERM);

    EXPECT_TRUE (home.getAppFolder().getChildFile ("Brenvik.settings").loadFileAsString().contains ("1.5"));
}

TEST_F (RealProgram, ThemeScreensWritesAReadablePictureOfEveryThemeAndPage)
{
    auto folder = home.getHome().getChildFile ("capturas");
    AppRun run (home, display.getDisplay());
    ASSERT_TRUE (run.start ({ "--theme-screens", folder.getFullPathName() }));
    ASSERT_TRUE (run.process().waitForExit (60000));
    EXPECT_EQ (run.process().getExitCode(), 0);

    auto pictures = folder.findChildFiles (juce::File::findFiles, false, "*.png");
    // Every theme and page, the Plugins page empty and with a list in both styles, the strip rows, the
    // Rack page with an example rack, its key zones with the keyboard, its mixing desk and the page
    // learning, the node page in its two views, the setlist panel with the transport bar alone and with
    // the MIDI actions open, the Fx mixer panel, the chain editor with parallel branches, and the two
    // overlays.
    EXPECT_EQ (pictures.size(), 5 * 5 + 5 * 3 + 5 + 5 * 4 + 5 * 2 + 5 * 2 + 5 + 5 + 2);
    for (const auto& file : pictures)
    {
        SCOPED_TRACE (file.getFileName());
        auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 1560);

        // Text and controls make many distinct colours; a blank page has a few.
        std::set<juce::uint32> colours;
        for (int y = 0; y < image.getHeight(); y += 7)
            for (int x = 0; x < image.getWidth(); x += 7)
                colours.insert (image.getPixelAt (x, y).getARGB());
        EXPECT_GT (colours.size(), 20u);
    }
    EXPECT_TRUE (log().contains ("Capturas de temas: 97 imagenes"));
}
