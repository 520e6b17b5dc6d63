// SPDX-License-Identifier: GPL-3.0-or-later
// The Plugins page in a real window on a private display, driven by mouse
// events at pixel positions: scanning through child processes, the table and
// its filters, adding to the rack, the list upkeep and opening the log.
#include <gtest/gtest.h>

#include "TestPluginIds.h"
#include "TestPluginPaths.h"
#include "X11Probe.h"
#include "app/SettingsStore.h"
#include "engine/RackEngine.h"
#include "plugins/OutOfProcessScanner.h"
#include "plugins/PluginBrowserPage.h"
#include "support/RackFixture.h"
#include "support/RealMouse.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/UiTestSupport.h"

#include <cstdlib>

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;
namespace names = brenvik::testplugins::names;
using test::RealMouse;

namespace
{
// Polls the desktop until some AlertWindow is showing, and returns null after the timeout. Because
// the loop always runs down to index 0, the showing alert with the lowest desktop index wins when
// several are open.
juce::AlertWindow* openAlert (int timeoutMs = 5000)
{
    juce::AlertWindow* found = nullptr;
    test::waitUntil ([&]
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* a = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)); a != nullptr && a->isShowing())
                found = a;
        return found != nullptr;
    }, timeoutMs);
    return found;
}

// Only direct children are searched, and the first button with matching text is returned. The
// result is null when none matches.
juce::Button* buttonNamed (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text)
            return b;
    return nullptr;
}

// Names are joined in shown order, so one string comparison checks both the content and the
// sorting of the table.
juce::String namesOf (const juce::Array<juce::PluginDescription>& list)
{
    juce::StringArray n;
    for (auto& d : list)
        n.add (d.name);
    return n.joinIntoString (", ");
}

// Members are initialised in declaration order: the display is ensured before the X error trap and
// the look-and-feel. The folder gets only a name from TemporaryFile and is created in SetUp.
struct PluginsPage : ::testing::Test
{
    // This is evaluated at construction, and SetUp asserts it so that every test stops at once
    // when no display can be had.
    bool displayReady = test::ensureDisplay();
    testplugins::x11::ScopedErrorTrap trap;
    test::ScopedAppLookAndFeel laf;
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();
    std::unique_ptr<juce::PropertiesFile> settings;
    test::RackFixture fx;
    juce::Component window;
    std::unique_ptr<PluginBrowserPage> page;

    // The scan-in-progress file is handed to the page; the tests write and read it directly.
    juce::File marker() const { return folder.getChildFile ("escaneo-en-curso.txt"); }
    juce::File logFile() const { return folder.getChildFile ("registro.txt"); }
    juce::KnownPluginList& known() { return fx.rack.getKnownPlugins(); }

    void SetUp() override
    {
        ASSERT_TRUE (displayReady);
        folder.createDirectory();
        settings = openSettings (folder.getChildFile ("Brenvik.settings"));
        // The scan children are copies of the real program, not of this test binary.
        known().setCustomScanner (std::make_unique<OutOfProcessScanner> (test::AppRun::executable(), 4000));
        // The page is later sized to fill these window bounds.
        window.setBounds (0, 0, 1400, 820);
    }

    void TearDown() override
    {
        // The window leaves the desktop and the page is destroyed before the folder is deleted, so
        // nothing still holds the settings or log files.
        window.removeFromDesktop();
        page.reset();
        folder.deleteRecursively();
    }

    void makePage (const juce::File& log = {})
    {
        // An empty File means the default registro.txt in the temp folder. The xdg-open test
        // passes a log in another folder instead.
        page = std::make_unique<PluginBrowserPage> (fx.rack, marker(), *settings, log == juce::File() ? logFile() : log);
        page->setBounds (window.getLocalBounds());
        window.addAndMakeVisible (*page);
    }

    void show() { ASSERT_TRUE (test::showAsActiveWindow (window)); }

