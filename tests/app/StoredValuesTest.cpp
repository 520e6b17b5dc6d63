// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers read from stored documents: one policy for every reader.
#include <gtest/gtest.h>

#include "app/StoredValues.h"

#include <cmath>
#include <limits>
#include <optional>

using namespace brenvik;

namespace
{
// Neither fallback is what any case text parses to, so a result equal to one of them can only come
// from the refusal path.
constexpr int intFallback = -7;
constexpr double doubleFallback = -7.5;
// An empty optional, named so that the malformed rows read like the others in the table.
const std::optional<double> none;
} // namespace

TEST (StoredValuesTest, OnlyAWholeDecimalNumberIsRead)
{
    // One row per input text, with the result each reader is expected to give for that text.
    struct Case
    {
        const char* text;
        std::optional<double> number;   // numberFromText
        // A whole number outside the bounds is clamped ("2147483648" gives 100), but a fraction
        // such as ".5" takes the fallback instead of being rounded.
        int bounded;                    // an integer within -100..100, fallback -7
        // A position is a whole, non-negative number that fits an int; otherwise -1, so "-5",
        // "1.0e-5" and "2147483648" all give -1 while "1e1" gives 10.
        int position;                   // a position in a name
    };
    // The rows cover blanks, signs, exponent and trailing-point forms, values beyond int and
    // beyond double, and texts that more lenient parsers would read in part, such as "12abc",
    // "0x10" or "nan".
    const Case cases[] = {
        // Read.
        { "12", 12.0, 12, 12 },
        { " 12\t", 12.0, 12, 12 },
        { "+3", 3.0, 3, 3 },
        { "-5", -5.0, -5, -1 },
        { "-0", 0.0, 0, 0 },
        { "4.0", 4.0, 4, 4 },
        { "5.", 5.0, 5, 5 },
        { "1e1", 10.0, 10, 10 },
        { "1.0e-5", 1.0e-5, intFallback, -1 },   // not whole
        { ".5", 0.5, intFallback, -1 },
        { "-6.5", -6.5, intFallback, -1 },
        // Read, then held inside the bounds (or, for a position, naming nothing).
        { "99999999999", 99999999999.0, 100, -1 },
        { "-99999999999", -99999999999.0, -100, -1 },
        { "2147483648", 2147483648.0, 100, -1 },
        { "1e308", 1e308, 100, -1 },
        // Malformed: absent.
        { "", none, intFallback, -1 },
        { "   ", none, intFallback, -1 },
        { "abc", none, intFallback, -1 },
        { "12abc", none, intFallback, -1 },
        { "12 34", none, intFallback, -1 },
        { "1,5", none, intFallback, -1 },
        { "0x10", none, intFallback, -1 },
        { "--1", none, intFallback, -1 },
        { "-", none, intFallback, -1 },
        { ".", none, intFallback, -1 },
        { "1e", none, intFallback, -1 },
        { "e5", none, intFallback, -1 },
        { "nan", none, intFallback, -1 },
        { "NaN", none, intFallback, -1 },
        { "inf", none, intFallback, -1 },
        { "-inf", none, intFallback, -1 },
        { "Infinity", none, intFallback, -1 },
        { "1e309", none, intFallback, -1 },   // beyond a double
    };

    for (const auto& c : cases)
    {
        // Every row runs the same assertions, so the trace names the input text in any failure.
        SCOPED_TRACE (juce::String ("\"") + c.text + "\"");
        const juce::String text (c.text);
        EXPECT_EQ (numberFromText (text), c.number);
        EXPECT_EQ (boundedIntFromText (text, intFallback, -100, 100), c.bounded);
        EXPECT_EQ (positionFromText (text), c.position);

        // The double reader clamps any parsed value, fractions included, so "-6.5" stays -6.5 and
        // "1e308" becomes 100; only text that is not a number takes the fallback.
        const double expectedDouble = c.number.has_value() ? juce::jlimit (-100.0, 100.0, *c.number) : doubleFallback;
        EXPECT_EQ (boundedDoubleFromText (text, doubleFallback, -100.0, 100.0), expectedDouble);

        // Attributes follow the same policy.
        juce::XmlElement element ("E");
        // Reading the same text from an attribute checks that the element readers parse it exactly
        // as the plain text readers do.
        element.setAttribute ("v", text);
        EXPECT_EQ (readBoundedInt (element, "v", intFallback, -100, 100), c.bounded);
        // Both sides are cast to float, so the float reader only has to match the double
        // expectation at float precision.
        EXPECT_EQ (readBoundedFloat (element, "v", (float) doubleFallback, -100.0f, 100.0f), (float) expectedDouble);
    }
}

