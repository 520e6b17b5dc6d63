// The test plug-ins, driven through JUCE's own VST3 hosting: if these pass,
// later tests can trust what the fixtures report.
#include "TestPluginIds.h"
#include "TestPluginPaths.h"
#include "TestPluginProbe.h"
#include "X11Probe.h"

#include <gtest/gtest.h>

#include "support/TestServers.h"
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

namespace tp = brenvik::testplugins;

namespace
{
// Every instance is created and prepared at this rate. measureFrequency converts sample spans to
// Hz with it, and sample offsets in the tests, such as 480 for 10 ms, assume it.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Scans in this process through JUCE's VST3 format and returns every type in the bundle; the array
// is empty when nothing is found.
juce::OwnedArray<juce::PluginDescription> scan (const char* bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle);
    return types;
}

// Picks the type by exact name because one bundle, duo, holds two types. Returns null when no type
// matches or the instance cannot be created.
std::unique_ptr<juce::AudioPluginInstance> load (const char* bundle, const char* name)
{
    for (auto* type : scan (bundle))
    {
        if (type->name == name)
        {
            juce::VST3PluginFormat format;
            juce::String error;
            return format.createInstanceFromDescription (*type, rate, blockSize, error);
        }
    }

    return nullptr;
}

// Compares the name truncated to 64 characters and returns the first match.
juce::AudioProcessorParameter* findParam (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (64) == name)
            return p;

    return nullptr;
}

// ASSERT_NE inside a void helper returns only from this helper, so the calling test goes on after
// a missing parameter, with the failure already recorded.
void setParam (juce::AudioPluginInstance& plugin, const juce::String& name, float normalized)
{
    auto* p = findParam (plugin, name);
    ASSERT_NE (p, nullptr) << name;
    p->setValue (normalized);
}

// Runs the plug-in over numSamples in blocks; midi events carry absolute
// sample positions. Returns every output channel.
std::vector<std::vector<float>> render (juce::AudioPluginInstance& plugin, int numSamples,
                                        const juce::MidiBuffer& midi = {},
                                        const std::vector<std::vector<float>>& input = {})
{
    // processBlock works in place, so the buffer needs the larger of the input and output counts.
    // The side-chain plug-in with its side bus on has 4 inputs and 2 outputs, giving 4 channels.
    const auto channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    std::vector<std::vector<float>> out ((size_t) plugin.getTotalNumOutputChannels(), std::vector<float> ((size_t) numSamples));
    juce::AudioBuffer<float> buffer (channels, blockSize);

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto n = std::min (blockSize, numSamples - start);
        // The last block may be shorter: 1000 samples run as 512 then 488. avoidReallocating keeps
        // the memory from the first block.
        buffer.setSize (channels, n, false, false, true);
        // Channels with no input vector start silent; input vectors beyond the buffer's channels
        // are ignored.
        buffer.clear();

        for (size_t c = 0; c < input.size() && (int) c < channels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample ((int) c, i, input[c][(size_t) (start + i)]);

        juce::MidiBuffer blockMidi;

        // Only events inside this block are passed on, rebased to it: an event at 700 lands in the
        // block starting at 512, at position 188.
        for (const auto meta : midi)
            if (meta.samplePosition >= start && meta.samplePosition < start + n)
                blockMidi.addEvent (meta.getMessage(), meta.samplePosition - start);

        plugin.processBlock (buffer, blockMidi);

        // Only output channels are copied; extra input-only channels in the buffer are dropped.
        for (size_t c = 0; c < out.size(); ++c)
            for (int i = 0; i < n; ++i)
                out[c][(size_t) (start + i)] = buffer.getSample ((int) c, i);
    }

    return out;
}

// The range is [from, min(to, size)); an empty range gives 0.
float peakOf (const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX)
{
    float peak = 0.0f;

    for (size_t i = from; i < std::min (to, samples.size()); ++i)
        peak = std::max (peak, std::abs (samples[i]));

    return peak;
}

