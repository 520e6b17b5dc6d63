// SPDX-License-Identifier: GPL-3.0-or-later
// The rows view of the Rack page in a real window on a private display:
// rows built from a real rack, driven by mouse events at pixel positions,
// checked on the model and, where it matters, on rendered samples.
#include "show/ShowRig.h"
#include "UiTestSupport.h"
#include "X11Probe.h"
#include "chains/ChainLibrary.h"
#include "plugins/PluginPalette.h"
#include "support/RealMouse.h"
#include "ui/PaintHelpers.h"
#include "ui/ColourChooserGrid.h"
#include "ui/StripContainer.h"

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;
using test::RealMouse;

namespace
{
// What the Rack page gives the rows: a drag container, a viewport and a
// message line; and a palette to drag plug-ins from.
struct RowsWindow : juce::Component, juce::DragAndDropContainer
{
    // The message callback appends each status text to `messages`, so tests can read in order what
    // the Rack page would have shown; the palette lists the rack's known plug-ins.
    RowsWindow (RackEngine& rack, Show& show, ChainLibrary& chains)
        : container (rack, show, chains, [this] (const juce::String& m) { messages.add (m); }),
          palette (rack.getKnownPlugins())
    {
        // false: the viewport does not delete the container, which is a member and is destroyed
        // along with the window.
        viewport.setViewedComponent (&container, false);
        addAndMakeVisible (viewport);
        addAndMakeVisible (palette);
    }

    // The palette takes a 240-pixel column on the right, the viewport the rest; the rows are laid
    // out again after the viewport has its new size.
    void resized() override
    {
        auto area = getLocalBounds();
        palette.setBounds (area.removeFromRight (240));
        viewport.setBounds (area);
        container.layoutRows();
    }
    void paint (juce::Graphics& g) override { paintAppBackground (g, *this); }

    juce::Viewport viewport;
    StripContainer container;
    PluginPalette palette;
    juce::StringArray messages;
};

// Fixture built on test::ShowRig, which supplies rack, show, makeShow, load, describe,
// loadInstrument, key and peak; it adds the display, an X error trap, the look-and-feel, a
// temporary chain folder and the rows window.
struct StripRows : test::ShowRig
{
    bool displayReady = test::ensureDisplay();
    testplugins::x11::ScopedErrorTrap trap;
    test::ScopedAppLookAndFeel laf;
    // createTempFile gives an unused name; SetUp makes it a directory, and TearDown removes it
    // with everything in it.
    juce::File chainFolder = juce::File::createTempFile ("cadenas");
    std::unique_ptr<ChainLibrary> chains;
    std::unique_ptr<RowsWindow> window;

    // The chain library needs its folder to exist, and makeShow runs only after the display check
    // has passed.
    void SetUp() override
    {
        ASSERT_TRUE (displayReady);
        chainFolder.createDirectory();
        chains = std::make_unique<ChainLibrary> (chainFolder);
        makeShow();
    }

    void TearDown() override
    {
        // A drag image fades out in a window of its own: let it go first.
        test::waitUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 5000);
        // Teardown runs from the newest object to the oldest: the window, built from the show and
        // the chain library, goes first, then the show, then the library, and the folder last.
        window.reset();
        show.reset();
        chains.reset();
        chainFolder.deleteRecursively();
    }

    void openWindow (int width = 1400, int height = 800)
    {
        // Each call replaces any earlier window; the window is sized before being shown so its
        // first layout already uses the test's width and height.
        window = std::make_unique<RowsWindow> (rack, *show, *chains);
        window->setSize (width, height);
        ASSERT_TRUE (test::showAsActiveWindow (*window));
        // Rebuilding at once gives the rows now, without waiting for the asynchronous rebuild that
        // settle would otherwise run.
        window->container.rebuild();
    }

    StripContainer& rows() { return window->container; }
    StripComponent& row (int stripId)
    {
        // A missing row is reported as a test failure that names the strip id.
        auto* r = rows().rowFor (stripId);
        EXPECT_NE (r, nullptr) << "row of strip " << stripId;
        return *r;
    }

    // Lets the asynchronous rebuild and anything else queued run.
    static void settle (int ms = 60) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    std::vector<int> ordinaryOrder() const
    {
        // Strip ids in rack order, keeping only kinds for which isOrdinaryKind holds, so order
        // checks compare just those strips.
        std::vector<int> ids;
        for (auto& s : rack.getStrips())
            if (isOrdinaryKind (s->kind))
                ids.push_back (s->id);
        return ids;
    }

