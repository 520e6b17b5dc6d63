// SPDX-License-Identifier: GPL-3.0-or-later
// The transport bar in a real window on a private display, driven by mouse
// events at pixel positions, checked on the show, the rack and the samples
// the offline device renders.
#include "show/ShowRig.h"
#include "X11Probe.h"
#include "show/TransportBar.h"
#include "support/RealMouse.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/UiTestSupport.h"

#include <cmath>

using namespace brenvik;
using test::RealKeyboard;
using test::RealMouse;

namespace
{
// Runs the message loop for `ms` milliseconds, 60 by default, so that posted work such as
// repaints, async updates and menu results is handled before the test reads the bar's state.
void settle (int ms = 60)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Top-level window that paints the application background behind the bar, as the page the bar sits
// on would.
struct PageWindow : juce::Component
{
    void paint (juce::Graphics& g) override { paintAppBackground (g, *this); }
};

// Creates a folder in the temporary directory that did not exist before, and deletes it with
// everything in it on destruction, so one test's files never meet another's.
class TempFolder
{
public:
    TempFolder() : dir (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("brenvik-bar", ""))
    {
        dir.createDirectory();
    }
    ~TempFolder() { dir.deleteRecursively(); }
    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }

private:
    juce::File dir;
};

// A stereo 441 Hz sine at half scale.
juce::File writeSineWav (const juce::File& file, double rate, double seconds)
{
    // Frame count rounded to the nearest sample: 3 s at 44100 Hz gives 132300 frames.
    const auto n = (int) std::lround (rate * seconds);
    juce::AudioBuffer<float> buffer (2, n);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 441.0 * i / rate));

    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    // A stereo 24-bit writer with no metadata and quality option 0, writing into the stream.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    EXPECT_NE (writer, nullptr);
    // The writer owns the stream only once it has been created, so the stream is released only
    // then; on failure the unique_ptr still deletes it.
    if (writer != nullptr)
    {
        stream.release();
        // The WAV header is completed when the writer is destroyed on return, so the file is whole
        // before the bar reads it.
        EXPECT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, n));
    }
    return file;
}

// The framework's file dialog the bar opens, or nullptr.
juce::FileChooserDialogBox* openChooser() { return test::openWindowOfType<juce::FileChooserDialogBox>(); }

// Depth-first search: each child is tested before its own children and before later siblings, and
// the first one of `Type` that passes `matches`, or any one when `matches` is empty, is returned;
// nullptr when none is found.
template <typename Type>
Type* findChild (juce::Component& parent, std::function<bool (Type&)> matches = nullptr)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* t = dynamic_cast<Type*> (child); t != nullptr && (matches == nullptr || matches (*t)))
            return t;
        if (auto* deeper = findChild<Type> (*child, matches))
            return deeper;
    }
    return nullptr;
}

// Peak of one channel in a stretch of a rendered buffer.
float peakIn (const juce::AudioBuffer<float>& b, int channel, double fromSeconds, double seconds, double rate = 48000.0)
{
    // The start is truncated to a whole sample and the length clipped to what the buffer holds:
    // 0.5 s for 1.0 s at 48 kHz covers samples 24000 to 71999, and a stretch that starts at or
    // past the end gives 0.
    const auto start = (int) (fromSeconds * rate);
    const auto length = juce::jmin ((int) (seconds * rate), b.getNumSamples() - start);
    return length > 0 ? b.getMagnitude (channel, start, length) : 0.0f;
}

// Members are built in declaration order, so the display is ensured and the X error trap and look
// and feel are in place before the window exists; they are destroyed in reverse.
struct TransportBarTest : test::ShowRig
{
    bool displayReady = test::ensureDisplay();
    testplugins::x11::ScopedErrorTrap trap;
    test::ScopedAppLookAndFeel laf;
    TempFolder folder;
    PageWindow window;
    // Held by pointer so TearDown can destroy the bar, which refers to the show and the rack,
    // before either of them goes.
    std::unique_ptr<TransportBar> bar;

    // The show must exist before the bar, which takes it by reference. The window is 1276 by 44 at
    // (20, 20), the bar fills it, and it is made the active window so real mouse and keyboard
    // events reach it.
    void SetUp() override
    {
        ASSERT_TRUE (displayReady);
        makeShow();
        bar = std::make_unique<TransportBar> (*show, rack);
        window.setBounds (20, 20, 1276, 44);
        bar->setBounds (window.getLocalBounds());
        window.addAndMakeVisible (*bar);
        ASSERT_TRUE (test::showAsActiveWindow (window));
    }

