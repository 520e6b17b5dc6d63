// Test-side access to what the test plug-ins observed. Everything goes
// through the plug-in's state (getStateInformation), so it works on any
// hosted instance from the message thread, with no back door into the module.
#pragma once

#include "TestPluginIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace brenvik::testplugins
{
struct ProbeCounters
{
    std::int64_t instance = 0;          // unique per plug-in object within its module
    std::int64_t activations = 0;       // setActive (true) calls
    std::int64_t processingStarts = 0;  // setProcessing (true) calls
    std::int64_t blocks = 0;            // process calls with samples
    std::int64_t samples = 0;
    std::int64_t noteOns = 0;
    std::int64_t noteOffs = 0;          // including note-ons with velocity 0
    std::int64_t voices = 0;            // sounding after the last block (held, sustained or releasing)
    std::int64_t heldNotes = 0;         // keys down after the last block
    std::int64_t controllerResets = 0;  // CC 120 / 123 received
    std::int64_t maxBlockSize = 0;      // from the last setupProcessing
    std::int64_t loadRounds = 0;        // arithmetic spent by "Load"
    std::int64_t moduleInstances = 0;   // live processors in this module
    std::int64_t moduleViews = 0;       // live editor views in this module
    std::int64_t moduleAttachedViews = 0;
    double sampleRate = 0.0;            // from the last setupProcessing
    double lastPeak = 0.0;              // peak |output| of the last block
    double sidePeak = 0.0;              // highest |side-chain| sample ever seen
    double lastSidePeak = 0.0;          // peak |side-chain| of the last block
    bool sustain = false;
    bool active = false;
    bool processing = false;
    bool eventInputActive = false;
    std::string audioInputsActive;      // one '1'/'0' per audio input bus
    std::string audioOutputsActive;
    std::map<std::string, std::string> raw;   // every probe entry as written
};

// The component state (IComponent chunk) inside a blob from
// juce::AudioPluginInstance::getStateInformation of a VST3 plug-in.
std::optional<std::string> componentStateOf (const juce::MemoryBlock& juceState);

// A blob for setStateInformation that carries only the given component state.
juce::MemoryBlock juceStateWithComponentState (const std::string& componentState);

// Also reads the DPF test synth's state, which fills only voices,
// heldNotes, sustain, noteOns, noteOffs and raw.
std::optional<ProbeCounters> parseProbe (const std::string& componentState);

std::optional<ProbeCounters> readProbe (juce::AudioPluginInstance& instance);

// Normalized parameter value as last saved by the plug-in, by parameter name.
std::optional<double> readSavedParameter (juce::AudioPluginInstance& instance, const std::string& name);

std::optional<std::string> getTag (juce::AudioPluginInstance& instance);

// Sets the free-text tag through a state load; true once it reads back.
bool setTag (juce::AudioPluginInstance& instance, const std::string& tag);

// Loads raw component state text (for malformed-state tests). The result is
// whatever the plug-in made of it; read it back to see.
void loadComponentState (juce::AudioPluginInstance& instance, const std::string& componentState);

// What a JUCE-made test plug-in observed, from the PROBE element of its state.
struct JuceObserved
{
    int blocks = 0, prepares = 0, releases = 0, noteOns = 0;
};
std::optional<JuceObserved> readJuceObserved (juce::AudioPluginInstance& instance);
} // namespace brenvik::testplugins
