// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/InternalProcessor.h"
#include "show/TrackPlayer.h"

namespace brenvik
{
class PlaybackProcessor;

// The file player of one backing strip. It follows the transport: it sounds
// while the transport plays (fading over one block when it starts or stops),
// keeps its place while it is stopped, and goes back to the start when the
// transport rewinds (through the transport's onRewind).
//
// Buses: input "Reloj" (stereo; carries nothing it uses, the connection from
// the transport only makes the graph run the transport first) and output
// "Pista" (stereo). The transport must outlive the player.
class BackingTrackProcessor final : public InternalProcessor
{
public:
    explicit BackingTrackProcessor (PlaybackProcessor& transport);
    ~BackingTrackProcessor() override;

    //==========================================================================
    // Message thread.

    // Empty text on success, else "No se encuentra el archivo " + full path or
    // "Formato de audio no reconocido: " + file name, and the loaded file (if
    // any) stays. The new file starts at the transport's current position
    // (loaded at 10 s, it plays from 10 s into the file); the transport is not
    // rewound.
    juce::String loadFile (const juce::String& path);
    void unloadFile();

    // Back to the start of the file, in the audio block that follows the
    // transport's latest rewind (after fading out what played, when it played).
    void rewind();

    // Length of the loaded file in seconds, 0 without one.
    double lengthSeconds() const noexcept { return player.getLengthSeconds(); }
    juce::String getFilePath() const { return player.getPath(); }

    TrackPlayer& getTrackPlayer() noexcept { return player; }

    //==========================================================================
    const juce::String getName() const override { return "Backing track"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

private:
    PlaybackProcessor& transport;
    TrackPlayer player { "Lectura de backing track" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackingTrackProcessor)
};
} // namespace brenvik
