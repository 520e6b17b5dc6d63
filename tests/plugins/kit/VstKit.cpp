/*
 * Builds the VST3 module for the test plug-ins. Factory exposes two classes for every PluginClass
 * from moduleClasses(): the component at even indices and the controller at odd ones, with IDs
 * hashed from the plug-in name. Processor serves IComponent and IAudioProcessor. It feeds host
 * buffers, events and parameter changes into the plug-in's Dsp, and keeps Counters that getState
 * reports in the probe section. Controller mirrors the parameter values and reads the same state
 * text, applying only the persistent section. The exported C functions hand the host one static
 * factory.
 */
#include "VstKit.h"

#include "PlainX11View.h"
#include "StateText.h"
#include "../TestPluginIds.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

// COM-style objects are destroyed by release(), never through an interface
// pointer, so the SDK interfaces' missing virtual destructors are fine.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The pluginterfaces sources define only the core IIDs; these are the VST
// interfaces this kit implements.
namespace Steinberg
{
// Defines the iid members used by offer and the queryInterface comparisons for these interfaces.
DEF_CLASS_IID (IPlugView)

namespace Vst
{
DEF_CLASS_IID (IComponent)
DEF_CLASS_IID (IAudioProcessor)
DEF_CLASS_IID (IEditController)
DEF_CLASS_IID (IMidiMapping)
} // namespace Vst
} // namespace Steinberg

namespace brenvik::testkit
{
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
using testplugins::kLoadRoundsPerSample;
using testplugins::kVendor;
// Reported as the class version by getClassInfo2 and getClassInfoUnicode.
constexpr const char* kVersion = "1.0.0";
// Cap on timed parameter points per block. The vector is reserved to this size, so collecting
// points in process never grows it.
constexpr size_t kMaxTimedPoints = 512;
// 4 << 20 is 4 MiB; readAll flags a state larger than this as not ok.
constexpr TSize kMaxStateBytes = 4 << 20;

// Each Processor takes the next ID from 1 upward, reported in the probe as "instance".
// liveInstances counts the Processors alive, reported as "moduleInstances".
std::atomic<std::int64_t> nextInstanceId { 1 };
std::atomic<int> liveInstances { 0 };

template <size_t N>
void copyAscii (char8 (&dest)[N], const std::string& source)
{
    // Truncates to N - 1 bytes and always writes the terminator.
    const auto count = std::min (source.size(), N - 1);
    std::memcpy (dest, source.data(), count);
    dest[count] = 0;
}

// Names here are ASCII, so widening byte by byte is exact.
void copyWide (char16* dest, size_t capacity, const std::string& source)
{
    // capacity includes the terminator, so at most capacity - 1 characters are copied.
    const auto count = std::min (source.size(), capacity - 1);

    for (size_t i = 0; i < count; ++i)
        dest[i] = static_cast<char16> (static_cast<unsigned char> (source[i]));

    dest[count] = 0;
}

template <size_t N>
void copyWide (char16 (&dest)[N], const std::string& source)
{
    copyWide (dest, N, source);
}

std::string narrow (const TChar* text)
{
    std::string out;

    // Stops at the terminator, at a null pointer or after 128 characters. Any code unit of 0x80 or
    // above becomes '?', so "Ö" reads as "?".
    for (size_t i = 0; text != nullptr && text[i] != 0 && i < 128; ++i)
        out += text[i] < 0x80 ? static_cast<char> (text[i]) : '?';

    return out;
}

// 64-bit FNV-1a: each byte is XORed in, then the hash is multiplied by the FNV prime. The caller
// chooses the starting value.
std::uint64_t fnv1a (const std::string& text, std::uint64_t seed)
{
    auto hash = seed;

    for (const char c : text)
    {
        hash ^= static_cast<unsigned char> (c);
        hash *= 0x100000001b3ULL;
    }

    return hash;
}

// Class IDs come from the class name, so they are stable without a table of GUIDs.
void makeCid (const std::string& key, TUID out)
{
    // Two hash passes fill the 16 bytes, low byte first. The second seed mixes in the first hash
    // so the halves differ. "X/component" and "X/controller" therefore get unrelated IDs that
    // never change between builds.
    const auto a = fnv1a (key, 0xcbf29ce484222325ULL);
    const auto b = fnv1a (key, 0x84222325cbf29ce4ULL ^ a);

    for (int i = 0; i < 8; ++i)
    {
        out[i] = static_cast<char> ((a >> (8 * i)) & 0xff);
        out[8 + i] = static_cast<char> ((b >> (8 * i)) & 0xff);
    }
}

bool same (const TUID a, const TUID b) { return FUnknownPrivate::iidEqual (a, b); }

// The static_cast picks the base subobject for Interface before it is stored as void*. With
// multiple inheritance the address can differ per interface.
template <typename Interface, typename Object>
bool offer (const TUID queryIid, Object* self, void** obj)
{
    if (! same (queryIid, Interface::iid))
        return false;

    *obj = static_cast<Interface*> (self);
    self->addRef();
    return true;
}

// Reads 4096-byte chunks until a read fails or returns nothing, and treats that as the end of the
// stream. ok is false for a null stream, or once the text passes kMaxStateBytes. The text read so
// far is still returned, and callers ignore it when ok is false.
std::string readAll (IBStream* stream, bool& ok)
{
    std::string text;
    ok = stream != nullptr;
    char chunk[4096];

    while (ok)
    {
        int32 got = 0;

        if (stream->read (chunk, (int32) sizeof (chunk), &got) != kResultOk || got <= 0)
            break;

        text.append (chunk, (size_t) got);

        if ((TSize) text.size() > kMaxStateBytes)
            ok = false;
    }

    return text;
}

// One write call; success requires the stream to report every byte written.
bool writeAll (IBStream* stream, const std::string& text)
{
    if (stream == nullptr)
        return false;

    int32 written = 0;
    return stream->write (const_cast<char*> (text.data()), (int32) text.size(), &written) == kResultOk
           && written == (int32) text.size();
}

// Persistent parameters are stored as "param.<name>", so renaming a parameter loses its saved
// value.
std::string paramKey (const ParamDef& p) { return "param." + p.name; }

// Sets every persistent parameter from doc (missing ones to their defaults).
// On false nothing has been touched.
template <typename Setter>
bool applyPersistent (const PluginClass& plugin, const teststate::StateDoc& doc, Setter&& set)
{
    // A document naming a different plug-in is refused; a document with no "plugin" key is
    // accepted.
    if (const auto* savedName = doc.persistentValue ("plugin"); savedName != nullptr && *savedName != plugin.name)
        return false;

    // Values are staged here and applied only after every entry has parsed. A bad entry halfway
    // through returns before the setter is ever called.
    std::vector<std::pair<int32, double>> values;

    for (size_t i = 0; i < plugin.params.size(); ++i)
    {
        const auto& p = plugin.params[i];

        if (! p.persistent)
            continue;

        auto value = p.defaultNormalized();

        if (const auto* text = doc.persistentValue (paramKey (p)))
        {
            const auto parsed = teststate::parseDouble (*text);

            // NaN is refused, while out-of-range values are clamped: "1.7" becomes 1.0 and "-inf"
            // becomes 0.0.
            if (! parsed || std::isnan (*parsed))
                return false;

            value = std::clamp (*parsed, 0.0, 1.0);
        }

        // Stores the position in plugin.params, not the ParamID; both setters index by position.
        values.emplace_back ((int32) i, value);
    }

    for (const auto& [index, value] : values)
        set (index, value);

    return true;
}

// One character per bus in order: { true, false, true } gives "101".
std::string busFlags (const std::vector<bool>& flags)
{
    std::string out;

    for (const bool f : flags)
        out += f ? '1' : '0';

    return out;
}
} // namespace

