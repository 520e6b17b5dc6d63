// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AppLookAndFeel.h"
#include "ui/FontResolver.h"
#include "ui/ThemeRoles.h"

namespace brenvik
{
namespace
{
using UI = juce::LookAndFeel_V4::ColourScheme;

// A shorthand for a Colour from a 0xAARRGGBB value in the theme table.
juce::Colour col (juce::uint32 argb) { return juce::Colour (argb); }

// A font with extra letter spacing as a fraction of the height; the negative factors used below
// tighten the text in flat themes.
juce::Font kerned (float height, float kerning, int style = juce::Font::plain)
{
    juce::Font f (height, style);
    f.setExtraKerningFactor (kerning);
    return f;
}

// A downward V for combo boxes, 7 px wide and 3.5 px tall, centred on (cx, cy); callers stroke it
// as a path.
juce::Path chevron (float cx, float cy)
{
    juce::Path p;
    p.startNewSubPath (cx - 3.5f, cy - 1.5f);
    p.lineTo (cx, cy + 2.0f);
    p.lineTo (cx + 3.5f, cy - 1.5f);
    return p;
}

// The span that the tab bar's highlight covers. It reads islandX and islandW from the bar's
// properties; their defaults of -1 and 0 fail the test when the properties are unset. Otherwise it
// falls back to the current tab's bounds, or to an empty rectangle when there is no current tab.
juce::Rectangle<float> islandOf (juce::TabbedButtonBar& bar)
{
    const auto& props = bar.getProperties();
    const auto x = (float) (double) props.getWithDefault ("islandX", -1.0);
    const auto w = (float) (double) props.getWithDefault ("islandW", 0.0);
    if (x >= 0.0f && w > 0.0f)
        return { x, 0.0f, w, (float) bar.getHeight() };

    if (auto* current = bar.getTabButton (bar.getCurrentTabIndex()))
        return current->getBounds().toFloat().withY (0.0f).withHeight ((float) bar.getHeight());
    return {};
}
} // namespace

AppLookAndFeel::AppLookAndFeel()
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getDarkColourScheme())
{
    // The first entry of the theme table is installed until selectTheme picks another one.
    installTheme (themeTable().front());
}

int AppLookAndFeel::selectTheme (const juce::String& themeId)
{
    // The index is what themeIndexForId resolved the id to, and that index, not the id, is what
    // the caller gets back.
    const auto index = themeIndexForId (themeId);
    setCurrentThemeIndex (index);
    installTheme (currentTheme());
    return index;
}

void AppLookAndFeel::installTheme (const Theme& t)
{
    setColourScheme (t.scheme);
    // The theme's font name is resolved first, so the default sans-serif face is always one the
    // system can give.
    setDefaultSansSerifTypefaceName (resolveFont (t.fontName));
    // Bold text depends on the style (Semibold only in flat themes).
    juce::Typeface::clearTypefaceCache();

    // The menu colour is forced opaque, so popup menus and tooltips, which share it as background,
    // never let what is behind them show through.
    const auto ink = col (t.ink);
    const auto menu = t.schemeColour (UI::menuBackground).withAlpha (1.0f);

    setColour (juce::Slider::rotarySliderFillColourId, col (t.knobFill));
    setColour (juce::Slider::rotarySliderOutlineColourId, col (t.knobTrack));
    setColour (juce::Slider::thumbColourId, ink);
    setColour (juce::TextButton::buttonOnColourId, col (t.accent));
    setColour (juce::TextButton::textColourOnId, col (t.onAccent));
    setColour (juce::PopupMenu::backgroundColourId, menu);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, t.flat ? col (t.raisedFill) : col (t.accent).withAlpha (0.18f));
    setColour (juce::PopupMenu::highlightedTextColourId, t.flat ? col (t.brightText) : ink);
    setColour (juce::TooltipWindow::backgroundColourId, menu);
    setColour (juce::TooltipWindow::textColourId, t.flat ? col (t.strong) : ink.withAlpha (0.85f));
    setColour (juce::TooltipWindow::outlineColourId, col (t.hairline));
    // These editor, label and toggle colours are set only when the theme is flat.
    if (t.flat)
    {
        setColour (juce::TextEditor::backgroundColourId, col (t.editorFill));
        setColour (juce::TextEditor::textColourId, ink);
        setColour (juce::TextEditor::highlightColourId, col (t.accent).withAlpha (0.35f));
        setColour (juce::Label::textColourId, ink);
        setColour (juce::ToggleButton::textColourId, col (t.strong));
    }
    setColour (juce::TextEditor::outlineColourId, t.flat ? col (t.editorBorder) : col (t.hairline));
    setColour (juce::TextEditor::focusedOutlineColourId, t.flat ? col (t.strong) : col (t.accent).withAlpha (0.65f));
    setColour (juce::CaretComponent::caretColourId, col (t.accent));
    setColour (juce::ComboBox::outlineColourId, col (t.hairline));
    setColour (juce::ScrollBar::thumbColourId, ink.withAlpha (0.22f));
    // List boxes are transparent, so the panel they sit on shows through.
    setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::ToggleButton::tickColourId, col (t.onAccent));
    setColour (juce::ToggleButton::tickDisabledColourId, ink.withAlpha (0.3f));
}

juce::Typeface::Ptr AppLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto& t = currentTheme();
    // In flat themes, bold text in the default sans face is drawn with the family's Semibold style
    // when that style exists and loads. Every other font, and any failure to load, falls back to
    // the base class.
    if (t.flat && font.isBold() && font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
    {
        const auto family = resolveFont (t.fontName);
        if (familyHasStyle (family, "Semibold"))
            if (auto typeface = juce::Typeface::createSystemTypefaceFor (juce::Font (family, "Semibold", font.getHeight())))
                return typeface;
    }
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

//==============================================================================
// Buttons

juce::Font AppLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Text is half the button height, capped: a 24 px button gets 12 px, while a 40 px button gets
    // 13.5 (flat) or 14.5 (glass).
    const auto h = (float) buttonHeight;
    return currentTheme().flat ? kerned (juce::jmin (h * 0.5f, 13.5f), -0.011f)
                               : kerned (juce::jmin (h * 0.5f, 14.5f), 0.01f);
}

void AppLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                           bool highlighted, bool down)
{
    const auto& t = currentTheme();
    // Disabled buttons keep 45% of their colour's alpha.
    auto colour = button.isEnabled() ? background : background.withMultipliedAlpha (0.45f);
    const bool on = button.getToggleState();
    auto body = button.getLocalBounds().toFloat().reduced (1.0f);

    // A corner is rounded only when neither of the two edges meeting at it is connected to a
    // neighbouring button, so grouped buttons join with square inner corners.
    const bool squareLeft = button.isConnectedOnLeft(), squareRight = button.isConnectedOnRight();
    const bool squareTop = button.isConnectedOnTop(), squareBottom = button.isConnectedOnBottom();
    auto roundedPath = [&] (juce::Rectangle<float> r, float radius)
    {
        juce::Path p;
        p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), radius, radius,
                               ! (squareLeft || squareTop), ! (squareRight || squareTop),
                               ! (squareLeft || squareBottom), ! (squareRight || squareBottom));
        return p;
    };

    if (t.flat)
    {
        if (down)
            body = body.withSizeKeepingCentre (body.getWidth() * 0.97f, body.getHeight() * 0.97f);
        // The radius is capped at half the smaller side, so a small button becomes a pill instead
        // of folding its corners over each other.
        const auto radius = juce::jmin (t.cornerRadius, body.getWidth() * 0.5f, body.getHeight() * 0.5f);
        // A button counts as coloured when it is toggled on or its background is saturated above
        // 0.25.
        const bool coloured = on || colour.getSaturation() > 0.25f;
        const auto widget = t.schemeColour (UI::widgetBackground);
        // An uncoloured background within 0.12 brightness of the scheme's widget background counts
        // as neutral. Such buttons are drawn in the theme's control fill instead of their own
        // colour.
        const bool neutral = ! coloured && std::abs (colour.getBrightness() - widget.getBrightness()) <= 0.12f;

        juce::Colour fill = colour;
        // Neutral buttons use the hover fill at 60% when highlighted. Coloured ones brighten
        // slightly on hover in dark themes, or darken in light ones, but not while pressed.
        if (neutral)
            fill = highlighted ? col (t.hoverFill).withAlpha (0.6f) : col (t.controlFill);
        else if (coloured && highlighted && ! down)
            fill = t.light ? colour.darker (0.06f) : colour.brighter (0.08f);

        const auto path = roundedPath (body, radius);
        g.setColour (fill);
        g.fillPath (path);

        // Uncoloured buttons get a hairline border (the hover border when highlighted). Coloured
        // ones get a darker edge in light themes and no border in dark themes.
        if (! coloured)
        {
            g.setColour (highlighted ? col (t.hoverBorder) : col (t.hairline));
            g.strokePath (roundedPath (body.reduced (0.5f), radius), juce::PathStrokeType (1.0f));
        }
        else if (t.light)
        {
            g.setColour (colour.darker (0.25f).withAlpha (0.6f));
            g.strokePath (roundedPath (body.reduced (0.5f), radius), juce::PathStrokeType (1.0f));
        }
        return;
    }

    // Glass.
    if (down)
        body = body.withSizeKeepingCentre (body.getWidth() * 0.98f, body.getHeight() * 0.96f);
    // Glass corners are at most 9 px, or half the height for short buttons.
    const auto radius = juce::jmin (9.0f, body.getHeight() * 0.5f);
    const bool coloured = on || colour.getSaturation() > 0.35f;

    // Hover lifts uncoloured glass buttons more (0.35) than coloured ones (0.1) in dark themes;
    // light themes darken both slightly.
    if (highlighted)
        colour = t.light ? colour.darker (0.04f) : colour.brighter (coloured ? 0.1f : 0.35f);

    // The glow is drawn only for coloured buttons in dark themes whose colour alpha is above 0x60.
    // It has three rings, 1.7, 3.4 and 5.1 px out, with alphas 0.07, 0.14 and 0.21 times
    // glowStrength. The widest and faintest ring is drawn first, so the inner rings stack on it.
    if (coloured && ! t.light && colour.getAlpha() > 0x60)
        for (int n = 3; n >= 1; --n)
        {
            g.setColour (colour.withAlpha ((float) (4 - n) * 0.07f * t.glowStrength));
            g.fillRoundedRectangle (body.expanded ((float) n * 1.7f), radius + (float) n * 1.7f);
        }
    if (t.light)
    {
        // In light themes a soft shadow sits 1.2 px below the button and fades when it is pressed.
        g.setColour (juce::Colours::black.withAlpha (down ? 0.02f : 0.05f));
        g.fillRoundedRectangle (body.translated (0.0f, 1.2f), radius);
    }

    // The vertical gradient is stronger on coloured buttons, which gives them more depth than
    // neutral ones.
    g.setGradientFill (juce::ColourGradient (colour.brighter (coloured ? 0.12f : 0.05f), body.getX(), body.getY(),
                                             colour.darker (coloured ? 0.12f : 0.04f), body.getX(), body.getBottom(), false));
    g.fillPath (roundedPath (body, radius));

    g.setColour (coloured ? colour.brighter (0.4f).withAlpha (0.35f)
                          : col (t.hairline).withMultipliedAlpha (highlighted ? 1.9f : 1.0f));
    g.strokePath (roundedPath (body.reduced (0.5f), radius), juce::PathStrokeType (1.0f));

    // The sheen strokes the inner edge from the top down, fading out by 55% of the height or 10
    // px, whichever comes first.
    const auto sheen = col (t.sheen).withMultipliedAlpha (coloured ? 1.3f : 1.0f);
    g.setGradientFill (juce::ColourGradient (sheen, body.getX(), body.getY(), sheen.withAlpha (0.0f), body.getX(),
                                             body.getY() + juce::jmin (0.55f * body.getHeight(), 10.0f), false));
    g.strokePath (roundedPath (body.reduced (1.0f), juce::jmax (1.0f, radius - 1.0f)), juce::PathStrokeType (1.0f));
}

void AppLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                                  bool ticked, bool isEnabled, bool highlighted, bool down)
{
    const auto& t = currentTheme();
    // A switch 1.7 times as wide as it is tall, kept inside the box it is
    // given (list rows hand over a square and put their text right after it).
    const auto size = juce::jmin (h, w / 1.7f);
    const auto pill = juce::Rectangle<float> (x, y + (h - size * 0.95f) * 0.5f, size * 1.7f, size * 0.95f);
    const auto radius = pill.getHeight() * 0.5f;
    const auto ink = col (t.ink);

    if (ticked)
        g.setColour (col (t.accent).withMultipliedAlpha (isEnabled ? 1.0f : 0.4f));
    else
        g.setColour (ink.withAlpha (highlighted ? 0.16f : 0.1f));
    g.fillRoundedRectangle (pill, radius);
    g.setColour (col (t.hairline));
    g.drawRoundedRectangle (pill.reduced (0.5f), radius, 1.0f);

    // The knob sits 2 px inside the pill and shrinks by 1.2 px while pressed.
    auto knobSize = pill.getHeight() - 4.0f;
    if (down)
        knobSize -= 1.2f;
    // The centre is worked out from the unshrunk knob size, so a pressed knob shrinks in place
    // instead of moving.
    const auto cx = ticked ? pill.getRight() - 2.0f - (pill.getHeight() - 4.0f) * 0.5f
                           : pill.getX() + 2.0f + (pill.getHeight() - 4.0f) * 0.5f;
    const auto knob = juce::Rectangle<float> (knobSize, knobSize).withCentre ({ cx, pill.getCentreY() });
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.fillEllipse (knob.translated (0.0f, 1.0f));
    // The knob is white when ticked or in light themes, and slightly dimmed ink otherwise.
    g.setColour (ticked || t.light ? juce::Colours::white : ink.withAlpha (0.85f));
    g.fillEllipse (knob);
    juce::ignoreUnused (component);
}

void AppLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    // Text is 75% of the button height, at most 14 px, and the switch is 10% taller than the text.
    const auto fontSize = juce::jmin ((float) button.getHeight() * 0.75f, 14.0f);
    const auto switchSize = fontSize * 1.1f;

    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - switchSize) * 0.5f, switchSize * 1.7f, switchSize,
                 button.getToggleState(), button.isEnabled(), highlighted, down);

    auto text = button.findColour (juce::ToggleButton::textColourId);
    if (! button.isEnabled())
        text = text.withMultipliedAlpha (0.5f);
    g.setColour (text);
    g.setFont (fontSize);
    g.drawFittedText (button.getButtonText(),
                      button.getLocalBounds().withTrimmedLeft (juce::roundToInt (switchSize * 1.7f) + 12).withTrimmedRight (2),
                      juce::Justification::centredLeft, 10);
}

//==============================================================================
// Combo boxes

void AppLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto& t = currentTheme();
    const auto bounds = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height).reduced (0.5f);
    // Passing true counts the box's child label, so hover and focus show even while the pointer or
    // caret is over the text.
    const bool over = box.isMouseOver (true);
    const bool focused = box.hasKeyboardFocus (true);

    if (t.flat)
    {
        const auto radius = juce::jmin (bounds.getHeight() * 0.5f, t.cornerRadius);
        g.setColour (over ? col (t.hoverFill).withAlpha (0.6f) : col (t.controlFill));
        g.fillRoundedRectangle (bounds, radius);
        g.setColour (focused ? col (t.strong) : over ? col (t.hoverBorder) : col (t.hairline));
        g.drawRoundedRectangle (bounds, radius, 1.0f);
        g.setColour (col (t.arrow).withMultipliedAlpha (box.isEnabled() ? 1.0f : 0.4f));
        // The chevron sits 15 px from the right edge, which is inside the 30 px that
        // positionComboBoxText keeps free in flat themes.
        g.strokePath (chevron ((float) width - 15.0f, (float) height * 0.5f), juce::PathStrokeType (1.2f));
        return;
    }

    const auto radius = juce::jmin (bounds.getHeight() * 0.5f, 9.0f);
    // Glass boxes keep their own background colour and shade it from lighter at the top to darker
    // at the bottom.
    const auto bg = box.findColour (juce::ComboBox::backgroundColourId);
    g.setGradientFill (juce::ColourGradient (bg.brighter (0.08f), 0.0f, 0.0f, bg.darker (0.08f), 0.0f, (float) height, false));
    g.fillRoundedRectangle (bounds, radius);
    g.setColour (focused ? col (t.accent).withAlpha (0.6f) : col (t.hairline));
    g.drawRoundedRectangle (bounds, radius, 1.0f);
    const auto sheen = col (t.sheen);
    g.setGradientFill (juce::ColourGradient (sheen, 0.0f, 0.0f, sheen.withAlpha (0.0f), 0.0f, 9.0f, false));
    g.drawRoundedRectangle (bounds.reduced (1.0f), juce::jmax (1.0f, radius - 1.0f), 1.0f);
    g.setColour (col (t.ink).withAlpha (box.isEnabled() ? 0.8f : 0.3f));
    g.strokePath (chevron ((float) width - 15.0f, (float) height * 0.5f), juce::PathStrokeType (1.2f));
}

