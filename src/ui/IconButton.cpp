// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/IconButton.h"

#include <cmath>

namespace brenvik
{
namespace
{
// Each icon on a 24-unit grid: what is filled and what is stroked.
struct IconPaths
{
    // Fill is drawn filled and stroke is drawn as lines scaled with the size; either may be empty.
    juce::Path fill, stroke;
};

void addLine (juce::Path& p, float x1, float y1, float x2, float y2)
{
    // A new subpath each time, so separate lines are never joined to whatever came before.
    p.startNewSubPath (x1, y1);
    p.lineTo (x2, y2);
}

void addPlus (juce::Path& p, float cx, float cy, float half)
{
    // A horizontal then a vertical bar, each 2 * half long, centred on (cx, cy). addPlus (s, 18.5,
    // 6, 3.5) spans x 15 to 22 and y 2.5 to 9.5.
    addLine (p, cx - half, cy, cx + half, cy);
    addLine (p, cx, cy - half, cx, cy + half);
}

void addChevron (juce::Path& p, float x1, float y1, float x2, float y2, float x3, float y3)
{
    // Left open, so stroking draws a V-shaped corner rather than a triangle.
    p.startNewSubPath (x1, y1);
    p.lineTo (x2, y2);
    p.lineTo (x3, y3);
}

// A small keyboard: an outline with three black keys.
void addKeyboard (IconPaths& i, float x, float y, float w, float h)
{
    i.stroke.addRoundedRectangle (x, y, w, h, 1.5f);
    // The width is four white keys. Dividers at each quarter run from 55% of the height down to
    // the bottom, and black keys fill the top 55%, centred on the dividers. Example w 14: keyW
    // 3.5, each black key 1.96 wide.
    const float keyW = w / 4.0f;
    for (int k = 1; k < 4; ++k)
        addLine (i.stroke, x + keyW * (float) k, y + h * 0.55f, x + keyW * (float) k, y + h);
    for (int k = 1; k < 4; ++k)
        i.fill.addRectangle (x + keyW * (float) k - keyW * 0.28f, y, keyW * 0.56f, h * 0.55f);
}

void addMicrophone (IconPaths& i, float cx, float top, float scale)
{
    // Every offset is multiplied by scale. A 6 x 10 capsule with radius 3 has fully round ends;
    // below it come a curved holder, a stem and a base line.
    i.stroke.addRoundedRectangle (cx - 3.0f * scale, top, 6.0f * scale, 10.0f * scale, 3.0f * scale);
    i.stroke.startNewSubPath (cx - 6.0f * scale, top + 6.5f * scale);
    i.stroke.quadraticTo (cx, top + 17.0f * scale, cx + 6.0f * scale, top + 6.5f * scale);
    addLine (i.stroke, cx, top + 12.0f * scale, cx, top + 16.0f * scale);
    addLine (i.stroke, cx - 3.5f * scale, top + 16.0f * scale, cx + 3.5f * scale, top + 16.0f * scale);
}

IconPaths makeIcon (int number)
{
    IconPaths i;
    auto& f = i.fill;
    auto& s = i.stroke;
    // Numbers without a case give empty paths; paintIcon never draws number 0.
    switch (number)
    {
        case Icon::play:
            f.addTriangle (7.0f, 4.5f, 7.0f, 19.5f, 19.5f, 12.0f);
            break;
        case Icon::stop:
            f.addRoundedRectangle (5.5f, 5.5f, 13.0f, 13.0f, 2.0f);
            break;
        case Icon::backToStart:
            f.addRectangle (5.0f, 5.0f, 2.6f, 14.0f);
            f.addTriangle (19.0f, 5.0f, 19.0f, 19.0f, 8.5f, 12.0f);
            break;
        case Icon::metronome:
            // A closed trapezoid body, a pendulum line from the base centre, and a filled weight
            // on it.
            s.startNewSubPath (8.5f, 3.5f);
            s.lineTo (15.5f, 3.5f);
            s.lineTo (19.5f, 20.5f);
            s.lineTo (4.5f, 20.5f);
            s.closeSubPath();
            addLine (s, 12.0f, 16.5f, 17.5f, 6.0f);
            f.addEllipse (10.3f, 14.8f, 3.4f, 3.4f);
            break;
        case Icon::panic:
            // A closed warning triangle holding an exclamation mark: a stroked bar and a filled
            // dot.
            s.startNewSubPath (12.0f, 3.0f);
            s.lineTo (21.5f, 20.0f);
            s.lineTo (2.5f, 20.0f);
            s.closeSubPath();
            addLine (s, 12.0f, 9.0f, 12.0f, 13.5f);
            f.addEllipse (10.7f, 15.5f, 2.6f, 2.6f);
            break;
        case Icon::save:
            // A closed outline with its top-right corner cut, a small rectangle at the top and a
            // rounded one at the bottom.
            s.startNewSubPath (4.0f, 4.0f);
            s.lineTo (16.5f, 4.0f);
            s.lineTo (20.0f, 7.5f);
            s.lineTo (20.0f, 20.0f);
            s.lineTo (4.0f, 20.0f);
            s.closeSubPath();
            s.addRectangle (8.0f, 4.0f, 7.0f, 4.5f);
            s.addRoundedRectangle (7.5f, 12.5f, 9.0f, 7.5f, 1.0f);
            break;
        case Icon::addInstrument:
            addKeyboard (i, 2.5f, 10.0f, 14.0f, 10.5f);
            addPlus (s, 18.5f, 6.0f, 3.5f);
            break;
        case Icon::addAudio:
            addMicrophone (i, 9.0f, 3.0f, 1.0f);
            addPlus (s, 18.5f, 6.0f, 3.5f);
            break;
        case Icon::rowsView:
            s.addRoundedRectangle (3.5f, 4.0f, 17.0f, 4.0f, 1.2f);
            s.addRoundedRectangle (3.5f, 10.0f, 17.0f, 4.0f, 1.2f);
            s.addRoundedRectangle (3.5f, 16.0f, 17.0f, 4.0f, 1.2f);
            break;
        case Icon::mixingDesk:
            // Three vertical slots at x 6, 12 and 18, each with a filled cap at y 13, 7 and 15.
            for (int k = 0; k < 3; ++k)
            {
                const float x = 6.0f + 6.0f * (float) k;
                addLine (s, x, 3.5f, x, 20.5f);
                const float capY = k == 0 ? 13.0f : k == 1 ? 7.0f : 15.0f;
                f.addRoundedRectangle (x - 2.6f, capY - 1.6f, 5.2f, 3.2f, 1.0f);
            }
            break;
        case Icon::mute:
            // A filled speaker outline, with a stroked cross to its right.
            f.startNewSubPath (3.0f, 9.0f);
            f.lineTo (7.0f, 9.0f);
            f.lineTo (12.0f, 4.5f);
            f.lineTo (12.0f, 19.5f);
            f.lineTo (7.0f, 15.0f);
            f.lineTo (3.0f, 15.0f);
            f.closeSubPath();
            addLine (s, 15.5f, 9.0f, 21.0f, 15.0f);
            addLine (s, 21.0f, 9.0f, 15.5f, 15.0f);
            break;
        case Icon::deleteItem:
            addLine (s, 4.0f, 6.5f, 20.0f, 6.5f);
            // Lid line, an open handle above it, then a body left open at the top, so it joins the
            // lid without a line of its own.
            s.startNewSubPath (9.5f, 6.5f);
            s.lineTo (9.5f, 3.5f);
            s.lineTo (14.5f, 3.5f);
            s.lineTo (14.5f, 6.5f);
            s.startNewSubPath (6.0f, 6.5f);
            s.lineTo (7.2f, 20.5f);
            s.lineTo (16.8f, 20.5f);
            s.lineTo (18.0f, 6.5f);
            addLine (s, 10.0f, 10.0f, 10.3f, 17.0f);
            addLine (s, 14.0f, 10.0f, 13.7f, 17.0f);
            break;
        case Icon::addEffect:
            // A wave through a box, and a plus.
            s.addRoundedRectangle (2.5f, 8.0f, 14.0f, 12.5f, 2.0f);
            s.startNewSubPath (4.5f, 14.5f);
            s.cubicTo (7.0f, 9.5f, 9.0f, 9.5f, 9.5f, 14.25f);
            s.cubicTo (10.0f, 19.0f, 12.0f, 19.0f, 14.5f, 14.0f);
            addPlus (s, 19.0f, 5.5f, 3.5f);
            break;
        case Icon::addBus:
            // Two lines joining into one, and a plus.
            s.startNewSubPath (3.0f, 8.0f);
            s.quadraticTo (9.0f, 8.0f, 11.0f, 14.0f);
            s.startNewSubPath (3.0f, 20.0f);
            s.quadraticTo (9.0f, 20.0f, 11.0f, 14.0f);
            addLine (s, 11.0f, 14.0f, 21.0f, 14.0f);
            addChevron (s, 18.0f, 11.0f, 21.0f, 14.0f, 18.0f, 17.0f);
            addPlus (s, 18.0f, 5.0f, 3.0f);
            break;
        case Icon::previous:
            addChevron (s, 15.0f, 4.5f, 7.5f, 12.0f, 15.0f, 19.5f);
            break;
        case Icon::next:
            addChevron (s, 9.0f, 4.5f, 16.5f, 12.0f, 9.0f, 19.5f);
            break;
        case Icon::up:
            addChevron (s, 4.5f, 15.5f, 12.0f, 8.0f, 19.5f, 15.5f);
            break;
        case Icon::down:
            addChevron (s, 4.5f, 8.5f, 12.0f, 16.0f, 19.5f, 8.5f);
            break;
        case Icon::rename:
            // A closed slanted outline, with one line across it near the upper end.
            s.startNewSubPath (4.0f, 20.0f);
            s.lineTo (5.0f, 15.5f);
            s.lineTo (15.5f, 5.0f);
            s.lineTo (19.0f, 8.5f);
            s.lineTo (8.5f, 19.0f);
            s.closeSubPath();
            addLine (s, 13.0f, 7.5f, 16.5f, 11.0f);
            break;
        case Icon::midi:
            s.addEllipse (3.0f, 3.0f, 18.0f, 18.0f);
            for (int k = 0; k < 5; ++k)
            {
                // Five dots on radius 5.5 around (12, 12), at angles pi to 2 pi in quarter-pi
                // steps. With y downward, k 0 is at (6.5, 12), k 2 at (12, 6.5) and k 4 at (17.5,
                // 12), all on the upper half.
                const auto a = juce::MathConstants<float>::pi * (1.0f + (float) k * 0.25f);
                f.addEllipse (12.0f + 5.5f * std::cos (a) - 1.3f, 12.0f + 5.5f * std::sin (a) - 1.3f, 2.6f, 2.6f);
            }
            // A small filled bar near the bottom of the circle.
            f.addRectangle (10.5f, 17.0f, 3.0f, 1.6f);
            break;
        case Icon::instrument:
            addKeyboard (i, 2.5f, 6.0f, 19.0f, 12.0f);
            break;
        case Icon::close:
            addLine (s, 6.0f, 6.0f, 18.0f, 18.0f);
            addLine (s, 18.0f, 6.0f, 6.0f, 18.0f);
            break;
        case Icon::effectChain:
            // Three boxes joined in a row.
            s.addRoundedRectangle (2.0f, 8.5f, 5.5f, 7.0f, 1.2f);
            s.addRoundedRectangle (9.25f, 8.5f, 5.5f, 7.0f, 1.2f);
            s.addRoundedRectangle (16.5f, 8.5f, 5.5f, 7.0f, 1.2f);
            addLine (s, 7.5f, 12.0f, 9.25f, 12.0f);
            addLine (s, 14.75f, 12.0f, 16.5f, 12.0f);
            break;
        case Icon::backingTrack:
            // A waveform with a play mark.
            for (int k = 0; k < 6; ++k)
            {
                static constexpr float heights[] = { 4.0f, 9.0f, 14.0f, 8.0f, 11.0f, 5.0f };
                // Bars every 2.6 units from x 3, centred on y 12, so the last bar is at x 16, just
                // before the triangle at x 17.
                const float x = 3.0f + 2.6f * (float) k;
                addLine (s, x, 12.0f - heights[k] * 0.5f, x, 12.0f + heights[k] * 0.5f);
            }
            f.addTriangle (17.0f, 7.0f, 17.0f, 17.0f, 22.0f, 12.0f);
            break;
        case Icon::learn:
            // A target: where a controller is pointed.
            s.addEllipse (3.5f, 3.5f, 17.0f, 17.0f);
            s.addEllipse (8.0f, 8.0f, 8.0f, 8.0f);
            f.addEllipse (10.5f, 10.5f, 3.0f, 3.0f);
            break;
        default:
            break;
    }
    return i;
}

const IconPaths& iconPaths (int number)
{
    // Built once; paths are only read afterwards, on the message thread.
    static const std::vector<IconPaths> all = []
    {
        std::vector<IconPaths> v;
        // Built for 0 to count inclusive, so the vector index equals the icon number; entry 0 is
        // the empty default.
        for (int n = 0; n <= Icon::count; ++n)
            v.push_back (makeIcon (n));
        return v;
    }();
    // The clamp keeps the index inside the vector; paintIcon already rejects numbers outside 1 to
    // count.
    return all[(size_t) juce::jlimit (0, Icon::count, number)];
}
} // namespace

void paintIcon (juce::Graphics& g, int number, juce::Rectangle<float> area, juce::Colour colour)
{
    // Nothing is drawn for 0, negative or too-large numbers, or for an empty area.
    if (number < 1 || number > Icon::count || area.isEmpty())
        return;

    const auto size = juce::jmin (area.getWidth(), area.getHeight());
    const auto square = area.withSizeKeepingCentre (size, size);
    // The 24-unit grid is scaled to the largest centred square, then moved to it. Translating
    // after scaling keeps the offset in pixels. Example area 40 x 30: size 30, square 5 pixels in,
    // scale 1.25.
    const auto transform = juce::AffineTransform::scale (size / 24.0f).translated (square.getX(), square.getY());
    const auto& paths = iconPaths (number);

    g.setColour (colour);
    if (! paths.fill.isEmpty())
        g.fillPath (paths.fill, transform);
    if (! paths.stroke.isEmpty())
    {
        // Line width is 9% of the size, but at least 1.5 pixels: size 30 gives 2.7, size 12 gives
        // 1.5. Caps and joins are rounded.
        const auto width = juce::jmax (0.09f * size, 1.5f);
        g.strokePath (paths.stroke, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                      transform);
    }
}

IconButton::IconButton (int iconNumber, const juce::String& label)
    : juce::TextButton (label), icon (iconNumber)
{
}

void IconButton::setIcon (int number)
{
    // Repaints only on a real change.
    if (icon != number)
    {
        icon = number;
        repaint();
    }
}

juce::Rectangle<float> IconButton::iconArea() const
{
    const auto bounds = getLocalBounds().toFloat();
    const auto h = bounds.getHeight();
    if (getButtonText().isEmpty())
    {
        // Icon only: 62% of the smaller side, centred; 30 x 30 gives an 18.6-pixel icon.
        const auto size = 0.62f * juce::jmin (bounds.getWidth(), h);
        return bounds.withSizeKeepingCentre (size, size);
    }
    // With text the icon sits at the left, inset 20% of the height on top and left. Height 30
    // gives inset 6 and an 18-pixel icon at (6, 6).
    const auto inset = 0.2f * h;
    const auto size = juce::jmax (0.0f, h - 2.0f * inset);
    return { inset, inset, size, size };
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    // The look and feel draws the background in the toggle-state colour, so it looks like an
    // ordinary text button.
    const auto background = findColour (getToggleState() ? buttonOnColourId : buttonColourId);
    lf.drawButtonBackground (g, *this, background, highlighted, down);

    auto colour = findColour (getToggleState() ? textColourOnId : textColourOffId);
    // When disabled, both the icon and the text use the colour at 30% alpha.
    if (! isEnabled())
        colour = colour.withAlpha (0.3f);

    // A pressed button moves its icon and text down 1 pixel.
    const auto shift = down ? 1.0f : 0.0f;
    const auto area = iconArea().translated (0.0f, shift);
    paintIcon (g, icon, area, colour);

    if (getButtonText().isNotEmpty())
    {
        g.setFont (lf.getTextButtonFont (*this, getHeight()));
        g.setColour (colour);
        // The text starts 6 pixels right of the icon and keeps 4 pixels clear at the right. It
        // stays on one line and may be squeezed to 70% width before being cut.
        const auto textLeft = juce::roundToInt (area.getRight()) + 6;
        g.drawFittedText (getButtonText(), juce::Rectangle<int> (textLeft, 0, getWidth() - textLeft - 4, getHeight())
                                               .translated (0, (int) shift),
                          juce::Justification::centredLeft, 1, 0.7f);
    }
}
} // namespace brenvik
