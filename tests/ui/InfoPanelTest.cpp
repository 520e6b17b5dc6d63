// SPDX-License-Identifier: GPL-3.0-or-later
// The quick guide: logo, texts, showing and closing.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "X11Probe.h"
#include "show/InfoPanel.h"
#include "support/TestServers.h"

using namespace brenvik;

namespace
{
// Builds a synthetic click at the given point: no modifiers, full pressure, the component as both
// target and origin, the press at the same place and time as the release, one click and no drag.
juce::MouseEvent clickOn (juce::Component& c, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, at, now, 1, false);
}
} // namespace

TEST (InfoPanel, LogoIsASquarePictureWithTransparency)
{
    // The card's logo decodes to 480 x 480 with alpha. A corner pixel is fully transparent and the
    // centre is opaque, and the brightness variance check rules out a flat picture.
    const auto logo = InfoPanel::decodeLogo();
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getWidth(), 480);
    EXPECT_EQ (logo.getHeight(), 480);
    EXPECT_TRUE (logo.hasAlphaChannel());
    EXPECT_EQ (logo.getPixelAt (2, 2).getAlpha(), 0);
    EXPECT_EQ (logo.getPixelAt (240, 240).getAlpha(), 255);
    EXPECT_GT (test::brightnessVariance (logo), 0.01);
}

TEST (InfoPanel, TextsOfTheCard)
{
    // The title follows the version macro the build passes in, so this text never needs editing
    // between releases.
    EXPECT_EQ (InfoPanel::titleText(), "BRENVIK v" + juce::String (BRENVIK_VERSION));
    const auto lines = juce::StringArray::fromLines (InfoPanel::guideText());
    // The guide has exactly 19 lines, with an empty line at index 4 between sections and the
    // closing line at index 18.
    ASSERT_EQ (lines.size(), 19);
    EXPECT_EQ (lines[0], "RACK:");
    EXPECT_EQ (lines[4], "");
    EXPECT_EQ (lines[8], " - LIVE: vista de escenario con el Set Up y la parte en grande.");
    EXPECT_EQ (lines[18], "QUORVANE // MUSICA EN VIVO SIN CORTES");
    EXPECT_FALSE (InfoPanel::guideText().endsWith ("\n"));
}

TEST (InfoPanel, ShowsInFrontAndClosesOnEscOrAnyClick)
{
    ASSERT_TRUE (test::ensureDisplay());
    testplugins::x11::ScopedErrorTrap trap;
    test::ScopedAppLookAndFeel laf;

    juce::Component window;
    juce::TextButton other ("otro");
    InfoPanel guide;
    window.addAndMakeVisible (other);
    // Added as a hidden child, so the panel starts invisible until showPanel is called.
    window.addChildComponent (guide);
    window.setBounds (0, 0, 1000, 700);
    guide.setBounds (window.getLocalBounds());
    // The window goes on the desktop so that visibility and key handling behave as they do in the
    // app.
    window.addToDesktop (0);
    window.setVisible (true);

    EXPECT_FALSE (guide.isVisible());
    EXPECT_TRUE (guide.getWantsKeyboardFocus());

    guide.showPanel();
    EXPECT_TRUE (guide.isVisible());
    // Showing the panel also brings it to the front: it becomes the last child, drawn above the
    // other button.
    EXPECT_EQ (window.getIndexOfChildComponent (&guide), window.getNumChildComponents() - 1) << "in front";

    // Keys other than Escape return false, so the parent still receives them and the panel stays
    // open.
    EXPECT_FALSE (guide.keyPressed (juce::KeyPress ('a'))) << "other keys pass on";
    EXPECT_FALSE (guide.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_TRUE (guide.isVisible());
    EXPECT_TRUE (guide.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (guide.isVisible());

    // On the card or outside it: any click closes.
    for (auto at : { juce::Point<float> (500, 350), juce::Point<float> (10, 10) })
    {
        guide.showPanel();
        guide.mouseUp (clickOn (guide, at));
        EXPECT_FALSE (guide.isVisible()) << at.toString();
    }
    window.removeFromDesktop();
}

TEST (InfoPanel, CardIsDrawnInEveryTheme)
{
    test::ScopedAppLookAndFeel laf;
    InfoPanel guide;
    guide.setBounds (0, 0, 1100, 640);
    guide.setVisible (true);

    for (auto& theme : themeTable())
    {
        laf.lookAndFeel.selectTheme (theme.id);
        const auto shot = guide.createComponentSnapshot (guide.getLocalBounds());
        test::savePicture (shot, "guide-" + theme.id);

        // The card is centred in the 1100 x 640 panel: (1100 - 860) / 2 = 120 and (640 - 500) / 2
        // = 70.
        const juce::Rectangle<int> card (120, 70, 860, 500);
        const auto paper = theme.scheme.getUIColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground);
        // Text lines of the guide differ from the paper; the logo box is dark.
        EXPECT_GT (test::pixelsUnlike (shot, { card.getX() + 28, card.getY() + 126, 804, 346 }, paper, 60), 2000) << theme.id;
        // The logo box colour is the same fixed dark value in every theme, whatever the paper
        // colour.
        EXPECT_EQ (shot.getPixelAt (card.getX() + 20, card.getY() + 90), juce::Colour (0xff1d1d1f)) << theme.id;
        EXPECT_GT (test::pixelsUnlike (shot, { card.getX() + 22, card.getY() + 22, 72, 72 }, juce::Colour (0xff1d1d1f), 60), 500)
            << theme.id << ": logo";
        // The title band begins right of the logo box, at x 234, and must hold at least 300 pixels
        // that differ from the paper.
        EXPECT_GT (test::pixelsUnlike (shot, { card.getX() + 114, card.getY() + 28, 400, 34 }, paper, 60), 300) << theme.id << ": title";
    }
}