//==============================================================================
double ParamDef::toPlain (double normalized) const
{
    // A stepped parameter snaps to the nearest step. With min 0, max 10, stepCount 4 and n = 0.3,
    // round(1.2) = 1, giving 1 / 4 * 10 = 2.5.
    const auto n = std::clamp (normalized, 0.0, 1.0);

    if (stepCount > 0)
        return minimum + std::round (n * stepCount) / stepCount * (maximum - minimum);

    return minimum + n * (maximum - minimum);
}

double ParamDef::toNormalized (double plainValue) const
{
    // An empty or inverted range maps every value to 0.
    if (maximum <= minimum)
        return 0.0;

    // With min -12 and max 12, a plain value of 0 gives 0.5, and 20 clamps to 1.0.
    return std::clamp ((plainValue - minimum) / (maximum - minimum), 0.0, 1.0);
}

int32 BusDef::channelCount() const
{
    return SpeakerArr::getChannelCount (arrangement);
}

int32 PluginClass::indexOf (ParamID id) const
{
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i].id == id)
            return (int32) i;

    return -1;
}

// One atomic slot per parameter, in params order, so the audio thread and other threads can read
// and write values without a lock.
ParamValues::ParamValues (const PluginClass& s)
    : plugin (s), values (new std::atomic<double>[s.params.size()]), count (s.params.size())
{
    resetToDefaults();
}

// An index out of range is ignored silently. Relaxed order is enough because each value stands
// alone.
void ParamValues::set (int32 index, double normalizedValue)
{
    if (index >= 0 && (size_t) index < count)
        values[(size_t) index].store (normalizedValue, std::memory_order_relaxed);
}

void ParamValues::resetToDefaults()
{
    for (size_t i = 0; i < count; ++i)
        values[i].store (plugin.params[i].defaultNormalized(), std::memory_order_relaxed);
}

// A module-wide counter kept in a function-local static; getState reports it as "moduleViews".
std::atomic<int>& liveViewCount()
{
    static std::atomic<int> count { 0 };
    return count;
}

std::atomic<int>& attachedViewCount()
{
    static std::atomic<int> count { 0 };
    return count;
}