juce::Font AppLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    const auto h = (float) box.getHeight();
    return juce::Font (juce::jmin (h * 0.5f, currentTheme().flat ? 13.5f : 14.0f));
}

void AppLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The text must stop short of the arrow. Flat themes keep 30 px free on the right; glass
    // themes keep the height (at most 24) plus 6. Example: a glass box 120 x 28 gives right = 90,
    // so the label is 84 px wide starting at x 6.
    const auto right = currentTheme().flat ? box.getWidth() - 30 : box.getWidth() - juce::jmin (box.getHeight(), 24) - 6;
    label.setBounds (6, 1, juce::jmax (0, right - 6), box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

//==============================================================================
// Sliders

void AppLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                       float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                       juce::Slider& slider)
{
    // Only plain horizontal and vertical sliders are drawn here; every other linear style goes to
    // the base class.
    const bool horizontal = style == juce::Slider::LinearHorizontal;
    const bool vertical = style == juce::Slider::LinearVertical;
    if (! horizontal && ! vertical)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const auto& t = currentTheme();
    const auto area = juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height);
    // The thumb outline is emphasised while the slider is pressed or has focus.
    const bool active = slider.isMouseButtonDown() || slider.hasKeyboardFocus (false);
    const auto disabledAlpha = slider.isEnabled() ? 1.0f : 0.4f;

    const float trackThickness = t.flat ? 2.0f : 4.0f;
    const auto track = horizontal
        ? juce::Rectangle<float> (area.getX(), area.getCentreY() - trackThickness * 0.5f, area.getWidth(), trackThickness)
        : juce::Rectangle<float> (area.getCentreX() - trackThickness * 0.5f, area.getY(), trackThickness, area.getHeight());
    // The filled part runs from the left end to the thumb when horizontal, and from the thumb to
    // the bottom when vertical.
    const auto value = horizontal ? track.withRight (sliderPos) : track.withTop (sliderPos);

    if (t.flat)
    {
        g.setColour (col (t.hoverFill));
        g.fillRoundedRectangle (track, 1.0f);
        g.setColour (col (t.strong).withMultipliedAlpha (disabledAlpha));
        g.fillRoundedRectangle (value, 1.0f);

        // Horizontal thumbs are 12 px circles. Vertical thumbs are 12 px tall bars up to 24 px
        // wide, narrowed to 2 px less than the slider.
        const auto thumb = horizontal ? juce::Rectangle<float> (12.0f, 12.0f).withCentre ({ sliderPos, area.getCentreY() })
                                      : juce::Rectangle<float> (juce::jmin ((float) width - 2.0f, 24.0f), 12.0f)
                                            .withCentre ({ area.getCentreX(), sliderPos });
        const auto radius = horizontal ? 6.0f : 3.0f;
        g.setColour (col (t.raisedFill));
        g.fillRoundedRectangle (thumb, radius);
        g.setColour (active ? col (t.strong) : col (t.hoverBorder));
        g.drawRoundedRectangle (thumb.reduced (0.5f), radius, 1.0f);
        if (vertical)
        {
            g.setColour (col (t.brightText));
            // A 1 px grip line across vertical thumbs, 5 px in from each side.
            g.fillRect (thumb.withSizeKeepingCentre (thumb.getWidth() - 10.0f, 1.0f));
        }
        return;
    }

    g.setColour (col (t.well));
    g.fillRoundedRectangle (track, 2.0f);
    g.setColour (col (t.hairline));
    g.drawRoundedRectangle (track, 2.0f, 1.0f);
    const auto fill = col (t.knobFill).withMultipliedAlpha (disabledAlpha);
    // The value fill runs from a faint start at 25% alpha to full colour at the thumb.
    g.setGradientFill (horizontal
        ? juce::ColourGradient (fill.withAlpha (0.25f), track.getX(), 0.0f, fill, sliderPos, 0.0f, false)
        : juce::ColourGradient (fill.withAlpha (0.25f), 0.0f, track.getBottom(), fill, 0.0f, sliderPos, false));
    g.fillRoundedRectangle (value, 2.0f);

    const auto thumb = horizontal ? juce::Rectangle<float> (16.0f, 16.0f).withCentre ({ sliderPos, area.getCentreY() })
                                  : juce::Rectangle<float> (juce::jmin ((float) width - 2.0f, 26.0f), 14.0f)
                                        .withCentre ({ area.getCentreX(), sliderPos });
    g.setColour (juce::Colours::black.withAlpha (t.light ? 0.12f : 0.6f));
    g.fillRoundedRectangle (thumb.translated (0.0f, 1.5f), horizontal ? 8.0f : 4.0f);
    const auto body = col (t.knobBody);
    g.setGradientFill (juce::ColourGradient (body.brighter (0.2f), 0.0f, thumb.getY(), body.darker (0.1f), 0.0f, thumb.getBottom(), false));
    g.fillRoundedRectangle (thumb, horizontal ? 8.0f : 4.0f);
    g.setColour (col (t.knobFill));
    if (horizontal)
        g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre (thumb.getCentre()));
    else
        g.fillRect (thumb.withSizeKeepingCentre (thumb.getWidth() - 10.0f, 2.0f));
}

void AppLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                       float startAngle, float endAngle, juce::Slider& slider)
{
    const auto& t = currentTheme();
    const auto area = juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height).reduced (4.0f);
    // Example: a 40 x 40 knob gives r = 32 * 0.5 - 3 = 13. At 2 px or less nothing is drawn.
    const auto r = juce::jmin ((float) width - 8.0f, (float) height - 8.0f) * 0.5f - 3.0f;
    if (r <= 2.0f)
        return;
    const auto centre = area.getCentre();
    const auto angle = startAngle + pos * (endAngle - startAngle);
    // A slider with the "bipolar" property fills from the middle of its travel, so at its centre
    // value no value arc shows.
    const bool bipolar = (bool) slider.getProperties().getWithDefault ("bipolar", false);
    const auto from = bipolar ? (startAngle + endAngle) * 0.5f : startAngle;
    const auto disabledAlpha = slider.isEnabled() ? 1.0f : 0.35f;
    const bool active = slider.isMouseOverOrDragging();

    // The glass arc width grows with size: r 13 gives 1.76, clamped to 2, and r 30 gives 3.63,
    // clamped to 3.5.
    const float arcWidth = t.flat ? 2.0f : juce::jlimit (2.0f, 3.5f, 0.11f * (r + 3.0f));

    if (! t.flat)
    {
        // A scale of eleven dots just outside the arc; both ends and the middle stand out.
        for (int i = 0; i <= 10; ++i)
        {
            // Ticks 0, 5 and 10, the two ends and the middle, are larger and darker.
            const bool major = i % 5 == 0;
            const auto a = startAngle + (endAngle - startAngle) * (float) i / 10.0f;
            // Angles run clockwise from 12 o'clock, hence sin for x and -cos for y.
            const auto at = centre + juce::Point<float> (std::sin (a), -std::cos (a)) * (r + 5.5f);
            const auto size = major ? 2.2f : 1.5f;
            g.setColour (col (t.ink).withAlpha ((major ? 0.45f : 0.18f) * disabledAlpha));
            g.fillEllipse (juce::Rectangle<float> (size, size).withCentre (at));
        }
    }

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, r, r, 0.0f, startAngle, endAngle, true);
    g.setColour (col (t.knobTrack));
    g.strokePath (track, juce::PathStrokeType (arcWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto arcColour = slider.findColour (juce::Slider::rotarySliderFillColourId).withMultipliedAlpha (disabledAlpha);
    // An arc under 0.01 rad long is skipped, so a knob at its start (or a bipolar knob at centre)
    // shows no stray stub.
    if (std::abs (angle - from) > 0.01f)
    {
        juce::Path value;
        // Ordering the angles lets the arc run either way from a bipolar centre.
        value.addCentredArc (centre.x, centre.y, r, r, 0.0f, juce::jmin (from, angle), juce::jmax (from, angle), true);
        if (! t.flat && ! t.light)
        {
            g.setColour (arcColour.withAlpha (0.16f * t.glowStrength));
            g.strokePath (value, juce::PathStrokeType (arcWidth * 3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        g.setColour (arcColour);
        g.strokePath (value, juce::PathStrokeType (arcWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // The body sits inside the arc: 6 px inside it in flat themes, or the arc width plus 3 px
    // inside it in glass themes.
    const auto bodyR = t.flat ? r - 6.0f : r - arcWidth - 3.0f;
    // Knobs too small for a body show only their arcs.
    if (bodyR <= 1.0f)
        return;
    const auto body = juce::Rectangle<float> (bodyR * 2.0f, bodyR * 2.0f).withCentre (centre);
    if (t.flat)
    {
        g.setColour (col (t.knobBody));
        g.fillEllipse (body);
        g.setColour (active ? col (t.hoverBorder) : col (t.hairline));
        g.drawEllipse (body, 1.0f);
        // The pointer uses the same angle as the value arc.
        const auto dir = juce::Point<float> (std::sin (angle), -std::cos (angle));
        g.setColour (col (t.brightText).withAlpha (0.9f));
        g.drawLine ({ centre + dir * (0.35f * r), centre + dir * (0.85f * r) }, 1.5f);
        return;
    }

    g.setColour (juce::Colours::black.withAlpha (t.light ? 0.12f : 0.5f));
    g.fillEllipse (body.translated (0.0f, 1.5f));
    const auto knobBody = col (t.knobBody);
    g.setGradientFill (juce::ColourGradient (knobBody.brighter (0.25f), 0.0f, body.getY(), knobBody.darker (0.15f), 0.0f, body.getBottom(), false));
    g.fillEllipse (body);
    g.setColour (col (t.hairline));
    g.drawEllipse (body, 1.0f);
    const auto sheen = col (t.sheen);
    g.setGradientFill (juce::ColourGradient (sheen, 0.0f, body.getY(), sheen.withAlpha (0.0f), 0.0f, body.getCentreY(), false));
    g.drawEllipse (body.reduced (1.0f), 1.0f);
    const auto dir = juce::Point<float> (std::sin (angle), -std::cos (angle));
    g.setColour (col (t.ink).withAlpha (0.85f));
    // In glass themes the pointer line spans 28% to 62% of the body radius, and a glowing dot sits
    // at 74%.
    g.drawLine ({ centre + dir * (0.28f * bodyR), centre + dir * (0.62f * bodyR) }, 1.6f);
    const auto dot = centre + dir * (0.74f * bodyR);
    g.setColour (arcColour.withAlpha (0.3f * t.glowStrength));
    g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (dot));
    g.setColour (arcColour.brighter (0.3f));
    g.fillEllipse (juce::Rectangle<float> (3.2f, 3.2f).withCentre (dot));
}

//==============================================================================
// Text editors

void AppLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Editors inside alert windows keep the base class look.
    if (dynamic_cast<juce::AlertWindow*> (editor.getParentComponent()) != nullptr)
    {
        juce::LookAndFeel_V4::fillTextEditorBackground (g, width, height, editor);
        return;
    }
    const auto& t = currentTheme();
    const auto radius = juce::jmin ((float) height * 0.5f, t.flat ? t.cornerRadius : 7.0f);
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (juce::Rectangle<float> ((float) width, (float) height), radius);
}

void AppLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Disabled editors get no outline at all.
    if (! editor.isEnabled())
        return;
    if (dynamic_cast<juce::AlertWindow*> (editor.getParentComponent()) != nullptr)
    {
        juce::LookAndFeel_V4::drawTextEditorOutline (g, width, height, editor);
        return;
    }

    const auto& t = currentTheme();
    const auto bounds = juce::Rectangle<float> ((float) width, (float) height).reduced (0.5f);
    const auto radius = juce::jmin ((float) height * 0.5f, t.flat ? t.cornerRadius : 7.0f);
    // Read-only editors never show the focus outline, even when focused.
    const bool focused = editor.hasKeyboardFocus (true) && ! editor.isReadOnly();

    if (t.flat)
    {
        g.setColour (editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
        g.drawRoundedRectangle (bounds, radius, 1.0f);
        return;
    }
    if (focused)
    {
        g.setColour (col (t.accent).withAlpha (0.18f));
        // A 3 px accent halo just inside the edge marks focus in glass themes.
        g.drawRoundedRectangle (bounds.reduced (1.5f), juce::jmax (1.0f, radius - 1.0f), 3.0f);
        g.setColour (editor.findColour (juce::TextEditor::focusedOutlineColourId));
    }
    else
    {
        g.setColour (col (t.hairline).withMultipliedAlpha (1.3f));
    }
    g.drawRoundedRectangle (bounds, radius, 1.0f);
}

//==============================================================================
// Popup menus

juce::Font AppLookAndFeel::getPopupMenuFont()
{
    return currentTheme().flat ? kerned (13.5f, -0.01f) : juce::Font (14.5f);
}

void AppLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto& t = currentTheme();
    const auto bounds = juce::Rectangle<float> ((float) width, (float) height);
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    if (! t.flat)
    {
        const auto sheen = col (t.sheen);
        g.setGradientFill (juce::ColourGradient (sheen, 0.0f, 0.0f, sheen.withAlpha (0.0f), 0.0f, 40.0f, false));
        g.fillRect (bounds.withHeight (40.0f));
    }
    g.setColour (t.flat ? col (t.hoverBorder) : col (t.hairline).withMultipliedAlpha (1.5f));
    g.drawRect (bounds, 1.0f);
}

void AppLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                        bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                        const juce::String& text, const juce::String& shortcutKeyText,
                                        const juce::Drawable* icon, const juce::Colour* textColour)
{
    const auto& t = currentTheme();
    if (isSeparator)
    {
        g.setColour (col (t.hairline));
        // A separator is a 1 px hairline across the row's middle, inset 12 px at both ends.
        g.fillRect (area.reduced (12, 0).withY (area.getCentreY()).withHeight (1));
        return;
    }

    if (isHighlighted && isActive)
    {
        // The highlight is inset 4 px at the sides and 1 px top and bottom.
        const auto r = area.toFloat().reduced (4.0f, 1.0f);
        if (t.flat)
        {
            g.setColour (col (t.raisedFill));
            g.fillRoundedRectangle (r, t.cornerRadius);
            g.setColour (col (t.hairline));
            g.drawRoundedRectangle (r.reduced (0.5f), t.cornerRadius, 1.0f);
        }
        else
        {
            g.setColour (t.light ? col (t.ink).withAlpha (0.06f) : col (t.accent).withAlpha (0.16f));
            g.fillRoundedRectangle (r, t.cornerRadius);
            g.setColour (t.light ? col (t.ink).withAlpha (0.08f) : col (t.accent).withAlpha (0.35f));
            g.drawRoundedRectangle (r.reduced (0.5f), t.cornerRadius, 1.0f);
        }
    }

    auto colour = textColour != nullptr ? *textColour : col (t.ink);
    // Disabled items are drawn at 35% alpha, ordinary ones at 82%, and the highlighted one at full
    // alpha.
    colour = colour.withMultipliedAlpha (! isActive ? 0.35f : isHighlighted ? 1.0f : 0.82f);

    auto font = getPopupMenuFont();
    // The font may not exceed the row height divided by 1.35; a 24 px row allows 17.8, so the 13.5
    // or 14.5 font is kept.
    font.setHeight (juce::jmin (font.getHeight(), (float) area.getHeight() / 1.35f));
    // The text starts after a row-height square plus 4 px and stops half a row plus 8 px short of
    // the right edge, leaving room for the submenu arrow. Example: a 200 x 24 row at x 0 gives
    // text from 28 to 180.
    auto textArea = area.reduced (area.getHeight() / 2 + 8, 0).withLeft (area.getX() + area.getHeight() + 4);
    // The tick or icon sits in a row-height square, shifted 6 px right.
    const auto tickArea = area.withWidth (area.getHeight()).translated (6, 0).toFloat();

    if (isTicked)
    {
        if (t.flat)
        {
            juce::Path tick;
            const auto c = tickArea.getCentre();
            tick.startNewSubPath (c.x - 4.0f, c.y);
            tick.lineTo (c.x - 1.0f, c.y + 3.0f);
            tick.lineTo (c.x + 4.5f, c.y - 3.5f);
            g.setColour (col (t.strong));
            g.strokePath (tick, juce::PathStrokeType (1.3f));
        }
        else
        {
            g.setColour (col (t.accent).withAlpha (0.3f));
            g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (tickArea.getCentre()));
            g.setColour (col (t.accent));
            g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre (tickArea.getCentre()));
        }
    }
    else if (icon != nullptr)
    {
        // An icon is drawn only on unticked items; a tick takes its place. The icon uses the
        // text's alpha, so disabled items dim it too.
        icon->drawWithin (g, tickArea.reduced (4.0f), juce::RectanglePlacement::centred, colour.getFloatAlpha());
    }

    g.setColour (colour);
    g.setFont (font);
    g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1);

    if (hasSubMenu)
    {
        juce::Path arrow;
        const auto cx = (float) area.getRight() - 12.0f, cy = (float) area.getCentreY();
        arrow.startNewSubPath (cx - 2.0f, cy - 4.0f);
        arrow.lineTo (cx + 2.0f, cy);
        arrow.lineTo (cx - 2.0f, cy + 4.0f);
        // The submenu arrow uses the item's text colour.
        g.strokePath (arrow, juce::PathStrokeType (1.2f));
    }

    if (shortcutKeyText.isNotEmpty())
    {
        g.setColour (colour.withMultipliedAlpha (0.5f));
        g.setFont (font.getHeight() * 0.85f);
        // The shortcut shares the text area, right-aligned, at 85% size and half alpha.
        g.drawText (shortcutKeyText, textArea, juce::Justification::centredRight, true);
    }
}