    // Returns the error text of the load; the tests treat an empty string as success.
    juce::String loadEffect (int stripId, const char* path) { return load (stripId, false, describe (path)); }

    // Scrolls the rows as a person would, so that `c` is in view.
    juce::Component& reveal (juce::Component& c)
    {
        // Scrolls horizontally only: a right edge past the view puts it 8 pixels inside the right
        // side, and a left edge before the view puts it 8 pixels inside the left, never below 0.
        // With an 860-pixel view and a right edge at 950, pos.x becomes 98.
        auto& vp = window->viewport;
        const auto inRows = rows().getLocalArea (&c, c.getLocalBounds());
        auto pos = vp.getViewPosition();
        if (inRows.getRight() > pos.x + vp.getViewWidth())
            pos.x = inRows.getRight() - vp.getViewWidth() + 8;
        if (inRows.getX() < pos.x)
            pos.x = juce::jmax (0, inRows.getX() - 8);
        vp.setViewPosition (pos);
        return c;
    }

    // Rack changes reach the rows through the model's notification, on the message loop.
    void rackChanged() { settle(); }

    void waitForDragEnd()
    {
        // Waits up to 5 seconds for the drag-and-drop container to finish the drag, so the next
        // drag does not start while one is still active.
        test::waitUntil ([this] { return ! window->isDragAndDropActive(); }, 5000);
    }
};
} // namespace

