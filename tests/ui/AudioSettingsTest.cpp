// SPDX-License-Identifier: GPL-3.0-or-later
// The Audio / MIDI page on the offline device: summary, meters, input monitor, MIDI log.
#include <gtest/gtest.h>

#include "TestPluginPaths.h"
#include "UiTestSupport.h"
#include "X11Probe.h"
#include "engine/AudioEngine.h"
#include "graph/RenderPool.h"
#include "support/OfflineAudioDevice.h"
#include "support/RackFixture.h"
#include "support/RealMouse.h"
#include "ui/AudioSettingsPage.h"

#include <cmath>

using namespace brenvik;

namespace
{
// Members are built in declaration order: the display, then the look-and-feel, then an offline
// device. The device's { 2, 4, 48000.0, 64 } matches the summary the first test expects: 2 inputs,
// 4 outputs, 48 kHz and a 64-sample buffer.
struct AudioSettings : ::testing::Test
{
    // The display first, so a window opened later in the same process can take focus.
    bool displayReady = test::ensureDisplay();
    test::ScopedAppLookAndFeel laf;
    test::OfflineDeviceManager devices { { 2, 4, 48000.0, 64 } };
    AudioEngine engine;
    std::unique_ptr<AudioSettingsPage> page;
    // Every input sample of every rendered block takes this value; tests change it between renders
    // to move the meters.
    float input = 0.5f;