//==============================================================================
class Processor final : public IComponent, public IAudioProcessor
{
public:
    // The constructor asks the plug-in for its Dsp and sets each bus's active flag from its
    // defaultActive. loadIndex ends as the last parameter with the load role, because the loop
    // does not stop at a match.
    Processor (const PluginClass& s, const TUID controller)
        : plugin (s),
          params (s),
          dsp (s.makeDsp()),
          inputActive (s.audioInputs.size()),
          outputActive (s.audioOutputs.size()),
          inBuses (s.audioInputs.size()),
          outBuses (s.audioOutputs.size()),
          instanceId (nextInstanceId++)
    {
        std::memcpy (controllerCid, controller, sizeof (TUID));
        // Reserved so that push_back in collectParameterChanges does not allocate on the audio
        // thread, up to the cap.
        timed.reserve (kMaxTimedPoints);

        for (size_t i = 0; i < s.audioInputs.size(); ++i)
            inputActive[i] = s.audioInputs[i].defaultActive;

        for (size_t i = 0; i < s.audioOutputs.size(); ++i)
            outputActive[i] = s.audioOutputs[i].defaultActive;

        for (size_t i = 0; i < s.params.size(); ++i)
            if (s.params[i].role == ParamRole::load)
                loadIndex = (int32) i;

        ++liveInstances;
    }

    virtual ~Processor() { --liveInstances; }

    tresult PLUGIN_API queryInterface (const TUID queryIid, void** obj) override
    {
        // FUnknown and IPluginBase reach this object through both bases. Casting via IComponent
        // always gives the same identity pointer.
        if (same (queryIid, FUnknown::iid) || same (queryIid, IPluginBase::iid))
        {
            *obj = static_cast<IComponent*> (this);
            addRef();
            return kResultOk;
        }

        if (offer<IComponent> (queryIid, this, obj) || offer<IAudioProcessor> (queryIid, this, obj))
            return kResultOk;

        *obj = nullptr;
        return kNoInterface;
    }

    // refCount starts at 1, so the creator owns the first reference; Factory::createInstance drops
    // it after its queryInterface.
    uint32 PLUGIN_API addRef() override { return ++refCount; }

    uint32 PLUGIN_API release() override
    {
        const auto left = --refCount;

        // The last release destroys the object; no pointer to it may be used afterwards.
        if (left == 0)
            delete this;

        return left;
    }

    tresult PLUGIN_API initialize (FUnknown*) override { return kResultOk; }
    tresult PLUGIN_API terminate() override { return kResultOk; }

    //==========================================================================
    tresult PLUGIN_API getControllerClassId (TUID classId) override
    {
        std::memcpy (classId, controllerCid, sizeof (TUID));
        return kResultOk;
    }

    tresult PLUGIN_API setIoMode (IoMode) override { return kResultOk; }

    // Audio bus counts come from the plug-in's bus lists. There is one event bus, an input, and
    // only when plugin.eventInput is set.
    int32 PLUGIN_API getBusCount (MediaType type, BusDirection dir) override
    {
        if (type == kAudio)
            return (int32) buses (dir).size();

        return (type == kEvent && dir == kInput && plugin.eventInput) ? 1 : 0;
    }

    tresult PLUGIN_API getBusInfo (MediaType type, BusDirection dir, int32 index, BusInfo& info) override
    {
        // Checking against getBusCount means an event query succeeds only for input index 0.
        if (index < 0 || index >= getBusCount (type, dir))
            return kInvalidArgument;

        info.mediaType = type;
        info.direction = dir;

        if (type == kEvent)
        {
            // The event bus reports 16 channels, matching the MIDI channels
            // getMidiControllerAssignment accepts.
            info.channelCount = 16;
            copyWide (info.name, "MIDI In");
            info.busType = kMain;
            info.flags = BusInfo::kDefaultActive;
            return kResultOk;
        }

        const auto& bus = buses (dir)[(size_t) index];
        info.channelCount = bus.channelCount();
        copyWide (info.name, bus.name);
        info.busType = bus.type;
        info.flags = bus.defaultActive ? BusInfo::kDefaultActive : 0;
        return kResultOk;
    }

    tresult PLUGIN_API getRoutingInfo (RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }

    tresult PLUGIN_API activateBus (MediaType type, BusDirection dir, int32 index, TBool state) override
    {
        if (index < 0 || index >= getBusCount (type, dir))
            return kInvalidArgument;

        // The event flag decides whether process passes host events into the block; the audio
        // flags decide which buffers reach the Dsp.
        if (type == kEvent)
            eventInputActive = state != 0;
        else
            (dir == kInput ? inputActive : outputActive)[(size_t) index] = state != 0;

        return kResultOk;
    }

    // Activation prepares the Dsp with the last accepted setup, or 44100 and 1024 if
    // setupProcessing never succeeded. It then resets the Dsp, zeroes the voice and held-note
    // counters and counts the activation. Deactivation only clears the flag.
    tresult PLUGIN_API setActive (TBool state) override
    {
        if (state)
        {
            dsp->prepare (sampleRate.load(), maxBlockSize.load());
            dsp->reset();
            counters.voices = 0;
            counters.heldNotes = 0;
            ++counters.activations;
        }

        active = state != 0;
        return kResultOk;
    }

