// SPDX-License-Identifier: GPL-3.0-or-later
// Levels: dB and linear gain, the floor below which a level is silence, and
// the fader law that every fader, MIDI-learned controller and level bar
// shares, so a controller at half travel and a bar half full mean one level.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace brenvik
{
// Levels at or below this are silence (linear gain 0); meters bottom out here.
inline constexpr float silenceDb = -60.0f;
// The top of a fader's travel.
inline constexpr float faderTopDb = 6.0f;
// The level at mid travel of a fader.
inline constexpr float faderMidDb = -12.0f;
// The highest level anything may be set to: effect gains and level nodes go
// this far, and a stored level above it comes only from a damaged document
// (far above it the linear gain would overflow).
inline constexpr float highestLevelDb = 12.0f;

// dB to linear gain: 0 at or below silenceDb, else 10^(dB/20).
float gainFromDb (float db) noexcept;

// Linear level to dB, floored at silenceDb (0, negatives and NaN give it).
float dbFromGain (float gain) noexcept;

// How far a level meter fills (0..1) for a linear peak: silenceDb to full
// scale (0 dB), even in dB.
float meterFractionFromGain (float gain) noexcept;

// The fader law: a position along a fader's travel (0..1) and its level.
// The travel runs from bottomDb to topDb with faderMidDb at mid travel, on
// a power curve (the framework's skewed range). The strip faders, send
// levels and MIDI-learned controllers use the default law; a fader that
// goes higher (an effect's gain) keeps the same bottom and middle.
struct FaderLaw
{
    float bottomDb = silenceDb;
    float topDb = faderTopDb;

    // Positions outside 0..1 are taken as the ends.
    float dbAt (float position) const noexcept;
    // At or below bottomDb 0, at or above topDb 1.
    float positionOf (float db) const noexcept;
    // The same law for the framework's sliders.
    juce::NormalisableRange<double> range (double interval = 0.1) const;

    double skew() const noexcept;
};
} // namespace brenvik
