// The text format of the test plug-ins' component state. Shared by the
// plug-ins and by the test-side probe so both read and write it the same way.
//
//   BRENVIK-TEST-STATE 1        first line, exactly
//   key=value                   persistent entries (values escaped)
//   [probe]                     optional; everything below is read-only
//   key=value                   observation counters, ignored on load
//
// Escaping: '\\', bytes below 0x20 and 0x7f are written as \xHH; every other
// byte (including UTF-8) is written as is, so any string round-trips.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brenvik::teststate
{
inline constexpr std::string_view kMagic = "BRENVIK-TEST-STATE 1";
inline constexpr std::string_view kProbeHeader = "[probe]";

using Entries = std::vector<std::pair<std::string, std::string>>;

struct StateDoc
{
    Entries persistent;
    Entries probe;

    // Last value stored under key, or nullptr.
    const std::string* find (const Entries& entries, std::string_view key) const;
    const std::string* persistentValue (std::string_view key) const { return find (persistent, key); }
    const std::string* probeValue (std::string_view key) const { return find (probe, key); }

    // Replaces the value of key in the persistent section, or appends it.
    void setPersistent (std::string_view key, std::string value);
};

std::string escape (std::string_view raw);
std::optional<std::string> unescape (std::string_view escaped);

// Shortest text that reads back to the same double; locale independent.
std::string formatDouble (double value);
std::optional<double> parseDouble (std::string_view text);
std::optional<std::int64_t> parseInt (std::string_view text);

std::string write (const StateDoc& doc);

// nullopt for anything malformed: wrong first line, a line without '=',
// an empty key or a bad escape.
std::optional<StateDoc> parse (std::string_view text);
} // namespace brenvik::teststate