    // The reverse of SetUp: the bar goes first, then the window leaves the desktop, then the show
    // the bar referred to.
    void TearDown() override
    {
        bar.reset();
        window.removeFromDesktop();
        show.reset();
    }

    // "+ Backing track", then the file typed into the dialog and "Open" pressed.
    void chooseThroughTheDialog (const juce::File& file)
    {
        RealMouse::clickCentre (bar->addBackingButton());
        auto* dialog = openChooser();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), "Backing track");
        // The first TextEditor found depth-first is taken as the file name box.
        auto* name = findChild<juce::TextEditor> (*dialog);
        ASSERT_NE (name, nullptr);
        RealMouse::clickCentre (*name);
        RealKeyboard::type (*name, file.getFullPathName());
        // Lets the dialog react to the typed path so that its Open button can become enabled.
        settle();
        auto* open = findChild<juce::TextButton> (*dialog, [] (juce::TextButton& b) { return b.getButtonText() == "Open"; });
        ASSERT_NE (open, nullptr);
        ASSERT_TRUE (open->isEnabled());
        // The SafePointer becomes null when the dialog is deleted, which is how the wait below
        // sees it close.
        juce::Component::SafePointer<juce::Component> safe (dialog);
        RealMouse::clickCentre (*open);
        // Waits up to 5 s for the dialog to be gone and the bar to have finished with the choice,
        // so the strip exists when this returns.
        ASSERT_TRUE (test::waitUntil ([&] { return safe == nullptr && ! bar->isChoosingFile(); }, 5000));
    }

    std::vector<int> backingStrips() const { return stripsOfKind (StripKind::backing); }
};
} // namespace

TEST_F (TransportBarTest, TheTimeShowsThePositionAndTheLongestBackingFile)
{
    // A 3 s file, so the length part of the time label reads 0:03.0.
    const auto file = writeSineWav (folder.file ("Toma.wav"), 44100.0, 3.0);
    chooseThroughTheDialog (file);

    ASSERT_EQ (backingStrips().size(), 1u);
    // The strip is named after the file, without its extension.
    EXPECT_EQ (strip (backingStrips()[0]).name, "Toma");
    EXPECT_EQ (strip (backingStrips()[0]).backingFile, file.getFullPathName());
    EXPECT_EQ (bar->messageLabel().getText(), "");
    // The label is updated asynchronously, hence the wait rather than a direct check.
    ASSERT_TRUE (test::waitUntil ([this] { return bar->timeLabel().getText() == "0:00.0 / 0:03.0"; }, 2000));

    settle (200); // the read-ahead fills
    RealMouse::clickCentre (bar->playButton());
    EXPECT_TRUE (transport().isPlaying());
    // Rendering 72000 samples on the offline device advances the transport 1.5 s, which the label
    // must then show.
    const auto out = devices.device().render (72000); // 1.5 s at 48 kHz
    EXPECT_TRUE (test::waitUntil ([this] { return bar->timeLabel().getText() == "0:01.5 / 0:03.0"; }, 2000))
        << bar->timeLabel().getText();
    EXPECT_GT (peakIn (out, 0, 0.5, 1.0), 0.1f) << "the file is heard";
    // While playing, the play button becomes a stop button, with the stop icon and its tooltip.
    EXPECT_EQ (dynamic_cast<IconButton&> (bar->playButton()).getIcon(), (int) Icon::stop);
    EXPECT_EQ (bar->playButton().getTooltip(), "Detener");

    // A second click stops; rewinding then brings the position back to zero while the length
    // stays.
    RealMouse::clickCentre (bar->playButton());
    EXPECT_FALSE (transport().isPlaying());
    RealMouse::clickCentre (bar->rewindButton());
    EXPECT_TRUE (test::waitUntil ([this] { return bar->timeLabel().getText() == "0:00.0 / 0:03.0"; }, 2000));
    EXPECT_EQ (bar->playButton().getTooltip(), "Reproducir");
}

