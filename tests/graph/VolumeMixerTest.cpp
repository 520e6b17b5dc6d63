// SPDX-License-Identifier: GPL-3.0-or-later
// The Fx mixer panel in a real window on a private display, over a real rack
// on the offline device: faders moved by mouse events through the window's
// peer, checked on the rack, on rendered samples and on the painted pixels.
#include "show/ShowRig.h"
#include "ui/UiTestSupport.h"
#include "X11Probe.h"
#include "engine/Levels.h"
#include "graph/FxMixerSpecs.h"
#include "graph/VolumeMixer.h"
#include "support/RealMouse.h"
#include "ui/LevelMeter.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;
using test::RealMouse;

namespace
{
// A bare host for one VolumeMixer that fills its bounds and paints the app background behind it,
// so snapshot pixels outside the channels show that background.
struct MixerWindow : juce::Component
{
    MixerWindow() { addAndMakeVisible (mixer); }
    void resized() override { mixer.setBounds (getLocalBounds()); }
    void paint (juce::Graphics& g) override { paintAppBackground (g, *this); }

    VolumeMixer mixer;
};

// Fixture over ShowRig, whose rack, loadInstrument, key and peak the tests use. Members are set up
// in declaration order, so the display is ensured before the error trap and look-and-feel guard
// exist. TearDown destroys the window before the fixture's other members go.
struct FxMixer : test::ShowRig
{
    // Runs during construction, before SetUp; SetUp turns a false result into a failed test
    // instead of letting the body open a window with no display.
    bool displayReady = test::ensureDisplay();
    testplugins::x11::ScopedErrorTrap trap;
    test::ScopedAppLookAndFeel laf;
    std::unique_ptr<MixerWindow> window;

    void SetUp() override { ASSERT_TRUE (displayReady); }
    void TearDown() override { window.reset(); }

    // The default 1000 by 220 size is the one the layout numbers in the readouts test are measured
    // against.
    void openWindow (int width = 1000, int height = 220)
    {
        window = std::make_unique<MixerWindow>();
        window->setSize (width, height);
        ASSERT_TRUE (test::showAsActiveWindow (*window));
    }

    // Valid only after openWindow has made the window.
    VolumeMixer& mixer() { return window->mixer; }

    // What the node page does on each of its ticks.
    void showStrips (const std::vector<int>& ids)
    {
        // The specs come from the rack for the given ids; the first test shows the resulting strip
        // channels are in rack order with each id once, whatever the order or repeats in ids.
        auto specs = fxMixerSpecsFor (rack, ids);
        mixer().setChannels (std::move (specs.strips), std::move (specs.buses), "No hay tiras a la vista en el grafo.");
    }

    std::vector<int> allStrips() const
    {
        // Ids in the rack's own order, the order the mixer is expected to show.
        std::vector<int> ids;
        for (auto& s : rack.getStrips())
            ids.push_back (s->id);
        return ids;
    }

    VolumeMixer::Channel& channel (int stripId)
    {
        // Channel ids are "s" followed by the strip id, the same form sid builds.
        auto* c = mixer().findChannel ("s" + juce::String (stripId));
        EXPECT_NE (c, nullptr) << "channel of strip " << stripId;
        return *c;
    }

    // Reduces channels to their spec ids so a whole row's order can be compared in one
    // expectation.
    static std::vector<juce::String> idsOf (const std::vector<std::unique_ptr<VolumeMixer::Channel>>& channels)
    {
        std::vector<juce::String> ids;
        for (auto& c : channels)
            ids.push_back (c->getSpec().id);
        return ids;
    }

    static juce::String sid (int id) { return "s" + juce::String (id); }

    // A point on the fader's track at `fraction` of its height from the top.
    static juce::Point<int> onTrack (juce::Slider& fader, float fraction)
    {
        // Horizontally centred on the fader. For example, a fader 200 pixels high with fraction
        // 0.25 gives y = 50.
        return { fader.getWidth() / 2, juce::roundToInt ((float) fader.getHeight() * fraction) };
    }

