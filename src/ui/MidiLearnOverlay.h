// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "show/MidiLearn.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace brenvik
{
// The see-through layer the Rack page lays over itself while learning. It
// outlines every control under the root that carries a "midiLearn" target,
// tags the bound ones with their controller, rings the armed one, and turns
// clicks into MidiLearn operations: a left click arms, a right click offers
// to learn again or to forget, a click beside every control disarms, Esc
// leaves. It keeps nothing of its own: the controls are found afresh at every
// paint and click, the armed target and the bindings are MidiLearn's.
// Message thread only.
class MidiLearnOverlay : public juce::Component,
                         private juce::ChangeListener
{
public:
    MidiLearnOverlay (MidiLearn&, juce::Component& root);
    ~MidiLearnOverlay() override;

    struct Learnable
    {
        juce::Component* component = nullptr;
        MidiLearnTarget target;
    };

    // Depth first from the root, children in order; the search stops at the
    // first component that carries a target, so an inner control of a
    // learnable knob is never a learnable of its own.
    std::vector<Learnable> findLearnables() const;
    // The part of the control that can be seen, in this overlay's
    // coordinates and grown by 2; empty when scrolled or clipped away.
    juce::Rectangle<int> visibleArea (const juce::Component&) const;
    // The smallest visible learnable at a point (the first found on a tie).
    std::optional<MidiLearnTarget> targetAt (juce::Point<int>) const;

    // Esc asks the page to leave the learn mode.
    std::function<void()> onExit;

    static constexpr const char* armedPrompt = "Mueve un control MIDI...";

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showMenuFor (const MidiLearnTarget&);
    void collect (juce::Component&, std::vector<Learnable>&) const;

    MidiLearn& learn;
    juce::Component& root;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearnOverlay)
};
} // namespace brenvik
