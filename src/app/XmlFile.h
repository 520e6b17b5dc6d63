// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace brenvik
{
// Reading and writing the program's own small XML files (chain files,
// "categorias.xml") when they may be damaged or hostile.
namespace XmlFile
{
    enum class Problem
    {
        none,
        missing,     // no such regular file
        unreadable,  // exists but cannot be opened or read
        tooLarge,
        notXml       // damaged or cut short, a DTD, too deeply nested, or no element
    };

    // Parses a file of at most maxBytes without following any external
    // reference and refusing documents nested deeper than maxDepth, which
    // would exhaust the parser's stack. nullptr with `problem` set on failure.
    std::unique_ptr<juce::XmlElement> read (const juce::File&, juce::int64 maxBytes, Problem& problem, int maxDepth = 64);

    // The same checks on text already in memory (a settings value, a file
    // read by other means): nullptr with `problem` set to notXml on failure.
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text, Problem& problem, int maxDepth = 64);

    // Bytes of a file as text, decoded as the framework decodes files (UTF-8,
    // UTF-16 with its mark, otherwise single-byte). The framework (7.0.5)
    // reads one byte past the end when nothing follows a UTF-8 mark.
    juce::String textFromBytes (const void* data, size_t size);

    // The framework's default text format (declaration, UTF-8), written to a
    // hidden temporary file beside the target that then replaces it, so a
    // failure leaves the old file intact and leaves no half-written file
    // under a name that would be listed.
    bool write (const juce::XmlElement&, const juce::File& target);

    // True only for a regular file (or a link to one): never a folder, pipe or device.
    bool isRegularFile (const juce::File&);
} // namespace XmlFile
} // namespace brenvik
