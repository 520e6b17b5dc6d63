// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>

namespace brenvik
{
// What a part remembers of a layer: its zone and whether it plays.
struct LayerMix
{
    int midiChannel = 0;
    int lowNote = 0;
    int highNote = 127;
    int transpose = 0;
    bool enabled = true;

    bool operator== (const LayerMix&) const;
    bool operator!= (const LayerMix& o) const { return ! (*this == o); }
};

// What a part remembers of a strip: level, mute, balance, output, sends,
// the strip's own zone, its layers and whether it sounds. The show keeps
// one per strip and part, the setlist document stores them, and the rack
// applies a part's set of them in one pass.
struct StripMix
{
    bool active = true;
    float gainDb = 0.0f;
    bool muted = false;
    std::map<int, float> sends; // bus strip id -> dB
    float pan = 0.0f;
    int output = 0;
    int midiChannel = 0;
    int lowNote = 0;
    int highNote = 127;
    int transpose = 0;
    bool instrumentEnabled = true;
    std::map<int, LayerMix> layers; // layer id -> its mix

    bool operator== (const StripMix&) const;
    bool operator!= (const StripMix& o) const { return ! (*this == o); }
};
} // namespace brenvik
