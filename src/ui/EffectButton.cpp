// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/EffectButton.h"

namespace brenvik
{
EffectButton::EffectButton (const juce::String& label, const juce::String& dragDescription)
    : juce::TextButton (label), description (dragDescription)
{
}

void EffectButton::mouseDown (const juce::MouseEvent& e)
{
    // Cleared before the base handler, so each new press starts as a plain click; wasDragged()
    // then reports only on this press.
    dragged = false;
    juce::TextButton::mouseDown (e);
}

void EffectButton::mouseDrag (const juce::MouseEvent& e)
{
    juce::TextButton::mouseDrag (e);
    // The base handler runs first so the button keeps its pressed look. A press starts at most one
    // drag, and only once the mouse is more than 6 pixels from where it went down.
    if (dragged || e.getDistanceFromDragStart() <= dragThreshold)
        return;

    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
    {
        // Marked only when a container was found, so a button outside any drag container stays an
        // ordinary button.
        dragged = true;
        container->startDragging (description, this);
    }
}
} // namespace brenvik