    void SetUp() override
    {
        // The engine is registered as the manager's callback before the page is built. The
        // generator fills each input channel with input on every block.
        devices.manager.addAudioCallback (&engine);
        devices.device().setInputGenerator ([this] (juce::AudioBuffer<float>& in, juce::int64)
        {
            for (int c = 0; c < in.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill (in.getWritePointer (c), input, in.getNumSamples());
        });
        page = std::make_unique<AudioSettingsPage> (devices.manager, engine);
        page->setSize (1200, 760);
    }

    void TearDown() override
    {
        // The reverse of SetUp: the page goes before the engine is detached from the manager.
        page.reset();
        devices.manager.removeAudioCallback (&engine);
    }

    // Delivers a message as if from a MIDI input with no source device; it waits in the engine
    // until the page's refresh reads it.
    void midi (const juce::MidiMessage& m) { engine.handleIncomingMidiMessage (nullptr, m); }

    // Blank lines are dropped, so a trailing newline does not count as a log line.
    juce::StringArray logLines() const
    {
        juce::StringArray lines;
        lines.addLines (page->getMidiLogText());
        lines.removeEmptyStrings();
        return lines;
    }
};
} // namespace

TEST_F (AudioSettings, SummaryDescribesTheOpenDevice)
{
    EXPECT_EQ (page->getSummaryText(), "Offline  |  Offline device  |  48.0 kHz  |  buffer 64  |  latencia total 0.0 ms  |  2 ent / 4 sal");
    EXPECT_EQ (AudioSettingsPage::describeDevice (nullptr), "Sin dispositivo de audio abierto");

    // The synchronous change message makes the page update its summary at once instead of on a
    // later broadcast.
    devices.manager.closeAudioDevice();
    devices.manager.sendSynchronousChangeMessage();
    EXPECT_EQ (page->getSummaryText(), "Sin dispositivo de audio abierto");
    EXPECT_EQ (page->getMeterArea().getHeight(), 40) << "no active input still leaves one row";
}

// The default -12 dB is 10^(-12/20) = 10^-0.6, about 0.251. Both inputs are summed into outputs
// 1-2, so the settled level is 2 × 0.5 × 0.251, about 0.251. Sample 32 must lie between 20 % and
// 80 % of that, and samples 64 onward must be at the level, so the ramp finishes within 64
// samples.
TEST_F (AudioSettings, InputMonitorRampsInAndOutAndFollowsTheLevel)
{
    EXPECT_FALSE (engine.isMonitorEnabled());
    EXPECT_FLOAT_EQ (engine.getMonitorGain(), std::pow (10.0f, -0.6f)) << "the slider's -12 dB from the start";
    EXPECT_DOUBLE_EQ (page->getMonitorLevel().getValue(), -12.0);

    page->getMonitorToggle().setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (engine.isMonitorEnabled());

    const auto gain = std::pow (10.0f, -0.6f);
    auto out = devices.device().render (128);
    EXPECT_LT (out.getSample (0, 0), 0.01f) << "starts from silence";
    EXPECT_GT (out.getSample (0, 32), 0.2f * 2 * input * gain) << "halfway up the ramp";
    EXPECT_LT (out.getSample (0, 32), 0.8f * 2 * input * gain);
    for (int i = 64; i < 128; ++i)
        ASSERT_NEAR (out.getSample (0, i), 2 * input * gain, 1e-4f) << "two inputs into outputs 1-2, at level, sample " << i;
    EXPECT_EQ (out.getMagnitude (2, 0, 128), 0.0f) << "outputs 3-4 stay silent";

    // -60 dB maps to gain 0 and 0 dB to 1.0. The 64-sample render lets the output settle at 2 ×
    // 0.5 × 1 = 1.0 before the monitor is switched off.
    page->getMonitorLevel().setValue (-60.0, juce::sendNotificationSync);
    EXPECT_EQ (engine.getMonitorGain(), 0.0f);
    page->getMonitorLevel().setValue (0.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (engine.getMonitorGain(), 1.0f);
    devices.device().render (64);

    page->getMonitorToggle().setToggleState (false, juce::sendNotificationSync);
    // The ramp-down starts near 1.0 (above 0.9) and is silent from sample 64.
    out = devices.device().render (128);
    EXPECT_GT (out.getSample (0, 0), 0.9f) << "ramps down from where it was";
    EXPECT_EQ (out.getMagnitude (0, 64, 64), 0.0f);
}

TEST_F (AudioSettings, MetersHoldPeaksAndFallByFifteenPercentATick)
{
    // The first refresh reads the held peak of 0.5 on inputs 1 and 2; a third input does not exist
    // and reads 0.
    devices.device().render (64);
    page->refresh();
    EXPECT_FLOAT_EQ (page->getInputLevel (0), 0.5f);
    EXPECT_FLOAT_EQ (page->getInputLevel (1), 0.5f);
    EXPECT_EQ (page->getInputLevel (2), 0.0f);

    page->refresh(); // nothing rendered since: the reading falls
    // With no render since, the reading falls 15 %: 0.5 × 0.85 = 0.425. A new peak of 0.9 then
    // replaces it at once.
    EXPECT_FLOAT_EQ (page->getInputLevel (0), 0.5f * 0.85f);

    input = 0.9f;
    devices.device().render (64);
    page->refresh();
    EXPECT_FLOAT_EQ (page->getInputLevel (0), 0.9f);

    // Two active inputs: a 48-pixel area with one 24-pixel row each.
    EXPECT_EQ (page->getMeterArea().getHeight(), 48);
    // For the 1200-pixel page: 12 + 1176 / 2 + 12 = 612.
    EXPECT_EQ (page->getMeterArea().getX(), 12 + (1200 - 24) / 2 + 12);
}

// Each line is the message bytes in hex, padded to a fixed column, then JUCE's description.
// Note-on on channel 1 gives status 90, key 60 gives 3C, velocity 100 gives 64. A controller on
// channel 2 gives B1 07 7F. Program change on channel 16 gives CF, and its two bytes are padded
// with spaces.
TEST_F (AudioSettings, MidiLogListsInjectedMessages)
{
    midi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    midi (juce::MidiMessage::controllerEvent (2, 7, 127));
    midi (juce::MidiMessage::programChange (16, 5));
    page->refresh();

    const auto lines = logLines();
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[0], "90 3C 64  " + juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100).getDescription());
    EXPECT_EQ (lines[1], "B1 07 7F  " + juce::MidiMessage::controllerEvent (2, 7, 127).getDescription());
    EXPECT_EQ (lines[2], "CF 05     " + juce::MidiMessage::programChange (16, 5).getDescription());
    EXPECT_EQ (page->getMidiLineCount(), 3);
}