// Both rows are expected at 850 + 2 * 66 = 982 pixels with the two buses the existing comment
// mentions, 66 pixels for each send knob.
TEST_F (StripRows, RowsAreAsWideAsTheSendsNeedAndAsTallAsTheirLayers)
{
    const int piano = rack.addStrip (StripKind::instrument, "Piano");
    const int voz = rack.addStrip (StripKind::audio, "Voz");
    const int pista = rack.addStrip (StripKind::backing, "Pista");
    for (int i = 0; i < 3; ++i)
        rack.addLayer (piano);
    rack.setLayersExpanded (piano, false);
    openWindow (1100, 700);

    // Two buses: wider than the 860 pixels in view, so the viewport scrolls.
    EXPECT_LT (window->viewport.getViewWidth(), 982);
    EXPECT_EQ (row (piano).getWidth(), 850 + 2 * 66);
    EXPECT_EQ (row (voz).getWidth(), 982);

    struct Case { const char* what; std::function<void()> act; int stripId; int height; };
    // The cases run in order on the same rows, so each action builds on the one before: the layers
    // shown stay shown after the row is folded and opened, and the fourth layer raises the row by
    // 36 pixels, from 336 to 372. A folded row is 54 pixels high, any other plain row 156.
    const Case cases[] = {
        { "instrument, layers folded", [] {}, piano, 156 },
        { "audio", [] {}, voz, 156 },
        { "backing", [] {}, pista, 156 },
        { "layers button shows the three layers", [&] { RealMouse::clickCentre (reveal (*row (piano).getLayersButton())); }, piano, 336 },
        { "collapse button folds the row", [&] { RealMouse::clickCentre (reveal (row (piano).getCollapseButton())); }, piano, 54 },
        { "and opens it again", [&] { RealMouse::clickCentre (reveal (row (piano).getCollapseButton())); }, piano, 336 },
        { "+ Capa adds a fourth layer", [&] { RealMouse::clickCentre (reveal (*row (piano).getAddLayerButton())); }, piano, 372 },
        { "folded audio row", [&] { RealMouse::clickCentre (reveal (row (voz).getCollapseButton())); }, voz, 54 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Actions click at real pixel positions, which is why reveal scrolls each button into view
        // first.
        c.act();
        rackChanged();
        EXPECT_EQ (row (c.stripId).getHeight(), c.height);
        if (c.stripId == piano && c.height > 156)
        {
            // One layer row for the strip's own instrument and one per layer, inside the row.
            ASSERT_EQ (row (piano).getLayerRows().size(), rack.findStrip (piano)->layers.size() + 1);
            // The last layer row must end at least 3 pixels above the row's bottom edge, so the
            // row really holds all of them.
            EXPECT_LE (row (piano).getLayerRows().back()->getBottom(), row (piano).getHeight() - 3);
        }
    }
    // Folding through the row's button is stored on the strip in the model, not only in the view.
    EXPECT_TRUE (rack.findStrip (voz)->collapsed);

    // Stacked without gaps; a third bus widens every row.
    EXPECT_EQ (row (voz).getY(), row (piano).getBottom());
    // A third bus adds a send knob to every row: 850 + 3 * 66 = 1048 pixels.
    rack.addStrip (StripKind::returnBus, "Bus 1");
    rackChanged();
    EXPECT_EQ (row (pista).getWidth(), 850 + 3 * 66);
    EXPECT_EQ (row (pista).getSendKnobs().size(), 3u);
}

TEST_F (StripRows, DraggingARowMovesTheStripOnlyPastTheMiddleOfAnotherRow)
{
    const int a = rack.addStrip (StripKind::instrument, "A");
    const int b = rack.addStrip (StripKind::audio, "B");
    const int c = rack.addStrip (StripKind::backing, "C");
    openWindow();

    // The cases share one rack, so each starts from the order the previous one left: a over the
    // upper quarter of B stays, a over B's lower three quarters goes after it (B A C), C over the
    // first row's upper part goes first (C B A), B over itself changes nothing, and C dropped
    // below the last row goes to the end (B A C).
    struct Case { const char* what; int dragged; int ontoRow; float fraction; std::vector<int> order; };
    const Case cases[] = {
        { "onto the upper half of the next row", a, 1, 0.25f, { a, b, c } },
        { "onto the lower half of the next row", a, 1, 0.75f, { b, a, c } },
        { "onto the upper half of the first row", c, 0, 0.3f, { c, b, a } },
        { "onto its own row", b, 1, 0.6f, { c, b, a } },
        { "below the last row", c, 2, 2.0f, { b, a, c } },
    };
    for (auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        auto& from = row (k.dragged);
        auto& onto = *rows().getRows()[(size_t) k.ontoRow];
        // Grab the grip at the row's left edge.
        const juce::Point<int> grip (13, from.getHeight() / 2);
        // The target is x = 400 and `fraction` of the target row's height, converted into
        // container coordinates because the drag ends on the container; a fraction of 2.0 lies
        // below that row.
        const auto target = rows().getLocalPoint (&onto, juce::Point<int> (400, juce::roundToInt ((float) onto.getHeight() * k.fraction)));
        RealMouse::drag (from, grip, rows(), target);
        rackChanged();
        EXPECT_EQ (ordinaryOrder(), k.order);
        // The next case waits until this drag has fully ended before starting its own.
        waitForDragEnd();
    }
}

TEST_F (StripRows, AnInstrumentDroppedOnAnAudioRowBecomesTheNextStrip)
{
    // The synth is the only known type, so row 0 of the palette list is the plug-in dragged.
    rack.getKnownPlugins().addType (describe (paths::synth));
    const int first = rack.addStrip (StripKind::instrument, "Uno");
    const int second = rack.addStrip (StripKind::instrument, "Dos");
    const int voz = rack.addStrip (StripKind::audio, "Voz");
    const int last = rack.addStrip (StripKind::backing, "Pista");
    openWindow();
    // The audio strip sits at index 2, so the new instrument is expected at index 3, between it
    // and the backing strip.
    ASSERT_EQ (rack.indexOfStrip (voz), 2);

    auto& list = window->palette.getList();
    RealMouse::drag (list, list.getRowPosition (0, true).getCentre(), row (voz), { 500, 100 });
    // The load is asynchronous: the test waits up to 20 seconds for both the loading message and
    // the empty message that follows success.
    ASSERT_TRUE (test::waitUntil ([&] { return window->messages.size() >= 2; }, 20000));
    EXPECT_EQ (window->messages[0], "Cargando Brenvik Test Synth...");
    EXPECT_EQ (window->messages[1], "") << "a load that worked clears the line";

    const auto order = ordinaryOrder();
    ASSERT_EQ (order.size(), 5u);
    EXPECT_EQ ((std::vector<int> { order[0], order[1], order[2], order[4] }), (std::vector<int> { first, second, voz, last }));
    auto* added = rack.findStrip (order[3]);
    EXPECT_EQ (added->kind, StripKind::instrument);
    EXPECT_EQ (added->name, "Brenvik Test Synth");
    ASSERT_NE (added->instrument, nullptr);
    // The instrument became a strip of its own rather than an effect on the audio strip it was
    // dropped on.
    EXPECT_TRUE (rack.findStrip (voz)->effects.empty());

    // It plays: a note reaches the new strip's instrument.
    waitForDragEnd();
    key (60, true);
    EXPECT_GT (peak (4800), 0.01f);
    key (60, false);
}

TEST_F (StripRows, AnEffectDraggedLeftOfAnotherRowsFirstEffectGoesFirstThereWithoutOpeningItsMenu)
{
    const int a = rack.addStrip (StripKind::audio, "A");
    const int b = rack.addStrip (StripKind::audio, "B");
    // A gets one echo; B gets the duo and an echo, so the moved effect must end up ahead of two
    // others.
    ASSERT_EQ (loadEffect (a, paths::echo), "");
    ASSERT_EQ (loadEffect (b, paths::duo), "");
    ASSERT_EQ (loadEffect (b, paths::echo), "");
    const int moved = rack.findStrip (a)->effects[0]->id;
    openWindow();

    auto& button = *row (a).getEffectButtons()[0];
    auto& target = row (b);
    // 8 pixels left of B's first effect button and 15 below its top: a drop point in front of that
    // button.
    const auto leftOfFirst = target.getEffectButtons()[0]->getBounds().getTopLeft().translated (-8, 15);
    RealMouse::drag (button, button.getLocalBounds().getCentre(), target, leftOfFirst);
    settle();
    EXPECT_EQ (test::openMenuWindow (300), nullptr) << "the release that ends a drag opens no menu";
    rackChanged();

    // The effect moved instead of being copied: A is left empty and B holds three, the moved one
    // first.
    EXPECT_TRUE (rack.findStrip (a)->effects.empty());
    ASSERT_EQ (rack.findStrip (b)->effects.size(), 3u);
    EXPECT_EQ (rack.findStrip (b)->effects[0]->id, moved);
    waitForDragEnd();

    // A plain click on an effect button does open its menu.
    RealMouse::clickCentre (*row (b).getEffectButtons()[0]);
    auto* menu = test::openMenuWindow();
    ASSERT_NE (menu, nullptr);
    // The menu is closed and the loop run, so no menu window is left open after the test.
    juce::PopupMenu::dismissAllActiveMenus();
    settle();
}

TEST_F (StripRows, TheVolumeKnobAndMuteChangeWhatIsHeard)
{
    const int piano = rack.addStrip (StripKind::instrument, "Piano");
    ASSERT_EQ (loadInstrument (piano, paths::synth), "");
    // -60 dB is the bottom of the level knob's range, which the knob shows as -inf.
    rack.setStripGain (piano, -60.0f);
    openWindow();
    auto& volume = row (piano).getVolumeKnob();
    EXPECT_EQ (volume.getValueLabel().getText(), "-inf");

    // Plays note 60 and returns the peak measured while it sounds; the measurements before and
    // after the note let the gain settle and let the audio run on past the note-off before the
    // next call.
    auto heard = [this]
    {
        peak (1200);   // past the gain's anti-click ramp
        key (60, true);
        const auto p = peak (4800);
        key (60, false);
        peak (9600);
        return p;
    };
    EXPECT_LT (heard(), 1.0e-4f) << "-inf is silence";

    const auto knob = volume.getSlider().getBounds().getCentre();
    // A double-click on the knob sets the strip's gain to 0 dB.
    RealMouse::doubleClick (volume, knob);
    EXPECT_FLOAT_EQ (rack.findStrip (piano)->gainDb, 0.0f);
    EXPECT_EQ (volume.getValueLabel().getText(), "0.0 dB");
    EXPECT_GT (heard(), 0.01f);

    // Mute silences the strip while the gain stays at 0 dB.
    RealMouse::clickCentre (row (piano).getMuteButton());
    EXPECT_TRUE (rack.findStrip (piano)->muted);
    EXPECT_LT (heard(), 1.0e-4f);

    // Changed elsewhere (a part switch, MIDI learn): the row follows at once.
    rack.setStripMuted (piano, false);
    rack.setStripPan (piano, -0.354f);
    rack.setStripSolo (piano, true);
    EXPECT_FALSE (row (piano).getMuteButton().getToggleState());
    EXPECT_TRUE (row (piano).getSoloButton().getToggleState());
    EXPECT_EQ (row (piano).getPanKnob()->getValueLabel().getText(), "L35");
    // Unmuted and soloed, the strip is heard again.
    EXPECT_GT (heard(), 0.01f);
}

TEST_F (StripRows, KnobTextsFollowTheLevelAndPanRules)
{
    struct Case { bool pan; double value; const char* text; };
    // Pan text is the amount times 100 rounded, with L or R: 0.004 rounds to 0 and reads C, 0.006
    // reads R1, -0.354 reads L35. Level text shows -inf at the -60 dB bottom and otherwise one
    // decimal with dB.
    const Case cases[] = {
        { true, -0.354, "L35" }, { true, 0.004, "C" }, { true, -0.004, "C" }, { true, 0.006, "R1" },
        { true, 1.0, "R100" }, { true, -1.0, "L100" },
        { false, -60.0, "-inf" }, { false, -59.9, "-59.9 dB" }, { false, 0.0, "0.0 dB" }, { false, 6.0, "6.0 dB" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        LabeledKnob knob (c.pan ? "Pan" : "Volumen");
        if (c.pan)
            knob.setupAsPan();
        else
            knob.setupAsLevel (-60.0f, 0.0f);
        knob.setValue (c.value);
        EXPECT_EQ (knob.getValueLabel().getText(), c.text);
    }

    // The middle of a level knob's travel is -12 dB.
    LabeledKnob level ("Volumen");
    level.setupAsLevel (-60.0f, 0.0f);
    // Halfway along the knob is -12 dB, not the linear midpoint of -30, so the travel is skewed
    // toward the top of the range.
    EXPECT_NEAR (level.getSlider().proportionOfLengthToValue (0.5), -12.0, 0.05);
}

TEST_F (StripRows, ColourChoicesAndTheDefaultColourOfAKind)
{
    const int pista = rack.addStrip (StripKind::backing, "Pista");
    openWindow();
    // A backing strip with no stored colour shows its kind's default colour, both on the row and
    // on its colour button.
    EXPECT_EQ (row (pista).getStripColour(), juce::Colour (0xffffa726));
    EXPECT_EQ (row (pista).getColourButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xffffa726));

    // Opens the colour chooser, finds the grid as a child of a CallOutBox on the desktop, waits
    // until it shows, then clicks at the point `where` returns. The SafePointer turns null once
    // the grid is deleted, which shows that the call-out closed.
    auto pick = [this, pista] (std::function<juce::Point<int>()> where)
    {
        RealMouse::clickCentre (row (pista).getColourButton());
        ColourChooserGrid* grid = nullptr;
        EXPECT_TRUE (test::waitUntil ([&]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && grid == nullptr; ++i)
                if (auto* box = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
                    for (auto* child : box->getChildren())
                        if (auto* g = dynamic_cast<ColourChooserGrid*> (child))
                            grid = g;
            return grid != nullptr && grid->isShowing();
        }, 5000));
        // Without a grid there is nothing to click; the failed wait above has already reported it.
        if (grid == nullptr)
            return;
        settle (100);
        juce::Component::SafePointer<ColourChooserGrid> safe (grid);
        RealMouse::click (*grid, where());
        EXPECT_TRUE (test::waitUntil ([&] { return safe == nullptr; }, 5000)) << "the call-out closes";
        rackChanged();
    };

    // Swatch 9 is expected to store 0xffef5350 on the strip and colour the row the same way.
    pick ([] { return ColourChooserGrid::swatchBounds (9).getCentre(); });
    EXPECT_EQ (rack.findStrip (pista)->colour, 0xffef5350u);
    EXPECT_EQ (row (pista).getStripColour(), juce::Colour (0xffef5350));

    pick ([] { return ColourChooserGrid::defaultRowBounds().getCentre(); });
    // The default row stores 0, and the row goes back to the backing kind's default colour.
    EXPECT_EQ (rack.findStrip (pista)->colour, 0u) << "\"Color por defecto\" stores 0 again";
    EXPECT_EQ (row (pista).getStripColour(), juce::Colour (0xffffa726));
}

