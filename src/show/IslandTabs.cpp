// SPDX-License-Identifier: GPL-3.0-or-later
#include "show/IslandTabs.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"

namespace brenvik
{
IslandTabs::IslandTabs()
    : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop)
{
}

IslandTabs::~IslandTabs()
{
    // Stops the glide timer before the component is destroyed, so no step runs on a half-destroyed
    // tab strip.
    stopTimer();
}

void IslandTabs::refreshTabs()
{
    // The order matters. The settings come first, then resized lays out the bar from them, and
    // snapIsland then places the island on the laid-out current button at once.
    setOutline (0);
    setTabBarDepth (barDepth);
    resized();
    snapIsland();
    repaint();
}

void IslandTabs::setHeaderIsland (juce::Rectangle<int> area)
{
    if (headerIsland != area)
    {
        headerIsland = area;
        repaint();
    }
}

void IslandTabs::resized()
{
    juce::TabbedComponent::resized();

    auto& bar = getTabbedButtonBar();
    int width = 0;
    for (int i = 0; i < bar.getNumTabs(); ++i)
        if (auto* button = bar.getTabButton (i))
            width += getLookAndFeel().getTabButtonBestWidth (*button, rowHeight);

    // The bar is as wide as its tabs' best widths at rowHeight plus 8, placed at (18, 10). It does
    // not fill the component's width.
    const juce::Rectangle<int> barBounds (18, 10, width + 8, rowHeight);
    bar.setBounds (barBounds);

    // The framework also lays out on every tab change, just before telling us
    // of it: snapping then would leave the glide nothing to do.
    const bool layoutChanged = barBounds != lastBarBounds || getLocalBounds() != lastBounds;
    lastBarBounds = barBounds;
    lastBounds = getLocalBounds();
    // islandX starts at -1, so the first layout always snaps, even when the bounds match the
    // defaults kept from before.
    if (layoutChanged || islandX < 0.0f)
        snapIsland();
}

juce::TabBarButton* IslandTabs::currentButton()
{
    auto& bar = getTabbedButtonBar();
    // Null when no tab is current. snapIsland and animationStep both check for it.
    return bar.getTabButton (bar.getCurrentTabIndex());
}

void IslandTabs::snapIsland()
{
    if (auto* button = currentButton())
    {
        islandX = (float) button->getX();
        islandW = (float) button->getWidth();
        velocityX = 0.0f;
        velocityW = 0.0f;
        // A glide under way would pull the island back to where it started.
        stopTimer();
        // Zeroing the velocities matters for the spring, which would otherwise carry its old speed
        // into the next glide.
        publishIsland();
    }
}

void IslandTabs::publishIsland()
{
    auto& bar = getTabbedButtonBar();
    // The look-and-feel reads the island from the bar's properties. Repainting the bar lets it
    // draw the new position.
    bar.getProperties().set ("islandX", islandX);
    bar.getProperties().set ("islandW", islandW);
    bar.repaint();
}

void IslandTabs::currentTabChanged (int, const juce::String&)
{
    // The glide starts from wherever the island is now, even in the middle of a glide, so a quick
    // second tab change continues from the current spot.
    fromX = islandX;
    fromW = islandW;
    glideStart = juce::Time::getMillisecondCounterHiRes();
    startTimerHz (120);
}

float IslandTabs::easeGlide (float t)
{
    // x(s) and y(s) are Bezier curves in a parameter s. The code first finds the s whose x equals
    // t, then returns y at that s.
    constexpr float x1 = 0.23f, y1 = 1.0f, x2 = 0.32f, y2 = 1.0f;
    auto bezier = [] (float s, float p1, float p2)
    {
        const auto u = 1.0f - s;
        // A cubic Bezier from 0 to 1 with inner control values p1 and p2, where u = 1 - s.
        return 3.0f * u * u * s * p1 + 3.0f * u * s * s * p2 + s * s * s;
    };
    auto slope = [] (float s, float p1, float p2)
    {
        const auto u = 1.0f - s;
        // The derivative of the curve above with respect to s, used as the Newton step's
        // denominator.
        return 3.0f * u * u * p1 + 6.0f * u * s * (p2 - p1) + 3.0f * s * s * (1.0f - p2);
    };

    t = juce::jlimit (0.0f, 1.0f, t);
    auto s = t;
    // Up to 8 Newton steps, starting from s = t, each clamped to 0..1. It stops early when the
    // slope is near zero, so it never divides by it.
    for (int i = 0; i < 8; ++i)
    {
        const auto d = slope (s, x1, x2);
        if (std::abs (d) < 1e-5f)
            break;
        s = juce::jlimit (0.0f, 1.0f, s - (bezier (s, x1, x2) - t) / d);
    }
    // With both y controls at 1 this equals 1 - (1 - s)³. The result rises from 0 to 1 and never
    // overshoots.
    return bezier (s, y1, y2);
}

