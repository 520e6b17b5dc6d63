/*
 * Implements a 32-voice sine synth that renders note events and timed controller points at their
 * exact sample positions within each block. process walks the note events and the timed points in
 * sample order and renders the audio between them, so each change takes effect at its own sample.
 * Each voice moves from idle to held on a note-on, then to sustained or releasing on a note-off,
 * and back to idle once its linear release reaches zero. At the end of each block the voice,
 * held-note and pedal state is written to the block's counters. makeSynthClass lists the
 * parameters in the order the index enum assumes and maps the sustain, all-sound-off and
 * all-notes-off MIDI controllers onto the hidden controller parameters.
 */
#include "TestDsp.h"

#include "../TestPluginIds.h"

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <climits>
#include <cmath>

namespace brenvik::testkit
{
using namespace Steinberg;
using namespace Steinberg::Vst;
namespace ids = testplugins::synthParam;

namespace
{
// Parameter indices, in the order makeSynthClass lists them.
enum : int32 { gainIndex, releaseIndex, loadIndex, sustainIndex, allSoundOffIndex, allNotesOffIndex };

constexpr double twoPi = 6.283185307179586476925;

class SineSynth final : public Dsp
{
public:
    void prepare (double newSampleRate, int32) override { sampleRate = newSampleRate; }

    void reset() override
    {
        for (auto& v : voices)
            v.state = Voice::idle;

        sustainDown = false;
    }

    void process (const Block& block, const ParamValues& params) override
    {
        // Gain and release are read once per block, so a change to either applies from the start
        // of the block and not at a sample offset.
        gain = params.plain (gainIndex);
        releaseSeconds = params.plain (releaseIndex);
        // The counters pointer is kept so that noteOn, noteOff and applyTimed, which get no Block,
        // can update it.
        counters = block.counters;

        const auto numEvents = block.events != nullptr ? block.events->getEventCount() : 0;
        int32 eventIndex = 0, timedIndex = 0, position = 0;
        Event event {};
        bool haveEvent = fetchEvent (block, numEvents, eventIndex, event);

        for (;;)
        {
            // Offsets are clamped to [position, numSamples], so an event that is out of order or
            // out of range is applied at the current position and rendering never goes backwards;
            // for example, an offset of 900 in a 512-sample block is applied at 512.
            const auto clampOffset = [&] (int32 offset) { return std::clamp (offset, position, block.numSamples); };
            const auto eventOffset = haveEvent ? clampOffset (event.sampleOffset) : INT_MAX;
            const auto timedOffset = timedIndex < block.numTimed ? clampOffset (block.timed[timedIndex].offset) : INT_MAX;

            // The loop ends only when both the events and the timed points are used up, and the
            // render after it fills the rest of the block.
            if (eventOffset == INT_MAX && timedOffset == INT_MAX)
                break;

            // Controller points go first on a tie: they describe the state at that sample.
            if (timedOffset <= eventOffset)
            {
                render (block, position, timedOffset);
                position = timedOffset;
                applyTimed (block.timed[timedIndex++]);
            }
            else
            {
                render (block, position, eventOffset);
                position = eventOffset;
                applyEvent (event);
                haveEvent = fetchEvent (block, numEvents, eventIndex, event);
            }
        }

        // This renders the tail of the block, or the whole block when there are no events and no
        // timed points.
        render (block, position, block.numSamples);

        std::int64_t sounding = 0, held = 0;

        for (const auto& v : voices)
        {
            // Sustained and releasing voices count as sounding, but only held voices count as held
            // notes.
            sounding += v.state != Voice::idle ? 1 : 0;
            held += v.state == Voice::held ? 1 : 0;
        }

        counters->voices = sounding;
        counters->heldNotes = held;
        counters->sustain = sustainDown;
    }

private:
    struct Voice
    {
        enum State { idle, held, sustained, releasing };

        State state = idle;
        int16 channel = 0, pitch = 0;
        double phase = 0.0, phaseStep = 0.0, amplitude = 0.0, envelope = 0.0, releaseStep = 0.0;
        // A higher order means a more recently started note; an idle voice that has never played
        // has order 0.
        std::uint64_t order = 0;
    };

    // Skips events that cannot be read or that belong to an event bus other than 0, and leaves
    // index just past the event it returns.
    static bool fetchEvent (const Block& block, int32 numEvents, int32& index, Event& event)
    {
        while (index < numEvents)
            if (block.events->getEvent (index++, event) == kResultOk && event.busIndex == 0)
                return true;

        return false;
    }