TEST_F (TransportBarTest, AnUnreadableFileStillAddsTheStripAndSaysWhy)
{
    const auto file = folder.file ("roto.wav");
    // Text in a file with an audio extension, so the dialog accepts it but no reader can open it.
    file.replaceWithText ("esto no es audio");
    juce::StringArray said;
    // Records each message the bar reports, so the test can check it was said exactly once.
    bar->onMessage = [&] (const juce::String& text) { said.add (text); };
    chooseThroughTheDialog (file);
    EXPECT_EQ (said, juce::StringArray ("Formato de audio no reconocido: roto.wav"));

    ASSERT_EQ (backingStrips().size(), 1u);
    EXPECT_EQ (strip (backingStrips()[0]).name, "roto");
    EXPECT_EQ (bar->messageLabel().getText(), "Formato de audio no reconocido: roto.wav");
    // With no readable length, the time label shows the position alone, without the " / length"
    // part.
    EXPECT_EQ (bar->timeLabel().getText(), "0:00.0");
}

TEST_F (TransportBarTest, TheDialogOffersAudioFilesWhateverTheirCase)
{
    RealMouse::clickCentre (bar->addBackingButton());
    auto* dialog = openChooser();
    ASSERT_NE (dialog, nullptr);
    auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);

    struct Case { const char* name; bool offered; };
    // Upper-case, lower-case and mixed-case extensions are all accepted; only the last extension
    // counts, so "toma.wav.bak" is refused.
    const Case cases[] = { { "TOMA.WAV", true }, { "toma.wav", true }, { "Voz.Flac", true }, { "clip.MP3", true },
                           { "set.AIFF", true }, { "notas.txt", false }, { "toma.wav.bak", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (browser->isFileSuitable (folder.file (c.name)), c.offered);
    }

    juce::Component::SafePointer<juce::Component> safe (dialog);
    auto* cancel = findChild<juce::TextButton> (*dialog, [] (juce::TextButton& b) { return b.getButtonText() == "Cancel"; });
    ASSERT_NE (cancel, nullptr);
    RealMouse::clickCentre (*cancel);
    // Cancelling closes the dialog the same way Open does, so the same wait applies.
    ASSERT_TRUE (test::waitUntil ([&] { return safe == nullptr && ! bar->isChoosingFile(); }, 5000));
    EXPECT_TRUE (backingStrips().empty()) << "cancelling adds nothing";
}