    // The text must read fully and parse, and the parameters must apply, before anything changes.
    // The tag is replaced only after the parameters are set, and a missing "tag" key clears it to
    // empty.
    tresult PLUGIN_API setState (IBStream* stream) override
    {
        bool ok = false;
        const auto text = readAll (stream, ok);
        const auto doc = ok ? teststate::parse (text) : std::nullopt;

        if (! doc)
            return kResultFalse;

        if (! applyPersistent (plugin, *doc, [this] (int32 i, double v) { params.set (i, v); }))
            return kResultFalse;

        // tagMutex serialises the tag string between setState and getState, which may run on
        // different threads.
        const std::lock_guard<std::mutex> lock (tagMutex);
        const auto* newTag = doc->persistentValue ("tag");
        tag = newTag != nullptr ? *newTag : std::string();
        return kResultOk;
    }

    // Persistent entries are the plug-in name, every persistent parameter and the tag; setState
    // and setComponentState read these back. The probe section that follows is only for tests and
    // is not applied on load.
    tresult PLUGIN_API getState (IBStream* stream) override
    {
        teststate::StateDoc doc;
        doc.persistent.emplace_back ("plugin", plugin.name);

        for (size_t i = 0; i < plugin.params.size(); ++i)
            if (plugin.params[i].persistent)
                doc.persistent.emplace_back (paramKey (plugin.params[i]),
                                             teststate::formatDouble (params.normalized ((int32) i)));

        {
            const std::lock_guard<std::mutex> lock (tagMutex);
            doc.persistent.emplace_back ("tag", tag);
        }

        // Chooses the text by argument type: doubles through formatDouble, strings unchanged,
        // anything else as int64 decimal.
        auto count = [&doc] (const char* key, auto value)
        {
            if constexpr (std::is_same_v<decltype (value), double>)
                doc.probe.emplace_back (key, teststate::formatDouble (value));
            else if constexpr (std::is_same_v<decltype (value), std::string>)
                doc.probe.emplace_back (key, value);
            else
                doc.probe.emplace_back (key, std::to_string ((std::int64_t) value));
        };

        count ("instance", instanceId);
        count ("activations", counters.activations.load());
        count ("processingStarts", counters.processingStarts.load());
        count ("blocks", counters.blocks.load());
        count ("samples", counters.samples.load());
        count ("noteOns", counters.noteOns.load());
        count ("noteOffs", counters.noteOffs.load());
        count ("voices", counters.voices.load());
        count ("heldNotes", counters.heldNotes.load());
        // Booleans are passed as 1 or 0 so they go through the integer branch.
        count ("sustain", counters.sustain.load() ? 1 : 0);
        count ("controllerResets", counters.controllerResets.load());
        count ("sampleRate", counters.sampleRate.load());
        count ("maxBlockSize", counters.maxBlockSize.load());
        count ("lastPeak", counters.lastPeak.load());
        count ("sidePeak", counters.sidePeak.load());
        count ("lastSidePeak", counters.lastSidePeak.load());
        count ("loadRounds", counters.loadRounds.load());
        count ("active", active.load() ? 1 : 0);
        count ("processing", processing.load() ? 1 : 0);
        count ("audioInputsActive", busFlags (inputActive));
        count ("audioOutputsActive", busFlags (outputActive));
        count ("eventInputActive", eventInputActive ? 1 : 0);
        count ("moduleInstances", liveInstances.load());
        count ("moduleViews", liveViewCount().load());
        count ("moduleAttachedViews", attachedViewCount().load());

        return writeAll (stream, teststate::write (doc)) ? kResultOk : kResultFalse;
    }

    //==========================================================================
    tresult PLUGIN_API setBusArrangements (SpeakerArrangement* ins, int32 numIns,
                                           SpeakerArrangement* outs, int32 numOuts) override
    {
        // Fixed layouts: anything else is refused, and ours stay in place.
        auto matches = [] (const std::vector<BusDef>& mine, const SpeakerArrangement* theirs, int32 count)
        {
            // The count must equal the number of buses, and each arrangement must match. A null
            // array is accepted only when the count is 0, because the loop does not run then.
            if (count != (int32) mine.size())
                return false;

            for (int32 i = 0; i < count; ++i)
                if (theirs == nullptr || theirs[i] != mine[(size_t) i].arrangement)
                    return false;

            return true;
        };

        // Both directions must match before kResultTrue is returned; nothing is stored either way.
        return matches (plugin.audioInputs, ins, numIns) && matches (plugin.audioOutputs, outs, numOuts)
                   ? kResultTrue
                   : kResultFalse;
    }

    tresult PLUGIN_API getBusArrangement (BusDirection dir, int32 index, SpeakerArrangement& arr) override
    {
        const auto& list = buses (dir);

        if (index < 0 || index >= (int32) list.size())
            return kInvalidArgument;

        arr = list[(size_t) index].arrangement;
        return kResultOk;
    }

    // Only 32-bit float samples are supported, matching the checks in setupProcessing and process.
    tresult PLUGIN_API canProcessSampleSize (int32 size) override
    {
        return size == kSample32 ? kResultTrue : kResultFalse;
    }

    uint32 PLUGIN_API getLatencySamples() override { return plugin.latencySamples; }

    tresult PLUGIN_API setupProcessing (ProcessSetup& setup) override
    {
        // 64-bit processing and non-positive rates or block sizes are refused. Accepted values are
        // used at the next activation and copied into the counters for the probe.
        if (setup.symbolicSampleSize != kSample32 || setup.sampleRate <= 0.0 || setup.maxSamplesPerBlock <= 0)
            return kResultFalse;

        sampleRate = setup.sampleRate;
        maxBlockSize = setup.maxSamplesPerBlock;
        counters.sampleRate = setup.sampleRate;
        counters.maxBlockSize = setup.maxSamplesPerBlock;
        return kResultOk;
    }

