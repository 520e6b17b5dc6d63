// SPDX-License-Identifier: GPL-3.0-or-later
// A small polyphonic synth on the DISTRHO Plugin Framework, built as a VST3
// test plug-in: the host's tests drive it through the real hosting path to
// see MIDI arrive the way it reaches the many synths built on this framework.
//
// Sixteen sine voices, omni (every channel plays the same voices, and one
// pedal holds them all, as in many small synths), sustain pedal (CC 64),
// all sound off (CC 120) and all notes off (CC 123). It walks its MIDI in the
// frame order the framework promises, taking at each frame the events stamped
// with it, as many synths on the framework do: an event stamped with an
// earlier frame than one before it is never reached, nor is anything after it.
//
// The host reads what it holds from the plug-in's state (keys "voices",
// "held", "sustain", "noteOns", "noteOffs"); a voice that sounds is also
// heard on the rendered samples.
#include "DistrhoPlugin.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

START_NAMESPACE_DISTRHO

namespace
{
constexpr uint32_t kVoices = 16;
constexpr float kAttackSeconds = 0.002f;
constexpr float kLevel = 0.2f;

enum StateKey : uint32_t
{
    stateVoices,
    stateHeld,
    stateSustain,
    stateNoteOns,
    stateNoteOffs,
    stateCount
};

const char* const stateKeys[stateCount] { "voices", "held", "sustain", "noteOns", "noteOffs" };
} // namespace

class BrenvikDpfSynth : public Plugin
{
public:
    BrenvikDpfSynth() : Plugin (1, 0, stateCount) {}

protected:
    const char* getLabel() const override { return "BrenvikTestDpfSynth"; }
    const char* getDescription() const override { return "Test synth for the Brenvik host"; }
    const char* getMaker() const override { return "Brenvik Test"; }
    const char* getLicense() const override { return "GPL-3.0-or-later"; }
    uint32_t getVersion() const override { return d_version (1, 0, 0); }
    int64_t getUniqueId() const override { return d_cconst ('B', 'v', 'k', 'D'); }

    void initParameter (uint32_t index, Parameter& parameter) override
    {
        if (index != 0)
            return;
        // The same range as the raw test synths, so tests set it alike.
        parameter.hints = kParameterIsAutomatable;
        parameter.name = "Release";
        parameter.symbol = "release";
        parameter.unit = "s";
        parameter.ranges.min = 0.0f;
        parameter.ranges.max = 5.0f;
        parameter.ranges.def = 0.01f;
    }

    float getParameterValue (uint32_t index) const override { return index == 0 ? releaseSeconds : 0.0f; }
    void setParameterValue (uint32_t index, float value) override
    {
        if (index == 0)
            releaseSeconds = std::max (0.0f, value);
    }

    void initState (uint32_t index, State& state) override
    {
        if (index >= stateCount)
            return;
        state.key = stateKeys[index];
        state.defaultValue = "0";
        state.hints = kStateIsOnlyForDSP;
    }

    // Read by the host between blocks; the counters are atomics because a
    // host may ask from another thread while audio runs.
    String getState (const char* key) const override
    {
        for (uint32_t i = 0; i < stateCount; ++i)
            if (std::strcmp (key, stateKeys[i]) == 0)
                return String (reported[i].load());
        return String();
    }

    void setState (const char*, const char*) override {}

    void activate() override
    {
        for (auto& v : voices)
            v = Voice {};
        sustain = false;
        publish();
    }

    void run (const float**, float** outputs, uint32_t frames, const MidiEvent* events, uint32_t count) override
    {
        const float rate = (float) getSampleRate();
        const float attackStep = 1.0f / std::max (1.0f, kAttackSeconds * rate);
        const float releaseStep = 1.0f / std::max (1.0f, releaseSeconds * rate);
        uint32_t next = 0;

        for (uint32_t frame = 0; frame < frames; ++frame)
        {
            while (next < count && events[next].frame == frame)
                handle (events[next++]);

            float sample = 0.0f;
            for (auto& v : voices)
            {
                if (v.stage == Stage::off)
                    continue;
                if (v.stage == Stage::attack && (v.level += attackStep) >= 1.0f)
                {
                    v.level = 1.0f;
                    v.stage = Stage::held;
                }
                else if (v.stage == Stage::release && (v.level -= releaseStep) <= 0.0f)
                {
                    v = Voice {};
                    continue;
                }
                sample += kLevel * v.level * std::sin (v.phase);
                v.phase += v.step;
                if (v.phase > 2.0f * (float) M_PI)
                    v.phase -= 2.0f * (float) M_PI;
            }
            outputs[0][frame] = outputs[1][frame] = sample;
        }
        publish();
    }

private:
    enum class Stage : uint8_t
    {
        off,
        attack,
        held,
        release
    };