    void render (const Block& block, int32 from, int32 to)
    {
        for (int32 i = from; i < to; ++i)
        {
            double sum = 0.0;

            for (auto& v : voices)
            {
                if (v.state == Voice::idle)
                    continue;

                // Held and sustained voices keep their envelope at 1.0, so only releasing voices
                // fade.
                sum += v.amplitude * v.envelope * std::sin (v.phase);
                v.phase += v.phaseStep;

                if (v.phase >= twoPi)
                    v.phase -= twoPi;

                // The envelope drops by releaseStep on each sample; the sample on which it reaches
                // zero or below still sounds, and the voice goes idle afterwards.
                if (v.state == Voice::releasing)
                {
                    v.envelope -= v.releaseStep;

                    if (v.envelope <= 0.0)
                        v.state = Voice::idle;
                }
            }

            const auto sample = static_cast<float> (gain * sum);

            // The same mono sample is written to every channel of every output bus, and null
            // channel pointers are skipped.
            for (int32 b = 0; b < block.numOutputs; ++b)
                for (int32 c = 0; c < block.outputs[b].numChannels; ++c)
                    if (auto* out = block.outputs[b].channel (c))
                        out[i] = sample;
        }
    }

    void applyEvent (const Event& e)
    {
        // A note-on with velocity 0 is handled as a note-off, and every event type other than
        // note-on and note-off is ignored.
        if (e.type == Event::kNoteOnEvent && e.noteOn.velocity > 0.0f)
            noteOn (e.noteOn.channel, e.noteOn.pitch, e.noteOn.velocity, e.noteOn.tuning);
        else if (e.type == Event::kNoteOnEvent)
            noteOff (e.noteOn.channel, e.noteOn.pitch);
        else if (e.type == Event::kNoteOffEvent)
            noteOff (e.noteOff.channel, e.noteOff.pitch);
    }

    void noteOn (int16 channel, int16 pitch, float velocity, float tuningCents)
    {
        ++counters->noteOns;
        // The hang note is counted as a note-on but starts no voice.
        if (channel == hangChannel && pitch == 0)
        {
            hang (velocity);
            return;
        }
        Voice* target = nullptr;

        // A voice already playing this channel and pitch is retriggered without resetting its
        // phase. If more than one matches, the last one in the array is chosen.
        for (auto& v : voices)
            if (v.state != Voice::idle && v.channel == channel && v.pitch == pitch)
                target = &v;

        if (target == nullptr)
        {
            for (auto& v : voices)
            {
                if (v.state == Voice::idle)
                {
                    target = &v;
                    target->phase = 0.0;
                    break;
                }
            }
        }

        // When every voice is busy, the one with the smallest order, the oldest note, is stolen.
        if (target == nullptr)
        {
            target = &voices[0];

            for (auto& v : voices)
                if (v.order < target->order)
                    target = &v;

            target->phase = 0.0;
        }

        // Pitch 69 with no tuning gives 440 Hz, and pitch 81 gives 880 Hz; tuning is in cents, so
        // 50 cents raises the pitch by half a semitone.
        const auto frequency = 440.0 * std::pow (2.0, (pitch + tuningCents / 100.0 - 69.0) / 12.0);
        target->state = Voice::held;
        target->channel = channel;
        target->pitch = pitch;
        // Phase advances by this much per sample: 440 Hz at 44100 Hz gives about 0.0627 radians.
        target->phaseStep = twoPi * frequency / sampleRate;
        // Full velocity 1.0 gives an amplitude of 0.25, which leaves room for several voices
        // before the sum passes 1.
        target->amplitude = 0.25 * velocity;
        target->envelope = 1.0;
        target->order = ++nextOrder;
    }

    // A plug-in that stops answering, for the host's watchdog: note 0 on
    // MIDI channel 14 holds the processing for the velocity (1..126) times
    // 100 ms, and for ever at velocity 127, until the process is killed.
    static constexpr int16 hangChannel = 13;