// Frequency from the upward zero crossings, interpolated between samples.
double measureFrequency (const std::vector<float>& s, size_t from, size_t to)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;

    // The caller must keep to within the vector's size, since s[i] is read unchecked.
    for (size_t i = from + 1; i < to; ++i)
    {
        if (s[i - 1] < 0.0f && s[i] >= 0.0f)
        {
            // Linear interpolation of the crossing: s[i-1] = -0.2 and s[i] = 0.6 put it a quarter
            // of the way, at i-1 + 0.25.
            const auto t = (double) (i - 1) + s[i - 1] / (s[i - 1] - s[i]);

            if (first < 0.0)
                first = t;

            last = t;
            ++crossings;
        }
    }

    // Counts whole periods between the first and last crossing. Three crossings spanning 218.18
    // samples give 2 * 48000 / 218.18 = 440 Hz. Fewer than two crossings give 0.
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

juce::MidiBuffer midiAt (std::initializer_list<std::pair<int, juce::MidiMessage>> events)
{
    juce::MidiBuffer buffer;

    for (const auto& [position, message] : events)
        buffer.addEvent (message, position);

    return buffer;
}

// A missing probe is recorded as a non-fatal failure and zeroed counters are returned, so the test
// keeps running.
tp::ProbeCounters probe (juce::AudioPluginInstance& plugin)
{
    const auto counters = tp::readProbe (plugin);
    EXPECT_TRUE (counters.has_value());
    return counters.value_or (tp::ProbeCounters {});
}
} // namespace

//==============================================================================
TEST (TestPlugins, ScanReportsNamesKindsAndChannels)
{
    struct Expected
    {
        const char* bundle;
        const char* name;
        bool instrument;
        int inputs, outputs;
        const char* category;
    };

    // The side-chain bus is off by default, so a scan counts only the main input.
    const Expected table[] = {
        { tp::paths::synth, tp::names::synth, true, 0, 2, "Instrument|Synth" },
        { tp::paths::monoSynth, tp::names::monoSynth, true, 0, 1, "Instrument|Synth" },
        { tp::paths::echo, tp::names::echo, false, 2, 2, "Fx|Delay" },
        { tp::paths::sidechain, tp::names::sidechain, false, 2, 2, "Fx|Dynamics" },
        { tp::paths::duo, tp::names::duoSynth, true, 0, 2, "Instrument|Synth" },
        { tp::paths::duo, tp::names::duoFx, false, 2, 2, "Fx|Delay" },
        { tp::paths::juceSynth, tp::names::juceSynth, true, 0, 2, "Instrument|Synth" },
        { tp::paths::juceEcho, tp::names::juceEcho, false, 2, 2, "Fx|Delay" },
        { tp::paths::dpfSynth, tp::names::dpfSynth, true, 0, 2, "Instrument|Synth" },
        { tp::paths::dpfGain, tp::names::dpfGain, false, 2, 2, "Fx|Dynamics" },
    };

    // Every entry's uniqueId goes in here; a set as large as the table proves all ten IDs differ.
    std::set<int> uniqueIds;

    for (const auto& e : table)
    {
        SCOPED_TRACE (e.name);
        const auto types = scan (e.bundle);
        const juce::PluginDescription* found = nullptr;

        // If two types shared a name, the last one would win.
        for (auto* t : types)
            if (t->name == e.name)
                found = t;

        ASSERT_NE (found, nullptr);
        EXPECT_EQ (found->pluginFormatName, "VST3");
        EXPECT_EQ (found->manufacturerName, tp::kVendor);
        EXPECT_EQ (found->version, "1.0.0");
        EXPECT_EQ (found->category, e.category);
        EXPECT_EQ (found->isInstrument, e.instrument);
        EXPECT_EQ (found->numInputChannels, e.inputs);
        EXPECT_EQ (found->numOutputChannels, e.outputs);
        EXPECT_EQ (found->fileOrIdentifier, juce::String (e.bundle));
        uniqueIds.insert (found->uniqueId);

        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = format.createInstanceFromDescription (*found, rate, blockSize, error);
        ASSERT_NE (instance, nullptr) << error;
        EXPECT_EQ (instance->getName(), e.name);
        // Only the instruments must accept MIDI.
        EXPECT_EQ (instance->acceptsMidi(), e.instrument);
    }

    EXPECT_EQ (uniqueIds.size(), std::size (table));
    // One bundle, duo, holds two types; a plain bundle holds one.
    EXPECT_EQ (scan (tp::paths::duo).size(), 2);
    EXPECT_EQ (scan (tp::paths::synth).size(), 1);
}

