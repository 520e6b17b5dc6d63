// SPDX-License-Identifier: GPL-3.0-or-later
// The hanging-note soak's event list: what a seeded generator plays into a
// rack (MIDI, render gaps and message-thread edits), how it reads in a
// report, and the delta-debugging shrinker that cuts a failing list down.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace brenvik::soak
{
// A self-contained generator, so a seed replays the same list with any
// standard library.
struct Rng
{
    explicit Rng (std::uint64_t seed) : state (seed) {}

    std::uint64_t next() noexcept
    {
        state += 0x9e3779b97f4a7c15ull;
        auto z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    int below (int n) noexcept { return n > 0 ? (int) (next() % (std::uint64_t) n) : 0; }
    int between (int low, int high) noexcept { return low + below (high - low + 1); }
    bool chance (double p) noexcept { return (double) (next() >> 11) * (1.0 / 9007199254740992.0) < p; }

    // Index into a table of weights.
    template <size_t N>
    int pick (const std::array<int, N>& weights) noexcept
    {
        int total = 0;
        for (auto w : weights)
            total += w;
        int r = below (total);
        for (size_t i = 0; i < N; ++i)
            if ((r -= weights[i]) < 0)
                return (int) i;
        return 0;
    }

    std::uint64_t state;
};

struct Event
{
    enum class Kind : std::uint8_t
    {
        midi,        // v = status, data1, data2, length
        render,      // v0 = blocks
        selectPart,  // v0 = Set Up, v1 = part
        showAction,  // v0 = Show::Action
        setZone,     // v0 = zone target, v1 = channel, v2 = low, v3 = high, v4 = transpose
        enableLayer, // v0 = zone target, v1 = on
        setActive,   // v0 = strip, v1 = on
        setTails,    // v0 = strip, v1 = on
        setGlobal,   // v0 = strip, v1 = on
        setMidiIn,   // v0 = strip, v1 = on
        setOutput,   // v0 = strip, v1 = route
        panic,
        settle       // every key and pedal up, then tails decay and everything is checked
    };

    Kind kind = Kind::render;
    std::array<int, 5> v {};

    bool operator== (const Event& o) const noexcept { return kind == o.kind && v == o.v; }
};

// What the generator aims at: strip and zone targets by position.
struct Layout
{
    int numStrips = 0;
    int numZoneTargets = 0;  // the strips' own instruments and their layers
    int numSongs = 0;
    int partsPerSong = 0;
};

// Proportions of the soak. MIDI events are counted; everything else is
// mixed in between them.
struct Mix
{
    // note on, note off, sustain, other controllers, pitch bend / pressure, program change
    std::array<int, 6> midi { 38, 32, 12, 9, 5, 4 };
    double actionPerMidi = 0.04;
    // part select, show action, zone, layer enable, strip on/off, tails, panic, global, MIDI in, output
    std::array<int, 10> actions { 18, 10, 22, 12, 16, 6, 2, 3, 5, 6 };
    int settleEveryMin = 1000, settleEveryMax = 4000;
};

std::vector<Event> generate (std::uint64_t seed, int midiEvents, const Layout&, const Mix& = {});

// One line per event.
std::string describe (const Event&, const std::function<std::string (int strip)>& stripName,
                      const std::function<std::string (int target)>& targetName);

// Delta debugging: removes chunks, then single events, keeping each removal
// after which `fails` still holds. Stops early when the time budget runs out
// and returns the smallest failing list found so far.
template <typename T>
std::vector<T> shrink (std::vector<T> events, const std::function<bool (const std::vector<T>&)>& fails,
                       std::chrono::steady_clock::duration budget, int* replays = nullptr)
{
    const auto deadline = std::chrono::steady_clock::now() + budget;
    size_t chunk = std::max<size_t> (1, events.size() / 2);
    int tries = 0;

    for (;;)
    {
        bool removedAny = false;
        for (size_t start = 0; start < events.size();)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                if (replays != nullptr)
                    *replays = tries;
                return events;
            }

            std::vector<T> candidate;
            candidate.reserve (events.size());
            candidate.insert (candidate.end(), events.begin(), events.begin() + (long) start);
            candidate.insert (candidate.end(), events.begin() + (long) std::min (events.size(), start + chunk), events.end());

            ++tries;
            if (! candidate.empty() && fails (candidate))
            {
                events = std::move (candidate);
                removedAny = true;
            }
            else
            {
                start += chunk;
            }
        }

        if (chunk == 1 && ! removedAny)
            break;
        if (! removedAny || chunk > events.size())
            chunk = std::max<size_t> (1, std::min (chunk, events.size()) / 2);
    }

    if (replays != nullptr)
        *replays = tries;
    return events;
}
} // namespace brenvik::soak