// 401 controllers are read in 8 refreshes of 64 each, 512 in all. Only the last line is left, with
// value 400 % 128 = 16, shown as 10. After Limpiar, exactly 400 notes fill 400 lines without
// emptying the log, which shows the count restarted.
TEST_F (AudioSettings, MidiLogEmptiesItselfAfter400LinesAndOnLimpiar)
{
    for (int i = 0; i < 401; ++i)
        midi (juce::MidiMessage::controllerEvent (1, 1, i % 128));
    for (int tick = 0; tick < 8; ++tick) // 64 a tick
        page->refresh();

    auto lines = logLines();
    ASSERT_EQ (lines.size(), 1) << "the 401st line empties the log first";
    EXPECT_TRUE (lines[0].startsWith ("B0 01 10  ")) << lines[0]; // 400 % 128 = 16
    EXPECT_EQ (page->getMidiLineCount(), 1);

    page->getClearButton().onClick();
    EXPECT_TRUE (page->getMidiLogText().isEmpty());
    EXPECT_EQ (page->getMidiLineCount(), 0);

    for (int i = 0; i < 400; ++i)
        midi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1));
    for (int tick = 0; tick < 8; ++tick)
        page->refresh();
    EXPECT_EQ (logLines().size(), 400) << "a fresh count after clearing";
}

// The page behind another tab of a real window: its refresh stops, the MIDI
// that comes meanwhile waits in the engine's queue and is logged, in order,
// when the tab is clicked again; past the queue's size the newest are dropped.
TEST_F (AudioSettings, MidiThatComesWhileTheTabIsHiddenIsLoggedWhenItShowsAgain)
{
    ASSERT_TRUE (displayReady);
    testplugins::x11::ScopedErrorTrap trap;
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtTop };
    juce::Component rackStandIn;
    // Both tabs are added without ownership (false), so the fixture still owns the page and
    // deletes it in TearDown.
    tabs.addTab ("Rack", juce::Colours::black, &rackStandIn, false);
    tabs.addTab ("Audio / MIDI", juce::Colours::black, page.get(), false);
    tabs.setBounds (0, 0, 1200, 790);
    tabs.setCurrentTabIndex (1);
    ASSERT_TRUE (test::showAsActiveWindow (tabs));
    // A real pointer click at the tab button's centre, followed by 50 ms of message loop so the
    // tab switch and its repaints happen.
    auto clickTab = [&] (int index)
    {
        auto* button = tabs.getTabbedButtonBar().getTabButton (index);
        test::RealMouse::click (tabs, tabs.getLocalPoint (button, button->getLocalBounds().getCentre()));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    };
    // Message n of a run: a note and a velocity that tell it apart.
    auto numbered = [] (int n) { return juce::MidiMessage::noteOn (1, n % 128, (juce::uint8) (1 + n / 128)); };
    // midiLogLine's padding is trimmed so the expected line can be compared with the page's log
    // lines.
    auto lineOf = [] (const juce::MidiMessage& m) { return AudioSettingsPage::midiLogLine (m.getRawData(), m.getRawDataSize()).trimEnd(); };

    midi (numbered (0));
    ASSERT_TRUE (test::waitUntil ([&] { return logLines().size() == 1; }, 2000)) << "shown, the page reads the queue";

    clickTab (0);
    ASSERT_FALSE (page->isShowing());
    for (int n = 1; n <= 3; ++n)
        midi (numbered (n));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (logLines().size(), 1) << "hidden, nothing is read";

    clickTab (1);
    ASSERT_TRUE (test::waitUntil ([&] { return logLines().size() == 4; }, 2000)) << page->getMidiLogText();
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ (logLines()[n], lineOf (numbered (n)));

    // More than the queue holds while hidden: the first ones are kept.
    page->getClearButton().onClick();
    clickTab (0);
    // 100 more messages than the queue holds are sent while the page is hidden; only the first
    // midiQueueSize arrive. Because the log empties every 400 lines, a queue of 1000 would leave
    // 200 lines on screen, from message 800 to message 999.
    const int sent = AudioEngine::midiQueueSize + 100;
    for (int n = 0; n < sent; ++n)
        midi (numbered (n));
    clickTab (1);
    const int kept = AudioEngine::midiQueueSize;
    const int onScreen = kept % AudioSettingsPage::maxLogLines;   // the log empties itself every 400 lines
    ASSERT_TRUE (test::waitUntil ([&] { return logLines().size() == onScreen && logLines()[onScreen - 1] == lineOf (numbered (kept - 1)); }, 5000))
        << logLines().size() << " lines, last: " << logLines()[logLines().size() - 1];
    EXPECT_EQ (logLines()[0], lineOf (numbered (kept - onScreen)));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (logLines().size(), onScreen) << "nothing past the queue's size came later";

    // The window is taken down and the tabs are cleared before TearDown deletes the page, so the
    // tabs no longer refer to it.
    tabs.removeFromDesktop();
    tabs.clearTabs();
}