TEST (TestPlugins, SynthPlaysTheNotesPitchAndFallsSilentAfterRelease)
{
    struct Case
    {
        const char* bundle;
        const char* name;
        int note;
        int velocity;
        double hz;
    };

    // Expected pitches follow 440 * 2^((note - 69) / 12): note 57 is 220 Hz and note 60 is
    // 261.6255653 Hz.
    const Case table[] = {
        { tp::paths::synth, tp::names::synth, 69, 127, 440.0 },
        { tp::paths::synth, tp::names::synth, 57, 64, 220.0 },
        { tp::paths::monoSynth, tp::names::monoSynth, 81, 127, 880.0 },
        { tp::paths::duo, tp::names::duoSynth, 60, 100, 261.6255653 },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE (juce::String (c.name) + " note " + juce::String (c.note));
        auto synth = load (c.bundle, c.name);
        ASSERT_NE (synth, nullptr);
        synth->prepareToPlay (rate, blockSize);

        // 24000 samples, half a second, give enough periods for measureFrequency.
        const int length = (int) rate / 2;
        const auto held = render (*synth, length, midiAt ({ { 100, juce::MidiMessage::noteOn (1, c.note, (juce::uint8) c.velocity) } }));

        EXPECT_EQ (peakOf (held[0], 0, 100), 0.0f) << "sound before the note";
        // Measured from the note's start; the tolerance is 0.1 percent of the pitch.
        EXPECT_NEAR (measureFrequency (held[0], 100, held[0].size()), c.hz, c.hz * 1.0e-3);
        // Peak amplitude is 0.25 times velocity / 127, so velocity 64 gives about 0.126.
        EXPECT_NEAR (peakOf (held[0]), 0.25 * c.velocity / 127.0, 1.0e-3);

        // Every output channel must carry the same signal as the first.
        for (size_t ch = 1; ch < held.size(); ++ch)
            EXPECT_EQ (held[ch], held[0]);

        // Default release is 10 ms; after 20 ms the output must be exactly zero.
        const auto released = render (*synth, 4 * blockSize, midiAt ({ { 0, juce::MidiMessage::noteOff (1, c.note) } }));
        // The first 48 samples, 1 ms, must still sound.
        EXPECT_GT (peakOf (released[0], 0, 48), 0.0f) << "release cut the note dead";
        // From sample 960, 20 ms, the output must be exactly 0.
        EXPECT_EQ (peakOf (released[0], (size_t) (0.02 * rate)), 0.0f);
        EXPECT_EQ (probe (*synth).voices, 0);
    }
}

TEST (TestPlugins, SynthGainAndReleaseParametersShapeTheOutput)
{
    auto synth = load (tp::paths::synth, tp::names::synth);
    ASSERT_NE (synth, nullptr);
    synth->prepareToPlay (rate, blockSize);

    setParam (*synth, "Gain", 0.5f);
    // Release spans 0 to 5 s, so the normalized value 0.02 gives 0.1 s.
    setParam (*synth, "Release", 0.1f / 5.0f);   // 100 ms
    const auto held = render (*synth, (int) rate / 4, midiAt ({ { 0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } }));
    // Gain 0.5 at velocity 127 gives 0.25 * 0.5 = 0.125.
    EXPECT_NEAR (peakOf (held[0]), 0.125, 1.0e-3);

    const auto released = render (*synth, (int) (0.2 * rate), midiAt ({ { 0, juce::MidiMessage::noteOff (1, 69) } }));
    // quarter is 1200 samples, 25 ms, and window is 240 samples, 5 ms. The window's peak is the
    // ramp level at its start, and the 6 percent tolerance allows for the ramp falling about 5
    // percent across the window.
    const auto quarter = (size_t) (0.025 * rate), window = (size_t) (0.005 * rate);
    // A linear ramp: three quarters left after 25 ms, a quarter after 75 ms, nothing after 100 ms.
    EXPECT_NEAR (peakOf (released[0], quarter, quarter + window), 0.125 * 0.75, 0.125 * 0.06);
    EXPECT_NEAR (peakOf (released[0], 3 * quarter, 3 * quarter + window), 0.125 * 0.25, 0.125 * 0.06);
    // 4848 samples, just past the 100 ms release.
    EXPECT_EQ (peakOf (released[0], (size_t) (0.101 * rate)), 0.0f);
}