    // Only starts are counted; stopping just clears the flag.
    tresult PLUGIN_API setProcessing (TBool state) override
    {
        if (state)
            ++counters.processingStarts;

        processing = state != 0;
        return kResultOk;
    }

    tresult PLUGIN_API process (ProcessData& data) override
    {
        // Parameter changes are collected before the sample check, so a zero-sample flush call
        // still updates parameter values.
        collectParameterChanges (data.inputParameterChanges);

        // A call without samples only carries parameter changes.
        if (data.numSamples <= 0)
            return kResultOk;

        if (data.symbolicSampleSize != kSample32)
            return kResultFalse;

        // An inactive bus carries nothing, whatever buffers the host passes.
        for (size_t i = 0; i < inBuses.size(); ++i)
            inBuses[i] = (inputActive[i] && data.inputs != nullptr && (int32) i < data.numInputs)
                             ? AudioBus { data.inputs[i].channelBuffers32, data.inputs[i].numChannels }
                             : AudioBus {};

        // A host that passes fewer buses than declared, or null outputs, gives empty buses instead
        // of reading past its arrays.
        for (size_t i = 0; i < outBuses.size(); ++i)
            outBuses[i] = (outputActive[i] && data.outputs != nullptr && (int32) i < data.numOutputs)
                              ? AudioBus { data.outputs[i].channelBuffers32, data.outputs[i].numChannels }
                              : AudioBus {};

        // Events reach the Dsp only while the event bus is active. Timed points are already sorted
        // by offset, and the Dsp receives the shared counters.
        Block block;
        block.numSamples = data.numSamples;
        block.sampleRate = sampleRate.load();
        block.inputs = inBuses.data();
        block.numInputs = (int32) inBuses.size();
        block.outputs = outBuses.data();
        block.numOutputs = (int32) outBuses.size();
        block.events = eventInputActive ? data.inputEvents : nullptr;
        block.timed = timed.data();
        block.numTimed = (int32) timed.size();
        block.counters = &counters;

        dsp->process (block, params);
        // Runs after the Dsp so the synthetic cost is added to every block that carries samples.
        burnLoad (data.numSamples);

        // Measures the peak over all active output channels after processing; a channel that
        // channel() returns as null is skipped.
        float peak = 0.0f;

        for (size_t b = 0; b < outBuses.size(); ++b)
        {
            for (int32 c = 0; c < outBuses[b].numChannels; ++c)
                if (const auto* channel = outBuses[b].channel (c))
                    for (int32 i = 0; i < data.numSamples; ++i)
                        peak = std::max (peak, std::fabs (channel[i]));

            // Clears the silence flags for every output bus the host passed, active or not, so the
            // host never treats output as silent.
            if (data.outputs != nullptr && (int32) b < data.numOutputs)
                data.outputs[b].silenceFlags = 0;
        }

        counters.lastPeak = peak;
        ++counters.blocks;
        counters.samples += data.numSamples;
        return kResultOk;
    }

    uint32 PLUGIN_API getTailSamples() override { return dsp->tailSamples (params, sampleRate.load()); }

private:
    const std::vector<BusDef>& buses (BusDirection dir) const
    {
        return dir == kInput ? plugin.audioInputs : plugin.audioOutputs;
    }

    // For each queue with a known parameter, the last point read becomes the new clamped value.
    // Parameters with the timed role also record each point unclamped, until kMaxTimedPoints,
    // after which points are dropped. Unknown IDs and empty queues are skipped.
    void collectParameterChanges (IParameterChanges* changes)
    {
        timed.clear();

        if (changes == nullptr)
            return;

        const auto numQueues = changes->getParameterCount();

        for (int32 q = 0; q < numQueues; ++q)
        {
            auto* queue = changes->getParameterData (q);

            if (queue == nullptr)
                continue;

            const auto index = plugin.indexOf (queue->getParameterId());
            const auto points = queue->getPointCount();

            if (index < 0 || points <= 0)
                continue;

            const bool isTimed = plugin.params[(size_t) index].role == ParamRole::timed;
            // Starting from the current value means a queue whose points all fail to read leaves
            // the parameter as it was.
            double last = params.normalized (index);

            for (int32 p = 0; p < points; ++p)
            {
                int32 offset = 0;
                ParamValue value = 0.0;

                if (queue->getPoint (p, offset, value) != kResultOk)
                    continue;

                last = value;

                if (isTimed && timed.size() < kMaxTimedPoints)
                    timed.push_back ({ offset, index, value });
            }

            params.set (index, std::clamp (last, 0.0, 1.0));
        }

        // Points of one queue arrive in order; merge the queues without allocating.
        for (size_t i = 1; i < timed.size(); ++i)
            for (size_t j = i; j > 0 && timed[j - 1].offset > timed[j].offset; --j)
                std::swap (timed[j - 1], timed[j]);
    }