TEST (ColourChooserGridCells, ClicksInACellOrTheDefaultRowChooseAndOthersDoNot)
{
    ColourChooserGrid grid ({});
    struct Case { juce::Point<int> at; std::optional<juce::uint32> colour; };
    // The cells are 30 pixels wide starting at x = 8, so x 37 is still the first cell and x 38 the
    // second; eight columns end at x 247. The default row covers at least y 72 to 97, and points
    // outside the cells and that row choose nothing (nullopt).
    const Case cases[] = {
        { { 8, 8 }, 0xff4a90d9 },        // the first cell starts 8 pixels in
        { { 37, 37 }, 0xff4a90d9 },
        { { 38, 8 }, 0xff4fc3f7 },
        { { 247, 67 }, 0xff90a4ae },     // last cell, last pixel
        { { 7, 20 }, std::nullopt },
        { { 248, 20 }, std::nullopt },
        { { 20, 72 }, 0u },              // "Color por defecto"
        { { 247, 97 }, 0u },
        { { 20, 98 }, std::nullopt },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.at.toString());
        EXPECT_EQ (grid.colourAt (c.at), c.colour);
    }
}

TEST_F (StripRows, EffectButtonsShowBypassBeforeSidechain)
{
    const int a = rack.addStrip (StripKind::audio, "A");
    const int b = rack.addStrip (StripKind::audio, "B");
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ (loadEffect (a, paths::sidechain), "");
    ASSERT_TRUE (rack.findStrip (a)->effects[0]->sidechainCapable);
    rack.setSidechainSource (a, 0, b);
    rack.setSidechainSource (a, 1, b);
    rack.setEffectBypassed (a, 1, true);
    rack.setEffectBypassed (a, 2, true);
    openWindow();

    // Effect 0 has only a sidechain source, effect 1 has a source and is bypassed, effect 2 is
    // only bypassed: bypass takes the muted role even when a sidechain is set.
    const char* roles[] = { "highlightText", "mutedText", "mutedText" };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        auto& button = *row (a).getEffectButtons()[(size_t) i];
        EXPECT_EQ (button.getProperties()["themeRole"].toString(), roles[i]);
        // The text stays the plug-in's name whatever the state.
        EXPECT_EQ (button.getButtonText(), testplugins::names::sidechain);
    }
}