TEST (TestPlugins, SustainPedalHoldsNotesAndAllNotesOffReleasesThem)
{
    auto synth = load (tp::paths::synth, tp::names::synth);
    ASSERT_NE (synth, nullptr);
    synth->prepareToPlay (rate, blockSize);

    // JUCE hands mapped controllers over as parameter changes at the start of
    // a block, so each controller gets its own block here.
    render (*synth, blockSize, midiAt ({ { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127) },
                                         { 0, juce::MidiMessage::noteOn (2, 64, (juce::uint8) 127) } }));
    render (*synth, blockSize, midiAt ({ { 0, juce::MidiMessage::controllerEvent (1, 64, 127) } }));
    EXPECT_TRUE (probe (*synth).sustain);

    // With the pedal down, the keys are released (heldNotes 0) but both voices keep sounding.
    auto sustained = render (*synth, 4 * blockSize, midiAt ({ { 0, juce::MidiMessage::noteOff (1, 60) },
                                                              { 0, juce::MidiMessage::noteOff (2, 64) } }));
    auto p = probe (*synth);
    EXPECT_EQ (p.heldNotes, 0);
    EXPECT_EQ (p.voices, 2);
    EXPECT_GT (peakOf (sustained[0], 2 * blockSize), 0.2f);

    // The pedal-up block is 512 samples, longer than the 480-sample default release, so the
    // following render must already be silent.
    render (*synth, blockSize, midiAt ({ { 0, juce::MidiMessage::controllerEvent (1, 64, 0) } }));
    const auto afterPedal = render (*synth, 2 * blockSize);
    EXPECT_EQ (peakOf (afterPedal[0]), 0.0f);
    EXPECT_EQ (probe (*synth).voices, 0);

    // CC 123 (value 0) on any channel releases every voice, pedal or not.
    for (const int controller : { 123, 120 })
    {
        SCOPED_TRACE (controller);
        // The note is on channel 3 while the controller below comes on channel 9, so the reset
        // must not depend on the channel.
        render (*synth, blockSize, midiAt ({ { 0, juce::MidiMessage::noteOn (3, 70, (juce::uint8) 100) } }));
        EXPECT_EQ (probe (*synth).heldNotes, 1);
        // Read before the controller, so the check below proves exactly one reset was counted.
        const auto resetsBefore = probe (*synth).controllerResets;

        render (*synth, blockSize, midiAt ({ { 0, juce::MidiMessage::controllerEvent (9, controller, 0) } }));
        const auto silent = render (*synth, blockSize);
        EXPECT_EQ (peakOf (silent[0]), 0.0f);
        p = probe (*synth);
        EXPECT_EQ (p.voices, 0);
        EXPECT_EQ (p.heldNotes, 0);
        EXPECT_EQ (p.controllerResets, resetsBefore + 1);
    }

    // The mapped controllers are hidden, read-only and not automatable.
    for (const auto* name : { "Sustain", "All Sound Off", "All Notes Off" })
    {
        // The hidden controllers are still found by name among the host's parameters; only
        // automation is denied.
        auto* param = findParam (*synth, name);
        ASSERT_NE (param, nullptr) << name;
        EXPECT_FALSE (param->isAutomatable()) << name;
    }
}