    struct Voice
    {
        Stage stage = Stage::off;
        bool keyDown = false;  // else held by the pedal until it comes up
        uint8_t note = 0;
        float level = 0.0f, phase = 0.0f, step = 0.0f;
        uint64_t started = 0;
    };

    void handle (const MidiEvent& e)
    {
        if (e.size < 2 || e.size > MidiEvent::kDataSize)
            return;
        const uint8_t type = e.data[0] & 0xf0;
        const uint8_t data1 = e.data[1] & 0x7f;
        const uint8_t data2 = e.size > 2 ? (e.data[2] & 0x7f) : 0;

        if (type == 0x90 && data2 > 0)
            noteOn (data1);
        else if (type == 0x80 || type == 0x90)
            noteOff (data1);
        else if (type == 0xb0 && data1 == 64)
            pedal (data2 >= 64);
        else if (type == 0xb0 && (data1 == 120 || data1 == 123))
            allOff (data1 == 120);
    }

    void noteOn (uint8_t note)
    {
        ++noteOns;
        // A key struck again takes its own voice back; else a free voice, else the oldest.
        Voice* chosen = nullptr;
        for (auto& v : voices)
            if (v.stage != Stage::off && v.note == note)
                chosen = &v;
        if (chosen == nullptr)
            for (auto& v : voices)
                if (v.stage == Stage::off)
                {
                    chosen = &v;
                    break;
                }
        if (chosen == nullptr)
            chosen = &*std::min_element (voices.begin(), voices.end(), [] (auto& a, auto& b) { return a.started < b.started; });

        const float level = chosen->stage == Stage::off ? 0.0f : chosen->level;
        *chosen = Voice {};
        chosen->stage = Stage::attack;
        chosen->keyDown = true;
        chosen->note = note;
        chosen->level = level;
        chosen->step = 2.0f * (float) M_PI * 440.0f * std::pow (2.0f, ((float) note - 69.0f) / 12.0f) / (float) getSampleRate();
        chosen->started = ++clock;
    }

    void noteOff (uint8_t note)
    {
        ++noteOffs;
        for (auto& v : voices)
            if (v.stage != Stage::off && v.stage != Stage::release && v.keyDown && v.note == note)
            {
                v.keyDown = false;
                if (! sustain)
                    v.stage = Stage::release;
            }
    }

    void pedal (bool down)
    {
        sustain = down;
        if (! down)
            for (auto& v : voices)
                if (v.stage != Stage::off && v.stage != Stage::release && ! v.keyDown)
                    v.stage = Stage::release;
    }

    void allOff (bool cut)
    {
        sustain = false;
        for (auto& v : voices)
        {
            if (cut)
                v = Voice {};
            else if (v.stage != Stage::off)
            {
                v.keyDown = false;
                v.stage = Stage::release;
            }
        }
    }

    void publish()
    {
        int sounding = 0, held = 0;
        for (auto& v : voices)
        {
            sounding += v.stage != Stage::off ? 1 : 0;
            held += v.stage == Stage::attack || v.stage == Stage::held ? 1 : 0;
        }
        reported[stateVoices].store (sounding);
        reported[stateHeld].store (held);
        reported[stateSustain].store (sustain ? 1 : 0);
        reported[stateNoteOns].store (noteOns);
        reported[stateNoteOffs].store (noteOffs);
    }

    std::array<Voice, kVoices> voices {};
    float releaseSeconds = 0.01f;
    bool sustain = false;
    uint64_t clock = 0;
    int noteOns = 0, noteOffs = 0;
    std::array<std::atomic<int>, stateCount> reported {};

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrenvikDpfSynth)
};

Plugin* createPlugin()
{
    return new BrenvikDpfSynth();
}

END_NAMESPACE_DISTRHO
