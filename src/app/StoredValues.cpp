// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StoredValues.h"

#include <cmath>
#include <limits>

namespace brenvik
{
namespace
{
    // True when the text (already trimmed) is sign, digits with an optional
    // fraction, and an optional exponent with digits, and nothing else.
    bool isDecimalNumber (const juce::String& text)
    {
        // The trimmed text ends in a null character, so every digit loop and test below stops
        // there. Trailing text leaves p short of the end.
        auto p = text.getCharPointer();
        auto digitsFrom = [&p]
        {
            int n = 0;
            while (*p >= '0' && *p <= '9')
            {
                ++p;
                ++n;
            }
            return n;
        };

        // For example "-6.5" skips the sign, counts 1 digit, then 1 more after the point, and ends
        // empty, so it is true. "." counts 0 digits and is false, while "5." and ".5" are true.
        if (*p == '-' || *p == '+')
            ++p;
        int digits = digitsFrom();
        if (*p == '.')
        {
            ++p;
            digits += digitsFrom();
        }
        if (digits == 0)
            return false;

        // An exponent needs its own digits: "1e" and "1e+" are false, while "1e+3" is true.
        if (*p == 'e' || *p == 'E')
        {
            ++p;
            if (*p == '-' || *p == '+')
                ++p;
            if (digitsFrom() == 0)
                return false;
        }
        // "12px" stops at 'p' and is false.
        return p.isEmpty();
    }

    std::optional<double> wholeNumberFromText (const juce::String& text)
    {
        const auto value = numberFromText (text);
        // "4.0" and "1e3" pass, but "1.5" does not, because truncation changes it.
        if (! value.has_value() || std::trunc (*value) != *value)
            return std::nullopt;
        return value;
    }
} // namespace

std::optional<double> numberFromText (const juce::String& raw)
{
    const auto text = raw.trim();
    if (! isDecimalNumber (text))
        return std::nullopt;
    // The framework's reader, which writes the same notation back.
    const double value = text.getDoubleValue();
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}

std::optional<int> integerFromText (const juce::String& text)
{
    const auto value = wholeNumberFromText (text);
    // The range is compared in double before the cast, so "3000000000" gives nothing instead of an
    // out-of-range conversion.
    if (! value.has_value() || *value < (double) std::numeric_limits<int>::min() || *value > (double) std::numeric_limits<int>::max())
        return std::nullopt;
    return (int) *value;
}

int positionFromText (const juce::String& text)
{
    const auto value = integerFromText (text);
    // "-2" and unreadable text both give -1.
    return value.has_value() && *value >= 0 ? *value : -1;
}

int boundedIntFromText (const juce::String& text, int fallback, int lowest, int highest)
{
    // Clamped as a double: digit runs beyond int range stay on the right side.
    const auto value = wholeNumberFromText (text);
    if (! value.has_value())
        return fallback;
    // For example, "1e12" with bounds 0 to 100 clamps to 100.0 before the cast, so the cast always
    // receives a value within int range.
    return (int) juce::jlimit ((double) lowest, (double) highest, *value);
}

double boundedDoubleFromText (const juce::String& text, double fallback, double lowest, double highest)
{
    const auto value = numberFromText (text);
    if (! value.has_value())
        return fallback;
    return juce::jlimit (lowest, highest, *value);
}

int readBoundedInt (const juce::XmlElement& element, const juce::String& attribute, int fallback, int lowest, int highest)
{
    // A missing attribute gives the fallback without parsing. A present but malformed one also
    // ends at the fallback, through boundedIntFromText.
    if (! element.hasAttribute (attribute))
        return fallback;
    return boundedIntFromText (element.getStringAttribute (attribute), fallback, lowest, highest);
}

float readBoundedFloat (const juce::XmlElement& element, const juce::String& attribute, float fallback, float lowest, float highest)
{
    // The value is clamped in double and then narrowed to float.
    return (float) readBoundedDouble (element, attribute, fallback, lowest, highest);
}

double readBoundedDouble (const juce::XmlElement& element, const juce::String& attribute, double fallback, double lowest, double highest)
{
    if (! element.hasAttribute (attribute))
        return fallback;
    return boundedDoubleFromText (element.getStringAttribute (attribute), fallback, lowest, highest);
}
} // namespace brenvik
