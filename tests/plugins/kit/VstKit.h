// Shared machinery of the raw VST3 test plug-ins: factory, component,
// controller, parameters and the observation counters. A module only
// describes its classes (PluginClass) and supplies the DSP.
#pragma once

#include "pluginterfaces/base/ftypes.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/vsttypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brenvik::testkit
{
using Steinberg::int32;
using Steinberg::uint32;
using Steinberg::Vst::ParamID;

enum class ParamRole
{
    plain,   // latest value per block is enough
    load,    // burns a fixed amount of arithmetic per sample
    timed,   // the DSP wants every point with its sample offset (MIDI-mapped controllers)
};

struct ParamDef
{
    ParamID id;
    std::string name;
    std::string units;
    double minimum = 0.0;
    double maximum = 1.0;
    double defaultPlain = 0.0;
    int32 stepCount = 0;
    int32 flags = 0;          // Vst::ParameterInfo flags
    bool persistent = true;   // written to and read from the component state
    ParamRole role = ParamRole::plain;

    double toPlain (double normalized) const;
    double toNormalized (double plain) const;
    double defaultNormalized() const { return toNormalized (defaultPlain); }
};

struct BusDef
{
    std::string name;
    Steinberg::Vst::SpeakerArrangement arrangement;
    Steinberg::Vst::BusType type = Steinberg::Vst::kMain;
    bool defaultActive = true;

    int32 channelCount() const;
};

struct MidiMapping
{
    Steinberg::Vst::CtrlNumber controller;
    ParamID param;   // the same parameter on every MIDI channel
};

// Everything the audio thread reads or updates while a test looks on.
struct Counters
{
    std::atomic<std::int64_t> activations { 0 }, processingStarts { 0 }, blocks { 0 }, samples { 0 },
                              noteOns { 0 }, noteOffs { 0 }, voices { 0 }, heldNotes { 0 },
                              maxBlockSize { 0 }, loadRounds { 0 }, controllerResets { 0 };
    std::atomic<double> sampleRate { 0.0 }, lastPeak { 0.0 }, sidePeak { 0.0 }, lastSidePeak { 0.0 };
    std::atomic<bool> sustain { false };
};

// One timed parameter point, in the order the DSP must apply it.
struct TimedPoint
{
    int32 offset;
    int32 paramIndex;
    double normalized;
};

struct AudioBus
{
    float* const* channels = nullptr;   // a channel pointer may be null (inactive bus)
    int32 numChannels = 0;

    float* channel (int32 index) const
    {
        return channels != nullptr && index < numChannels ? channels[index] : nullptr;
    }
};

struct Block
{
    int32 numSamples = 0;
    double sampleRate = 44100.0;
    const AudioBus* inputs = nullptr;
    int32 numInputs = 0;
    const AudioBus* outputs = nullptr;
    int32 numOutputs = 0;
    Steinberg::Vst::IEventList* events = nullptr;   // may be null
    const TimedPoint* timed = nullptr;
    int32 numTimed = 0;
    Counters* counters = nullptr;

    AudioBus input (int32 index) const { return index < numInputs ? inputs[index] : AudioBus {}; }
    AudioBus output (int32 index) const { return index < numOutputs ? outputs[index] : AudioBus {}; }
};

class ParamValues;

class Dsp
{
public:
    virtual ~Dsp() = default;

    // Called from setActive (true): may allocate.
    virtual void prepare (double sampleRate, int32 maxBlockSize) = 0;
    // Drops every sounding voice and echo; called on each activation.
    virtual void reset() = 0;
    // Writes every output channel of the block. Must not allocate.
    virtual void process (const Block& block, const ParamValues& params) = 0;
    virtual uint32 tailSamples (const ParamValues&, double /*sampleRate*/) const { return 0; }
};

struct PluginClass
{
    std::string name;            // shown to hosts
    std::string subCategories;   // e.g. "Instrument|Synth"
    std::vector<BusDef> audioInputs, audioOutputs;
    bool eventInput = false;
    std::vector<ParamDef> params;
    std::vector<MidiMapping> midiMappings;
    bool hasEditor = false;
    uint32 latencySamples = 0;   // what getLatencySamples reports
    std::function<std::unique_ptr<Dsp>()> makeDsp;

    int32 indexOf (ParamID id) const;
};

// Normalized parameter values shared by the processor's threads.
class ParamValues
{
public:
    explicit ParamValues (const PluginClass& plugin);

    double normalized (int32 index) const { return values[(size_t) index].load (std::memory_order_relaxed); }
    double plain (int32 index) const { return plugin.params[(size_t) index].toPlain (normalized (index)); }
    void set (int32 index, double normalizedValue);
    void resetToDefaults();
    int32 size() const { return (int32) count; }

private:
    const PluginClass& plugin;
    std::unique_ptr<std::atomic<double>[]> values;
    size_t count;
};

// Each module defines this: the classes its factory offers.
const std::vector<PluginClass>& moduleClasses();

// Module-wide editor bookkeeping, reported in every instance's probe section.
std::atomic<int>& liveViewCount();
std::atomic<int>& attachedViewCount();
} // namespace brenvik::testkit
