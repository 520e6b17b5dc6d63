// SPDX-License-Identifier: GPL-3.0-or-later
// The standard controls as the look-and-feel draws them in every theme,
// checked on the pixels that tell a musician what a control says.
#include <gtest/gtest.h>

#include "X11Probe.h"
#include "support/RealMouse.h"
#include "support/TestServers.h"
#include "ui/Theme.h"
#include "ui/UiTestSupport.h"

using namespace brenvik;

namespace
{
// Runs the message loop so that hover state and repaints from a real pointer move have landed
// before pixels are read.
void settle (int ms = 60)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Sum of the red, green and blue differences, ignoring alpha, from 0 to 765. For example, (10, 20,
// 30) against black gives 60.
int distance (juce::Colour a, juce::Colour b)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) + std::abs ((int) a.getGreen() - (int) b.getGreen())
         + std::abs ((int) a.getBlue() - (int) b.getBlue());
}

// One control on the window's own background.
struct Stage : juce::Component
{
    // The stage takes keyboard focus so it can draw focus away from its control. The control stays
    // at (20, 20) at its own size.
    explicit Stage (juce::Component& c) : control (c)
    {
        addAndMakeVisible (control);
        setWantsKeyboardFocus (true);
        setSize (200, 100);
    }
    void paint (juce::Graphics& g) override { g.fillAll (background()); }
    void resized() override { control.setBounds (20, 20, control.getWidth(), control.getHeight()); }
    static juce::Colour background() { return currentTheme().schemeColour (juce::LookAndFeel_V4::ColourScheme::windowBackground); }
    // Takes a snapshot of the whole stage, children included, at scale 1. Coordinates are relative
    // to the control, so they fall on the control's own pixels over the stage's background.
    juce::Colour pixelOfControl (int x, int y)
    {
        return createComponentSnapshot (getLocalBounds(), true, 1.0f).getPixelAt (control.getX() + x, control.getY() + y);
    }

    juce::Component& control;
};

// The display is ensured before the X error trap and the look-and-feel are created; SetUp fails
// each test when there is none.
struct ControlDrawingTest : ::testing::Test
{
    bool displayReady = test::ensureDisplay();
    testplugins::x11::ScopedErrorTrap trap;
    test::ScopedAppLookAndFeel laf;

    void SetUp() override { ASSERT_TRUE (displayReady); }
};
} // namespace

// A pixel counts as lit when it is closer to knobFill than to the track colour over the
// background. The range -1 to 1 puts value 0 at the top. A plain knob at 0 lights its arc from 7
// o'clock through 9 up to 12, so the left probe is lit and the right one is not.
TEST_F (ControlDrawingTest, AKnobDrawsItsValueArcFromTheStartOrForBipolarFromTheMiddle)
{
    // A 60-pixel knob: the arc's radius is 23 around (30, 30), so the pixel
    // at 9 o'clock is (7, 30) and at 3 o'clock (52, 30); the travel runs
    // from 7 o'clock through 12 to 5.
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange (-1.0, 1.0);
    knob.setRotaryParameters (juce::MathConstants<float>::pi * 1.2f, juce::MathConstants<float>::pi * 2.8f, true);
    knob.setSize (60, 60);
    Stage stage (knob);

    struct Case { const char* name; bool bipolar; double value; bool leftLit, rightLit; };
    const Case cases[] = {
        { "bipolar at the middle: no arc", true, 0.0, false, false },
        { "bipolar at the top: the right half", true, 1.0, false, true },
        { "bipolar at the bottom: the left half", true, -1.0, true, false },
        { "plain at the middle: from the start", false, 0.0, true, false },
    };
    for (auto& theme : themeTable())
    {
        laf.lookAndFeel.selectTheme (theme.id);
        const auto lit = juce::Colour (theme.knobFill);
        const auto unlit = Stage::background().overlaidWith (juce::Colour (theme.knobTrack));
        for (auto& c : cases)
        {
            SCOPED_TRACE (theme.id + ": " + c.name);
            // The bipolar flag is set through the component's properties before the value, so the
            // next snapshot draws with both.
            knob.getProperties().set ("bipolar", c.bipolar);
            knob.setValue (c.value, juce::dontSendNotification);
            for (auto [x, wanted] : { std::pair { 7, c.leftLit }, std::pair { 52, c.rightLit } })
            {
                const auto pixel = stage.pixelOfControl (x, 30);
                SCOPED_TRACE (x);
                EXPECT_EQ (distance (pixel, lit) < distance (pixel, unlit), wanted)
                    << pixel.toDisplayString (true).toStdString();
            }
        }
    }
}

