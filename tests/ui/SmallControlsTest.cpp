// SPDX-License-Identifier: GPL-3.0-or-later
// The small controls of the rack pages: icons, the level meter, the folding panel.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "X11Probe.h"
#include "support/RealMouse.h"
#include "support/TestServers.h"
#include "ui/CollapsiblePanel.h"
#include "ui/IconButton.h"
#include "ui/LevelMeter.h"

#include <cmath>
#include <set>

using namespace brenvik;
using test::RealMouse;

namespace
{
// Paints icon `number` white over the whole of a transparent square ARGB image `size` pixels wide,
// so that tests can count inked pixels without any component or window.
juce::Image iconImage (int number, int size = 48)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    paintIcon (g, number, juce::Rectangle<float> ((float) size, (float) size), juce::Colours::white);
    return image;
}

// The display comes first: the look-and-feel's fonts would otherwise meet
// the framework before it has one, and later windows in the process fail.
struct OnDisplay : ::testing::Test
{
    // Members are built in declaration order, so the display is ensured before the error trap and
    // the look-and-feel exist; SetUp then fails the test when no display could be had.
    bool displayReady = test::ensureDisplay();
    testplugins::x11::ScopedErrorTrap trap;
    test::ScopedAppLookAndFeel laf;
    void SetUp() override { ASSERT_TRUE (displayReady); }
};

// Counts pixels whose alpha is above 64 of 255, so faint anti-aliased edges do not count as ink; a
// fully covered 48x48 image gives 2304.
int inkedPixels (const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 64)
                ++n;
    return n;
}
} // namespace

// Each icon from 1 to Icon::count must ink more than 57 and fewer than 1536 of the 2304 pixels,
// and its coarse shape must differ from every earlier icon. Numbers outside that range must paint
// nothing.
TEST (IconPaths, EveryNumberDrawsAGlyphOfItsOwnAndOthersDrawNothing)
{
    std::set<juce::String> seen;
    for (int n = 1; n <= Icon::count; ++n)
    {
        SCOPED_TRACE (n);
        const auto image = iconImage (n);
        const auto inked = inkedPixels (image);
        EXPECT_GT (inked, 48 * 48 / 40) << "visible";
        EXPECT_LT (inked, 48 * 48 * 2 / 3) << "a glyph, not a block";

        // A coarse fingerprint: every second pixel in each direction gives 24 x 24 = 576 bytes of
        // 0 or 1, turned into base64 text so that a std::set can compare whole shapes.
        juce::MemoryOutputStream bits;
        for (int y = 0; y < 48; y += 2)
            for (int x = 0; x < 48; x += 2)
                bits.writeByte ((char) (image.getPixelAt (x, y).getAlpha() > 64 ? 1 : 0));
        // insert(...).second is false when the same fingerprint was already stored, that is, when
        // two numbers drew the same glyph at this resolution.
        EXPECT_TRUE (seen.insert (bits.getMemoryBlock().toBase64Encoding()).second) << "looks like another icon";
    }
    // Zero, a negative number and numbers past the last icon must leave every pixel below the ink
    // threshold.
    for (int n : { 0, -1, 26, 1000 })
        EXPECT_EQ (inkedPixels (iconImage (n)), 0) << n;
}

struct Icons : OnDisplay {};
struct LevelMeterColours : OnDisplay {};
struct FoldingPanel : OnDisplay {};

TEST_F (Icons, AButtonDrawsItsIconInItsTextColoursCentredOrBeforeItsText)
{
    IconButton button (Icon::stop);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::red);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::blue);
    // Both fills are transparent, so the pixel sampled at the icon's centre carries mostly the
    // icon's own colour.
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    button.setSize (100, 40);

    // Each case gives the text, toggle state and enabled flag, and the colour expected at the
    // icon's middle: the off colour, the on colour, or the off colour at 0.3 alpha once disabled.
    struct Case { const char* text; bool on; bool enabled; juce::Colour colour; };
    const Case cases[] = {
        { "", false, true, juce::Colours::red },
        { "", true, true, juce::Colours::blue },
        { "", false, false, juce::Colours::red.withAlpha (0.3f) },
        { "Parar", false, true, juce::Colours::red },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.text) + (c.on ? " on" : " off") + (c.enabled ? "" : " disabled"));
        button.setButtonText (c.text);
        button.setToggleState (c.on, juce::dontSendNotification);
        button.setEnabled (c.enabled);

        const auto area = button.iconArea();
        if (juce::String (c.text).isEmpty())
        {
            // With no text the icon is 0.62 of the 40-pixel height, 24.8 pixels, and is centred on
            // the 100x40 button at (50, 20).
            EXPECT_FLOAT_EQ (area.getWidth(), 0.62f * 40.0f);
            EXPECT_EQ (area.getCentre(), juce::Point<float> (50.0f, 20.0f));
        }
        else
        {
            // With text the icon starts 0.2 of the height in, at x = 8, ahead of the label.
            EXPECT_FLOAT_EQ (area.getX(), 0.2f * 40.0f);
        }

        const auto shot = button.createComponentSnapshot (button.getLocalBounds());
        // The stop square fills the middle of the icon.
        const auto middle = shot.getPixelAt (juce::roundToInt (area.getCentreX()), juce::roundToInt (area.getCentreY()));
        // Over the button's faint resting fill.
        EXPECT_NEAR (middle.getFloatRed(), c.colour.getFloatRed(), 0.15f);
        EXPECT_NEAR (middle.getFloatBlue(), c.colour.getFloatBlue(), 0.15f);
        // Neither red nor blue has any green, so near-zero green shows that the sample is icon
        // paint and not some other colour.
        EXPECT_LT (middle.getFloatGreen(), 0.15f);
        EXPECT_NEAR (middle.getFloatAlpha(), c.colour.getFloatAlpha(), 0.08f);
    }
}