    // A fixed, data-independent amount of integer work per sample, so a
    // benchmark knows what a block costs.
    void burnLoad (int32 numSamples)
    {
        // perSample is the load parameter's normalized value times kLoadRoundsPerSample, rounded.
        // At 0.25 with a 64-sample block, the work is 16 times kLoadRoundsPerSample rounds.
        if (loadIndex < 0)
            return;

        const auto perSample = (std::int64_t) std::lround (params.normalized (loadIndex) * (double) kLoadRoundsPerSample);

        if (perSample <= 0)
            return;

        const auto rounds = perSample * numSamples;
        auto x = loadState;

        // Xorshift steps. The state carries over between blocks and is stored afterwards, so the
        // loop's result is used.
        for (std::int64_t i = 0; i < rounds; ++i)
        {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
        }

        loadState = x;
        counters.loadRounds += rounds;
    }

    const PluginClass& plugin;
    TUID controllerCid {};
    // Starts at 1 for the creator's reference.
    std::atomic<uint32> refCount { 1 };
    ParamValues params;
    std::unique_ptr<Dsp> dsp;
    Counters counters;
    std::vector<bool> inputActive, outputActive;
    // The event input starts active; the host can turn it off through activateBus.
    bool eventInputActive = true;
    std::vector<AudioBus> inBuses, outBuses;
    std::vector<TimedPoint> timed;
    // Defaults used if setActive comes before any successful setupProcessing.
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int32> maxBlockSize { 1024 };
    std::atomic<bool> active { false }, processing { false };
    int32 loadIndex = -1;
    // A non-zero seed is needed because xorshift keeps zero at zero.
    std::uint32_t loadState = 0x9e3779b9u;
    std::mutex tagMutex;
    std::string tag;
    const std::int64_t instanceId;
};

//==============================================================================
class Controller final : public IEditController, public IMidiMapping
{
public:
    // values mirrors each parameter by position, starting at its default; a component state
    // overwrites the persistent ones.
    explicit Controller (const PluginClass& s) : plugin (s)
    {
        for (const auto& p : s.params)
            values.push_back (p.defaultNormalized());
    }

    // Drops the handler reference still held if terminate was never called.
    virtual ~Controller()
    {
        if (handler != nullptr)
            handler->release();
    }

    tresult PLUGIN_API queryInterface (const TUID queryIid, void** obj) override
    {
        if (same (queryIid, FUnknown::iid) || same (queryIid, IPluginBase::iid))
        {
            *obj = static_cast<IEditController*> (this);
            addRef();
            return kResultOk;
        }

        if (offer<IEditController> (queryIid, this, obj) || offer<IMidiMapping> (queryIid, this, obj))
            return kResultOk;

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return ++refCount; }

    uint32 PLUGIN_API release() override
    {
        const auto left = --refCount;

        if (left == 0)
            delete this;

        return left;
    }

    tresult PLUGIN_API initialize (FUnknown*) override { return kResultOk; }

    // Drops the component handler reference here, not only in the destructor.
    tresult PLUGIN_API terminate() override
    {
        setComponentHandler (nullptr);
        return kResultOk;
    }

    //==========================================================================
    tresult PLUGIN_API setComponentState (IBStream* stream) override
    {
        bool ok = false;
        const auto text = readAll (stream, ok);
        const auto doc = ok ? teststate::parse (text) : std::nullopt;

        // Takes the processor's state. The probe section is ignored, and parameter values are
        // applied only if the whole document is valid.
        if (! doc || ! applyPersistent (plugin, *doc, [this] (int32 i, double v) { values[(size_t) i] = v; }))
            return kResultFalse;

        return kResultOk;
    }

    // The controller keeps nothing of its own; a fixed marker keeps hosts
    // that insist on a controller chunk (VST3 preset files) happy.
    tresult PLUGIN_API setState (IBStream*) override { return kResultOk; }
    tresult PLUGIN_API getState (IBStream* stream) override
    {
        return writeAll (stream, "BRENVIK-TEST-CONTROLLER 1\n") ? kResultOk : kResultFalse;
    }

    int32 PLUGIN_API getParameterCount() override { return (int32) plugin.params.size(); }

    // info is zeroed first, so fields this code does not set stay empty. Every parameter sits in
    // the root unit, and the title and short title are both the name.
    tresult PLUGIN_API getParameterInfo (int32 index, ParameterInfo& info) override
    {
        if (index < 0 || index >= getParameterCount())
            return kInvalidArgument;

        const auto& p = plugin.params[(size_t) index];
        info = {};
        info.id = p.id;
        copyWide (info.title, p.name);
        copyWide (info.shortTitle, p.name);
        copyWide (info.units, p.units);
        info.stepCount = p.stepCount;
        info.defaultNormalizedValue = p.defaultNormalized();
        info.unitId = kRootUnitId;
        info.flags = p.flags;
        return kResultOk;
    }

    tresult PLUGIN_API getParamStringByValue (ParamID id, ParamValue normalized, String128 out) override
    {
        const auto index = plugin.indexOf (id);

        if (index < 0)
            return kInvalidArgument;

        const auto& p = plugin.params[(size_t) index];
        std::string text;

        // Bypass parameters show "On" when the plain value is at least 0.5. Other parameters use
        // four significant digits: 0.123456 shows as "0.1235" and 12345.6 as "1.235e+04".
        if ((p.flags & ParameterInfo::kIsBypass) != 0)
        {
            text = p.toPlain (normalized) >= 0.5 ? "On" : "Off";
        }
        else
        {
            char buffer[64];
            std::snprintf (buffer, sizeof (buffer), "%.4g", p.toPlain (normalized));
            text = buffer;
        }

        copyWide (out, 128, text);
        return kResultOk;
    }