    // Snapshots the whole window with its children at scale 1, so image coordinates are
    // window-local coordinates.
    juce::Image snapshot() { return window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f); }

    // The pixel at `local` of a channel, in the window's picture.
    juce::Colour pixelOf (const juce::Image& image, VolumeMixer::Channel& c, juce::Point<int> local)
    {
        // Converts a point in the channel's space into window space so it can index the snapshot.
        const auto at = window->getLocalPoint (&c, local);
        return image.getPixelAt (at.x, at.y);
    }

    static int distance (juce::Colour a, juce::Colour b)
    {
        // Sum of the absolute red, green and blue differences, from 0 to 765, ignoring alpha.
        // Black against (128, 128, 128) gives 384.
        return std::abs ((int) a.getRed() - (int) b.getRed()) + std::abs ((int) a.getGreen() - (int) b.getGreen())
             + std::abs ((int) a.getBlue() - (int) b.getBlue());
    }
};
} // namespace

TEST_F (FxMixer, ChannelsKeepTheirObjectsWhileTheirIdsStayAndAGoneStripReadsAsNothing)
{
    const int piano = rack.addStrip (StripKind::instrument, "Piano");
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    const int track = rack.addStrip (StripKind::backing, "Secuencias");
    const int songMaster = rack.addStrip (StripKind::songmaster, "Master cancion");
    openWindow();

    // Out of order and repeated, as boxes of the canvas come: rack order, once each.
    auto ids = allStrips();
    // Reversed with one id repeated, yet the expected strips are piano, voice, track: rack order,
    // once each.
    std::reverse (ids.begin(), ids.end());
    ids.push_back (voice);
    showStrips (ids);
    const auto buses = rack.busStrips();
    // The song master is listed among the bus channels, after the rack's two buses and before the
    // master, not among the strips.
    ASSERT_EQ (buses.size(), 2u);
    EXPECT_EQ (idsOf (mixer().getStripChannels()), (std::vector<juce::String> { sid (piano), sid (voice), sid (track) }));
    EXPECT_EQ (idsOf (mixer().getBusChannels()),
               (std::vector<juce::String> { sid (buses[0]->id), sid (buses[1]->id), sid (songMaster), sid (rack.getMasterId()) }));

    // Addresses kept so later lists can be checked to reuse these objects rather than rebuild
    // them.
    auto* pianoChannel = &channel (piano);
    auto* voiceChannel = &channel (voice);
    auto* masterChannel = &channel (rack.getMasterId());
    // Each fader carries a midiLearn property naming its target as "gain:" plus the strip id.
    EXPECT_EQ (pianoChannel->getFader().getProperties()["midiLearn"].toString(), "gain:" + juce::String (piano));

    // The same list again, after a rename and a new colour: the same objects, fresh texts.
    rack.renameStrip (piano, "Piano de cola");
    rack.setStripColour (piano, 0xffec407a);
    showStrips (allStrips());
    // setChannels with the same ids keeps the objects, and refreshChannels reads the new name and
    // colour into them.
    mixer().refreshChannels();
    ASSERT_EQ (&channel (piano), pianoChannel);
    EXPECT_EQ (pianoChannel->getNameLabel().getText(), "Piano de cola");
    EXPECT_EQ (pianoChannel->getColour(), juce::Colour (0xffec407a));

    // A list that grows keeps every channel it had.
    const int pad = rack.addStrip (StripKind::instrument, "Colchon");
    showStrips (allStrips());
    ASSERT_EQ (&channel (piano), pianoChannel);
    ASSERT_EQ (&channel (voice), voiceChannel);
    ASSERT_EQ (&channel (rack.getMasterId()), masterChannel);
    // A strip added later joins the end of the strip row.
    EXPECT_EQ (mixer().getStripChannels().back()->getSpec().id, sid (pad));

    // A strip removed: until the owner's next update its channel reads the answers for a gone strip.
    rack.setStripGain (voice, -20.0f);
    rack.removeStrip (voice);
    // The spec still belongs to the removed strip; its callbacks answer with an empty name, 0 dB,
    // inactive and the theme's knob colour. The -20 dB set just before shows the 0 is not the
    // strip's old gain.
    auto& gone = voiceChannel->getSpec();
    EXPECT_EQ (gone.name(), "");
    EXPECT_FLOAT_EQ (gone.gain(), 0.0f);
    EXPECT_FALSE (gone.active());
    EXPECT_EQ (gone.colour(), juce::Colour (currentTheme().knobFill));

    showStrips (allStrips());
    EXPECT_EQ (mixer().findChannel (sid (voice)), nullptr);
    ASSERT_EQ (&channel (piano), pianoChannel);
    ASSERT_EQ (&channel (rack.getMasterId()), masterChannel);
    EXPECT_EQ (idsOf (mixer().getStripChannels()), (std::vector<juce::String> { sid (piano), sid (track), sid (pad) }));
    // Channels are placed one channelPitch apart from x 0, so with voice gone pad moves up to the
    // third slot at 2 * channelPitch.
    EXPECT_EQ (channel (pad).getBounds().getX(), 2 * VolumeMixer::channelPitch);
}