TEST (TestPlugins, EchoRepeatsAtTheDelayAndDecaysWithinItsReportedTail)
{
    struct Case
    {
        float feedback, mix;
    };

    // Ordered by feedback, so each tail must be longer than the one before.
    const Case table[] = { { 0.0f, 1.0f }, { 0.5f, 0.5f }, { 0.8f, 0.25f } };
    // At the minimum Time of 0.01 s and 48000 Hz, each echo lands 480 samples after the one
    // before.
    const size_t delay = 480;   // "Time" at its minimum, 10 ms
    double previousTail = 0.0;

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.feedback);
        auto echo = load (tp::paths::echo, tp::names::echo);
        ASSERT_NE (echo, nullptr);
        echo->prepareToPlay (rate, blockSize);

        setParam (*echo, "Time", 0.0f);
        // Feedback spans 0 to 0.99, so its value is divided by 0.99 to get the normalized
        // position.
        setParam (*echo, "Feedback", c.feedback / 0.99f);
        setParam (*echo, "Mix", c.mix);

        const int length = (int) rate;
        std::vector<std::vector<float>> impulse (2, std::vector<float> ((size_t) length));
        // The right channel gets a different impulse, so a left-right mix-up would show.
        impulse[0][0] = 1.0f;
        impulse[1][0] = -0.5f;

        const auto out = render (*echo, length, {}, impulse);

        EXPECT_EQ (out[0][0], 1.0f) << "dry signal must pass unchanged";
        EXPECT_EQ (out[1][0], -0.5f);

        for (size_t k = 1; k <= 6; ++k)
        {
            // The k-th echo is mix * feedback^(k-1). For feedback 0.5 and mix 0.5 that gives 0.5,
            // 0.25, 0.125; for feedback 0 only the first echo sounds, since pow (0, 0) is 1.
            const auto expected = c.mix * std::pow ((double) c.feedback, (double) k - 1.0);
            EXPECT_NEAR (out[0][k * delay], expected, 1.0e-6) << "echo " << k;
            EXPECT_NEAR (out[1][k * delay], -0.5 * expected, 1.0e-6) << "echo " << k;
            // Samples strictly between two echoes must be silent, which shows the delay does not
            // smear.
            EXPECT_EQ (peakOf (out[0], (k - 1) * delay + 1, k * delay), 0.0f) << "between echoes " << k;
        }

        const auto tail = echo->getTailLengthSeconds();
        EXPECT_GT (tail, previousTail);
        EXPECT_LT (tail, 1.0);
        // Past the reported tail, the output must have fallen below kEchoTailFloor.
        EXPECT_LT (peakOf (out[0], (size_t) std::ceil (tail * rate)), tp::kEchoTailFloor);
        // Halfway through the tail, something must still sound, so a tail reported far longer than
        // the real decay fails.
        EXPECT_GT (peakOf (out[0], (size_t) (tail * rate) / 2), 0.0f) << "the tail is overstated";
        previousTail = tail;
    }
}

TEST (TestPlugins, EchoBypassPassesInputUnchanged)
{
    auto echo = load (tp::paths::echo, tp::names::echo);
    ASSERT_NE (echo, nullptr);
    echo->prepareToPlay (rate, blockSize);

    auto* bypass = echo->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (64), "Bypass");

    // A fixed seed makes the noise repeat on every run.
    juce::Random random (1234);
    const auto noise = [&random] (int n)
    {
        std::vector<std::vector<float>> s (2, std::vector<float> ((size_t) n));

        for (auto& channel : s)
            for (auto& x : channel)
                x = random.nextFloat() * 2.0f - 1.0f;

        return s;
    };

    // Fill the delay line first, so a leaky bypass would show.
    setParam (*echo, "Time", 0.0f);
    // 4096 samples of noise fill the 480-sample delay line many times over.
    const auto warmup = noise (8 * blockSize);
    render (*echo, 8 * blockSize, {}, warmup);

    const auto input = noise (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int c = 0; c < 2; ++c)
        buffer.copyFrom (c, 0, input[(size_t) c].data(), blockSize);

    juce::MidiBuffer midi;
    // The bypassed block must pass every sample through exactly, even though the delay line is
    // full.
    echo->processBlockBypassed (buffer, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (buffer.getSample (c, i), input[(size_t) c][(size_t) i]) << c << ":" << i;

    // After a bypassed block the test expects the host to show its Bypass parameter as on, and
    // after a normal block as off.
    EXPECT_EQ (bypass->getValue(), 1.0f);

    // Back in the normal path, the echo is heard again.
    for (int c = 0; c < 2; ++c)
        buffer.copyFrom (c, 0, input[(size_t) c].data(), blockSize);

    echo->processBlock (buffer, midi);
    EXPECT_EQ (bypass->getValue(), 0.0f);
    // The full delay line adds echoes to the output, so it must differ from the input.
    EXPECT_NE (std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize), input[0]);
}