    // Lets the list's asynchronous change messages arrive.
    void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (100); }

    // Column 1 is the default. getCellPosition with true gives coordinates relative to the table,
    // and that is where the real mouse click lands.
    void clickRow (int row, int column = 1)
    {
        auto& table = page->getTable();
        RealMouse::click (table, table.getCellPosition (column, row, true).getCentre());
    }

    // Returns -1 when the name is not among the rows shown.
    int rowOf (const juce::String& name) const
    {
        for (int i = 0; i < page->getShown().size(); ++i)
            if (page->getShown()[i].name == name)
                return i;
        return -1;
    }

    juce::String statusText() { return page->getStatusLabel().getText(); }

    // Every text the status line shows, in order.
    juce::StringArray statuses;
    // Every change of the status label's text is appended, so a test can check the whole sequence
    // of messages and not only the last one. This must run after makePage.
    void recordStatuses() { page->getStatusLabel().onTextChange = [this] { statuses.add (statusText()); }; }
};
} // namespace

TEST_F (PluginsPage, ScanningTheTestFolderListsTheGoodTypesAndBlacklistsCrashAndHang)
{
    // Format index 0 must be VST3, the format the rest of the test scans.
    auto* vst3 = fx.rack.getFormatManager().getFormat (0);
    ASSERT_NE (vst3, nullptr);
    EXPECT_EQ (vst3->getName(), "VST3");
   #if JUCE_LINUX
    // The folders offered before the user picks any: the platform's VST3 folders.
    const auto offered = juce::PluginListComponent::getLastSearchPath (*settings, *vst3);
    ASSERT_EQ (offered.getNumPaths(), 3);
    EXPECT_EQ (offered[0], juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3"));
    EXPECT_EQ (offered[1], juce::File ("/usr/lib/vst3"));
    EXPECT_EQ (offered[2], juce::File ("/usr/local/lib/vst3"));
   #endif
    // The stored search path is pointed at the test plugin folder, so the framework's folder
    // chooser offers it.
    juce::PluginListComponent::setLastSearchPath (*settings, *vst3, juce::FileSearchPath (paths::directory));

    makePage();
    show();
    // The count label reads as shown "de" total.
    EXPECT_EQ (page->getCountLabel().getText(), "0 de 0 plugins");

    // The scan button swaps the table for the framework's list component and a back button.
    RealMouse::clickCentre (page->getScanButton());
    ASSERT_TRUE (page->isScanViewShown());
    EXPECT_TRUE (page->getPluginListComponent().isShowing());
    EXPECT_TRUE (page->getBackButton().isShowing());
    EXPECT_FALSE (page->getTable().isShowing());

    // The framework's "Options..." menu: its last entry scans for new or updated VST3 plug-ins.
    RealMouse::clickCentre (page->getPluginListComponent().getOptionsButton());
    auto* menu = test::openMenuWindow();
    ASSERT_NE (menu, nullptr);
    // Index -1 picks the menu's last entry.
    test::clickMenuItem (*menu, -1);

    // The framework asks for the folders, showing the one stored in the settings.
    auto* chooser = openAlert();
    ASSERT_NE (chooser, nullptr);
    // The chooser's "Scan" button starts the scan with the stored folder.
    auto* scan = buttonNamed (*chooser, "Scan");
    ASSERT_NE (scan, nullptr);
    RealMouse::clickCentre (*scan);

    // The scan is allowed up to 90 seconds to finish, since every bundle is scanned in a child
    // process.
    ASSERT_TRUE (test::waitUntil ([&] { return ! page->getPluginListComponent().isScanning(); }, 90000));

    // The crash and the hang end up in the framework's closing report; the program goes on.
    auto* report = openAlert();
    ASSERT_NE (report, nullptr);
    EXPECT_TRUE (report->getDescription().contains ("BrenvikTestCrash.vst3")) << report->getDescription();
    EXPECT_TRUE (report->getDescription().contains ("BrenvikTestHang.vst3"));
    // The SafePointer turns null once the report window is deleted. That is how the test knows the
    // OK click closed it.
    juce::Component::SafePointer<juce::AlertWindow> safeReport (report);
    ASSERT_NE (buttonNamed (*report, "OK"), nullptr);
    RealMouse::clickCentre (*buttonNamed (*report, "OK"));
    EXPECT_TRUE (test::waitUntil ([&] { return safeReport == nullptr; }, 5000));

    auto blacklisted = known().getBlacklistedFiles();
    // The list is sorted case-sensitively before comparing, so the order in which the two files
    // were blacklisted does not matter.
    blacklisted.sort (false);
    EXPECT_EQ (blacklisted, juce::StringArray ({ paths::crash, paths::hang }));
    // The framework leaves the marker empty (UTF-16 with a byte-order mark, which readLines understands).
    juce::StringArray underWay;
    marker().readLines (underWay);
    // Blank lines are dropped, so a marker holding only a line ending still counts as empty.
    underWay.removeEmptyStrings();
    EXPECT_TRUE (underWay.isEmpty()) << underWay.joinIntoString ("|");

    RealMouse::clickCentre (page->getBackButton());
    EXPECT_FALSE (page->isScanViewShown());
    // The table lists the 17 good types sorted by name. The crash and hang bundles do not appear.
    EXPECT_EQ (namesOf (page->getShown()), "Brenvik Duo Fx, Brenvik Duo Synth, Brenvik Fault Click, Brenvik Fault Latency, "
                                           "Brenvik Fault NaN, Brenvik Fault NoteOff, Brenvik Fault Reset, Brenvik Fault Slow, "
                                           "Brenvik Fault State, Brenvik Test DPF Gain, Brenvik Test DPF Synth, Brenvik Test Echo, "
                                           "Brenvik Test JUCE Echo, Brenvik Test JUCE Synth, Brenvik Test Mono Synth, "
                                           "Brenvik Test Sidechain, Brenvik Test Synth");
    EXPECT_EQ (page->getCountLabel().getText(), "17 de 17 plugins");
    EXPECT_EQ (page->getTypeButton (0).getButtonText(), "Todos (17)");
    EXPECT_EQ (page->getTypeButton (1).getButtonText(), "Instrumentos (8)");
    EXPECT_EQ (page->getTypeButton (2).getButtonText(), "Efectos (9)");
    // The folder the scan used is saved under the VST3 key of the settings.
    EXPECT_EQ (settings->getValue ("lastPluginScanPath_VST3"), paths::directory);
}

TEST_F (PluginsPage, AddingAnInstrumentMakesAStripThatSounds)
{
    known().addType (test::RackFixture::describe (paths::synth));
    known().addType (test::RackFixture::describe (paths::echo));
    makePage();
    show();

    const auto stripsBefore = fx.rack.getStrips().size();
    ASSERT_EQ (page->getShown().size(), 2);
    // With no row selected the add button is disabled, so the click below must add no strip and
    // leave the status empty.
    EXPECT_FALSE (page->getAddButton().isEnabled()) << "nothing selected";
    RealMouse::clickCentre (page->getAddButton());
    settle();
    EXPECT_EQ (fx.rack.getStrips().size(), stripsBefore);
    EXPECT_TRUE (statusText().isEmpty());

    // The rack must render silence before anything is added, so the later sound can only come from
    // the new strip.
    EXPECT_LT (test::peakOf (fx.renderMs (50)), 1.0e-6f) << "silent before";

    clickRow (rowOf (names::synth));
    EXPECT_TRUE (page->getAddButton().isEnabled());
    RealMouse::clickCentre (page->getAddButton());
    // "Cargando" shows right after the click, before loading ends. The wait then allows up to 20
    // seconds for the final message.
    EXPECT_EQ (statusText(), juce::String ("Cargando ") + names::synth + "...");
    ASSERT_TRUE (test::waitUntil ([&] { return statusText().endsWith ("agregado al rack."); }, 20000)) << statusText();
    EXPECT_EQ (statusText(), juce::String (names::synth) + " agregado al rack.");

    ASSERT_EQ (fx.rack.getStrips().size(), stripsBefore + 1);
    const RackEngine::Strip* added = nullptr;
    // Only one instrument strip is expected; if there were several, the loop would keep the last.
    for (auto& s : fx.rack.getStrips())
        if (s->kind == StripKind::instrument)
            added = s.get();
    ASSERT_NE (added, nullptr);
    EXPECT_EQ (added->name, names::synth);
    ASSERT_NE (added->instrument, nullptr);
    EXPECT_EQ (added->instrument->description.name, names::synth);

    fx.noteOn (69);
    const auto sound = fx.renderMs (100);
    // Note 69 over 100 ms of render must reach a peak above 0.05.
    EXPECT_GT (test::peakOf (sound, sound.getNumSamples() / 2), 0.05f) << "the new strip answers a note";
    fx.noteOff (69);
}

TEST_F (PluginsPage, AnEffectGoesOntoTheStripPickedFromTheMenu)
{
    known().addType (test::RackFixture::describe (paths::echo));
    const int voz = fx.rack.addStrip (StripKind::audio, "Voz");
    makePage();
    recordStatuses();
    show();

    // The position of "Voz" among the strips gives its menu item as 1 + position, because item 0
    // is the header.
    int position = 0;
    for (auto& s : fx.rack.getStrips())
    {
        if (s->id == voz)
            break;
        ++position;
    }

    // A double click on the row asks for the strip; dismissing the menu does nothing.
    RealMouse::doubleClick (page->getTable(), page->getTable().getCellPosition (1, 0, true).getCentre());
    auto* menu = test::openMenuWindow();
    ASSERT_NE (menu, nullptr);
    // The menu holds one header plus one item per strip.
    EXPECT_EQ (menu->getNumChildComponents(), (int) fx.rack.getStrips().size() + 1) << "a header and every strip";
    test::clickMenuItem (*menu, 1 + position);

    // Exactly two messages are expected, loading and then added, with nothing in between.
    ASSERT_TRUE (test::waitUntil ([&] { return statuses.size() == 2; }, 20000)) << statuses.joinIntoString ("|");
    EXPECT_EQ (statuses, juce::StringArray (juce::String ("Cargando ") + names::echo + "...",
                                             juce::String (names::echo) + " agregado al rack."));
    ASSERT_EQ (fx.strip (voz).effects.size(), 1u);
    EXPECT_EQ (fx.strip (voz).effects[0]->description.name, names::echo);
}

TEST_F (PluginsPage, TypesCompaniesAndSearchNarrowTheTable)
{
    // Copies of real bundles under other names and makers, so the upkeep keeps them.
    auto fake = [] (const char* name, const char* maker, bool instrument, int id)
    {
        auto d = test::RackFixture::describe (paths::synth);
        d.name = name;
        d.manufacturerName = maker;
        d.isInstrument = instrument;
        d.category = instrument ? "Instrument|Synth" : "Fx|Reverb";
        d.uniqueId = d.deprecatedUid = id;
        return d;
    };
    known().addType (fake ("Pigments", "Arturia", true, 11));
    known().addType (fake ("B-3 V2", "Arturia", true, 12));
    known().addType (fake ("ValhallaRoom", "Valhalla DSP", false, 13));
    makePage();
    show();

    EXPECT_EQ (page->getCountLabel().getText(), "3 de 3 plugins");
    // The company list has the "Todas" row plus one row per distinct maker: 1 + 2 = 3.
    EXPECT_EQ (page->getCompanyList().getModel()->getNumRows(), 3) << "Todas, Arturia, Valhalla DSP";

    // Each step has a trace label, an action, the names expected in the table and the company
    // expected as selected. An empty company means none is chosen.
    struct Step { const char* what; std::function<void()> act; const char* shown; const char* company; };
    auto& list = page->getCompanyList();
    // The steps run in order and each one depends on the state the previous step left. An effects
    // filter drops the chosen maker because it has no effect. The search mixes a maker word with
    // part of a name in other case and is expected to leave only one row. The last step selects
    // another row first, so that row 0, "Todas", is a real change.
    const Step steps[] = {
        { "company Arturia", [&] { RealMouse::click (list, list.getRowPosition (1, true).getCentre()); }, "B-3 V2, Pigments", "Arturia" },
        { "instruments keep Arturia", [&] { RealMouse::clickCentre (page->getTypeButton (1)); }, "B-3 V2, Pigments", "Arturia" },
        { "effects drop it", [&] { RealMouse::clickCentre (page->getTypeButton (2)); }, "ValhallaRoom", "" },
        { "all again", [&] { RealMouse::clickCentre (page->getTypeButton (0)); }, "B-3 V2, Pigments, ValhallaRoom", "" },
        { "search", [&]
          {
              RealMouse::clickCentre (page->getSearchBox());
              test::RealKeyboard::type (window, "arturia PIG");
          }, "Pigments", "" },
        { "escape clears it", [&] { test::RealKeyboard::press (window, juce::KeyPress (juce::KeyPress::escapeKey)); },
          "B-3 V2, Pigments, ValhallaRoom", "" },
        { "Todas", [&] { RealMouse::click (list, list.getRowPosition (2, true).getCentre());
                         RealMouse::click (list, list.getRowPosition (0, true).getCentre()); }, "B-3 V2, Pigments, ValhallaRoom", "" },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        s.act();
        settle(); // typed text reaches the editor's listeners asynchronously
        EXPECT_EQ (namesOf (page->getShown()), s.shown);
        EXPECT_EQ (page->getSelectedCompany(), s.company);
        EXPECT_FALSE (page->getAddButton().isEnabled()) << "the selection goes with every filter change";
        // The total stays at 3 whatever the filters hide.
        EXPECT_EQ (page->getCountLabel().getText(), juce::String (page->getShown().size()) + " de 3 plugins");
    }
    EXPECT_TRUE (page->getSearchBox().isEmpty());
    EXPECT_TRUE (page->getTypeButton (0).getToggleState());
    EXPECT_FALSE (page->getTypeButton (1).getToggleState());
}

TEST_F (PluginsPage, VanishedFilesLeaveTheListAfterEveryChange)
{
    known().addType (test::RackFixture::describe (paths::synth));
    makePage();
    show();
    EXPECT_EQ (page->getShown().size(), 1);

    auto gone = test::RackFixture::describe (paths::echo);
    // "gone" points at a file that does not exist in the temp folder. The built-in has an
    // identifier and no file at all.
    gone.fileOrIdentifier = folder.getChildFile ("Borrado.vst3").getFullPathName();
    juce::PluginDescription builtin;
    builtin.name = "Nivel";
    builtin.pluginFormatName = "Interno";
    builtin.fileOrIdentifier = "builtin:level";
    known().addType (gone);
    known().addType (builtin);
    // settle lets the list's change message reach the page, which then runs its upkeep and drops
    // the missing file.
    settle();

    EXPECT_EQ (statusText(), "1 plugin(s) quitados de la lista: su archivo ya no existe");
    // Rows are sorted by name, so "Nivel" comes before the Brenvik entry.
    EXPECT_EQ (namesOf (page->getShown()), "Nivel, Brenvik Test Synth") << "built-ins are never judged by a file";
    EXPECT_EQ (known().getNumTypes(), 2);
}

TEST_F (PluginsPage, AnInterruptedScanLeavesItsFileOnTheBlacklistAtTheNextStart)
{
    // As the framework writes it: UTF-16 with a byte-order mark and CR LF.
    const juce::String pending = folder.getChildFile ("Cuelga.vst3").getFullPathName();
    {
        // writeText is called with UTF-16 and a byte-order mark, matching the existing comment,
        // and CR LF is written by hand.
        juce::FileOutputStream out (marker());
        ASSERT_TRUE (out.openedOk());
        out.writeText (pending + "\r\n", true, true, nullptr);
    }
    // loadFileAsString decodes the byte-order mark, so the path reads back as written.
    ASSERT_TRUE (marker().loadFileAsString().startsWith (pending));

    known().addType (test::RackFixture::describe (paths::synth));
    makePage();
    // Constructing the page alone, before it is shown, moves the pending path onto the blacklist
    // and deletes the marker.
    EXPECT_EQ (known().getBlacklistedFiles(), juce::StringArray (pending));
    EXPECT_FALSE (marker().exists());
    settle();
    EXPECT_EQ (page->getShown().size(), 1) << "blacklisting removes no description";
}

TEST_F (PluginsPage, WithNoPluginsEverythingCountsZero)
{
    makePage();
    show();
    EXPECT_EQ (page->getTable().getNumRows(), 0);
    EXPECT_EQ (page->getCountLabel().getText(), "0 de 0 plugins");
    for (int t = 0; t < 3; ++t)
        EXPECT_TRUE (page->getTypeButton (t).getButtonText().endsWith (" (0)")) << t;
    // With no types, the company list holds only the "Todas" row.
    EXPECT_EQ (page->getCompanyList().getModel()->getNumRows(), 1);
    EXPECT_FALSE (page->getAddButton().isEnabled());
}

TEST_F (PluginsPage, VerRegistroHandsThePathToXdgOpenAsOneArgument)
{
   #if ! JUCE_LINUX
    GTEST_SKIP();
   #endif
    // A log path full of what a shell would act on.
    const auto oddFolder = folder.getChildFile ("a $(touch hecho1) `touch hecho2` \"b\" 'c'; touch hecho3");
    ASSERT_TRUE (oddFolder.createDirectory());
    const auto log = oddFolder.getChildFile ("registro.txt");
    log.replaceWithText ("linea\n");

    const auto bin = folder.getChildFile ("bin");
    bin.createDirectory();
    const auto received = folder.getChildFile ("recibido.txt");
    const auto previousPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    const auto work = juce::File::getCurrentWorkingDirectory();
    // The working directory is switched to the temp folder, so any touch lands where the final
    // check looks for it.
    folder.setAsCurrentWorkingDirectory();

    makePage (log);
    show();

    struct Case { const char* script; const char* status; };
    // The three cases are no xdg-open on PATH, one that exits 0 and leaves the status empty, and
    // one that exits 3. Each non-empty message is followed by the log's path.
    const Case cases[] = {
        { nullptr, "No se puede abrir el registro: falta el programa xdg-open. Esta en " },
        { "exit 0", "" },
        { "exit 3", "No se pudo abrir el registro (xdg-open termino con el codigo 3). Esta en " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.script != nullptr ? c.script : "sin xdg-open");
        // The status is cleared so each case reads only its own message.
        page->getStatusLabel().setText ({}, juce::dontSendNotification);
        received.deleteFile();
        const auto script = bin.getChildFile ("xdg-open");
        script.deleteFile();
        if (c.script != nullptr)
        {
            // The fake xdg-open writes the argument count and then each argument on its own line.
            // The expected "1" followed by the path proves the path arrived as a single, unchanged
            // argument.
            script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + received.getFullPathName() + "'\n"
                                    + c.script + "\n", false, false, "\n");
            script.setExecutePermission (true);
        }
        ::setenv ("PATH", bin.getFullPathName().toRawUTF8(), 1);

        RealMouse::clickCentre (page->getLogButton());
        if (c.script != nullptr)
        {
            ASSERT_TRUE (test::waitUntil ([&] { return received.existsAsFile(); }, 5000)) << statusText();
            EXPECT_EQ (received.loadFileAsString(), "1\n" + log.getFullPathName() + "\n");
            // A successful open leaves the status empty, so this wait may simply time out after a
            // second. It is not asserted.
            test::waitUntil ([&] { return statusText().isNotEmpty(); }, 1000);
        }
        EXPECT_EQ (statusText(), juce::String (c.status) + (juce::String (c.status).isEmpty() ? "" : log.getFullPathName()));
    }

    ::setenv ("PATH", previousPath.toRawUTF8(), 1);
    // The working directory is restored before the files are checked, and the checks use absolute
    // paths.
    work.setAsCurrentWorkingDirectory();
    for (auto* name : { "hecho1", "hecho2", "hecho3" })
        EXPECT_FALSE (folder.getChildFile (name).exists()) << name << ": a shell read the path";
}