TEST (StoredValuesTest, IntegersKeepTheirWholeRangeAndMissingAttributesTakeTheFallback)
{
    // The exact int limits are accepted, and one past either limit is refused rather than wrapped
    // or clamped.
    EXPECT_EQ (integerFromText ("-2147483648"), std::numeric_limits<int>::min());
    EXPECT_EQ (integerFromText ("2147483647"), std::numeric_limits<int>::max());
    EXPECT_EQ (integerFromText ("2147483648"), std::nullopt);
    EXPECT_EQ (integerFromText ("-2147483649"), std::nullopt);

    // The element has no attributes, so every read below takes its fallback, even when that
    // fallback lies outside the bounds.
    const juce::XmlElement empty ("E");
    EXPECT_EQ (readBoundedInt (empty, "v", 42, 0, 10), 42);   // the fallback is not clamped: the caller chose it
    EXPECT_EQ (readBoundedFloat (empty, "v", -60.0f, -60.0f, 12.0f), -60.0f);
    EXPECT_EQ (readBoundedDouble (empty, "v", 120.0, 0.0, 1.0), 120.0);
}

TEST (StoredValuesTest, EveryNumberTheFrameworkWritesReadsBackUnchanged)
{
    // Documents are written by the framework's attribute setters: whatever
    // notation they choose (plain, exponent) must load as it was saved.
    const double doubles[] = { 0.0, -0.0, 1.0e-7, 2.5e-6, 1.0e-5, 0.001, 0.1, -6.0206, 12.0, 120.0, 123456.789,
                               1.0e6, 1234567.0, 1.0e15, -1.0e300, (double) std::numeric_limits<float>::max(),
                               (double) std::numeric_limits<float>::min() };
    // The int extremes must survive being written as text and read back with the full int range as
    // bounds.
    const int ints[] = { 0, -1, 1, 127, -48, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() };

    juce::XmlElement written ("E");
    for (size_t i = 0; i < std::size (doubles); ++i)
        written.setAttribute ("d" + juce::String ((int) i), doubles[i]);
    for (size_t i = 0; i < std::size (ints); ++i)
        written.setAttribute ("i" + juce::String ((int) i), ints[i]);
    // Writing and parsing the element again means the values are read from the framework's own
    // text, as they would be from a saved document.
    const auto read = juce::parseXML (written.toString());
    ASSERT_NE (read, nullptr);

    // The bounds span all doubles, so clamping cannot change any value and only the parsing is
    // tested.
    constexpr double lowest = std::numeric_limits<double>::lowest(), highest = std::numeric_limits<double>::max();
    for (size_t i = 0; i < std::size (doubles); ++i)
    {
        const auto name = "d" + juce::String ((int) i);
        SCOPED_TRACE (read->getStringAttribute (name));
        // As the framework's own reader takes its text: nothing refused, nothing rounded.
        const auto expected = read->getDoubleAttribute (name);
        // The tolerance is relative to the source value; for 0.0 and -0.0 it is zero, so those
        // must read back exactly.
        ASSERT_NEAR (expected, doubles[i], std::abs (doubles[i]) * 1.0e-14);
        // The library reader must agree exactly with the framework's reading; a notation it
        // refused would show up as the fallback -1.0, which is not in the list.
        EXPECT_EQ (readBoundedDouble (*read, name, -1.0, lowest, highest), expected);
    }
    for (size_t i = 0; i < std::size (ints); ++i)
    {
        const auto name = "i" + juce::String ((int) i);
        SCOPED_TRACE (read->getStringAttribute (name));
        EXPECT_EQ (readBoundedInt (*read, name, 99, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()), ints[i]);
        // The plain integer parser gets the same raw attribute text and must give the same value
        // as the attribute reader.
        EXPECT_EQ (integerFromText (read->getStringAttribute (name)), ints[i]);
    }
}
