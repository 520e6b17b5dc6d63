// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "graph/MidiHandOver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace brenvik
{
// The framework's processor graph with a rendering of our own. Nodes and
// connections are edited through the framework's interface as before; what
// changes is how a new topology becomes something the audio thread can run.
// The framework (7.0.5) builds its render sequence in time that grows with
// about the cube of the node count, twice (float and double), and again
// after every edit; a large rack took the best part of a second per rewire.
// This one is built in one pass over nodes and connections, frees each
// buffer when its last reader has been scheduled, and runs only when asked
// (`rebuildRendering`) or when the topology changed and nobody asked.
//
// The audio thread picks a new rendering up at the start of a block with one
// atomic exchange; renderings it has left are deleted on the message thread.
// A node whose callback lock is held (the message thread suspending or
// resetting it) is skipped for that block instead of waited for.
class RackGraph : public juce::AudioProcessorGraph,
                  private juce::ChangeListener,
                  private juce::AsyncUpdater
{
public:
    RackGraph();
    ~RackGraph() override;

    // Builds the rendering of the current nodes and connections, preparing
    // nodes that are new, and hands it to the audio thread. Message thread.
    void rebuildRendering();

    int getRenderingBuildCount() const noexcept { return renderingBuilds; }

    // While a batch of edits is under way whose owner will call
    // rebuildRendering at its end, edits alone do not rebuild.
    void setRebuildsOnChange (bool shouldRebuild);

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    bool supportsDoublePrecisionProcessing() const override { return false; }

    // Diagnostics: when on, the audio thread adds up the time hosted
    // plug-ins spend in their processBlock, so a late block can be told
    // apart from a plug-in that is simply heavy. Off, it costs one load.
    void setTimingHostedPlugins (bool shouldTime) noexcept { timingPlugins.store (shouldTime); }
    double getHostedPluginMicroseconds() const noexcept { return pluginMicroseconds.load(); }

    // Where live MIDI input comes from, taken at the start of every block
    // besides what the caller passes in. Set before audio starts.
    void setMidiSource (MidiHandOver* source) noexcept { midiSource.store (source, std::memory_order_release); }

    struct Rendering;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void handleAsyncUpdate() override;
    void publish (std::unique_ptr<Rendering>);
    void deleteRetiredRenderings();
    void render (Rendering&, juce::AudioBuffer<float>&, juce::MidiBuffer&);

    struct Settings
    {
        double sampleRate = 0.0;
        int blockSize = 0;
    };
    std::optional<Settings> settings;
    std::set<juce::uint32> preparedNodes;
    double lastPreparedRate = 0.0;
    int lastPreparedBlock = 0;

    std::vector<std::unique_ptr<Rendering>> renderings;   // message thread owns them all
    std::atomic<Rendering*> next { nullptr };             // published, not yet taken
    std::atomic<Rendering*> live { nullptr };             // the one the audio thread plays
    std::atomic<bool> timingPlugins { false };
    std::atomic<MidiHandOver*> midiSource { nullptr };
    std::atomic<double> pluginMicroseconds { 0.0 };
    int renderingBuilds = 0;
    bool building = false;
    bool rebuildsOnChange = true, changedWhileHeld = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackGraph)
};
} // namespace brenvik