TEST (TestPlugins, SidechainOutputsMainPlusScaledSide)
{
    struct Case
    {
        bool enableSide;
        const char* busFlags;
        float left, right;
    };

    // Main (0.25, -0.25), side (0.5, 0.125), SideGain 0.5.
    const Case table[] = {
        { true, "11", 0.25f + 0.25f, -0.25f + 0.0625f },
        { false, "10", 0.25f, -0.25f },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.busFlags);
        auto plugin = load (tp::paths::sidechain, tp::names::sidechain);
        ASSERT_NE (plugin, nullptr);
        ASSERT_EQ (plugin->getBusCount (true), 2);

        if (c.enableSide)
        {
            // Buses are enabled before prepareToPlay so the prepared layout includes the side
            // input.
            ASSERT_TRUE (plugin->enableAllBuses());
        }

        plugin->prepareToPlay (rate, blockSize);
        EXPECT_EQ (plugin->getTotalNumInputChannels(), c.enableSide ? 4 : 2);
        setParam (*plugin, "SideGain", 0.125f);

        std::vector<std::vector<float>> input = { std::vector<float> (blockSize, 0.25f),
                                                  std::vector<float> (blockSize, -0.25f),
                                                  std::vector<float> (blockSize, 0.5f),
                                                  std::vector<float> (blockSize, 0.125f) };
        // With the side bus off, the buffer has 2 channels and render drops the two side vectors.
        const auto out = render (*plugin, blockSize, {}, input);

        EXPECT_EQ (out[0], std::vector<float> (blockSize, c.left));
        EXPECT_EQ (out[1], std::vector<float> (blockSize, c.right));

        const auto p = probe (*plugin);
        EXPECT_EQ (p.audioInputsActive, c.busFlags);
        // 0.5 is the largest side-chain magnitude fed in, from channel 2.
        EXPECT_EQ (p.lastSidePeak, c.enableSide ? 0.5 : 0.0);
        EXPECT_EQ (p.sidePeak, c.enableSide ? 0.5 : 0.0);
    }
}

TEST (TestPlugins, StateRoundTripsIntoAFreshInstance)
{
    struct Case
    {
        const char* bundle;
        const char* name;
        const char* param;
        float value;
    };

    const Case table[] = {
        { tp::paths::synth, tp::names::synth, "Gain", 0.3f },
        { tp::paths::echo, tp::names::echo, "Feedback", 0.7f },
        { tp::paths::sidechain, tp::names::sidechain, "SideGain", 0.9f },
        { tp::paths::duo, tp::names::duoFx, "Mix", 0.05f },
    };

    // The tag holds a newline, a backslash escape written out as text, non-ASCII bytes, a control
    // byte, a carriage return and a bracketed section name, so every kind of escaping in the state
    // text is exercised.
    const std::string tag = "line one\nline two = \\x41 \xc3\xbc \x01 [probe]\r\n";

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.name);
        auto original = load (c.bundle, c.name);
        ASSERT_NE (original, nullptr);
        original->prepareToPlay (rate, blockSize);

        ASSERT_TRUE (tp::setTag (*original, tag));
        setParam (*original, c.param, c.value);
        render (*original, blockSize);   // parameter changes reach the component in process()

        juce::MemoryBlock saved;
        original->getStateInformation (saved);

        auto copy = load (c.bundle, c.name);
        ASSERT_NE (copy, nullptr);
        // A fresh instance has no tag, which proves the later value came from the loaded state.
        EXPECT_EQ (tp::getTag (*copy), std::string());
        copy->setStateInformation (saved.getData(), (int) saved.getSize());

        EXPECT_EQ (tp::getTag (*copy), tag);
        EXPECT_EQ (tp::readSavedParameter (*copy, c.param), tp::readSavedParameter (*original, c.param));
        EXPECT_NEAR (tp::readSavedParameter (*copy, c.param).value_or (-1.0), c.value, 1.0e-7);
        // The host-side parameter must follow the loaded state, not only the saved entry.
        EXPECT_NEAR (findParam (*copy, c.param)->getValue(), c.value, 1.0e-7) << "the controller did not follow";

        // The probe section of a saved state is ignored on load.
        EXPECT_NE (probe (*copy).instance, probe (*original).instance);
        EXPECT_EQ (probe (*copy).blocks, 0);
    }
}

