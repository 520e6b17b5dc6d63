// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brenvik
{
// A rotary knob with a caption above and its value below. With the labels
// hidden the knob fills the component and shows its value in a pop-up while
// it moves. Message thread only.
class LabeledKnob : public juce::Component,
                    public juce::SettableTooltipClient
{
public:
    explicit LabeledKnob (const juce::String& caption);

    // Volume and send knobs: minDb .. +6 dB in 0.1 steps, -12 dB at the middle
    // of the travel, "-inf" at the bottom, a double click returns to doubleClickDb.
    void setupAsLevel (float minDb, float doubleClickDb);
    // Pan: -1 .. 1, drawn from the middle, "C", "L35", "R100"; a double click centres it.
    void setupAsPan();

    void setFormatter (std::function<juce::String (double)>);
    void setLabelsShown (bool);
    bool areLabelsShown() const noexcept { return labelsShown; }

    // Sets the value without notifying and updates the value text.
    void setValue (double, juce::NotificationType = juce::dontSendNotification);
    double getValue() const { return slider.getValue(); }
    // True while the user holds the knob.
    bool isBeingDragged() const noexcept { return dragging; }

    std::function<void (double)> onValueChange;

    juce::Slider& getSlider() noexcept { return slider; }
    juce::Label& getCaptionLabel() noexcept { return caption; }
    juce::Label& getValueLabel() noexcept { return valueLabel; }

    // The formatters, shared with other level and pan controls.
    static juce::String levelText (double db, float minDb);
    static juce::String panText (double pan);

    // The knob and the space around it show the same tooltip.
    void setTooltip (const juce::String&) override;

    void resized() override;

private:
    void updateValueText();

    juce::Label caption;
    juce::Slider slider;
    juce::Label valueLabel;
    std::function<juce::String (double)> formatter;
    bool labelsShown = true;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledKnob)
};
} // namespace brenvik