TEST_F (FxMixer, AFaderHeldByTheMouseDoesNotJumpAndFollowsTheModelAgainWhenLetGo)
{
    const int piano = rack.addStrip (StripKind::instrument, "Piano");
    openWindow();
    showStrips ({ piano });
    auto& fader = channel (piano).getFader();

    // Pressed (and held) a quarter of the way down: the strip takes the fader's level.
    RealMouse::move (fader, onTrack (fader, 0.25f));
    // A left-button event with no release, so the fader stays held for the rest of the block.
    RealMouse::event (fader, onTrack (fader, 0.25f), juce::ModifierKeys::leftButtonModifier);
    const auto held = fader.getValue();
    // A quarter of the way down lies above mid travel, which is near -12 dB.
    EXPECT_GT (held, -12.0);
    EXPECT_NEAR (rack.findStrip (piano)->gainDb, held, 0.001);

    // A part switch or a controller moves the level meanwhile: the fader stays in the hand.
    rack.setStripGain (piano, -30.0f);
    mixer().refreshChannels();
    // Two ticks in a row, showing repeated refreshes still leave a held fader alone.
    mixer().refreshChannels();
    EXPECT_DOUBLE_EQ (fader.getValue(), held);
    EXPECT_EQ (channel (piano).getValueLabel().getText(), juce::String (held, 1));
    // The model keeps -30, so the held fader did not write its own level back on these ticks.
    EXPECT_FLOAT_EQ (rack.findStrip (piano)->gainDb, -30.0f) << "holding still writes nothing";

    // The release: the next tick moves the fader and readout to the model's -30.
    RealMouse::event (fader, onTrack (fader, 0.25f), {});
    mixer().refreshChannels();
    EXPECT_NEAR (fader.getValue(), -30.0, 0.05);
    EXPECT_EQ (channel (piano).getValueLabel().getText(), "-30.0");
}

