// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/XmlFile.h"

#include <sys/stat.h>

#include <limits>

namespace brenvik::XmlFile
{
namespace
{
    // Checks the element structure without parsing: every element closed
    // (the framework's parser accepts a document cut inside its root tag),
    // nesting no deeper than the limit (its parser recurses), no DTD
    // (which could define self-expanding entities or point at other files)
    // and no processing instruction after the first element starts (its
    // parser loops forever when text follows one inside an element, and it
    // does not always see quotes where this check does).
    // A hexadecimal character reference the text ends in, unfinished, makes
    // the framework's parser (7.0.5) step past the end of the text.
    bool hexReferencesAreClosed (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            if (*p++ != '&' || *p != '#')
                continue;
            ++p;
            if (*p != 'x' && *p != 'X')
                continue;
            ++p;
            while (juce::CharacterFunctions::getHexDigitValue (*p) >= 0)
                ++p;
            if (p.isEmpty())
                return false;
        }
        return true;
    }

    bool structureIsSafe (const juce::String& text, int maxDepth)
    {
        if (! hexReferencesAreClosed (text))
            return false;

        for (int start = text.indexOfChar ('<'); start >= 0; start = text.indexOfChar (start + 1, '<'))
        {
            const auto next = text[start + 1];
            if (next != '?' && next != '!')
            {
                if (text.indexOf (start, "<?") >= 0)
                    return false;
                break;
            }
        }

        auto p = text.getCharPointer();
        int depth = 0;
        bool sawElement = false;

        auto skipPast = [&p] (const char* terminator)
        {
            const auto length = (int) std::strlen (terminator);
            while (! p.isEmpty())
            {
                if (p.compareUpTo (juce::CharPointer_ASCII (terminator), length) == 0)
                {
                    p += length;
                    return;
                }
                ++p;
            }
        };

        while (! p.isEmpty())
        {
            if (*p != '<')
            {
                ++p;
                continue;
            }
            ++p;

            const auto c = *p;
            if (c == '!')
            {
                if (p.compareUpTo (juce::CharPointer_ASCII ("!--"), 3) == 0)
                    skipPast ("-->");
                else if (p.compareUpTo (juce::CharPointer_ASCII ("![CDATA["), 8) == 0)
                    skipPast ("]]>");
                else
                    return false;
            }
            else if (c == '?')
            {
                skipPast ("?>");
            }
            else if (c == '/')
            {
                if (--depth < 0)
                    return false;
                skipPast (">");
            }
            else
            {
                // A start tag: '>' may sit inside quoted attribute values.
                juce::juce_wchar quote = 0, previous = 0;
                bool closed = false;
                while (! p.isEmpty())
                {
                    const auto ch = *p;
                    ++p;
                    if (quote != 0)
                    {
                        if (ch == quote)
                            quote = 0;
                    }
                    else if (ch == '"' || ch == '\'')
                    {
                        quote = ch;
                    }
                    else if (ch == '>')
                    {
                        if (previous != '/' && ++depth > maxDepth)
                            return false;
                        closed = true;
                        break;
                    }
                    previous = ch;
                }
                if (! closed)
                    return false;
                sawElement = true;
            }
        }
        return sawElement && depth == 0;
    }
} // namespace

bool isRegularFile (const juce::File& file)
{
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

std::unique_ptr<juce::XmlElement> read (const juce::File& file, juce::int64 maxBytes, Problem& problem, int maxDepth)
{
    problem = Problem::none;
    if (! isRegularFile (file))
    {
        problem = file.exists() ? Problem::unreadable : Problem::missing;
        return nullptr;
    }
    if (file.getSize() > maxBytes)
    {
        problem = Problem::tooLarge;
        return nullptr;
    }

    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        problem = Problem::unreadable;
        return nullptr;
    }

    // The size may change while reading: never take more than allowed.
    juce::MemoryBlock data;
    const auto got = in.readIntoMemoryBlock (data, (ssize_t) maxBytes + 1);
    if ((juce::int64) got > maxBytes)
    {
        problem = Problem::tooLarge;
        return nullptr;
    }

    return parse (textFromBytes (data.getData(), data.getSize()), problem, maxDepth);
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, Problem& problem, int maxDepth)
{
    problem = Problem::none;
    if (! structureIsSafe (text, maxDepth))
    {
        problem = Problem::notXml;
        return nullptr;
    }

    // Parsed from text, the document has no file to resolve references against.
    juce::XmlDocument document (text);
    auto root = document.getDocumentElement();
    if (root == nullptr || document.getLastParseError().isNotEmpty())
    {
        problem = Problem::notXml;
        return nullptr;
    }
    return root;
}

bool write (const juce::XmlElement& element, const juce::File& target)
{
    const auto temporary = target.getSiblingFile (".~" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".tmp");
    juce::TemporaryFile scratch (target, temporary);
    {
        juce::FileOutputStream out (scratch.getFile());
        if (! out.openedOk())
            return false;
        element.writeTo (out, {});
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return scratch.overwriteTargetFileWithTemporary();
}

juce::String textFromBytes (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > (size_t) std::numeric_limits<int>::max())
        return {};
    if (size == 3 && juce::CharPointer_UTF8::isByteOrderMark (data))
        return {};
    return juce::String::createStringFromData (data, (int) size);
}
} // namespace brenvik::XmlFile