TEST_F (TransportBarTest, TheMetronomeTrackClicksInTheChosenMetre)
{
    // Without a track only its button shows.
    EXPECT_TRUE (bar->addMetronomeButton().isVisible());
    // Every metronome control stays hidden until a track exists.
    for (auto* c : std::initializer_list<juce::Component*> { &bar->tempoSlider(), &bar->beatsBox(), &bar->clickButton(),
                                                             &bar->levelKnob(), &bar->outputBox(), &bar->removeMetronomeButton() })
        EXPECT_FALSE (c->isVisible());

    // Adding the track swaps the add button for the controls, with 4 beats and the click on by
    // default.
    RealMouse::clickCentre (bar->addMetronomeButton());
    ASSERT_TRUE (show->getCurrentSong()->metronomeTrack);
    EXPECT_FALSE (bar->addMetronomeButton().isVisible());
    EXPECT_TRUE (bar->beatsBox().isShowing());
    EXPECT_EQ (bar->beatsBox().getText(), "4 tiempos");
    EXPECT_TRUE (bar->clickButton().getToggleState());

    // Three beats from the combo box, as a person picks them.
    RealMouse::clickCentre (bar->beatsBox());
    auto* menu = test::openMenuWindow();
    ASSERT_NE (menu, nullptr);
    // Index 1 is the second item, which the assertion below expects to set three beats per bar.
    test::clickMenuItem (*menu, 1);
    settle();
    ASSERT_EQ (show->getCurrentSong()->beatsPerBar, 3);

    RealMouse::clickCentre (bar->playButton());
    const auto out = devices.device().render (144000); // 3 s: six beats at 120 per minute
    // Channel 2 is output 3, the left click output. Its first 50 ms hold the downbeat click, the
    // reference every beat is measured against.
    const float downbeat = peakIn (out, 2, 0.0, 0.05);
    ASSERT_GT (downbeat, 0.5f);
    // At 120 per minute the beats fall every 0.5 s. In 3/4 the accented downbeats come on beats 0
    // and 3, and the others sound at about 0.6 of them.
    const float expected[] = { 1.0f, 0.6f, 0.6f, 1.0f, 0.6f, 0.6f };
    for (int beat = 0; beat < 6; ++beat)
    {
        SCOPED_TRACE (beat);
        EXPECT_NEAR (peakIn (out, 2, beat * 0.5, 0.05) / downbeat, expected[beat], 0.05);
        EXPECT_NEAR (peakIn (out, 3, beat * 0.5, 0.05) / downbeat, expected[beat], 0.05);
    }
    EXPECT_LT (peakIn (out, 0, 0.0, 3.0), 0.001f) << "the click stays on 3-4";

    // The beat display: three dots, the one of the beat last heard lit.
    ASSERT_TRUE (test::waitUntil ([this] { return bar->getShownBeat() == 2; }, 2000));
    // Six beats were heard, numbered 0 to 5, so the last one is 5 % 3 = 2, the third of the three
    // dot rectangles the beat area is split into.
    auto dots = TransportBar::beatDots (bar->getBeatArea(), 3);
    ASSERT_EQ (dots.size(), 3u);
    auto shot = bar->createComponentSnapshot (bar->getLocalBounds());
    const auto& theme = currentTheme();
    auto colourAt = [&] (juce::Rectangle<int> dot) { return shot.getPixelAt (dot.getCentreX(), dot.getCentreY()); };
    // The centre half of the lit third dot, which leaves the anti-aliased edges out, must be
    // entirely in the theme's meterLow colour.
    EXPECT_EQ (test::pixelsUnlike (shot, dots[2].reduced (dots[2].getWidth() / 4), juce::Colour (theme.meterLow)), 0);
    EXPECT_NE (colourAt (dots[0]), juce::Colour (theme.meterHot));
    EXPECT_EQ (colourAt (dots[0]), colourAt (dots[1])) << "unlit dots look alike";
    // A pixel just above the dots, near the right end of the beat area, gives the background
    // colour.
    const auto background = shot.getPixelAt (bar->getBeatArea().getRight() - 3, dots[0].getY() - 1);
    // From 2 px right of the third dot to the end of the area, the strip at dot height must be
    // pure background.
    EXPECT_EQ (test::pixelsUnlike (shot, { dots[2].getRight() + 2, dots[0].getY(), bar->getBeatArea().getRight() - dots[2].getRight() - 2, dots[0].getHeight() },
                                   background),
               0) << "no fourth dot";

    // Another 0.5 s reaches 3.0 s, the downbeat of the third bar, which lights the first dot in
    // meterHot.
    devices.device().render (24000); // the next downbeat
    ASSERT_TRUE (test::waitUntil ([this] { return bar->getShownBeat() == 0; }, 2000));
    shot = bar->createComponentSnapshot (bar->getLocalBounds());
    EXPECT_EQ (test::pixelsUnlike (shot, dots[0].reduced (dots[0].getWidth() / 4), juce::Colour (theme.meterHot)), 0);

    // Switched off, the track keeps its controls but the click is silent.
    RealMouse::clickCentre (bar->clickButton());
    // The button toggles the song's click off; one more second is rendered, and output 3 must stay
    // below 0.001 between 0.1 and 0.9 s.
    EXPECT_FALSE (show->getCurrentSong()->click);
    const auto silent = devices.device().render (48000);
    EXPECT_LT (peakIn (silent, 2, 0.1, 0.8), 0.001f);

    // Removing the track brings its button back.
    RealMouse::clickCentre (bar->removeMetronomeButton());
    // Removing the track brings the add button back and hides the controls again.
    EXPECT_FALSE (show->getCurrentSong()->metronomeTrack);
    EXPECT_TRUE (bar->addMetronomeButton().isVisible());
    EXPECT_FALSE (bar->beatsBox().isVisible());
}

TEST_F (TransportBarTest, OutputsOneTwoCarryTheClick)
{
    // Adds the metronome track through the show rather than the bar, so the bar must pick it up
    // from the show.
    show->setMetronomeTrack (0, true);
    // Item ids are the first output plus one: id 3 shows outputs 3-4, which getClickOutput reports
    // as 2, and id 1 is outputs 1-2, reported as 0.
    ASSERT_EQ (bar->outputBox().getSelectedId(), 3);
    EXPECT_EQ (bar->outputBox().getText(), "Salidas 3-4") << "a 4-output device has them";

    RealMouse::clickCentre (bar->outputBox());
    auto* menu = test::openMenuWindow();
    ASSERT_NE (menu, nullptr);
    test::clickMenuItem (*menu, 0);
    settle();
    EXPECT_EQ (rack.getClickOutput(), 0);

    RealMouse::clickCentre (bar->playButton());
    const auto out = devices.device().render (24000);
    // The downbeat click is now on output 1, and output 3 stays silent.
    EXPECT_GT (peakIn (out, 0, 0.0, 0.05), 0.5f);
    EXPECT_LT (peakIn (out, 2, 0.0, 0.5), 0.001f);
}

