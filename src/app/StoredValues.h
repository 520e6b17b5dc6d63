// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers read from stored documents (sessions, setlists, chain files,
// plug-in states of our own), which may be damaged or hostile.
//
// One policy for every number: it is read only when the whole text, blanks
// around it aside, is a decimal number (sign, digits, fraction, exponent:
// "12", "-6.5", "1.0e-5", as the framework writes them). Anything else is
// malformed and counts as absent: words, a number with anything after it,
// hexadecimal, "nan", "inf", a number too large for a double. An integer
// must be whole ("1e3" and "4.0" are, "1.5" is not).
//
// What absent means: an attribute takes its default; a position or id that
// is part of a name ("2:fader", "gain:3") names nothing. A readable value
// outside its bounds is brought inside them; a position outside int range
// names nothing.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace brenvik
{
// The number the whole text is, when it is one and finite.
std::optional<double> numberFromText (const juce::String&);

// A whole number within int range; nothing otherwise.
std::optional<int> integerFromText (const juce::String&);

// A position (from 0) or id written inside a name; -1 when the text is not one.
int positionFromText (const juce::String&);

// Bounded values with a fallback for absent or malformed text.
int boundedIntFromText (const juce::String&, int fallback, int lowest, int highest);
double boundedDoubleFromText (const juce::String&, double fallback, double lowest, double highest);

// The same for an attribute; a missing attribute gives the fallback.
int readBoundedInt (const juce::XmlElement&, const juce::String& attribute, int fallback, int lowest, int highest);
float readBoundedFloat (const juce::XmlElement&, const juce::String& attribute, float fallback, float lowest, float highest);
double readBoundedDouble (const juce::XmlElement&, const juce::String& attribute, double fallback, double lowest, double highest);
} // namespace brenvik