TEST_F (StripRows, TheInputSelectorOffersMonoInputsAndStereoPairs)
{
    struct Case { int inputs; int channel; bool stereo; std::vector<int> ids; int selected; };
    // Mono items keep ids 1 to n and stereo pairs 101, 103, 105..., one per pair. Two or zero
    // inputs still list four mono items and two pairs; a stereo channel 4 on a 2-input device
    // extends the list to six mono items and three pairs so that its pair, 105, can be selected.
    const Case cases[] = {
        { 2, 0, false, { 1, 2, 3, 4, 101, 103 }, 1 },
        { 2, 4, true, { 1, 2, 3, 4, 5, 6, 101, 103, 105 }, 105 },
        { 8, 0, false, { 1, 2, 3, 4, 5, 6, 7, 8, 101, 103, 105, 107 }, 1 },
        { 0, 0, false, { 1, 2, 3, 4, 101, 103 }, 1 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.inputs) + " inputs, channel " + juce::String (c.channel));
        juce::ComboBox box;
        StripComponent::fillInputItems (box, c.inputs, c.channel, c.stereo);
        std::vector<int> ids;
        for (int i = 0; i < box.getNumItems(); ++i)
            ids.push_back (box.getItemId (i));
        EXPECT_EQ (ids, c.ids);
        EXPECT_EQ (box.getSelectedId(), c.selected);
    }

    // The real row on the 2-input device: choosing the pair 3-4 sets a stereo input at channel 2.
    const int voz = rack.addStrip (StripKind::audio, "Voz");
    openWindow();
    auto& selector = *row (voz).getInputSelector();
    // Index 4 is the first pair, after the four mono items at indexes 0 to 3.
    EXPECT_EQ (selector.getItemText (4), "Entradas 1-2 (estereo)");
    EXPECT_EQ (selector.getItemText (0), "Entrada 1");
    // Id 103 is the pair 3-4, which the strip stores as stereo input at channel 2.
    selector.setSelectedId (103, juce::sendNotificationSync);
    EXPECT_EQ (rack.findStrip (voz)->inputChannel, 2);
    EXPECT_TRUE (rack.findStrip (voz)->stereoInput);
}