TEST (TransportBarOutputs, ATwoOutputDeviceSaysOutputsThreeFourAreMissing)
{
    ASSERT_TRUE (test::ensureDisplay());
    test::ScopedAppLookAndFeel laf;
    const juce::String note ("El dispositivo de audio no tiene salidas 3-4: el click no se oye. Elige Salidas 1-2.");
    struct Case { int outputs; bool warns; };
    // The same checks run on a two-output device, which must warn, and on a four-output one, which
    // must not.
    for (const auto& c : { Case { 2, true }, Case { 4, false } })
    {
        SCOPED_TRACE (c.outputs);
        // An offline device with c.outputs outputs at 48 kHz in 64-sample blocks, shared by the
        // rack and the show.
        test::OfflineDeviceManager devices ({ 2, c.outputs, 48000.0, 64 });
        RackEngine rack (devices.manager);
        Show show (rack, devices.manager);
        show.setMetronomeTrack (0, true);
        TransportBar bar (show, rack);
        juce::StringArray said;
        bar.onMessage = [&] (const juce::String& text) { said.add (text); };
        bar.setBounds (0, 0, 1276, 44);

        // The default click output is kept even when the device lacks it; the bar only warns.
        EXPECT_EQ (rack.getClickOutput(), 2) << "the default stays";
        EXPECT_EQ (bar.outputBox().getText(), "Salidas 3-4");
        EXPECT_EQ (bar.outputBox().getTooltip() == note, c.warns);
        EXPECT_EQ (bar.outputBox().findColour (juce::ComboBox::textColourId) == juce::Colour (currentTheme().warning), c.warns);
        EXPECT_EQ (bar.messageLabel().getText(), c.warns ? note : juce::String());

        // Another theme recolours the warning.
        laf.lookAndFeel.selectTheme ("galeria-claro");
        // Switching the theme and reapplying it to the bar must recolour the warning in the new
        // theme's warning colour.
        applyThemeRecursively (bar);
        EXPECT_EQ (bar.outputBox().findColour (juce::ComboBox::textColourId) == juce::Colour (currentTheme().warning), c.warns);
        laf.lookAndFeel.selectTheme ("linear");

        // Outputs 1-2 are always there.
        bar.outputBox().setSelectedId (1, juce::sendNotificationSync);
        // sendNotificationSync makes the bar handle the change at once, so the rack and the labels
        // can be read right after.
        EXPECT_EQ (rack.getClickOutput(), 0);
        EXPECT_NE (bar.outputBox().getTooltip(), note);
        EXPECT_EQ (bar.messageLabel().getText(), "");
        EXPECT_NE (bar.outputBox().findColour (juce::ComboBox::textColourId), juce::Colour (currentTheme().warning));

        // Choosing 3-4 again says so on the page's message line too, once.
        bar.outputBox().setSelectedId (3, juce::sendNotificationSync);
        // onMessage was set only after the bar was built, so the one message expected comes from
        // this return to 3-4; refresh must not add another.
        bar.refresh();
        EXPECT_EQ (said, c.warns ? juce::StringArray (note) : juce::StringArray());
        EXPECT_EQ (bar.messageLabel().getText(), c.warns ? note : juce::String());
    }
}

// Tenths are cut, never rounded up: 59.96 reads 0:59.9 and 61.25 reads 1:01.2. Minutes go past 59
// with no hours field, and negative times read as zero. 0.3 * 3.0 comes out just under 0.9 in
// double arithmetic, yet it must read 0:00.9, so the cut allows for that rounding error.
TEST (TransportBarTime, MinutesSecondsAndTenthsNeverRunAhead)
{
    struct Case { double seconds; const char* text; };
    const Case cases[] = {
        { 0.0, "0:00.0" },   { 5.3, "0:05.3" },    { 1.5, "0:01.5" },      { 3.0, "0:03.0" },
        { 59.96, "0:59.9" }, { 60.0, "1:00.0" },   { 61.25, "1:01.2" },    { 3599.99, "59:59.9" },
        { 3600.0, "60:00.0" }, { -2.0, "0:00.0" }, { 72000.0 / 48000.0, "0:01.5" }, { 0.3 * 3.0, "0:00.9" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        EXPECT_EQ (TransportBar::formatTime (c.seconds), c.text);
    }
}