//==============================================================================
// Scrollbars, tooltips, call-outs

void AppLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                    bool vertical, int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown)
{
    // A scrollbar with no thumb draws nothing, not even its track.
    if (thumbSize <= 0)
        return;
    // The thumb thickens from 4 to 6 px under the mouse and is inset 2 px at each end along its
    // axis.
    const auto thickness = (isMouseOver || isMouseDown) ? 6.0f : 4.0f;
    juce::Rectangle<float> thumb;
    if (vertical)
        thumb = { (float) x + ((float) width - thickness) * 0.5f, (float) thumbStart + 2.0f, thickness, (float) thumbSize - 4.0f };
    else
        thumb = { (float) thumbStart + 2.0f, (float) y + ((float) height - thickness) * 0.5f, (float) thumbSize - 4.0f, thickness };

    g.setColour (col (currentTheme().ink).withAlpha (isMouseDown ? 0.45f : isMouseOver ? 0.32f : 0.16f));
    g.fillRoundedRectangle (thumb, thickness * 0.5f);
    juce::ignoreUnused (bar);
}

juce::Font AppLookAndFeel::tooltipFont()
{
    return juce::Font (13.5f);
}

juce::Rectangle<int> AppLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                       juce::Rectangle<int> parentArea)
{
    juce::AttributedString s;
    s.append (tipText, tooltipFont());
    juce::TextLayout layout;
    // The same font, 380 px width and balanced wrapping as drawTooltip, so the bounds fit the text
    // that is drawn.
    layout.createLayoutWithBalancedLineLengths (s, 380.0f);

    // The 26 x 14 px of padding covers the 12 x 6 px that drawTooltip trims from each side, with a
    // little to spare.
    const auto w = (int) std::ceil (layout.getWidth() + 26.0f);
    const auto h = (int) std::ceil (layout.getHeight() + 14.0f);
    // The tip goes left of the pointer when the pointer is right of the centre, and above it when
    // it is below the centre, then is kept inside the area. Example: a 206 px tip with the pointer
    // at x 1500 of a 1920 px area lands at x 1288.
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
        .constrainedWithin (parentArea);
}

void AppLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto& t = currentTheme();
    const auto bounds = juce::Rectangle<float> ((float) width, (float) height);
    const auto radius = t.flat ? t.cornerRadius : 10.0f;
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, radius);
    g.setColour (t.flat ? col (t.hoverBorder) : col (t.hairline).withMultipliedAlpha (1.5f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), radius, 1.0f);

    juce::AttributedString s;
    s.append (text, tooltipFont(), findColour (juce::TooltipWindow::textColourId));
    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, 380.0f);
    layout.draw (g, bounds.reduced (12.0f, 6.0f));
}

void AppLookAndFeel::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics& g, const juce::Path& path, juce::Image&)
{
    const auto& t = currentTheme();
    if (! t.flat)
    {
        g.setColour (juce::Colours::black.withAlpha (t.light ? 0.08f : 0.45f));
        // In glass themes a shadow copy of the outline sits 3 px lower, stronger in dark themes.
        g.fillPath (path, juce::AffineTransform::translation (0.0f, 3.0f));
    }
    g.setColour (t.schemeColour (UI::menuBackground));
    g.fillPath (path);
    g.setColour (col (t.hairline).withMultipliedAlpha (1.6f));
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

float AppLookAndFeel::getCallOutBoxCornerSize (const juce::CallOutBox&)
{
    // Flat call-outs share the panel radius; glass ones use 16 px.
    return currentTheme().flat ? currentTheme().panelRadius : 16.0f;
}

//==============================================================================
// Page tabs

juce::Font AppLookAndFeel::tabFont()
{
    return currentTheme().flat ? kerned (13.5f, -0.01f) : juce::Font (14.5f);
}

juce::Font AppLookAndFeel::getTabButtonFont (juce::TabBarButton&, float)
{
    return tabFont();
}

int AppLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int)
{
    const auto extra = currentTheme().flat ? 28.0f : 40.0f;
    // The best width is the trimmed text width plus 28 px (flat) or 40 px (glass), rounded up.
    // Text 60.2 px wide gives 89 px in flat themes.
    return juce::roundToInt (std::ceil (tabFont().getStringWidthFloat (button.getButtonText().trim()) + extra));
}