// Cases: zero, negative, NaN and levels up to 0.001 give 0; 0.1 (-20 dB) gives 40/60; 0.5 gives
// about (-6.02 + 60) / 60 = 0.90; 1 and above give 1.
TEST (LevelMeterFill, FractionFollowsDecibelsOverTheLevelRange)
{
    struct Case { float level; float fraction; };
    const Case cases[] = {
        { 0.0f, 0.0f }, { -0.5f, 0.0f }, { std::nanf (""), 0.0f }, { 0.001f, 0.0f }, { 0.0005f, 0.0f },
        { 0.5f, (20.0f * std::log10 (0.5f) + 60.0f) / 60.0f }, { 0.1f, 40.0f / 60.0f }, { 1.0f, 1.0f }, { 4.0f, 1.0f },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        EXPECT_NEAR (levelMeterFraction (c.level), c.fraction, 1.0e-5f);
    }
}

TEST_F (LevelMeterColours, FlatThemesColourTheFillByItsBand)
{
    // The band colours and the well colour are read from the selected theme, so the expected
    // pixels follow whatever palette it holds.
    laf.lookAndFeel.selectTheme ("linear");
    const auto& t = currentTheme();

    // filledTo is the expected right edge of the fill on a 200-pixel meter: 200 at full scale and
    // round(200 * 40 / 60) = 133 at 0.1.
    struct Case { float level; juce::uint32 colour; int filledTo; };
    const Case cases[] = {
        { 1.0f, t.meterHot, 200 },
        { 0.6f, t.meterMid, juce::roundToInt (200.0f * levelMeterFraction (0.6f)) },
        { 0.1f, t.meterLow, juce::roundToInt (200.0f * 40.0f / 60.0f) },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        juce::Image image (juce::Image::ARGB, 200, 14, true);
        {
            juce::Graphics g (image);
            paintLevelMeter (g, { 0.0f, 0.0f, 200.0f, 14.0f }, c.level);
        }
        // Samples the middle row 10 pixels inside the fill, but no further right than x = 100, and
        // expects the band's exact colour there.
        EXPECT_EQ (image.getPixelAt (juce::jmin (100, c.filledTo - 10), 7), juce::Colour (c.colour));
        // At full scale filledTo + 5 would fall outside the 200-pixel image, so the well is
        // checked only when the fill ends before x = 190.
        if (c.filledTo < 190)
            EXPECT_EQ (image.getPixelAt (c.filledTo + 5, 7), juce::Colour (t.well)) << "the rest is the well";
    }
}

TEST_F (FoldingPanel, SymbolsSizeAndAClickAnywhereToOpen)
{

    // The symbols are the black triangles pointing left (0x25c0), right (0x25b6), down (0x25bc)
    // and up (0x25b2); size is the panel's open or folded extent.
    struct Case { int side; bool open; juce::juce_wchar symbol; int size; };
    const Case cases[] = {
        { CollapsiblePanel::left, true, 0x25c0, 250 },
        { CollapsiblePanel::left, false, 0x25b6, 30 },
        { CollapsiblePanel::right, true, 0x25b6, 250 },
        { CollapsiblePanel::right, false, 0x25c0, 30 },
        { CollapsiblePanel::bottom, true, 0x25bc, 250 },
        { CollapsiblePanel::bottom, false, 0x25b2, 30 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.side) + (c.open ? " open" : " folded"));
        juce::Label content;
        CollapsiblePanel panel ("Setlist", content, c.side, 250);
        int toggles = 0;
        panel.onToggle = [&] { ++toggles; };
        panel.setBounds (0, 0, c.side == CollapsiblePanel::bottom ? 600 : (c.open ? 250 : 30), 400);
        panel.setOpen (c.open);
        EXPECT_EQ (panel.getToggleButton().getButtonText(), juce::String::charToString (c.symbol));
        EXPECT_EQ (panel.getSize(), c.size);
        EXPECT_EQ (content.isVisible(), c.open);
        // A new panel is expected to start open: setOpen(true) changes nothing and fires no
        // onToggle, while setOpen(false) fires it once.
        EXPECT_EQ (toggles, c.open ? 0 : 1);
        if (! c.open && c.side != CollapsiblePanel::bottom)
            EXPECT_EQ (panel.getToggleButton().getBounds(), juce::Rectangle<int> (0, 0, 30, 30)) << "the button spans the strip";
        if (c.open)
            EXPECT_EQ (panel.getToggleButton().getBounds().getWidth(), 24);
    }

    // Folded, a click anywhere on the panel opens it.
    juce::Label content;
    CollapsiblePanel panel ("Plugins", content, CollapsiblePanel::right, 250);
    panel.setOpen (false);
    panel.setSize (30, 500);
    ASSERT_TRUE (test::showAsActiveWindow (panel));
    // (15, 300) lies far below the header button, so opening here shows that the whole folded
    // strip takes the click.
    RealMouse::click (panel, { 15, 300 });
    EXPECT_TRUE (panel.isOpen());
    EXPECT_TRUE (content.isVisible());
    // Open, the header's button folds it again.
    panel.setSize (250, 500);
    RealMouse::clickCentre (panel.getToggleButton());
    EXPECT_FALSE (panel.isOpen());
    // showAsActiveWindow put the panel on the desktop, so it is taken off before the local panel
    // is destroyed.
    panel.removeFromDesktop();
}