TEST_F (StripRows, WithNoPluginsTheInstrumentButtonPointsToThePluginsTab)
{
    const int piano = rack.addStrip (StripKind::instrument, "Piano");
    openWindow();
    auto& button = *row (piano).getInstrumentButton();
    EXPECT_EQ (button.getButtonText(), "Cargar instrumento...");
    RealMouse::clickCentre (button);
    settle();
    // With no plug-ins known, the click opens no menu and writes a single hint to the message
    // line.
    EXPECT_EQ (test::openMenuWindow (200), nullptr);
    ASSERT_EQ (window->messages.size(), 1);
    EXPECT_EQ (window->messages[0], "No hay plugins en la lista. Ve a la pestana Plugins > Options > Scan for new or updated VST3 plug-ins.");

    // Only effects known: still no instrument to offer.
    rack.getKnownPlugins().addType (describe (paths::echo));
    RealMouse::clickCentre (button);
    settle();
    // An effect alone is known, so the button still has no instrument to offer and says so
    // instead.
    EXPECT_EQ (window->messages[1], "No hay instrumentos en la lista de plugins.");
}

TEST_F (StripRows, RowsOfStripsThisSetUpDoesNotUseAreLeftOutAndDropsStillLandInRackOrder)
{
    const int a = rack.addStrip (StripKind::instrument, "A");
    const int hidden = rack.addStrip (StripKind::instrument, "Oculta");
    const int c = rack.addStrip (StripKind::audio, "C");
    // The part is captured with all three strips active, then again after the middle strip is made
    // inactive, so only A and C get rows.
    show->captureCurrentPart();
    rack.setStripActive (hidden, false);
    show->captureCurrentPart();
    openWindow();

    ASSERT_EQ (rows().getRows().size(), 2u);
    // Row 1 maps to C's rack index, 2, skipping the hidden strip between them.
    EXPECT_EQ (rows().rackIndexForRow (1), rack.indexOfStrip (c));

    // Dropping A on the lower half of C (the last row) puts it after C, not after the hidden strip only.
    auto& onto = row (c);
    // y = 140 is taken as the lower half of C's row, so the drop places A after C.
    RealMouse::drag (row (a), { 13, 60 }, rows(), rows().getLocalPoint (&onto, juce::Point<int> (400, 140)));
    rackChanged();
    EXPECT_EQ (ordinaryOrder(), (std::vector<int> { hidden, c, a }));
}

