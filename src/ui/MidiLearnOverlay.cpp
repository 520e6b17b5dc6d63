// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MidiLearnOverlay.h"
#include "ui/Theme.h"

namespace brenvik
{
namespace
{
// A rounded label over the top edge of a control's outline.
void paintTag (juce::Graphics& g, juce::Rectangle<int> around, const juce::String& text, juce::Colour fill, juce::Colour ink)
{
    const juce::Font font (11.0f, juce::Font::bold);
    const int width = (int) std::ceil (font.getStringWidthFloat (text)) + 12;
    const auto tag = juce::Rectangle<int> (around.getX() + around.getWidth() / 2 - width / 2, around.getY() - 8, width, 16);
    g.setColour (fill);
    g.fillRoundedRectangle (tag.toFloat(), 8.0f);
    g.setColour (ink);
    g.setFont (font);
    g.drawText (text, tag, juce::Justification::centred, true);
}

void outline (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour, float thickness)
{
    g.setColour (colour);
    g.drawRoundedRectangle (area.toFloat().reduced (thickness * 0.5f), 4.0f, thickness);
}
} // namespace

MidiLearnOverlay::MidiLearnOverlay (MidiLearn& l, juce::Component& r)
    : learn (l), root (r)
{
    learn.addChangeListener (this);
    setWantsKeyboardFocus (true);
}

MidiLearnOverlay::~MidiLearnOverlay()
{
    learn.removeChangeListener (this);
}

//==============================================================================
void MidiLearnOverlay::collect (juce::Component& c, std::vector<Learnable>& found) const
{
    if (&c == this || ! c.isVisible())
        return;

    // Reaching a component means it and every parent up to the root are
    // visible: whether the root is on a screen is not asked, so a page drawn
    // off screen (the theme pictures) shows its outlines too.
    const auto text = c.getProperties()["midiLearn"].toString();
    if (text.isNotEmpty())
    {
        // A text that names no control is not offered, and what lies inside
        // it belongs to it all the same.
        if (auto target = MidiLearnTarget::fromText (text))
            found.push_back ({ &c, *target });
        return;
    }
    for (auto* child : c.getChildren())
        collect (*child, found);
}

std::vector<MidiLearnOverlay::Learnable> MidiLearnOverlay::findLearnables() const
{
    std::vector<Learnable> found;
    for (auto* child : root.getChildren())
        collect (*child, found);
    return found;
}

juce::Rectangle<int> MidiLearnOverlay::visibleArea (const juce::Component& c) const
{
    auto area = getLocalArea (&c, c.getLocalBounds());
    for (auto* p = c.getParentComponent(); p != nullptr && p != &root; p = p->getParentComponent())
        area = area.getIntersection (getLocalArea (p, p->getLocalBounds()));
    area = area.getIntersection (getLocalBounds());
    return area.getWidth() > 0 && area.getHeight() > 0 ? area.expanded (2) : juce::Rectangle<int>();
}

std::optional<MidiLearnTarget> MidiLearnOverlay::targetAt (juce::Point<int> p) const
{
    std::optional<MidiLearnTarget> best;
    juce::int64 bestArea = 0;
    for (auto& l : findLearnables())
    {
        const auto area = visibleArea (*l.component);
        if (area.isEmpty() || ! area.contains (p))
            continue;
        const auto size = (juce::int64) area.getWidth() * area.getHeight();
        if (! best.has_value() || size < bestArea)
        {
            best = l.target;
            bestArea = size;
        }
    }
    return best;
}

//==============================================================================
void MidiLearnOverlay::paint (juce::Graphics& g)
{
    const auto& t = currentTheme();
    const auto accent = juce::Colour (t.accent);
    g.fillAll (accent.withAlpha (0.06f));

    const auto armed = learn.armedTarget();
    juce::Rectangle<int> armedArea;
    for (auto& l : findLearnables())
    {
        const auto area = visibleArea (*l.component);
        if (area.isEmpty())
            continue;
        if (armed.has_value() && l.target == *armed)
        {
            armedArea = area;
            continue;
        }
        const auto description = learn.describeBinding (l.target);
        if (description.isNotEmpty())
        {
            outline (g, area, accent, 2.0f);
            paintTag (g, area, description.upToFirstOccurrenceOf (" - ", false, false), accent, juce::Colour (t.onAccent));
        }
        else
        {
            outline (g, area, juce::Colour (t.ink).withAlpha (0.35f), 1.0f);
        }
    }

    if (! armedArea.isEmpty())
    {
        outline (g, armedArea, juce::Colour (t.highlight), 3.0f);
        paintTag (g, armedArea, armedPrompt, juce::Colour (t.highlight), juce::Colours::black);
    }
}

void MidiLearnOverlay::mouseDown (const juce::MouseEvent& e)
{
    const auto target = targetAt (e.getPosition());
    if (! target.has_value())
        learn.cancelLearning();
    else if (e.mods.isPopupMenu())
        showMenuFor (*target);
    else
        learn.armLearning (*target);
}

void MidiLearnOverlay::showMenuFor (const MidiLearnTarget& target)
{
    const auto description = learn.describeBinding (target);
    juce::PopupMenu menu;
    menu.addSectionHeader (description.isNotEmpty() ? description : juce::String ("Sin asignacion"));
    menu.addItem (1, "Asignar otro control MIDI");
    menu.addItem (2, "Quitar la asignacion", description.isNotEmpty());

    // The menu answers later: the overlay may be gone by then. The target
    // is kept by value, so a control that went away meanwhile is still
    // armed or forgotten by its text.
    juce::Component::SafePointer<MidiLearnOverlay> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this)
                            .withTargetScreenArea (juce::Rectangle<int> (1, 1).withPosition (juce::Desktop::getMousePosition())),
                        [self, target] (int result)
                        {
                            if (self == nullptr)
                                return;
                            if (result == 1)
                                self->learn.armLearning (target);
                            else if (result == 2)
                                self->learn.removeBindingsFor (target);
                        });
}

void MidiLearnOverlay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The wheel scrolls what lies beneath, so the whole rack can be reached
    // while learning. It goes to the scrolling view around the control under
    // the pointer, never to the control: a knob turned by the wheel would
    // change the rack, and nothing does while learning.
    setInterceptsMouseClicks (false, false);
    auto* under = root.getComponentAt (root.getLocalPoint (this, e.getPosition()));
    setInterceptsMouseClicks (true, true);

    juce::Viewport* viewport = nullptr;
    for (auto* c = under; c != nullptr && c != &root && viewport == nullptr; c = c->getParentComponent())
        viewport = dynamic_cast<juce::Viewport*> (c);

    if (viewport != nullptr)
        viewport->mouseWheelMove (e.getEventRelativeTo (viewport), wheel);
    repaint();
}

bool MidiLearnOverlay::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    learn.cancelLearning();
    if (onExit)
        onExit();
    return true;
}

void MidiLearnOverlay::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}
} // namespace brenvik