void AppLookAndFeel::drawTabbedButtonBarBackground (juce::TabbedButtonBar& bar, juce::Graphics& g)
{
    const auto& t = currentTheme();
    const auto barArea = bar.getLocalBounds().toFloat();
    const auto island = islandOf (bar);

    if (t.flat)
    {
        // Flat themes draw no row background, only the highlight of the island, and nothing when
        // there is no island.
        if (island.isEmpty())
            return;
        // The flat pill is inset 2 px from the island's sides and 6 px from the bar's top and
        // bottom.
        const auto pill = juce::Rectangle<float> (island.getX() + 2.0f, barArea.getY() + 6.0f,
                                                  island.getWidth() - 4.0f, barArea.getHeight() - 12.0f);
        const auto radius = juce::jmin (pill.getHeight() * 0.5f, t.cornerRadius);
        // With accentTabs the pill is filled with the accent colour and gets neither a border nor
        // an underline.
        if (t.accentTabs)
        {
            g.setColour (col (t.accent));
            g.fillRoundedRectangle (pill, radius);
            return;
        }
        g.setColour (col (t.raisedFill));
        g.fillRoundedRectangle (pill, radius);
        g.setColour (col (t.hairline));
        g.drawRoundedRectangle (pill.reduced (0.5f), radius, 1.0f);
        const auto underline = t.light ? col (t.accent).darker (0.2f) : col (t.accent);
        g.setColour (underline);
        // The underline sits 2 px below the pill, 12 px in from each end, and its width never goes
        // below zero.
        g.fillRoundedRectangle (juce::Rectangle<float> (pill.getX() + 12.0f, pill.getBottom() + 2.0f,
                                                        juce::jmax (0.0f, pill.getWidth() - 24.0f), 2.0f), 1.0f);
        return;
    }

    // Glass: the whole row sits on a rounded bar, the island is an accent pill.
    const auto rowRadius = barArea.getHeight() * 0.5f;
    // Light themes stack three faint copies 1 to 3 px lower as a soft shadow.
    if (t.light)
        for (int i = 1; i <= 3; ++i)
        {
            g.setColour (juce::Colours::black.withAlpha (0.03f));
            g.fillRoundedRectangle (barArea.reduced (1.0f).translated (0.0f, (float) i), rowRadius);
        }
    g.setColour (t.light ? t.schemeColour (UI::widgetBackground).withAlpha (0.92f) : col (0xcc0c0c0f));
    g.fillRoundedRectangle (barArea, rowRadius);
    const auto sheen = col (t.sheen);
    g.setGradientFill (juce::ColourGradient (sheen, 0.0f, 0.0f, sheen.withAlpha (0.0f), 0.0f, barArea.getHeight() * 0.5f, false));
    g.drawRoundedRectangle (barArea.reduced (1.0f), rowRadius - 1.0f, 1.0f);
    g.setColour (col (t.hairline).withMultipliedAlpha (1.3f));
    g.drawRoundedRectangle (barArea.reduced (0.5f), rowRadius, 1.0f);

    if (island.isEmpty())
        return;
    const auto pill = juce::Rectangle<float> (island.getX() + 4.0f, barArea.getY() + 5.0f,
                                              island.getWidth() - 8.0f, barArea.getHeight() - 10.0f);
    const auto radius = pill.getHeight() * 0.5f;
    auto pillColour = col (t.accent);
    if (! t.light)
    {
        // The glow rings reach 2, 4 and 6 px out with alphas 0.06 to 0.18 times glowStrength, and
        // the dark-theme pill itself is made translucent.
        for (int n = 3; n >= 1; --n)
        {
            g.setColour (col (t.accent).withAlpha ((float) (4 - n) * 0.06f * t.glowStrength));
            g.fillRoundedRectangle (pill.expanded (2.0f * (float) n), radius + 2.0f * (float) n);
        }
        pillColour = pillColour.withAlpha (0.28f);
    }
    g.setGradientFill (juce::ColourGradient (pillColour.brighter (0.15f), 0.0f, pill.getY(),
                                             pillColour.darker (0.1f), 0.0f, pill.getBottom(), false));
    g.fillRoundedRectangle (pill, radius);
    g.setColour (t.light ? juce::Colours::white.withAlpha (0.15f) : col (t.accent).brighter (0.4f).withAlpha (0.5f));
    g.drawRoundedRectangle (pill.reduced (0.5f), radius, 1.0f);
}

void AppLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto& t = currentTheme();
    const bool current = button.isFrontTab();
    auto area = button.getLocalBounds().toFloat();

    juce::Colour text;
    if (t.flat)
    {
        // Flat themes use onAccent for the current tab's text when the pill is accent-filled,
        // since it sits on the accent colour.
        if (current)
            text = t.accentTabs ? col (t.onAccent) : col (t.brightText);
        else
            text = col (t.strong).withAlpha (isMouseOver ? 0.95f : 0.62f);
    }
    else
    {
        if (current)
            text = t.light ? col (t.onAccent) : col (t.ink);
        else
        {
            text = col (t.ink).withAlpha (isMouseOver ? 0.85f : 0.5f);
            // Only glass themes give non-current tabs a faint hover background.
            if (isMouseOver)
            {
                g.setColour (col (t.ink).withAlpha (0.05f));
                const auto hover = area.reduced (4.0f, 5.0f);
                g.fillRoundedRectangle (hover, hover.getHeight() * 0.5f);
            }
        }
    }

    auto textArea = area.reduced (2.0f, 5.0f);
    // A pressed tab shrinks its text area by about 3% (5% of the height in glass themes) and its
    // font by 3%.
    if (isMouseDown)
        textArea = t.flat ? textArea.withSizeKeepingCentre (textArea.getWidth() * 0.97f, textArea.getHeight() * 0.97f)
                          : textArea.withSizeKeepingCentre (textArea.getWidth() * 0.97f, textArea.getHeight() * 0.95f);

    auto font = tabFont();
    if (isMouseDown)
        font.setHeight (font.getHeight() * 0.97f);
    g.setColour (text);
    g.setFont (font);
    g.drawText (button.getButtonText().trim(), textArea, juce::Justification::centred, true);
}
} // namespace brenvik
