// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ZoneSlider.h"
#include "show/Show.h"

namespace brenvik
{
// The two kinds share the draggable inc/dec style and differ only in range and text conversion:
// note sliders run 0 to 127 and show names, transpose sliders run -48 to 48 semitones.
ZoneSlider::ZoneSlider (Kind kind, int textBoxWidth, int textBoxHeight)
{
    setSliderStyle (juce::Slider::IncDecButtons);
    setIncDecButtonsMode (juce::Slider::incDecButtonsDraggable_Vertical);
    setTextBoxStyle (juce::Slider::TextBoxLeft, false, textBoxWidth, textBoxHeight);
    if (kind == note)
    {
        setRange (0.0, 127.0, 1.0);
        textFromValueFunction = [] (double v) { return Show::noteName (juce::roundToInt (v)); };
        valueFromTextFunction = [this] (const juce::String& text)
        {
            const auto n = noteFromText (text);
            // Text that is not a note keeps the slider's current value, so a mistyped entry leaves
            // the zone as it was.
            return n >= 0 ? (double) n : getValue();
        };
    }
    else
    {
        setRange (-48.0, 48.0, 1.0);
        textFromValueFunction = [] (double v)
        {
            const auto n = juce::roundToInt (v);
            // A positive shift shows its sign, as "+12"; zero shows as "0", and negatives carry
            // their own "-".
            return (n > 0 ? "+" : "") + juce::String (n);
        };
        valueFromTextFunction = [this] (const juce::String& text)
        {
            // Every '+' is removed, so "+7" reads as 7; any other letter keeps the current value.
            const auto t = text.trim().removeCharacters ("+");
            return t.containsOnly ("-0123456789") && t.isNotEmpty() ? (double) t.getIntValue() : getValue();
        };
    }
}

int ZoneSlider::noteFromText (const juce::String& typed)
{
    // Uppercasing lets "c3" match, and removing spaces reads "F# 2" as "F#2".
    const auto text = typed.trim().toUpperCase().removeCharacters (" ");
    if (text.isEmpty())
        return -1;
    if (text.containsOnly ("0123456789"))
    {
        const auto n = text.getIntValue();
        // A bare number above 127, such as "200", is rejected.
        return n <= 127 ? n : -1;
    }

    // A letter's index is its pitch class, and the spaces sit where the sharps would be, so only
    // the seven natural letters match.
    static const char* names = "C D EF G A B";
    const auto letter = text[0];
    int pitch = -1;
    for (int i = 0; i < 12; ++i)
        if (names[i] == letter)
            pitch = i;
    if (pitch < 0)
        return -1;

    int pos = 1;
    if (text[pos] == '#')
    {
        ++pitch;
        ++pos;
    }
    else if (text[pos] == 'B' && text.length() > pos + 1)
    {
        --pitch;
        ++pos;
    }
    const auto octaveText = text.substring (pos);
    // The octave may start with one minus sign followed by digits; a bare "-" is rejected.
    if (octaveText.isEmpty() || ! octaveText.substring (octaveText[0] == '-' ? 1 : 0).containsOnly ("0123456789")
        || octaveText == "-")
        return -1;

    // Middle C (60) is C3, so octave -2 starts at 0.
    const auto n = (octaveText.getIntValue() + 2) * 12 + pitch;
    // For example, "F#2" gives (2 + 2) * 12 + 6 = 54, and "C-3" gives -12, which is rejected.
    return n >= 0 && n <= 127 ? n : -1;
}
} // namespace brenvik
