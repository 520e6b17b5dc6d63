// SPDX-License-Identifier: GPL-3.0-or-later
#include "show/BackingTrackProcessor.h"

#include "show/PlaybackProcessor.h"

namespace brenvik
{
BackingTrackProcessor::BackingTrackProcessor (PlaybackProcessor& t)
    : InternalProcessor (BusesProperties()
                             .withInput ("Reloj", juce::AudioChannelSet::stereo(), true)
                             .withOutput ("Pista", juce::AudioChannelSet::stereo(), true)),
      transport (t)
{
}

BackingTrackProcessor::~BackingTrackProcessor()
{
    player.unload();
}

juce::String BackingTrackProcessor::loadFile (const juce::String& path)
{
    // The start offset is the transport's current position, so a file loaded mid-song lines up
    // with the transport instead of starting at zero.
    return player.load (path, transport.getPosition());
}

void BackingTrackProcessor::unloadFile()
{
    player.unload();
}

void BackingTrackProcessor::rewind()
{
    // Passes the transport's rewind count, so the restart is tied to the latest rewind and not
    // applied in the middle of a block.
    player.restart (transport.getRewindCount());
}

void BackingTrackProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    player.prepare (sampleRate, maximumExpectedSamplesPerBlock);
}

void BackingTrackProcessor::releaseResources()
{
    player.release();
}

void BackingTrackProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // Clearing first discards whatever arrived on the "Reloj" input, which only orders the graph.
    // That leaves only the player's rendering in the output.
    buffer.clear();
    player.render (buffer, transport.getBlock());
}
} // namespace brenvik