TEST_F (FxMixer, MovingAFaderSetsTheStripLevelByTheFaderLawAndIsHeard)
{
    const int piano = rack.addStrip (StripKind::instrument, "Piano");
    // An empty string from loadInstrument means the synth loaded.
    ASSERT_EQ (loadInstrument (piano, paths::synth), "");
    rack.setStripGain (piano, -60.0f);
    openWindow();
    showStrips ({ piano });
    auto& fader = channel (piano).getFader();
    // -60 dB reads "-inf", as strip 0 in the readouts test also shows.
    EXPECT_EQ (channel (piano).getValueLabel().getText(), "-inf");

    auto heard = [this]
    {
        // The first 1200 samples are rendered and discarded so the measured peak is taken after
        // the gain ramp.
        peak (1200);   // past the gain's anti-click ramp
        key (60, true);
        const auto p = peak (4800);
        key (60, false);
        // Renders 9600 more samples after note-off, so each call to heard starts after the
        // previous note has ended.
        peak (9600);
        return p;
    };
    EXPECT_LT (heard(), 1.0e-4f) << "-inf is silence";

    // A double click puts the fader at 0 dB.
    RealMouse::doubleClick (fader, onTrack (fader, 0.7f));
    EXPECT_FLOAT_EQ (rack.findStrip (piano)->gainDb, 0.0f);
    EXPECT_EQ (channel (piano).getValueLabel().getText(), "0.0");
    const auto atUnity = heard();
    ASSERT_GT (atUnity, 0.01f);

    // Mid travel is -12 dB by the fader law, and the fader's positions are that law's.
    RealMouse::drag (fader, onTrack (fader, 0.1f), fader, onTrack (fader, 0.5f));
    const auto db = rack.findStrip (piano)->gainDb;
    EXPECT_NEAR (db, faderMidDb, 1.5f);
    EXPECT_NEAR (fader.getValue(), db, 0.001);
    const FaderLaw law;
    // The slider's value-to-position mapping must match FaderLaw at these four levels, so the
    // fader and the law agree on where each level sits.
    for (const float level : { -48.0f, -12.0f, 0.0f, 6.0f })
    {
        SCOPED_TRACE (level);
        EXPECT_NEAR (fader.valueToProportionOfLength (level), law.positionOf (level), 1.0e-4);
    }
    EXPECT_EQ (channel (piano).getValueLabel().getText(), juce::String (db, 1));

    const auto atMid = heard();
    // The peak ratio must follow the dB change within 10%. At -12 dB the gain is about 0.251, so a
    // ratio between about 0.226 and 0.276 passes.
    EXPECT_NEAR (atMid / atUnity, gainFromDb (db), 0.1f * gainFromDb (db));
}

TEST_F (FxMixer, InactiveSourcesAreDimmedActiveOnesOutlinedAndFullScaleFillsSixtyOfSixtySixDb)
{
    // The colour checks below assume a flat theme.
    ASSERT_TRUE (currentTheme().flat);
    const int piano = rack.addStrip (StripKind::instrument, "Piano");
    const int pad = rack.addStrip (StripKind::instrument, "Colchon");
    rack.setStripActive (pad, false);
    openWindow();
    showStrips (allStrips());

    // The master plays at full scale (0 dBFS) for the meter.
    auto specs = fxMixerSpecsFor (rack, allStrips());
    // The last bus is the master; its level is replaced by a constant 1.0 so the meter shows full
    // scale.
    specs.buses.back().level = [] { return 1.0f; };
    mixer().setChannels (std::move (specs.strips), std::move (specs.buses), {});
    mixer().refreshChannels();

    auto& on = channel (piano);
    auto& off = channel (pad);
    auto& bus = channel (rack.busStrips().front()->id);
    auto& master = channel (rack.getMasterId());
    EXPECT_FLOAT_EQ (on.getAlpha(), 1.0f);
    // An inactive strip is drawn at half alpha, while buses stay at full alpha.
    EXPECT_NEAR (off.getAlpha(), 0.5f, 0.01f);
    EXPECT_FLOAT_EQ (bus.getAlpha(), 1.0f) << "returns never dim";

    const auto image = snapshot();
    // The pixel at the channel's left edge, halfway down, where an outline would be.
    const auto edge = [&] (VolumeMixer::Channel& c) { return pixelOf (image, c, { 0, c.getHeight() / 2 }); };
    // Within 90 of the strip colour counts as outlined, and more than 120 away counts as not
    // outlined, on the 0 to 765 scale of distance.
    EXPECT_LT (distance (edge (on), on.getColour()), 90) << "active strips are outlined in their colour";
    EXPECT_GT (distance (edge (off), off.getColour()), 120);
    EXPECT_GT (distance (edge (bus), bus.getColour()), 120) << "a bus has no activity to show";

    // 0 dBFS: 60 of the 66 dB the meter spans, in the middle band (above 0.8, not above 0.94).
    EXPECT_NEAR (VolumeMixer::meterProportion (1.0f), 60.0f / 66.0f, 1.0e-5f);
    // 60/66 is about 0.909, which lies in the middle band, so the filled part of the bar is all
    // meterMid.
    const auto meter = master.getMeterArea();
    ASSERT_GT (meter.getHeight(), 60);
    const auto mid = juce::Colour (currentTheme().meterMid);
    int filled = 0;
    // Counts rows in the meter's centre column that are within 40 of meterMid. With a meter 110
    // pixels high, about 100 rows are expected, give or take 2.
    for (int y = meter.getY(); y < meter.getBottom(); ++y)
        if (distance (pixelOf (image, master, { meter.getCentreX(), y }), mid) < 40)
            ++filled;
    EXPECT_NEAR (filled, meter.getHeight() * 60.0 / 66.0, 2.0);
}