TEST (TestPlugins, MalformedOrForeignStateIsRefusedAndChangesNothing)
{
    auto synth = load (tp::paths::synth, tp::names::synth);
    ASSERT_NE (synth, nullptr);
    // The tag works as a marker: any state the synth wrongly accepts would clear or change it.
    ASSERT_TRUE (tp::setTag (*synth, "keep me"));

    auto echo = load (tp::paths::echo, tp::names::echo);
    ASSERT_NE (echo, nullptr);
    juce::MemoryBlock echoState;
    echo->getStateInformation (echoState);

    // Empty text, text that is not a state, a bad escape, a line with no '=', a parameter that is
    // not a number, and the echo's own state. If the echo state cannot be read, "missing" is
    // loaded instead, which is malformed too.
    const std::string table[] = {
        "",
        "not a state",
        "BRENVIK-TEST-STATE 1\ntag=bad escape \\x4\n",
        "BRENVIK-TEST-STATE 1\nline without equals\n",
        "BRENVIK-TEST-STATE 1\nparam.Gain=loud\n",
        tp::componentStateOf (echoState).value_or ("missing"),
    };

    for (const auto& text : table)
    {
        SCOPED_TRACE (text);
        tp::loadComponentState (*synth, text);
        EXPECT_EQ (tp::getTag (*synth), "keep me");
    }

    // A well-formed state without entries restores the defaults.
    tp::loadComponentState (*synth, "BRENVIK-TEST-STATE 1\n");
    EXPECT_EQ (tp::getTag (*synth), std::string());
    // Gain defaults to 1.
    EXPECT_EQ (tp::readSavedParameter (*synth, "Gain"), 1.0);
}

TEST (TestPlugins, ProbeCountsActivationsBlocksNotesAndResets)
{
    auto synth = load (tp::paths::synth, tp::names::synth);
    ASSERT_NE (synth, nullptr);

    // Before prepareToPlay the plug-in has never been activated or run a block.
    auto p = probe (*synth);
    EXPECT_EQ (p.activations, 0);
    EXPECT_EQ (p.blocks, 0);
    EXPECT_FALSE (p.active);

    // One prepareToPlay makes one setActive (true) and one setProcessing (true), and passes on the
    // rate and block size.
    synth->prepareToPlay (rate, blockSize);
    p = probe (*synth);
    EXPECT_EQ (p.activations, 1);
    EXPECT_EQ (p.processingStarts, 1);
    EXPECT_EQ (p.sampleRate, rate);
    EXPECT_EQ (p.maxBlockSize, blockSize);
    EXPECT_TRUE (p.active);
    EXPECT_TRUE (p.processing);
    EXPECT_TRUE (p.eventInputActive);
    EXPECT_EQ (p.audioOutputsActive, "1");

    // Note 60 ends at 900 and has died away (10 ms) before the last block.
    render (*synth, 4 * blockSize, midiAt ({ { 10, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) },
                                             { 700, juce::MidiMessage::noteOn (1, 67, (juce::uint8) 90) },
                                             { 900, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0) } }));
    // Note 60 sounds from 10 to 900; with a 480-sample release it is silent by 1380, before the
    // last block starts at 1536. Only note 67 is left held and sounding.
    p = probe (*synth);
    EXPECT_EQ (p.blocks, 4);
    EXPECT_EQ (p.samples, 4 * blockSize);
    EXPECT_EQ (p.noteOns, 2);
    EXPECT_EQ (p.noteOffs, 1) << "a note-on with velocity 0 is a note-off";
    EXPECT_EQ (p.heldNotes, 1);
    EXPECT_EQ (p.voices, 1);
    // Peak for velocity 90 is 0.25 * 90 / 127, about 0.177.
    EXPECT_NEAR (p.lastPeak, 0.25 * 90 / 127.0, 1.0e-3);

    // JUCE's reset() is setProcessing (false), setActive (false), setActive (true), setProcessing (true).
    synth->reset();
    p = probe (*synth);
    EXPECT_EQ (p.activations, 2);
    EXPECT_EQ (p.processingStarts, 2);
    EXPECT_EQ (p.voices, 0);

    const auto afterReset = render (*synth, blockSize);
    EXPECT_EQ (peakOf (afterReset[0]), 0.0f);
    EXPECT_EQ (probe (*synth).lastPeak, 0.0);

    synth->releaseResources();
    p = probe (*synth);
    EXPECT_FALSE (p.active);
    EXPECT_FALSE (p.processing);
    // releaseResources deactivates without counting another activation.
    EXPECT_EQ (p.activations, 2);

    // Load costs a fixed number of rounds per sample.
    synth->prepareToPlay (rate, blockSize);
    setParam (*synth, "Load", 0.5f);
    render (*synth, 2 * blockSize);
    // Load 0.5 over 1024 samples costs 1024 * 1000 / 2 = 512000 rounds.
    EXPECT_EQ (probe (*synth).loadRounds, 2 * blockSize * tp::kLoadRoundsPerSample / 2);
}