TEST_F (PluginsPage, IsDrawnInEveryThemeInBothStyles)
{
    makePage();
    // The page is filled with its sample rows so there is something to draw.
    page->showForPicture (PluginBrowserPage::pictureExamples());
    auto& style = PluginFilter::ListStyleSetting::instance();
    // Every theme is drawn in both list styles. Style 1 is saved with the "-detallada" suffix.
    for (auto& theme : themeTable())
        for (int s : { 0, 1 })
        {
            SCOPED_TRACE (theme.id + " " + juce::String (s));
            laf.lookAndFeel.selectTheme (theme.id);
            // After a theme is picked, the page gets a look-and-feel change and its colours are
            // reapplied through the whole tree.
            page->sendLookAndFeelChange();
            applyThemeRecursively (*page);
            style.setStyle (s);
            const auto shot = page->createComponentSnapshot (page->getLocalBounds());
            test::savePicture (shot, "plugins-" + theme.id + (s == 1 ? "-detallada" : ""));
            // A brightness variance above 0.002 rules out a flat, single-colour picture.
            EXPECT_GT (test::brightnessVariance (shot), 0.002);
            // "Todas" is the current company: its row is filled with the accent.
            auto row = page->getCompanyList().getRowPosition (0, true)
                           .translated (page->getCompanyList().getX(), page->getCompanyList().getY()).reduced (4);
            // Accent-like pixels are counted as the area minus those further than 30 from the
            // accent colour. A 200 × 20 row needs more than 1333 of its 4000 pixels.
            const auto accentPixels = row.getWidth() * row.getHeight() - test::pixelsUnlike (shot, row, juce::Colour (theme.accent), 30);
            EXPECT_GT (accentPixels, row.getWidth() * row.getHeight() / 3);
            // The first row, "Kite Limiter" without a maker, is an effect: a green pill.
            const auto cell = page->getTable().getCellPosition (3, 0, true)
                                  .translated (page->getTable().getX(), page->getTable().getY());
            // The pixel 32 px left of the cell centre must have green exceeding both red and blue
            // by more than 40.
            const auto pill = shot.getPixelAt (cell.getCentreX() - 32, cell.getCentreY());
            EXPECT_GT (pill.getGreen(), pill.getRed() + 40) << pill.toDisplayString (true);
            EXPECT_GT (pill.getGreen(), pill.getBlue() + 40);

            // The framework's scan view in the same colours.
            if (s == 1)
            {
                // Only on the style 1 pass is the scan view drawn. The sample rows are then
                // refilled for the next pass.
                page->showScanView (true);
                const auto scan = page->createComponentSnapshot (page->getLocalBounds());
                test::savePicture (scan, "plugins-escaneo-" + theme.id);
                page->showScanView (false);
                page->showForPicture (PluginBrowserPage::pictureExamples());
            }
        }
    // The style setting is a shared instance, so it is put back to 0 for later tests.
    style.setStyle (0);
}