TEST (VerticalMeter, FlatThemesChangeColourAboveFourFifthsAndAboveNinetyFourHundredths)
{
    ASSERT_TRUE (test::ensureDisplay());
    test::ScopedAppLookAndFeel laf;
    ASSERT_TRUE (currentTheme().flat);
    const auto& t = currentTheme();
    const struct
    {
        float proportion;
        juce::uint32 bottomColour;   // 0: the empty well
    } cases[] = {
        { 0.0f, 0 }, { -0.3f, 0 }, { 0.5f, t.meterLow }, { 0.8f, t.meterLow }, { 0.85f, t.meterMid },
        { 0.94f, t.meterMid }, { 0.97f, t.meterHot }, { 3.0f, t.meterHot },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.proportion);
        // A 20 by 100 image, with the meter drawn from x 5 to 15 over its full height; samples are
        // taken at x 10, near the bottom and near the top.
        juce::Image image (juce::Image::ARGB, 20, 100, true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            paintVerticalMeter (g, { 5.0f, 0.0f, 10.0f, 100.0f }, c.proportion);
        }
        // Row 97 lies inside any non-empty bar, and row 1 lies inside only a bar filled to the
        // top.
        const auto bottom = image.getPixelAt (10, 97);
        const auto top = image.getPixelAt (10, 1);
        if (c.bottomColour == 0)
        {
            // For the empty cases, the bottom pixel must differ from meterLow by more than 60 in
            // red plus green.
            EXPECT_GT (std::abs ((int) bottom.getGreen() - (int) juce::Colour (t.meterLow).getGreen())
                           + std::abs ((int) bottom.getRed() - (int) juce::Colour (t.meterLow).getRed()), 60);
            continue;
        }
        // The band boundaries are inclusive: 0.8 is still low and 0.94 is still mid, while 0.97
        // and the out-of-range 3.0 are hot.
        EXPECT_EQ (bottom, juce::Colour (c.bottomColour).withAlpha (1.0f));
        // 3.0 reaches the top like 1.0 would; 0.97 still leaves row 1 unfilled.
        EXPECT_EQ (top == bottom, c.proportion >= 1.0f) << "filled to the top only at full travel";
    }
}

