// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/LabeledKnob.h"
#include "engine/Levels.h"
#include "ui/ThemeRoles.h"

#include <cmath>

namespace brenvik
{
// The caption is set to ignore mouse clicks, so a press on it reaches this component rather than
// being caught by the label; the value label below is set up the same way.
LabeledKnob::LabeledKnob (const juce::String& captionText)
{
    caption.setText (captionText, juce::dontSendNotification);
    caption.setFont (juce::Font (12.0f, juce::Font::bold));
    caption.setJustificationType (juce::Justification::centred);
    caption.setMinimumHorizontalScale (0.6f);
    caption.setInterceptsMouseClicks (false, false);
    setThemeRole (caption, "ink:0.75");
    addAndMakeVisible (caption);

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setMouseDragSensitivity (160);
    // The slider's own text, used by the pop-up and by getTextFromValue, goes through the
    // formatter when one is set; otherwise it shows one decimal, so 3.14159 reads "3.1".
    slider.textFromValueFunction = [this] (double v) { return formatter ? formatter (v) : juce::String (v, 1); };
    // The label is refreshed before the outside callback runs, so a listener that reads the label
    // already sees the new text.
    slider.onValueChange = [this]
    {
        updateValueText();
        if (onValueChange)
            onValueChange (slider.getValue());
    };
    // The drag flag is set only by the slider's drag start and end, so isBeingDragged is true just
    // while the knob is held.
    slider.onDragStart = [this] { dragging = true; };
    slider.onDragEnd = [this] { dragging = false; };
    addAndMakeVisible (slider);

    valueLabel.setFont (juce::Font (11.0f));
    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setMinimumHorizontalScale (0.7f);
    valueLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (valueLabel);
    // Fills the value label once here, because no change callback fires before a value is first
    // set.
    updateValueText();
}

juce::String LabeledKnob::levelText (double db, float minDb)
{
    // A level at or below the floor reads "-inf": with minDb -60, -60 gives "-inf" and -12.34
    // gives "-12.3 dB".
    if (db <= (double) minDb)
        return "-inf";
    return juce::String (db, 1) + " dB";
}

juce::String LabeledKnob::panText (double pan)
{
    // Rounds to whole percent first, so -0.004 becomes 0 and reads "C", and -0.35 becomes -35 and
    // reads "L35".
    const auto percent = (int) std::lround (pan * 100.0);
    if (percent == 0)
        return "C";
    return (percent < 0 ? "L" : "R") + juce::String (std::abs (percent));
}

void LabeledKnob::setupAsLevel (float minDb, float doubleClickDb)
{
    slider.setNormalisableRange (FaderLaw { minDb, faderTopDb }.range());
    slider.setDoubleClickReturnValue (true, doubleClickDb);
    slider.getProperties().set ("bipolar", false);
    // The lambda captures minDb by value, so each knob keeps its own floor for "-inf".
    setFormatter ([minDb] (double v) { return levelText (v, minDb); });
}

void LabeledKnob::setupAsPan()
{
    // A step of 0.01 means each value is a whole percent for panText.
    slider.setRange (-1.0, 1.0, 0.01);
    // setRange keeps the slider's earlier skew, so this resets it to linear in case setupAsLevel
    // ran before.
    slider.setSkewFactor (1.0);
    slider.setDoubleClickReturnValue (true, 0.0);
    slider.getProperties().set ("bipolar", true);
    setFormatter (panText);
}

void LabeledKnob::setFormatter (std::function<juce::String (double)> f)
{
    formatter = std::move (f);
    updateValueText();
}

void LabeledKnob::setLabelsShown (bool shown)
{
    labelsShown = shown;
    caption.setVisible (shown);
    valueLabel.setVisible (shown);
    // Without the value below, the value shows beside the knob while it moves.
    slider.setPopupDisplayEnabled (! shown, false, nullptr, 2000);
    // Calls resized so the knob takes back, or gives up, the caption and value rows.
    resized();
}

void LabeledKnob::setValue (double v, juce::NotificationType notification)
{
    slider.setValue (v, notification);
    // With dontSendNotification the slider's change callback does not fire, so the label is
    // refreshed here.
    updateValueText();
}

void LabeledKnob::updateValueText()
{
    valueLabel.setText (slider.getTextFromValue (slider.getValue()), juce::dontSendNotification);
}

void LabeledKnob::setTooltip (const juce::String& text)
{
    juce::SettableTooltipClient::setTooltip (text);
    // The slider covers most of the component, so it gets the same tooltip as the component around
    // it.
    slider.setTooltip (text);
}

void LabeledKnob::resized()
{
    auto area = getLocalBounds();
    // The caption takes 15 px at the top and the value 14 px at the bottom; a 60 px tall knob
    // keeps 31 px for the slider, or all 60 px with the labels hidden.
    if (labelsShown)
    {
        caption.setBounds (area.removeFromTop (15));
        valueLabel.setBounds (area.removeFromBottom (14));
    }
    slider.setBounds (area);
}
} // namespace brenvik
