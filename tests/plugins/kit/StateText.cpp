/*
 * Reads and writes the plug-in state as text, in both directions. escape and unescape convert each
 * value to and from its \xHH form, and the charconv helpers turn numbers into text and back,
 * independent of locale. write emits the magic line, the persistent entries and, if there are any,
 * the probe section. parse walks the text line by line, using a section pointer as its state. The
 * pointer is null until the magic line is seen, then points at the persistent entries, and moves
 * to the probe entries at the header.
 */
#include "StateText.h"

#include <charconv>
#include <cmath>

namespace brenvik::teststate
{
const std::string* StateDoc::find (const Entries& entries, std::string_view key) const
{
    // Keeps scanning after a match instead of returning early, so when parse has kept duplicate
    // keys the later line wins.
    const std::string* found = nullptr;

    for (const auto& entry : entries)
        if (entry.first == key)
            found = &entry.second;

    return found;
}

void StateDoc::setPersistent (std::string_view key, std::string value)
{
    // Updating in place keeps the key at its original position in the written order; only a new
    // key is appended at the end.
    for (auto& entry : persistent)
    {
        if (entry.first == key)
        {
            entry.second = std::move (value);
            return;
        }
    }

    persistent.emplace_back (std::string (key), std::move (value));
}

std::string escape (std::string_view raw)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve (raw.size());

    for (const char c : raw)
    {
        const auto byte = static_cast<unsigned char> (c);

        // The backslash is escaped as well, so unescape can treat every backslash as the start of
        // \xHH. A newline becomes "\x0a" and a backslash becomes "\x5c". The unsigned cast lets
        // bytes of 0x80 and above pass through unchanged.
        if (byte < 0x20 || byte == 0x7f || c == '\\')
        {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0x0f];
        }
        else
        {
            out += c;
        }
    }

    return out;
}

static int hexDigit (char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescape (std::string_view escaped)
{
    std::string out;
    out.reserve (escaped.size());

    for (size_t i = 0; i < escaped.size(); ++i)
    {
        if (escaped[i] != '\\')
        {
            out += escaped[i];
            continue;
        }

        // An escape needs four characters starting at i. For the 3-character input "\x4", i + 3 =
        // 3 is not below the size, so it is rejected. Upper-case digits are accepted, although
        // escape writes only lower case.
        if (i + 3 >= escaped.size() || escaped[i + 1] != 'x')
            return std::nullopt;

        const int high = hexDigit (escaped[i + 2]);
        const int low = hexDigit (escaped[i + 3]);

        if (high < 0 || low < 0)
            return std::nullopt;

        out += static_cast<char> ((high << 4) | low);
        // Skips 'x' and both digits; the loop's ++i then moves past the last digit.
        i += 3;
    }

    return out;
}

std::string formatDouble (double value)
{
    char buffer[64];
    // to_chars without a format or precision gives the shortest text that parses back to the same
    // double.
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    return std::string (buffer, result.ptr);
}

std::optional<double> parseDouble (std::string_view text)
{
    double value = 0.0;
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars (text.data(), end, value);

    // The whole text must be consumed: for "1.5x" from_chars stops at 'x', so it fails. An empty
    // text also fails. from_chars accepts no leading whitespace or '+'.
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;

    return value;
}

std::optional<std::int64_t> parseInt (std::string_view text)
{
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars (text.data(), end, value);

    // A value outside the int64 range gives result_out_of_range and so nullopt, as does trailing
    // text such as "12a".
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;

    return value;
}

// Only the value is escaped; the key is written raw, so a key must not contain '=' or a newline.
static void writeEntries (std::string& out, const Entries& entries)
{
    for (const auto& [key, value] : entries)
    {
        out += key;
        out += '=';
        out += escape (value);
        out += '\n';
    }
}

std::string write (const StateDoc& doc)
{
    std::string out (kMagic);
    out += '\n';
    writeEntries (out, doc.persistent);

    // The header is written only when there are probe entries, so a document without counters ends
    // after its persistent lines.
    if (! doc.probe.empty())
    {
        out += kProbeHeader;
        out += '\n';
        writeEntries (out, doc.probe);
    }

    return out;
}

std::optional<StateDoc> parse (std::string_view text)
{
    StateDoc doc;
    Entries* section = nullptr;
    size_t pos = 0;

    // Uses <= so that a last line without a trailing newline is still read. When the text ends in
    // '\n', the final pass sees an empty line at the end and skips it. Empty text reaches the
    // magic check with an empty line and fails.
    while (pos <= text.size())
    {
        auto end = text.find ('\n', pos);

        if (end == std::string_view::npos)
            end = text.size();

        auto line = text.substr (pos, end - pos);
        pos = end + 1;

        // Strips a trailing '\r' so CRLF text parses like LF text.
        if (! line.empty() && line.back() == '\r')
            line.remove_suffix (1);

        // The first line must be exactly the magic string; anything else, a blank line included,
        // rejects the whole document.
        if (section == nullptr)
        {
            if (line != kMagic)
                return std::nullopt;

            section = &doc.persistent;
            continue;
        }

        if (line.empty())
            continue;

        // The header switches sections only once. A second "[probe]" line falls through to key
        // parsing, has no '=', and fails the parse.
        if (line == kProbeHeader && section == &doc.persistent)
        {
            section = &doc.probe;
            continue;
        }

        // Splits at the first '=', so a value may contain '=': "a=b=c" gives key "a" and value
        // "b=c".
        const auto equals = line.find ('=');

        if (equals == std::string_view::npos || equals == 0)
            return std::nullopt;

        auto value = unescape (line.substr (equals + 1));

        if (! value)
            return std::nullopt;

        section->emplace_back (std::string (line.substr (0, equals)), std::move (*value));
    }

    if (section == nullptr)
        return std::nullopt;

    return doc;
}
} // namespace brenvik::teststate