    tresult PLUGIN_API getParamValueByString (ParamID id, TChar* in, ParamValue& normalized) override
    {
        const auto index = plugin.indexOf (id);

        if (index < 0)
            return kInvalidArgument;

        const auto& p = plugin.params[(size_t) index];
        const auto text = narrow (in);

        // "On" and "Off" are accepted only for bypass parameters. Other text goes through strtod,
        // which reads the leading number and ignores the rest, so "3 dB" gives 3. Text with no
        // number returns kResultFalse.
        if ((p.flags & ParameterInfo::kIsBypass) != 0 && (text == "On" || text == "Off"))
        {
            normalized = text == "On" ? 1.0 : 0.0;
            return kResultOk;
        }

        char* end = nullptr;
        const auto plainValue = std::strtod (text.c_str(), &end);

        if (end == text.c_str())
            return kResultFalse;

        normalized = p.toNormalized (plainValue);
        return kResultOk;
    }

    // An unknown ID returns the value unchanged in both conversions.
    ParamValue PLUGIN_API normalizedParamToPlain (ParamID id, ParamValue normalized) override
    {
        const auto index = plugin.indexOf (id);
        return index < 0 ? normalized : plugin.params[(size_t) index].toPlain (normalized);
    }

    ParamValue PLUGIN_API plainParamToNormalized (ParamID id, ParamValue plainValue) override
    {
        const auto index = plugin.indexOf (id);
        return index < 0 ? plainValue : plugin.params[(size_t) index].toNormalized (plainValue);
    }

    ParamValue PLUGIN_API getParamNormalized (ParamID id) override
    {
        const auto index = plugin.indexOf (id);
        // An unknown ID reads as 0.
        return index < 0 ? 0.0 : values[(size_t) index];
    }

    tresult PLUGIN_API setParamNormalized (ParamID id, ParamValue value) override
    {
        const auto index = plugin.indexOf (id);

        if (index < 0)
            return kInvalidArgument;

        // Stored clamped to 0..1. This updates only the controller's copy; the Processor gets its
        // values through parameter changes in process.
        values[(size_t) index] = std::clamp (value, 0.0, 1.0);
        return kResultOk;
    }

    // The new handler gets its reference before the old one is released, so passing the same
    // handler again never drops it to zero.
    tresult PLUGIN_API setComponentHandler (IComponentHandler* newHandler) override
    {
        if (newHandler != nullptr)
            newHandler->addRef();

        if (handler != nullptr)
            handler->release();

        handler = newHandler;
        return kResultOk;
    }

    IPlugView* PLUGIN_API createView (FIDString name) override
    {
        // A view is made only for the editor type and only for plug-ins with an editor. Its window
        // title is the plug-in name.
        if (! plugin.hasEditor || name == nullptr || std::strcmp (name, ViewType::kEditor) != 0)
            return nullptr;

        return createPlainX11View (plugin.name);
    }

    //==========================================================================
    tresult PLUGIN_API getMidiControllerAssignment (int32 busIndex, int16 channel, CtrlNumber cc, ParamID& id) override
    {
        // Only bus 0 and channels 0 to 15 are accepted. The channel selects nothing further, and
        // the first mapping for the controller number wins.
        if (busIndex != 0 || channel < 0 || channel > 15)
            return kResultFalse;

        for (const auto& m : plugin.midiMappings)
        {
            if (m.controller == cc)
            {
                id = m.param;
                return kResultTrue;
            }
        }

        return kResultFalse;
    }

private:
    const PluginClass& plugin;
    std::atomic<uint32> refCount { 1 };
    std::vector<double> values;
    IComponentHandler* handler = nullptr;
};

//==============================================================================
class Factory final : public IPluginFactory3
{
public:
    virtual ~Factory() = default;

    // Entries keep the order of moduleClasses(); each gets component and controller IDs hashed
    // from its name with different suffixes.
    Factory()
    {
        for (const auto& plugin : moduleClasses())
        {
            Entry entry { &plugin, {}, {} };
            makeCid (plugin.name + "/component", entry.componentCid);
            makeCid (plugin.name + "/controller", entry.controllerCid);
            entries.push_back (entry);
        }
    }

    tresult PLUGIN_API queryInterface (const TUID queryIid, void** obj) override
    {
        // Factory has a single inheritance chain, so the cast to each interface, FUnknown
        // included, is unambiguous.
        if (offer<FUnknown> (queryIid, this, obj) || offer<IPluginFactory> (queryIid, this, obj)
            || offer<IPluginFactory2> (queryIid, this, obj) || offer<IPluginFactory3> (queryIid, this, obj))
            return kResultOk;

        *obj = nullptr;
        return kNoInterface;
    }