TEST_F (ControlDrawingTest, AFocusedComboBoxIsOutlinedInTheThemesFocusColour)
{
    juce::ComboBox box;
    box.addItem ("Uno", 1);
    box.setSelectedId (1);
    box.setSize (140, 26);
    Stage stage (box);
    ASSERT_TRUE (test::showAsActiveWindow (stage));

    for (auto& theme : themeTable())
    {
        SCOPED_TRACE (theme.id);
        laf.lookAndFeel.selectTheme (theme.id);
        stage.sendLookAndFeelChange();

        // The window must hold the display's focus for a component to take it.
        auto focus = [&stage] (juce::Component& c)
        {
            return test::waitUntil ([&]
            {
                stage.toFront (true);
                c.grabKeyboardFocus();
                return c.hasKeyboardFocus (false);
            }, 5000);
        };
        // The stage takes focus first so the box shows its resting look; pixel (0, 13) is on the
        // box's left edge at half of its 26-pixel height.
        ASSERT_TRUE (focus (stage));
        ASSERT_FALSE (box.hasKeyboardFocus (true));
        const auto resting = stage.pixelOfControl (0, 13);

        ASSERT_TRUE (focus (box));
        const auto focused = stage.pixelOfControl (0, 13);

        // Flat: the strong colour; glass: the accent at 0.6 over the box's own fill.
        const auto expected = theme.flat ? juce::Colour (theme.strong)
                                         : resting.overlaidWith (juce::Colour (theme.accent).withAlpha (0.6f));
        // The focused edge must lie within 45 of the expected colour and differ from the resting
        // one by more than 40.
        EXPECT_LT (distance (focused, expected), 45) << focused.toDisplayString (true).toStdString();
        EXPECT_GT (distance (focused, resting), 40);
    }
}

TEST_F (ControlDrawingTest, ANeutralButtonLightsUnderTheMouseAndAToggledOneKeepsItsColour)
{
    juce::TextButton button ("Zonas");
    button.setClickingTogglesState (true);
    button.setSize (80, 30);
    Stage stage (button);
    ASSERT_TRUE (test::showAsActiveWindow (stage));

    for (auto& theme : themeTable())
    {
        // Only flat themes are checked here.
        if (! theme.flat)
            continue;
        SCOPED_TRACE (theme.id);
        laf.lookAndFeel.selectTheme (theme.id);
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (theme.accent));
        const auto back = Stage::background();

        // The pointer rests at (5, 5) on the stage, outside the button at (20, 20), so pixel (8,
        // 6) shows the resting controlFill over the background.
        test::RealMouse::move (stage, { 5, 5 });
        settle();
        EXPECT_LT (distance (stage.pixelOfControl (8, 6), back.overlaidWith (juce::Colour (theme.controlFill))), 6);

        test::RealMouse::move (button, { 40, 15 });
        settle();
        ASSERT_TRUE (button.isOver());
        EXPECT_LT (distance (stage.pixelOfControl (8, 6), back.overlaidWith (juce::Colour (theme.hoverFill).withAlpha (0.6f))), 6);

        // The click toggles the button on. Moving away leaves no hover, so the pixel must show the
        // accent set as buttonOnColourId.
        test::RealMouse::click (button, { 40, 15 });
        test::RealMouse::move (stage, { 5, 5 });
        settle();
        ASSERT_TRUE (button.getToggleState());
        EXPECT_LT (distance (stage.pixelOfControl (8, 6), juce::Colour (theme.accent)), 6);
        // The button is turned off again without a notification, so the next theme starts from the
        // same state.
        button.setToggleState (false, juce::dontSendNotification);
    }
}