TEST_F (AudioSettings, PageIsDrawnInEveryTheme)
{
    // One render gives input 1 a level of 0.5, about -6 dB, for the meter check below. A
    // brightness variance above 0.002 shows the snapshot is more than a flat fill.
    devices.device().render (64);
    page->refresh();
    for (auto& theme : themeTable())
    {
        laf.lookAndFeel.selectTheme (theme.id);
        page->sendLookAndFeelChange();
        const auto shot = page->createComponentSnapshot (page->getLocalBounds());
        test::savePicture (shot, "audio-" + theme.id);
        EXPECT_GT (test::brightnessVariance (shot), 0.002) << theme.id;

        // Input 1 at -6 dB: its bar reaches nine tenths of the track in the mid colour.
        const auto area = page->getMeterArea();
        // The track lies between a 50-pixel left part and a 70-pixel right part. The sample row is
        // 12 pixels into the first meter row. Halfway along the track must be meterLow; 4 pixels
        // before its end must be the unlit well.
        const auto barWidth = area.getWidth() - 50 - 70;
        const auto y = area.getY() + 2 + 10;
        EXPECT_EQ (shot.getPixelAt (area.getX() + 50 + barWidth / 2, y), juce::Colour (theme.meterLow)) << theme.id;
        EXPECT_EQ (shot.getPixelAt (area.getX() + 50 + barWidth - 4, y), juce::Colour (theme.well)) << theme.id;
    }
}

// The rack-wide latency switch, clicked on its pixels: it changes the rack and
// is stored, and a page made afterwards shows what is stored.
TEST (AudioSettingsLatency, TheSwitchAlignsTheWholeRackAndIsRemembered)
{
    ASSERT_TRUE (test::ensureDisplay());
    testplugins::x11::ScopedErrorTrap trap;
    test::ScopedAppLookAndFeel laf;
    test::RackFixture r;
    juce::PropertySet settings;
    // The rack stores the switch in this PropertySet, which the test reads back after each click.
    r.rack.useSettings (&settings);
    AudioEngine engine;

    {
        AudioSettingsPage page (r.devices.manager, engine, &r.rack);
        page.setSize (1200, 760);
        ASSERT_TRUE (test::showAsActiveWindow (page));
        auto& toggle = page.getLatencyToggle();
        ASSERT_TRUE (toggle.isShowing());
        EXPECT_FALSE (toggle.getToggleState()) << "what is played never waits by default";

        // 12 pixels into the switch, at half its height. getComponentAt confirms the real click
        // lands on the switch and not on something drawn over it.
        const auto spot = page.getLocalPoint (&toggle, juce::Point<int> { 12, toggle.getHeight() / 2 });
        ASSERT_EQ (page.getComponentAt (spot), &toggle) << "nothing covers the switch";
        test::RealMouse::click (page, spot);
        EXPECT_TRUE (r.rack.isFullLatencyCompensation());
        EXPECT_TRUE (settings.getBoolValue ("fullLatencyCompensation", false));

        test::RealMouse::click (page, spot);
        EXPECT_FALSE (r.rack.isFullLatencyCompensation());
        // The third click leaves the switch on, so the page built afterwards must show it on.
        test::RealMouse::click (page, spot);
    }

    AudioSettingsPage again (r.devices.manager, engine, &r.rack);
    EXPECT_TRUE (again.getLatencyToggle().getToggleState());

    // Without a rack, the page hides the switch.
    AudioSettingsPage withoutRack (r.devices.manager, engine);
    EXPECT_FALSE (withoutRack.getLatencyToggle().isVisible());
}

