// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FontResolver.h"

namespace brenvik
{
namespace
{
const juce::StringArray& installedFamilies()
{
    // Read once, on first use; families installed after that are not seen by this process.
    static const juce::StringArray names = juce::Font::findAllTypefaceNames();
    return names;
}

bool looksMonospaced (const juce::String& name)
{
    // The test is by name only: "Courier New" or "DejaVu Sans Mono" count as monospaced, but a
    // monospaced family whose name has neither word is treated as sans.
    return name.containsIgnoreCase ("Courier") || name.containsIgnoreCase ("Mono");
}

// Outline of one character in a typeface; empty when it has none.
juce::Path outlineOf (juce::Typeface& typeface, juce::juce_wchar c)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);

    juce::Path path;
    // Only the first glyph is used, since one character is asked for. A character the face lacks
    // may still return a glyph, namely the missing box, which familyCoversText detects by its
    // bounds.
    if (! glyphs.isEmpty())
        typeface.getOutlineForGlyph (glyphs.getFirst(), path);
    return path;
}

juce::String firstCoveringSans()
{
    const auto preferred = defaultSansFamily();
    // The framework's own default sans is kept whenever it can draw every interface symbol.
    if (familyCoversText (preferred, interfaceSymbols()))
        return preferred;

    for (auto* candidate : { "DejaVu Sans", "Noto Sans", "Liberation Sans", "FreeSans" })
    {
        // With empty fallbacks, a candidate that is not installed comes back empty. Only installed
        // families, in their installed spelling, reach the coverage test, tried in the listed
        // order.
        const auto name = resolveFontIn (candidate, installedFamilies(), {}, {});
        if (name.isNotEmpty() && familyCoversText (name, interfaceSymbols()))
            return name;
    }
    // When no candidate covers the symbols, the default sans is still returned rather than
    // nothing.
    return preferred;
}
} // namespace

const juce::String& interfaceSymbols()
{
    // U+25B2 U+25B6 U+25BC U+25C0 (fold triangles), U+00B7 (middle dot), U+2026 (ellipsis).
    static const juce::String symbols = juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb2\xe2\x96\xb6\xe2\x96\xbc\xe2\x97\x80\xc2\xb7\xe2\x80\xa6"));
    return symbols;
}

juce::String resolveFontIn (const juce::String& name, const juce::StringArray& installed,
                            const juce::String& sansFallback, const juce::String& monoFallback)
{
    if (name.isEmpty())
        return {};

    // The match ignores case and returns the installed spelling: "dejavu sans" gives "DejaVu Sans"
    // when that is how it is installed. The first match wins.
    for (auto& family : installed)
        if (family.equalsIgnoreCase (name))
            return family;

    // A name that is not installed gets a fallback chosen by the name test: "Courier New" goes to
    // monoFallback and "Arial" to sansFallback.
    return looksMonospaced (name) ? monoFallback : sansFallback;
}

juce::String defaultSansFamily()
{
    // Computed once. It is empty when the framework finds no typeface for its placeholder name.
    static const juce::String name = [] {
        juce::Font f (juce::Font::getDefaultSansSerifFontName(), 14.0f, juce::Font::plain);
        auto typeface = juce::Font::getDefaultTypefaceForFont (f);
        return typeface != nullptr ? typeface->getName() : juce::String();
    }();
    return name;
}

juce::String defaultMonospacedFamily()
{
    static const juce::String name = [] {
        juce::Font f (juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain);
        auto typeface = juce::Font::getDefaultTypefaceForFont (f);
        return typeface != nullptr ? typeface->getName() : juce::String();
    }();
    return name;
}

juce::String resolveFont (const juce::String& name)
{
#if JUCE_WINDOWS
    static const juce::String sansFallback = "Segoe UI";
#else
    // Runs on the first resolveFont call; that call reads the installed list and builds typefaces
    // to test coverage.
    static const juce::String sansFallback = firstCoveringSans();
#endif
    return resolveFontIn (name, installedFamilies(), sansFallback, defaultMonospacedFamily());
}

bool familyHasStyle (const juce::String& family, const juce::String& style)
{
    if (family.isEmpty())
        return false;
    // Each style of the family is compared, ignoring case; a family with no styles gives false.
    for (auto& s : juce::Font::findAllTypefaceStyles (family))
        if (s.equalsIgnoreCase (style))
            return true;
    return false;
}

bool familyCoversText (const juce::String& family, const juce::String& text)
{
    // The framework draws missing families with its fallback face, so only an
    // installed family can answer for its own glyphs.
    if (family.isEmpty() || ! installedFamilies().contains (family))
        return false;

    // Both the tested characters and the reference character use this one typeface, so their
    // outlines compare at the same scale.
    auto typeface = juce::Typeface::createSystemTypefaceFor (juce::Font (family, 20.0f, juce::Font::plain));
    if (typeface == nullptr)
        return false;

    // A character the font cannot have: whatever it draws is the missing-glyph box.
    const auto missing = outlineOf (*typeface, (juce::juce_wchar) 0x10fffd).getBounds();

    for (auto c : text)
    {
        // Whitespace is skipped because its outline is empty and would otherwise fail the test.
        if (juce::CharacterFunctions::isWhitespace (c))
            continue;
        const auto outline = outlineOf (*typeface, c);
        // A character fails when it has no outline, or when its bounds equal the missing box
        // exactly. When the missing box is itself empty, only the empty test applies.
        if (outline.isEmpty() || (! missing.isEmpty() && outline.getBounds() == missing))
            return false;
    }
    return true;
}

juce::Font resolvedFont (const juce::String& name, float height, int styleFlags)
{
    // Resolved on every call; after the first call this is only a scan of the cached list.
    return juce::Font (resolveFont (name), height, styleFlags);
}
} // namespace brenvik