TEST (ZoneNoteText, NamesAndNumbersReadBackAndOthersAreRefused)
{
    struct Case { const char* text; int note; };
    const Case cases[] = {
        { "C3", 60 }, { "c3", 60 }, { " C#3 ", 61 }, { "Db3", 61 }, { "C-2", 0 }, { "G8", 127 }, { "G#8", -1 },
        { "B-3", -1 }, { "60", 60 }, { "127", 127 }, { "128", -1 }, { "H3", -1 }, { "", -1 }, { "C", -1 }, { "C-", -1 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (ZoneSlider::noteFromText (c.text), c.note);
    }
    ZoneSlider slider (ZoneSlider::note, 48, 26);
    slider.setValue (60);
    EXPECT_EQ (slider.getTextFromValue (60), "C3");
    // getValueFromText gives back the slider's current value, 60, for text it cannot read.
    EXPECT_EQ (slider.getValueFromText ("nonsense"), 60.0) << "unreadable text keeps the value";
}

TEST_F (StripRows, TheEffectMenuBypassesAndTheDeleteButtonAsksFirst)
{
    const int a = rack.addStrip (StripKind::audio, "Voz");
    ASSERT_EQ (loadEffect (a, paths::echo), "");
    openWindow();

    // Effect menu: "Abrir ventana", "Bypass", separator, "Quitar".
    RealMouse::clickCentre (*row (a).getEffectButtons()[0]);
    auto* menu = test::openMenuWindow();
    ASSERT_NE (menu, nullptr);
    // Item 1 is Bypass in the menu listed above.
    test::clickMenuItem (*menu, 1);
    rackChanged();
    EXPECT_TRUE (rack.findStrip (a)->effects[0]->bypassed);
    // A bypassed effect's button takes the muted theme role.
    EXPECT_EQ (row (a).getEffectButtons()[0]->getProperties()["themeRole"].toString(), "mutedText");

    // Waits for an AlertWindow on the desktop, clicks its button with the given text, and returns
    // the alert's title; with no alert it returns an empty string.
    auto pressInAlert = [] (const juce::String& buttonText)
    {
        juce::AlertWindow* alert = nullptr;
        EXPECT_TRUE (test::waitUntil ([&]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                    alert = w;
            return alert != nullptr && alert->isShowing();
        }, 5000));
        if (alert == nullptr)
            return juce::String();
        const auto title = alert->getName();
        for (auto* child : alert->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == buttonText)
                RealMouse::clickCentre (*b);
        return title;
    };

    RealMouse::clickCentre (row (a).getDeleteButton());
    // Cancelling the confirmation leaves the strip in the rack.
    EXPECT_EQ (pressInAlert ("Cancelar"), "Eliminar tira");
    rackChanged();
    EXPECT_NE (rack.findStrip (a), nullptr) << "cancelled";

    RealMouse::clickCentre (row (a).getDeleteButton());
    pressInAlert ("Eliminar");
    rackChanged();
    // Confirming removes the strip, and with it the only row.
    EXPECT_EQ (rack.findStrip (a), nullptr);
    EXPECT_TRUE (rows().getRows().empty());
}