// The switch that spreads the strips over every core, clicked on its pixels:
// it is stored, the rack's rendering takes the thread count at once without
// loading any plug-in again, and a page made afterwards shows what is stored.
TEST (AudioSettingsCores, TheSwitchSetsHowManyThreadsRenderTheRack)
{
    ASSERT_TRUE (test::ensureDisplay());
    testplugins::x11::ScopedErrorTrap trap;
    test::ScopedAppLookAndFeel laf;
    test::RackFixture r;
    juce::PropertySet settings;
    r.rack.useSettings (&settings);
    const int piano = r.rack.addStrip (StripKind::instrument, "Piano");
    // A loaded synth plus three audio strips give the graph at least two lanes to share out. The
    // synth's processor pointer is kept to prove later that it was not loaded again.
    ASSERT_TRUE (r.load (piano, true, test::RackFixture::describe (testplugins::paths::synth)).isEmpty());
    for (auto* name : { "Voz", "Guitarra", "Bajo" })
        r.rack.addStrip (StripKind::audio, name);
    auto* synth = r.rack.getRackGraph().getNodeForId (r.rack.findStrip (piano)->instrument->node);
    ASSERT_NE (synth, nullptr);
    const auto* synthProcessor = synth->getProcessor();
    AudioEngine engine;

    // A handful of strips would otherwise be rendered on one thread, as too
    // little to share.
    const RenderPool::ScopedAlwaysShare share;
    auto& graph = r.rack.getRackGraph();
    const int cores = juce::SystemStats::getNumCpus();
    ASSERT_GE (graph.getLaneCount(), 2);
    // Counts the lanes that worker threads render during 200 ms after a note-on, as the difference
    // in the graph's counter.
    const auto lanesOnWorkers = [&]
    {
        const auto before = graph.getLanesRenderedByWorkers();
        r.noteOn (60);
        r.renderMs (200);
        return graph.getLanesRenderedByWorkers() - before;
    };
    EXPECT_EQ (graph.getRenderThreads(), cores);

    {
        AudioSettingsPage page (r.devices.manager, engine, &r.rack);
        page.setSize (1200, 760);
        ASSERT_TRUE (test::showAsActiveWindow (page));
        auto& toggle = page.getCoresToggle();
        ASSERT_TRUE (toggle.isShowing());
        EXPECT_TRUE (toggle.getToggleState()) << "every core by default";

        const auto spot = page.getLocalPoint (&toggle, juce::Point<int> { 12, toggle.getHeight() / 2 });
        ASSERT_EQ (page.getComponentAt (spot), &toggle) << "nothing covers the switch";
        test::RealMouse::click (page, spot);
        EXPECT_FALSE (toggle.getToggleState());
        // The stored value is 1 for one thread and 0 for every core, while the graph reports the
        // actual thread count, here equal to the CPU count.
        EXPECT_EQ (settings.getIntValue ("renderThreads", -1), 1);
        EXPECT_EQ (graph.getRenderThreads(), 1);
        EXPECT_EQ (lanesOnWorkers(), 0) << "one thread, yet a worker rendered";

        test::RealMouse::click (page, spot);
        EXPECT_TRUE (toggle.getToggleState());
        EXPECT_EQ (settings.getIntValue ("renderThreads", -1), 0);
        EXPECT_EQ (graph.getRenderThreads(), cores);
        if (cores > 1)
            EXPECT_GT (lanesOnWorkers(), 0) << "every core, yet no worker rendered";

        // The third click leaves one thread, so the page built afterwards must show the switch
        // off.
        test::RealMouse::click (page, spot);
        EXPECT_EQ (graph.getRenderThreads(), 1);
    }
    EXPECT_EQ (graph.getNodeForId (r.rack.findStrip (piano)->instrument->node)->getProcessor(), synthProcessor)
        << "the plug-in was loaded again";

    AudioSettingsPage again (r.devices.manager, engine, &r.rack);
    EXPECT_FALSE (again.getCoresToggle().getToggleState());

    AudioSettingsPage withoutRack (r.devices.manager, engine);
    EXPECT_FALSE (withoutRack.getCoresToggle().isVisible());
}