TEST_F (FxMixer, AbsentCallbacksLeaveTheChannelAsItsFieldsSay)
{
    openWindow();
    std::vector<float> written;
    juce::String readoutAfterMove;
    double moved = 0.0;

    // A spec with every callback given; setGain records each value written so the cases can see
    // whether a user move was passed on.
    auto full = [&]
    {
        VolumeMixer::Spec s;
        s.id = "f7";
        s.name = [] { return juce::String ("Sala"); };
        s.colour = [] { return juce::Colour (0xff26a69a); };
        s.gain = [] { return -6.0f; };
        s.setGain = [&] (float db) { written.push_back (db); };
        s.level = [] { return 0.5f; };
        s.active = [] { return false; };
        s.learnId = "gain:7";
        return s;
    };

    // Each case removes or changes one field of the full spec, then checks what the channel does
    // without it.
    const struct
    {
        const char* what;
        std::function<void (VolumeMixer::Spec&)> change;
        std::function<void (VolumeMixer::Channel&)> check;
    } cases[] = {
        { "everything given", [] (auto&) {}, [&] (VolumeMixer::Channel& c)
          {
              EXPECT_EQ (c.getNameLabel().getText(), "Sala");
              EXPECT_EQ (c.getColour(), juce::Colour (0xff26a69a));
              ASSERT_EQ (written.size(), 1u) << "the user's move is passed on";
              EXPECT_FLOAT_EQ (written[0], (float) moved);
              EXPECT_DOUBLE_EQ (c.getFader().getValue(), -6.0) << "then the fader follows the model again";
              EXPECT_NEAR (c.getAlpha(), 0.5f, 0.01f);
              EXPECT_FALSE (c.getMeterArea().isEmpty());
              // With a level callback the fader is 42 wide; without one (56) the meter area is
              // empty and the fader takes its width.
              EXPECT_EQ (c.getFader().getWidth(), 42);
              EXPECT_FLOAT_EQ (c.getHeldPeak(), 0.5f);
              EXPECT_EQ (c.getFader().getProperties()["midiLearn"].toString(), "gain:7");
              // Without maxDb the fader's top is 6 dB.
              EXPECT_DOUBLE_EQ (c.getFader().getMaximum(), 6.0);
          } },
        { "no name", [] (auto& s) { s.name = nullptr; }, [] (VolumeMixer::Channel& c)
          { EXPECT_EQ (c.getNameLabel().getText(), ""); } },
        { "no colour", [] (auto& s) { s.colour = nullptr; }, [] (VolumeMixer::Channel& c)
          { EXPECT_EQ (c.getColour(), juce::Colour (currentTheme().knobFill)); } },
        { "no gain", [] (auto& s) { s.gain = nullptr; }, [&] (VolumeMixer::Channel& c)
          { EXPECT_DOUBLE_EQ (c.getFader().getValue(), moved) << "the fader stays where the user left it"; } },
        { "no setGain", [] (auto& s) { s.setGain = nullptr; }, [&] (VolumeMixer::Channel&)
          {
              EXPECT_TRUE (written.empty());
              EXPECT_EQ (readoutAfterMove, juce::String (moved, 1)) << "only the readout moves";
          } },
        { "no level", [] (auto& s) { s.level = nullptr; }, [] (VolumeMixer::Channel& c)
          {
              EXPECT_TRUE (c.getMeterArea().isEmpty());
              EXPECT_EQ (c.getFader().getWidth(), 56);
          } },
        { "no active", [] (auto& s) { s.active = nullptr; }, [] (VolumeMixer::Channel& c)
          {
              EXPECT_TRUE (c.isActive());
              EXPECT_FLOAT_EQ (c.getAlpha(), 1.0f);
          } },
        { "no learn target", [] (auto& s) { s.learnId = {}; }, [] (VolumeMixer::Channel& c)
          { EXPECT_FALSE (c.getFader().getProperties().contains ("midiLearn")); } },
        { "a top of 12 dB", [] (auto& s) { s.maxDb = 12.0f; }, [] (VolumeMixer::Channel& c)
          {
              EXPECT_DOUBLE_EQ (c.getFader().getMaximum(), 12.0);
              // Raising the top to 12 dB still keeps faderMidDb at half travel.
              EXPECT_NEAR (c.getFader().valueToProportionOfLength (faderMidDb), 0.5, 1.0e-4) << "-12 dB stays at mid travel";
          } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        written.clear();
        auto channelSpec = full();
        c.change (channelSpec);
        // Emptying the mixer first means each case gets a new channel, not the one kept for id
        // "f7" from the case before.
        mixer().setChannels ({}, {}, {});
        mixer().setChannels ({ std::move (channelSpec) }, {}, {});
        auto& made = *mixer().getStripChannels().front();

        // The user puts the fader near the top, then a tick reads the callbacks.
        auto& fader = made.getFader();
        // A full click (press and release), so the fader is no longer held when refreshChannels
        // runs.
        RealMouse::click (fader, onTrack (fader, 0.2f));
        moved = fader.getValue();
        // The readout is recorded before the tick, so the no-setGain case can tell the readout
        // moved while nothing was written.
        readoutAfterMove = made.getValueLabel().getText();
        EXPECT_GT (moved, -6.0);
        // This tick reads the callbacks, or falls back where one is absent.
        mixer().refreshChannels();
        c.check (made);
    }
}

TEST_F (FxMixer, ReadoutsBusIslandEmptyMessageAndScrollingToTheSelection)
{
    openWindow (1000, 220);
    std::vector<VolumeMixer::Spec> strips, buses;
    for (int i = 0; i < 12; ++i)
    {
        VolumeMixer::Spec s;
        s.id = "s" + juce::String (i + 10);
        // Strips 0 to 3 give -60, -12, 6 and -3.04 dB; the readout shows "-inf" for -60 and one
        // decimal otherwise, so -3.04 reads "-3.0".
        s.gain = [i] { return i == 0 ? -60.0f : i == 1 ? -12.0f : i == 2 ? 6.0f : -3.04f; };
        strips.push_back (s);
    }
    for (int i = 0; i < 6; ++i)
    {
        VolumeMixer::Spec s;
        s.id = "b" + juce::String (i);
        buses.push_back (s);
    }
    mixer().setChannels (strips, buses, "No hay tiras a la vista en el grafo.");
    mixer().refreshChannels();

    const struct { int index; const char* text; } readouts[] = { { 0, "-inf" }, { 1, "-12.0" }, { 2, "6.0" }, { 3, "-3.0" } };
    for (auto& r : readouts)
    {
        SCOPED_TRACE (r.text);
        EXPECT_EQ (mixer().getStripChannels()[(size_t) r.index]->getValueLabel().getText(), r.text);
    }

    // Six buses: an island four channels wide that scrolls.
    EXPECT_EQ (mixer().getBusArea().getWidth(), 406);
    EXPECT_EQ (mixer().getBusArea().getRight(), 1000 - 6);
    EXPECT_GT (mixer().getBusRow().getViewedComponent()->getWidth(), mixer().getBusRow().getViewWidth());
    EXPECT_FALSE (mixer().getEmptyLabel().isVisible());

    // A strip far to the right comes to the middle when chosen, and is not scrolled back on later ticks.
    auto& row = mixer().getStripRow();
    // A row narrower than seven channels puts s16, the seventh strip, past the right edge of the
    // view.
    ASSERT_LT (row.getViewWidth(), 7 * VolumeMixer::channelPitch);
    mixer().selectChannel ("s16");
    auto* chosen = mixer().findChannel ("s16");
    ASSERT_NE (chosen, nullptr);
    EXPECT_TRUE (chosen->isSelected());
    EXPECT_FALSE (mixer().findChannel ("s15")->isSelected());
    // Selecting a channel scrolls it to the centre of the row's view.
    EXPECT_EQ (chosen->getBounds().getCentreX() - row.getViewPositionX(), row.getViewWidth() / 2);
    // After scrolling back by hand, selecting the same channel again and setting the same channels
    // leave the view at 0.
    row.setViewPosition (0, 0);
    mixer().selectChannel ("s16");
    mixer().setChannels (strips, buses, "No hay tiras a la vista en el grafo.");
    EXPECT_EQ (row.getViewPositionX(), 0);
    EXPECT_TRUE (chosen->isSelected());

    // No strips: the message in the strip area, the buses still in their island.
    mixer().setChannels ({}, buses, "No hay tiras a la vista en el grafo.");
    EXPECT_TRUE (mixer().getEmptyLabel().isVisible());
    EXPECT_EQ (mixer().getEmptyLabel().getText(), "No hay tiras a la vista en el grafo.");
    EXPECT_EQ (mixer().getBusChannels().size(), 6u);
    EXPECT_TRUE (mixer().getBusRow().isVisible());
}

TEST_F (FxMixer, PollsOnlyWhileOnScreenEvenWhenAnAncestorIsHidden)
{
    openWindow();
    // Polling follows whether the panel is showing on screen, not only its own visible flag.
    EXPECT_TRUE (mixer().isPolling());

    // The page holding the panel goes behind another tab: only an ancestor's visibility changes.
    window->setVisible (false);
    EXPECT_FALSE (mixer().isPolling());
    window->setVisible (true);
    EXPECT_TRUE (mixer().isPolling());

    // Folded away in its panel.
    mixer().setVisible (false);
    EXPECT_FALSE (mixer().isPolling());
}