void IslandTabs::animationStep (double nowMs)
{
    auto* button = currentButton();
    if (button == nullptr)
    {
        stopTimer();
        return;
    }

    const auto targetX = (float) button->getX();
    const auto targetW = (float) button->getWidth();

    if (currentTheme().flat)
    {
        // Flat themes are timed. Progress is elapsed time over 180 ms, clamped to 0..1, so 90 ms
        // in gives t = 0.5.
        const auto t = (float) juce::jlimit (0.0, 1.0, (nowMs - glideStart) / glideMs);
        const auto e = easeGlide (t);
        // A negative fromX or a zero fromW means the island was never placed. It then jumps to the
        // target instead of gliding from -1.
        islandX = fromX < 0.0f ? targetX : fromX + (targetX - fromX) * e;
        islandW = fromW <= 0.0f ? targetW : fromW + (targetW - fromW) * e;
        if (t >= 1.0f)
            stopTimer();
    }
    else
    {
        constexpr float rate = 120.0f;
        // Glass themes use a damped spring with stiffness 520 and damping 34, stepped as if each
        // tick were 1/120 s. From rest 100 pixels away, the first tick gives a velocity of about
        // 433 and moves about 3.6 pixels.
        velocityX += ((targetX - islandX) * 520.0f - velocityX * 34.0f) / rate;
        islandX += velocityX / rate;
        velocityW += ((targetW - islandW) * 520.0f - velocityW * 34.0f) / rate;
        islandW += velocityW / rate;

        // The spring settles once both coordinates are within 0.25 pixels and the combined speed
        // is under 2. It then lands exactly on the target and stops the timer.
        if (std::abs (targetX - islandX) < 0.25f && std::abs (targetW - islandW) < 0.25f
            && std::abs (velocityX) + std::abs (velocityW) < 2.0f)
        {
            islandX = targetX;
            islandW = targetW;
            stopTimer();
        }
    }
    // The position is published on every step, the last included, so the drawn island ends exactly
    // on the target.
    publishIsland();
}

void IslandTabs::timerCallback()
{
    animationStep (juce::Time::getMillisecondCounterHiRes());
}

void IslandTabs::paint (juce::Graphics& g)
{
    paintAppBackground (g, *this);
    const auto& t = currentTheme();

    // Flat themes draw only a 1-pixel hairline along the bar's bottom edge, at y = 59, and no
    // header island.
    if (t.flat)
    {
        g.setColour (juce::Colour (t.hairline));
        g.fillRect (0, barDepth - 1, getWidth(), 1);
        return;
    }

    // An empty header island, as in the default rectangle, draws nothing.
    if (headerIsland.getWidth() > 0 && headerIsland.getHeight() > 0)
    {
        const auto area = headerIsland.toFloat();
        // A radius of half the height makes the ends fully round.
        const auto radius = area.getHeight() * 0.5f;
        g.setColour (t.light ? t.schemeColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground).withAlpha (0.92f)
                             : juce::Colour (0xcc0c0c0f));
        g.fillRoundedRectangle (area, radius);
        g.setColour (juce::Colour (t.hairline).withMultipliedAlpha (1.3f));
        // The outline is inset by half a pixel so the 1-pixel stroke sits inside the fill. Width
        // and height are clamped at 0.
        const auto outline = juce::Rectangle<float> (area.getX() + 0.5f, area.getY() + 0.5f,
                                                     juce::jmax (0.0f, area.getWidth() - 1.0f),
                                                     juce::jmax (0.0f, area.getHeight() - 1.0f));
        g.drawRoundedRectangle (outline, radius, 1.0f);
    }
}
} // namespace brenvik