    // The factory lives as long as the module; references are only counted.
    uint32 PLUGIN_API addRef() override { return ++refCount; }
    // Never deletes: the factory is a static object that lives as long as the module, so the count
    // is kept but never acts.
    uint32 PLUGIN_API release() override { return --refCount; }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override
    {
        if (info == nullptr)
            return kInvalidArgument;

        *info = PFactoryInfo();
        copyAscii (info->vendor, kVendor);
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }

    // Two classes per plug-in. Index 2k is the component of entry k and 2k + 1 its controller:
    // index 5 is the controller of entries[2].
    int32 PLUGIN_API countClasses() override { return (int32) entries.size() * 2; }

    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
    {
        const auto* e = entryFor (index);

        if (e == nullptr || info == nullptr)
            return kInvalidArgument;

        *info = PClassInfo();
        // The same index mapping picks the ID that getClassInfo2, getClassInfoUnicode and
        // createInstance use.
        std::memcpy (info->cid, isController (index) ? e->controllerCid : e->componentCid, sizeof (TUID));
        info->cardinality = PClassInfo::kManyInstances;
        copyAscii (info->category, categoryOf (index));
        copyAscii (info->name, e->plugin->name);
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
    {
        const auto* e = entryFor (index);

        if (e == nullptr || info == nullptr)
            return kInvalidArgument;

        *info = PClassInfo2();
        std::memcpy (info->cid, isController (index) ? e->controllerCid : e->componentCid, sizeof (TUID));
        info->cardinality = PClassInfo::kManyInstances;
        copyAscii (info->category, categoryOf (index));
        copyAscii (info->name, e->plugin->name);
        // Only the component carries subcategories; the controller's stay empty.
        copyAscii (info->subCategories, isController (index) ? std::string() : e->plugin->subCategories);
        copyAscii (info->vendor, kVendor);
        copyAscii (info->version, kVersion);
        copyAscii (info->sdkVersion, kVstVersionString);
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
    {
        const auto* e = entryFor (index);

        if (e == nullptr || info == nullptr)
            return kInvalidArgument;

        *info = PClassInfoW();
        std::memcpy (info->cid, isController (index) ? e->controllerCid : e->componentCid, sizeof (TUID));
        info->cardinality = PClassInfo::kManyInstances;
        copyAscii (info->category, categoryOf (index));
        copyWide (info->name, e->plugin->name);
        copyAscii (info->subCategories, isController (index) ? std::string() : e->plugin->subCategories);
        copyWide (info->vendor, kVendor);
        copyWide (info->version, kVersion);
        copyWide (info->sdkVersion, kVstVersionString);
        return kResultOk;
    }

    tresult PLUGIN_API setHostContext (FUnknown*) override { return kResultOk; }

    // obj is cleared first, so it stays null on every failure. The new object starts with one
    // reference, queryInterface adds one on success, and release drops the creator's. The caller
    // then holds the only reference, while a refused interface deletes the object at once. An
    // unknown class ID returns kNoInterface.
    tresult PLUGIN_API createInstance (FIDString cid, FIDString interfaceId, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;

        *obj = nullptr;

        for (const auto& e : entries)
        {
            FUnknown* created = nullptr;

            if (same (cid, e.componentCid))
                created = static_cast<IComponent*> (new Processor (*e.plugin, e.controllerCid));
            else if (same (cid, e.controllerCid))
                created = static_cast<IEditController*> (new Controller (*e.plugin));
            else
                continue;

            const auto result = created->queryInterface (interfaceId, obj);
            created->release();
            return result;
        }

        return kNoInterface;
    }

private:
    struct Entry
    {
        const PluginClass* plugin;
        TUID componentCid;
        TUID controllerCid;
    };

    const Entry* entryFor (int32 index) const
    {
        // Returns null for any index outside 0 to 2 × entries - 1, so every getClassInfo variant
        // rejects it before touching entries.
        return index >= 0 && index < countClassesConst() ? &entries[(size_t) index / 2] : nullptr;
    }

    int32 countClassesConst() const { return (int32) entries.size() * 2; }
    static bool isController (int32 index) { return (index % 2) == 1; }
    static std::string categoryOf (int32 index)
    {
        // Even indices are audio effects, odd indices controllers.
        return isController (index) ? kVstComponentControllerClass : kVstAudioEffectClass;
    }

    std::vector<Entry> entries;
    std::atomic<uint32> refCount { 0 };
};

Factory& theFactory()
{
    // Built on first use; C++ makes this initialisation thread-safe. It lives until the module
    // unloads.
    static Factory factory;
    return factory;
}
} // namespace brenvik::testkit

//==============================================================================
namespace
{
// Counts ModuleEntry calls not yet matched by ModuleExit.
std::atomic<int> moduleEntries { 0 };
}

extern "C"
{
// Always succeeds.
SMTG_EXPORT_SYMBOL bool ModuleEntry (void*)
{
    ++moduleEntries;
    return true;
}

SMTG_EXPORT_SYMBOL bool ModuleExit()
{
    // Returns false once ModuleExit has been called more often than ModuleEntry.
    return --moduleEntries >= 0;
}

SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    // Every call hands the host one more reference to the same factory, which release never
    // deletes.
    auto& factory = brenvik::testkit::theFactory();
    factory.addRef();
    return &factory;
}
}