TEST (TestPlugins, SynthEditorOpensAsAFixedSizeX11Child)
{
    ASSERT_TRUE (brenvik::test::ensureDisplay());

    const tp::x11::ScopedErrorTrap trap;

    auto mono = load (tp::paths::monoSynth, tp::names::monoSynth);
    ASSERT_NE (mono, nullptr);
    // The mono synth offers no editor, so hasEditor must say so.
    EXPECT_FALSE (mono->hasEditor());

    auto synth = load (tp::paths::synth, tp::names::synth);
    ASSERT_NE (synth, nullptr);
    EXPECT_TRUE (synth->hasEditor());
    EXPECT_EQ (probe (*synth).moduleViews, 0) << "hasEditor() leaked its view";

    // Creating the editor makes one view in the module but attaches nothing yet.
    std::unique_ptr<juce::AudioProcessorEditor> editor (synth->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), tp::kEditorWidth);
    EXPECT_EQ (editor->getHeight(), tp::kEditorHeight);

    // JUCE attaches the view only once the editor is showing.
    auto p = probe (*synth);
    EXPECT_EQ (p.moduleViews, 1);
    EXPECT_EQ (p.moduleAttachedViews, 0);

    // Adding to the desktop and showing it gives the editor a native window, and the probe then
    // counts one attached view.
    editor->addToDesktop (0);
    editor->setVisible (true);
    EXPECT_EQ (probe (*synth).moduleAttachedViews, 1);

    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto named = [] (const std::vector<tp::x11::WindowInfo>& windows)
    {
        std::vector<tp::x11::WindowInfo> found;

        for (const auto& w : windows)
            if (w.name == tp::names::synth)
                found.push_back (w);

        return found;
    };

    // Searches the X11 windows under the editor's native handle for exactly one window named after
    // the synth, at the fixed editor size and mapped.
    const auto inside = named (tp::x11::windowsBelow ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle()));
    ASSERT_EQ (inside.size(), 1u) << "the plug-in window is not inside the editor";
    EXPECT_EQ (inside[0].width, tp::kEditorWidth);
    EXPECT_EQ (inside[0].height, tp::kEditorHeight);
    EXPECT_TRUE (inside[0].mapped);

    // Destroying the editor must release the view and detach it, and no window with the synth's
    // name may remain anywhere on the display.
    editor.reset();
    p = probe (*synth);
    EXPECT_EQ (p.moduleViews, 0);
    EXPECT_EQ (p.moduleAttachedViews, 0);
    EXPECT_TRUE (named (tp::x11::windowsBelow()).empty()) << "removed() left the window behind";
}