    static void hang (float velocity)
    {
        // Velocity arrives normalised to 0..1, so it is scaled back to 0..127; at 0.5,
        // lround(63.5) gives 64 steps, which is 640 sleeps of 10 ms, or 6.4 s.
        const int steps = (int) std::lround (velocity * 127.0f);
        for (int i = 0; steps >= 127 || i < steps * 10; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    void noteOff (int16 channel, int16 pitch)
    {
        ++counters->noteOffs;

        for (auto& v : voices)
        {
            // Only held voices respond, so a repeated note-off or a note-off for a sustained voice
            // changes nothing.
            if (v.state != Voice::held || v.channel != channel || v.pitch != pitch)
                continue;

            if (sustainDown)
                v.state = Voice::sustained;
            else
                startRelease (v);
        }
    }

    void startRelease (Voice& v)
    {
        // At the default 0.01 s and 44100 Hz this is 441 samples, so the envelope falls by 1/441
        // per sample.
        const auto releaseSamples = releaseSeconds * sampleRate;

        // A release shorter than one sample silences the voice at once instead of dividing by a
        // tiny length.
        if (releaseSamples < 1.0)
        {
            v.state = Voice::idle;
            return;
        }

        v.state = Voice::releasing;
        v.envelope = 1.0;
        v.releaseStep = 1.0 / releaseSamples;
    }

    void applyTimed (const TimedPoint& point)
    {
        if (point.paramIndex == sustainIndex)
        {
            // The pedal counts as down at a normalised value of 0.5 or more.
            const bool down = point.normalized >= 0.5;

            // Voices are released only when the pedal goes from down to up; a repeated up point
            // leaves them alone.
            if (sustainDown && ! down)
                for (auto& v : voices)
                    if (v.state == Voice::sustained)
                        startRelease (v);

            sustainDown = down;
            return;
        }

        // CC 120 and 123 carry value 0, so any point at all is the command.
        if (point.paramIndex == allSoundOffIndex || point.paramIndex == allNotesOffIndex)
        {
            ++counters->controllerResets;

            // Releasing voices keep fading, and held and sustained ones start their release;
            // neither command cuts sound at once.
            for (auto& v : voices)
                if (v.state == Voice::held || v.state == Voice::sustained)
                    startRelease (v);
        }
    }

    std::array<Voice, 32> voices {};
    double sampleRate = 44100.0;
    double gain = 1.0, releaseSeconds = 0.01;
    bool sustainDown = false;
    // Pre-increment in noteOn makes the first note's order 1, so it ranks above voices that have
    // never played.
    std::uint64_t nextOrder = 0;
    Counters* counters = nullptr;
};

// Controller parameters are hidden, read-only, not saved, and have the timed role, so their
// changes reach applyTimed as timed points at their sample offsets.
ParamDef controllerParam (ParamID id, const char* name)
{
    ParamDef p { id, name, "" };
    p.flags = ParameterInfo::kIsHidden | ParameterInfo::kIsReadOnly;
    p.persistent = false;
    p.role = ParamRole::timed;
    return p;
}
} // namespace

PluginClass makeSynthClass (const std::string& name, int32 outputChannels, bool withEditor)
{
    PluginClass plugin;
    plugin.name = name;
    plugin.subCategories = PlugType::kInstrumentSynth;
    // An outputChannels value of 1 gives a mono bus, and any other value gives stereo.
    plugin.audioOutputs.push_back ({ "Output", outputChannels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo });
    plugin.eventInput = true;

    ParamDef gain { ids::gain, "Gain", "", 0.0, 1.0, 1.0 };
    ParamDef release { ids::release, "Release", "s", 0.0, 5.0, 0.01 };
    ParamDef load { ids::load, "Load", "", 0.0, 1.0, 0.0 };
    gain.flags = release.flags = load.flags = ParameterInfo::kCanAutomate;
    load.role = ParamRole::load;

    plugin.params = { gain, release, load,
                    controllerParam (ids::sustain, "Sustain"),
                    controllerParam (ids::allSoundOff, "All Sound Off"),
                    controllerParam (ids::allNotesOff, "All Notes Off") };

    // Each MIDI controller maps to the parameter applyTimed checks by index: sustain at 3, all
    // sound off at 4 and all notes off at 5.
    plugin.midiMappings = { { kCtrlSustainOnOff, ids::sustain },
                          { kCtrlAllSoundsOff, ids::allSoundOff },
                          { kCtrlAllNotesOff, ids::allNotesOff } };

    plugin.hasEditor = withEditor;
    plugin.makeDsp = [] { return std::make_unique<SineSynth>(); };
    return plugin;
}
} // namespace brenvik::testkit