TEST_F (StripRows, TheEffectsButtonAddsAnEffectThroughThePluginMenu)
{
    // An effect and an instrument are known; the effects menu must leave out the synth.
    rack.getKnownPlugins().addType (describe (paths::echo));
    rack.getKnownPlugins().addType (describe (paths::synth));
    const int a = rack.addStrip (StripKind::audio, "Voz");
    openWindow();

    RealMouse::clickCentre (*row (a).getEffectsButton());
    auto* chainMenu = test::openMenuWindow();
    ASSERT_NE (chainMenu, nullptr);
    test::clickMenuItem (*chainMenu, 0);   // "Agregar un efecto..."
    settle (200);

    // The effects menu: one company, whose sub-menu holds the echo only.
    auto menusOnScreen = []
    {
        int n = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->isShowing()
                                                     && juce::String (typeid (*c).name()).contains ("MenuWindow"))
                ++n;
        return n;
    };
    auto* plugins = test::openMenuWindow();
    ASSERT_NE (plugins, nullptr);
    ASSERT_EQ (plugins->getNumChildComponents(), 1) << "one company";
    // Sub-menus open as the pointer rests on them; a musician may use the keys as well.
    settle (350);
    // Down selects the company item and Right opens its sub-menu, so the wait below looks for a
    // second menu window.
    test::RealKeyboard::press (*plugins, juce::KeyPress (juce::KeyPress::downKey));
    test::RealKeyboard::press (*plugins, juce::KeyPress (juce::KeyPress::rightKey));
    ASSERT_TRUE (test::waitUntil ([&] { return menusOnScreen() == 2; }, 3000)) << "the company's sub-menu";
    auto* company = test::openMenuWindow();
    ASSERT_NE (company, nullptr);
    ASSERT_EQ (company->getNumChildComponents(), 1) << "effects only";
    // Return on the company's only item loads the echo into the strip.
    test::RealKeyboard::press (*company, juce::KeyPress (juce::KeyPress::returnKey));

    // As with the instrument drop, a loading message then an empty one mark the finished load.
    ASSERT_TRUE (test::waitUntil ([&] { return window->messages.size() >= 2; }, 20000));
    EXPECT_EQ (window->messages[0], "Cargando Brenvik Test Echo...");
    EXPECT_EQ (window->messages[1], "");
    ASSERT_EQ (rack.findStrip (a)->effects.size(), 1u);
    rackChanged();
    ASSERT_EQ (row (a).getEffectButtons().size(), 1u);
    EXPECT_EQ (row (a).getEffectButtons()[0]->getButtonText(), testplugins::names::echo);
}

TEST_F (StripRows, RenamingByDoubleClickKeepsTheNameWhenOnlyBlanksAreTyped)
{
    const int a = rack.addStrip (StripKind::audio, "Voz");
    openWindow();

    struct Case { const char* typed; const char* name; };
    // The cases run in order on the same strip: blanks keep "Voz", the next name replaces it, and
    // surrounding blanks are trimmed off "Coros".
    const Case cases[] = { { "   ", "Voz" }, { "Voz lead", "Voz lead" }, { "  Coros  ", "Coros" } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("\"") + c.typed + "\"");
        auto& label = row (a).getNameLabel();
        RealMouse::doubleClick (label, label.getLocalBounds().getCentre());
        ASSERT_TRUE (test::waitUntil ([&] { return label.isBeingEdited(); }, 2000));
        // Selecting all the editor's text makes the typed text replace the old name instead of
        // adding to it.
        label.getCurrentTextEditor()->selectAll();
        test::RealKeyboard::type (*window, c.typed);
        test::RealKeyboard::press (*window, juce::KeyPress (juce::KeyPress::returnKey));
        rackChanged();
        EXPECT_EQ (rack.findStrip (a)->name, c.name);
        EXPECT_EQ (row (a).getNameLabel().getText(), c.name);
    }
}
