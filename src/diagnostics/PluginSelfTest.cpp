// SPDX-License-Identifier: GPL-3.0-or-later
#include "diagnostics/PluginSelfTest.h"

#include "diagnostics/DiagnosticFiles.h"
#include "plugins/PluginCatalogue.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace brenvik
{
namespace
{
// Below this a tail counts as gone (-80 dB against a full-scale impulse).
constexpr float silentPeak = 1.0e-4f;
// A decaying tail may cost this many times a steady block before it counts
// as a denormal stall: far above the noise of a busy machine.
constexpr double stallFactor = 8.0;
// ... and costs at least this share of the block's real time.
constexpr double stallShare = 0.02;
// The longest tail followed before it counts as endless.
constexpr double longestTailSeconds = 12.0;
// The three note numbers every instrument probe holds, sent on channel 1 at velocity 100.
const int chord[] = { 60, 64, 67 };

using Midi = std::vector<std::pair<int, juce::MidiMessage>>;   // sample position, message

// The whole run's output, plus one timing entry per processBlock call.
struct Rendered
{
    juce::AudioBuffer<float> audio;
    std::vector<double> blockSeconds;
};

// One plug-in instance, driven block by block as the graph drives it.
struct Rig
{
    // The settings the instance was prepared with, and its channel counts as the instance reports
    // them.
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    double rate = 48000.0;
    int block = 64;
    int ins = 0, outs = 0;
    bool instrument = false;

    using Input = std::function<float (int channel, int sample)>;

    // The run is cut into blocks, and the last one may be short: 1000 samples at 64 give 15 full
    // blocks and one of 40. The buffer has max(ins, outs) channels, at least one, because
    // processBlock reads and writes the same buffer.
    Rendered render (int numSamples, const Input& input = {}, const Midi& midi = {})
    {
        Rendered r;
        r.audio.setSize (juce::jmax (1, outs), numSamples);
        r.audio.clear();
        juce::AudioBuffer<float> buffer (juce::jmax (1, juce::jmax (ins, outs)), block);
        juce::MidiBuffer events;

        for (int start = 0; start < numSamples; start += block)
        {
            const int n = juce::jmin (block, numSamples - start);
            // The short last block reuses the buffer's memory instead of reallocating it.
            buffer.setSize (buffer.getNumChannels(), n, false, false, true);
            buffer.clear();
            // The input function sees the absolute sample position, so a probe spans the blocks
            // without a break.
            if (input)
                for (int ch = 0; ch < ins; ++ch)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample (ch, i, input (ch, start + i));
            // Only the events inside this block go in, at offsets from the block's start.
            events.clear();
            for (const auto& [position, message] : midi)
                if (position >= start && position < start + n)
                    events.addEvent (message, position - start);

            const auto began = juce::Time::getHighResolutionTicks();
            {
                // As the rack renders on every thread.
                const juce::ScopedNoDenormals noDenormals;
                // Only processBlock is inside the timed span.
                plugin->processBlock (buffer, events);
            }
            r.blockSeconds.push_back (juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - began));

            for (int ch = 0; ch < outs; ++ch)
                r.audio.copyFrom (ch, start, buffer, ch, 0, n);
        }
        return r;
    }

    // Seconds to samples, rounded: 0.25 s at 44100 Hz is 11025.
    int seconds (double s) const { return juce::roundToInt (s * rate); }

    // The probe every comparison uses: an impulse for effects, a held chord for instruments.
    Input impulse() const
    {
        // A single full-scale sample at the very start of the run, on every input channel.
        return [] (int, int sample) { return sample == 0 ? 1.0f : 0.0f; };
    }
    Midi chordOn (int at = 0) const
    {
        Midi m;
        for (auto note : chord)
            m.push_back ({ at, juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) });
        return m;
    }
    // The note-offs come after heldSeconds; a render shorter than that never sends them.
    Midi chordFor (double heldSeconds) const
    {
        auto m = chordOn();
        for (auto note : chord)
            m.push_back ({ seconds (heldSeconds), juce::MidiMessage::noteOff (1, note) });
        return m;
    }
    // Effects with inputs get the impulse and instruments get the chord; a plug-in that is both
    // gets both.
    Rendered probe (double length, double heldSeconds)
    {
        return render (seconds (length), ins > 0 ? impulse() : Input(), instrument ? chordFor (heldSeconds) : Midi());
    }
};

// A length of -1 means to the end; start and length are then held inside the buffer, so a window
// starting before 0 begins at 0.
float peakOf (const juce::AudioBuffer<float>& b, int start = 0, int length = -1)
{
    if (length < 0)
        length = b.getNumSamples() - start;
    start = juce::jlimit (0, b.getNumSamples(), start);
    length = juce::jlimit (0, b.getNumSamples() - start, length);
    float peak = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = start; i < start + length; ++i)
            peak = juce::jmax (peak, std::abs (b.getSample (ch, i)));
    return peak;
}

// -1 when every sample is finite, else the first sample that is not.
int firstNonFinite (const juce::AudioBuffer<float>& b)
{
    // The earliest position over all channels; each channel stops at its own first bad sample.
    int first = -1;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
            {
                if (first < 0 || i < first)
                    first = i;
                break;
            }
    return first;
}

// Last sample above the silence floor, -1 when none.
int lastAudible (const juce::AudioBuffer<float>& b)
{
    // Each channel is searched backwards only down to the latest position found so far, so later
    // channels only look past it.
    int last = -1;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = b.getNumSamples(); --i > last;)
            if (std::abs (b.getSample (ch, i)) > silentPeak)
            {
                last = i;
                break;
            }
    return last;
}

double rmsOf (const juce::AudioBuffer<float>& b)
{
    double sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        sum += (double) b.getRMSLevel (ch, 0, b.getNumSamples()) * b.getRMSLevel (ch, 0, b.getNumSamples());
    return std::sqrt (sum / juce::jmax (1, b.getNumChannels()));
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // A different shape never counts as the same.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<float>::infinity();
    float worst = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const auto x = a.getSample (ch, i), y = b.getSample (ch, i);
            // Non-finite in both at the same place is the same (wrong) sound:
            // that fault is the finite-output checks' to report.
            if (! std::isfinite (x) || ! std::isfinite (y))
            {
                // A value that is finite in one buffer but not in the other is a difference that
                // nothing can make up.
                if (std::isfinite (x) != std::isfinite (y))
                    return std::numeric_limits<float>::infinity();
                continue;
            }
            worst = juce::jmax (worst, std::abs (x - y));
        }
    return worst;
}

// Sample by sample for a plug-in that renders the same input the same way
// twice; by level (within 1 dB) for one that does not (noise, drift).
bool sameSound (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, bool deterministic)
{
    // The tolerance grows with loudness: a peak of 0.5 allows 0.0001 + 0.0005 = 0.0006.
    if (deterministic)
        return maxDifference (a, b) <= 1.0e-4f + 1.0e-3f * peakOf (a);
    const auto ra = rmsOf (a), rb = rmsOf (b);
    // Near silence is compared as silent or not, since decibels there are meaningless.
    if (ra < 1.0e-6 || rb < 1.0e-6)
        return ra < 1.0e-6 && rb < 1.0e-6;
    // Levels of 0.1 and 0.11 differ by about 0.83 dB and pass.
    return std::abs (juce::Decibels::gainToDecibels (ra) - juce::Decibels::gainToDecibels (rb)) <= 1.0;
}

// The middle block time: one block the machine preempted says nothing.
double medianOf (const std::vector<double>& v, size_t from, size_t to)
{
    // Takes the upper middle of an even count; the copy is partly sorted by nth_element, and an
    // empty range gives 0.
    to = juce::jmin (to, v.size());
    if (from >= to)
        return 0.0;
    std::vector<double> part (v.begin() + (std::ptrdiff_t) from, v.begin() + (std::ptrdiff_t) to);
    std::nth_element (part.begin(), part.begin() + (std::ptrdiff_t) (part.size() / 2), part.end());
    return part[part.size() / 2];
}

// An empty range gives 0.
double meanOf (const std::vector<double>& v, size_t from, size_t to)
{
    to = juce::jmin (to, v.size());
    if (from >= to)
        return 0.0;
    double sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += v[i];
    return sum / (double) (to - from);
}

juce::String secondsText (double s) { return juce::String (s, 2) + " s"; }

// Runs the checks on one prepared instance and appends one report line per check to the caller's
// list; createFresh makes the second instance for the state check.
class Checker
{
public:
    Checker (Rig& r, std::vector<PluginSelfTest::Line>& l,
             std::function<std::unique_ptr<juce::AudioPluginInstance>()> create)
        : rig (r), lines (l), createFresh (std::move (create)) {}

    // keepsUp can stop the run early; the determinism result must come before the suspension and
    // state checks that read it; stateRoundTrip leaves parameters moved, so bypass runs on the
    // moved instance.
    void runAll()
    {
        parameters();
        if (! keepsUp())
            return;
        finiteOutput();
        notes();
        timing();
        deterministic = checkDeterminism();
        resetClearsTail();
        suspendAndResume();
        latencyAndTail();
        stateRoundTrip();
        bypass();
    }

private:
    void ok (const juce::String& check, const juce::String& detail = {})
    {
        // Passing lines carry failure 0; failing lines carry their check's code.
        lines.push_back ({ "  " + check + ": OK" + (detail.isNotEmpty() ? " (" + detail + ")" : juce::String()), 0 });
    }
    void fail (const juce::String& check, const juce::String& what, int failure)
    {
        lines.push_back ({ "  " + check + ": FALLA: " + what, failure });
    }

    void parameters()
    {
        juce::StringArray names, empty, repeated;
        const auto& params = rig.plugin->getParameters();
        for (int i = 0; i < params.size(); ++i)
        {
            // Names are cut at 64 characters and trimmed; an empty name is reported by its index,
            // and a repeated name is listed once.
            const auto name = params[i]->getName (64).trim();
            if (name.isEmpty())
                empty.add (juce::String (i));
            else if (names.contains (name))
                repeated.addIfNotAlreadyThere (name);
            names.add (name);
        }
        // The detail shows at most 12 names followed by "...".
        auto shown = names;
        if (shown.size() > 12)
        {
            shown.removeRange (12, shown.size());
            shown.add ("...");
        }
        const auto detail = juce::String (params.size()) + (params.isEmpty() ? "" : ": " + shown.joinIntoString (", "));
        // Unnamed parameters are reported ahead of repeated names.
        if (! empty.isEmpty())
            fail ("parametros", "parametros sin nombre (numero " + empty.joinIntoString (", ") + ")", PluginSelfTest::bypassOrParameters);
        else if (! repeated.isEmpty())
            fail ("parametros", "nombres repetidos: " + repeated.joinIntoString (", "), PluginSelfTest::bypassOrParameters);
        else
            ok ("parametros", detail);
    }

    void finiteCheck (const juce::String& check, const Rendered& r)
    {
        const auto bad = firstNonFinite (r.audio);
        // The sample index becomes seconds: 24000 at 48000 Hz is "0.50 s".
        if (bad >= 0)
            fail (check, "salida no finita (NaN o infinito) desde " + secondsText (bad / rig.rate), PluginSelfTest::nonFinite);
        else
            ok (check, "pico " + juce::String (juce::Decibels::gainToDecibels (peakOf (r.audio), -120.0f), 1) + " dB");
    }

    void finiteOutput()
    {
        // Every check resets first, so a tail from the check before cannot leak into this one.
        rig.plugin->reset();
        finiteCheck ("silencio", rig.render (rig.seconds (1.0)));
        if (rig.ins == 0)
        {
            ok ("impulso", "sin entradas de audio");
            return;
        }
        rig.plugin->reset();
        finiteCheck ("impulso", rig.render (rig.seconds (2.0), rig.impulse()));
    }

    double reportedTail() const
    {
        const auto t = rig.plugin->getTailLengthSeconds();
        // A negative or non-finite tail counts as endless.
        return std::isfinite (t) && t >= 0.0 ? t : std::numeric_limits<double>::infinity();
    }

    void notes()
    {
        if (! rig.instrument)
            return;
        rig.plugin->reset();
        const double held = 0.5;
        // A tail of 2 s gives a 3.5 s wait and a 4 s render; an endless tail is capped, giving 6.5
        // s.
        const auto wait = juce::jmin (reportedTail(), 5.0) + 1.5;
        const auto r = rig.render (rig.seconds (held + wait), {}, rig.chordFor (held));
        finiteCheck ("notas", r);
        // The non-finite output is already reported; the level checks would mean nothing on it.
        if (firstNonFinite (r.audio) >= 0)
            return;
        const auto lastHalfSecond = peakOf (r.audio, r.audio.getNumSamples() - rig.seconds (0.5));
        // Silence throughout is reported ahead of sound that goes on.
        if (peakOf (r.audio) <= silentPeak)
            fail ("notas terminan", "las notas no suenan", PluginSelfTest::notesOrTime);
        else if (lastHalfSecond > 1.0e-3f)
            fail ("notas terminan", "siguen sonando " + secondsText (wait) + " despues de soltarlas", PluginSelfTest::notesOrTime);
        else
            ok ("notas terminan");
    }

    // A plug-in that cannot keep up with real time cannot play live; its
    // other checks would only take many times longer to say so.
    bool keepsUp()
    {
        rig.plugin->reset();
        // A quarter second is enough to measure the cost of a block.
        const auto r = rig.render (rig.seconds (0.25), rig.ins > 0 ? rig.impulse() : Rig::Input(),
                                   rig.instrument ? rig.chordOn() : Midi());
        // The first block is left out. At 64 samples and 48000 Hz a block lasts 1.33 ms, so a mean
        // of 2 ms is a load of 1.5.
        const auto load = meanOf (r.blockSeconds, 1, r.blockSeconds.size()) / (rig.block / rig.rate);
        if (load <= 1.0)
            return true;
        fail ("rendimiento", "mas lento que el tiempo real: " + juce::String (load * 100.0, 1)
                                 + " % del tiempo real; no se hacen las demas comprobaciones",
              PluginSelfTest::notesOrTime);
        return false;
    }

    void timing()
    {
        // Steady: noise in (and a held chord); decaying: one impulse or a
        // short chord, then silence, where denormals would build up.
        juce::Random noise (1234);
        // One second of noise between -0.25 and 0.25 from a fixed seed, so every run feeds the
        // same input; the steady input wraps around it.
        std::vector<float> noiseSamples ((size_t) rig.seconds (1.0));
        for (auto& s : noiseSamples)
            s = (noise.nextFloat() - 0.5f) * 0.5f;
        const auto steadyInput = [&noiseSamples] (int, int sample) { return noiseSamples[(size_t) sample % noiseSamples.size()]; };

        rig.plugin->reset();
        const auto steady = rig.render (rig.seconds (1.0), rig.ins > 0 ? Rig::Input (steadyInput) : Rig::Input(),
                                        rig.instrument ? rig.chordOn() : Midi());
        rig.plugin->reset();
        const auto decaying = rig.render (rig.seconds (3.0), rig.ins > 0 ? rig.impulse() : Rig::Input(),
                                          rig.instrument ? rig.chordFor (0.05) : Midi());

        // Rounded up: 48000 / 64 gives 750 and 44100 / 512 gives 87.
        const auto blocksPerSecond = (size_t) std::ceil (rig.rate / rig.block);
        // The first blocks warm caches up; the decaying tail is its last two seconds.
        const auto blockDuration = rig.block / rig.rate;
        // Steady timing skips the first quarter second of blocks, and decaying timing skips the
        // first second; the load is the worse of the two means.
        const auto load = juce::jmax (meanOf (steady.blockSeconds, blocksPerSecond / 4, steady.blockSeconds.size()),
                                      meanOf (decaying.blockSeconds, blocksPerSecond, decaying.blockSeconds.size()))
                          / blockDuration;
        const auto steadyTime = medianOf (steady.blockSeconds, blocksPerSecond / 4, steady.blockSeconds.size());
        const auto decayTime = medianOf (decaying.blockSeconds, blocksPerSecond, decaying.blockSeconds.size());
        // Tiny steady times are all noise: compare against at least a microsecond.
        const auto ratio = decayTime / juce::jmax (steadyTime, 1.0e-6);
        const auto detail = juce::String (load * 100.0, 2) + " % del tiempo real, cola/estable " + juce::String (ratio, 1) + "x";

        if (load > 1.0)
            fail ("rendimiento", "mas lento que el tiempo real: " + detail, PluginSelfTest::notesOrTime);
        // A stall matters when the tail costs real time, not a few microseconds more.
        else if (ratio > stallFactor && decayTime > stallShare * blockDuration)
            fail ("rendimiento", "la cola que se apaga cuesta mucho mas (denormales): " + detail, PluginSelfTest::notesOrTime);
        else
            ok ("rendimiento", detail);
    }

    bool checkDeterminism()
    {
        rig.plugin->reset();
        // Two identical probes, each after a reset, compared sample by sample; the result is not
        // reported itself but decides how later checks compare sound.
        const auto a = rig.probe (0.5, 0.2);
        rig.plugin->reset();
        const auto b = rig.probe (0.5, 0.2);
        return sameSound (a.audio, b.audio, true);
    }

    void resetClearsTail()
    {
        rig.plugin->reset();
        // Instruments keep the chord held: reset must silence it too.
        const auto before = rig.render (rig.seconds (0.3), rig.ins > 0 ? rig.impulse() : Rig::Input(),
                                        rig.instrument ? rig.chordOn() : Midi());
        // The last 0.1 s of the 0.3 s run tells whether anything is still sounding.
        const auto sounding = peakOf (before.audio, before.audio.getNumSamples() - rig.seconds (0.1));
        if (sounding <= silentPeak)
        {
            ok ("reinicio", "sin cola que borrar");
            return;
        }
        rig.plugin->reset();
        // Neither input nor MIDI goes in after the reset, so anything above the floor is left over
        // from before it.
        const auto after = rig.render (rig.seconds (0.3));
        const auto left = peakOf (after.audio);
        if (left > silentPeak)
            fail ("reinicio", "tras reset sigue sonando (pico " + juce::String (juce::Decibels::gainToDecibels (left), 1) + " dB)",
                  PluginSelfTest::resetOrSuspend);
        else
            ok ("reinicio");
    }

    void suspendAndResume()
    {
        rig.plugin->reset();
        const auto before = rig.probe (0.5, 0.2);
        // As a strip switched off and on again: suspended, released, prepared anew, reset.
        rig.plugin->suspendProcessing (true);
        rig.plugin->releaseResources();
        rig.plugin->prepareToPlay (rig.rate, rig.block);
        rig.plugin->suspendProcessing (false);
        rig.plugin->reset();
        const auto after = rig.probe (0.5, 0.2);
        // Compared sample by sample or by level, depending on the determinism result.
        if (! sameSound (before.audio, after.audio, deterministic))
            fail ("suspension", "tras suspender y reanudar suena distinto", PluginSelfTest::resetOrSuspend);
        else
            ok ("suspension");
    }

    void latencyAndTail()
    {
        const int reported = rig.plugin->getLatencySamples();
        const auto tail = reportedTail();
        // The tail plus 2 s, capped at 12: a 3 s tail gives 5 s, and an endless one gives 12.
        const auto window = juce::jmin (longestTailSeconds, (std::isfinite (tail) ? tail : longestTailSeconds) + 2.0);
        const double held = 0.2;

        rig.plugin->reset();
        // The render also runs past the declared latency plus a block and 0.5 s, so a late impulse
        // still arrives.
        const auto r = rig.probe (juce::jmax (window, (reported + rig.block) / rig.rate + 0.5), held);

        // Instruments, and effects without inputs, have no impulse whose arrival can be timed.
        if (rig.ins == 0 || rig.instrument)
        {
            ok ("latencia", "declarada " + juce::String (reported) + " muestras; sin impulso que medir");
        }
        else
        {
            const auto peak = peakOf (r.audio);
            int first = -1;
            // The first sample on any channel that reaches a quarter of the peak; skipped when the
            // whole output is silent.
            for (int i = 0; i < r.audio.getNumSamples() && first < 0 && peak > silentPeak; ++i)
                for (int ch = 0; ch < r.audio.getNumChannels(); ++ch)
                    if (std::abs (r.audio.getSample (ch, i)) >= 0.25f * peak)
                    {
                        first = i;
                        break;
                    }
            if (first < 0)
                ok ("latencia", "declarada " + juce::String (reported) + " muestras; el impulso no sale, no se mide");
            else if (std::abs (first - reported) > juce::jmax (2, reported / 100))
                fail ("latencia", "declarada " + juce::String (reported) + " muestras, medida " + juce::String (first),
                      PluginSelfTest::latency);
            else
                ok ("latencia", juce::String (reported) + " muestras");
        }

        const auto last = lastAudible (r.audio);
        const auto start = rig.instrument ? held : 0.0;
        // For instruments the tail is counted from the release at 0.2 s, and it ends one sample
        // past the last audible one.
        const auto measured = juce::jmax (0.0, (last + 1) / rig.rate - start);
        const auto told = std::isfinite (tail) ? secondsText (tail) : juce::String ("infinita");
        // It counts as endless only when sound is still there in the last 0.1 s of a full 12 s
        // window; a shorter window is reported with its measured length.
        if (last >= r.audio.getNumSamples() - rig.seconds (0.1) && window >= longestTailSeconds)
            fail ("cola", "no se apaga en " + secondsText (window) + " (declarada " + told + ")", PluginSelfTest::latency);
        else
            ok ("cola", "declarada " + told + ", medida " + secondsText (measured));
    }

    // Each automatable parameter moved well away from where it stands.
    void moveParameters (juce::AudioPluginInstance& p)
    {
        // Each value moves 0.3 toward the middle and past it: 0.2 becomes 0.5, and 0.9 becomes
        // 0.6.
        auto* bypassParam = p.getBypassParameter();
        for (auto* param : p.getParameters())
            if (param != bypassParam && param->isAutomatable() && ! param->isMetaParameter())
            {
                const auto v = param->getValue();
                param->setValue (v < 0.5f ? v + 0.3f : v - 0.3f);
            }
    }

    void stateRoundTrip()
    {
        moveParameters (*rig.plugin);
        // Parameter changes reach some plug-ins only when they process.
        rig.render (rig.block);
        juce::MemoryBlock saved;
        rig.plugin->getStateInformation (saved);

        auto fresh = createFresh();
        if (fresh == nullptr)
        {
            fail ("estado", "no se pudo crear una segunda instancia", PluginSelfTest::notLoaded);
            return;
        }
        // The fresh instance is prepared before its state is set; an empty state is not passed on.
        fresh->prepareToPlay (rig.rate, rig.block);
        if (saved.getSize() > 0)
            fresh->setStateInformation (saved.getData(), (int) saved.getSize());

        rig.plugin->reset();
        const auto original = rig.probe (1.0, 0.3);

        // The second rig copies the first one's settings and channel counts, and owns the fresh
        // instance until the end of this check.
        Rig other { std::move (fresh), rig.rate, rig.block, rig.ins, rig.outs, rig.instrument };
        other.plugin->reset();
        const auto restored = other.probe (1.0, 0.3);

        juce::StringArray differing;
        const auto& a = rig.plugin->getParameters();
        const auto& b = other.plugin->getParameters();
        // Parameters are paired by index over the shorter list, and any gap over 0.001 is listed.
        for (int i = 0; i < juce::jmin (a.size(), b.size()); ++i)
            if (std::abs (a[i]->getValue() - b[i]->getValue()) > 1.0e-3f)
                differing.add (a[i]->getName (64) + " " + juce::String (a[i]->getValue(), 3) + " != " + juce::String (b[i]->getValue(), 3));

        other.plugin->releaseResources();

        // A plug-in that never renders the same twice can only be judged by
        // its parameters.
        const bool same = deterministic ? sameSound (original.audio, restored.audio, true) : differing.isEmpty();
        if (! same)
            fail ("estado", "restaurado en otra instancia " + juce::String (deterministic ? "suena distinto" : "tiene otros parametros")
                                + (differing.isEmpty() ? juce::String() : " (" + differing.joinIntoString (", ") + ")"),
                  PluginSelfTest::state);
        else
            ok ("estado", juce::String ((juce::int64) saved.getSize()) + " bytes"
                              + (deterministic ? juce::String() : juce::String (", no determinista: comparados los parametros")));
    }

    void bypass()
    {
        auto* param = rig.plugin->getBypassParameter();
        // Instruments and plug-ins without inputs are skipped before the parameter is looked at.
        if (rig.instrument || rig.ins == 0)
        {
            ok ("bypass", "no aplica a instrumentos");
            return;
        }
        if (param == nullptr)
        {
            ok ("bypass", "sin parametro de bypass: lo hace el programa");
            return;
        }
        juce::Random noise (99);
        // Half a second of noise from its own fixed seed.
        std::vector<float> in ((size_t) rig.seconds (0.5));
        for (auto& s : in)
            s = (noise.nextFloat() - 0.5f) * 0.5f;

        rig.plugin->reset();
        param->setValue (1.0f);
        const auto r = rig.render ((int) in.size(), [&in] (int, int sample) { return in[(size_t) sample]; });
        // Bypass is switched off again, and one block is processed under the new value.
        param->setValue (0.0f);
        rig.render (rig.block);

        // The latency is read after the bypassed render.
        const int latency = rig.plugin->getLatencySamples();
        float worst = 0.0f;
        // The first blocks may still fade from processed to bypassed.
        for (int ch = 0; ch < juce::jmin (rig.ins, rig.outs); ++ch)
            for (int i = rig.seconds (0.1); i < r.audio.getNumSamples(); ++i)
            {
                const auto expected = i - latency >= 0 ? in[(size_t) (i - latency)] : 0.0f;
                const auto d = std::abs (r.audio.getSample (ch, i) - expected);
                worst = std::isfinite (d) ? juce::jmax (worst, d) : 1.0f;
            }
        if (worst > 1.0e-3f)
            fail ("bypass", "con bypass la salida no es la entrada (diferencia " + juce::String (worst, 4) + ")",
                  PluginSelfTest::bypassOrParameters);
        else
            ok ("bypass");
    }

    Rig& rig;
    std::vector<PluginSelfTest::Line>& lines;
    std::function<std::unique_ptr<juce::AudioPluginInstance>()> createFresh;
    bool deterministic = true;
};
} // namespace

const std::vector<PluginSelfTest::Setup>& PluginSelfTest::setups()
{
    // Every plug-in type is checked once at each of these two rates and block sizes.
    static const std::vector<Setup> list { { 48000.0, 64 }, { 44100.0, 512 } };
    return list;
}

std::vector<PluginSelfTest::Line> PluginSelfTest::run (PluginCatalogue& catalogue, const juce::String& pluginFile)
{
    std::vector<Line> lines;
    auto& formats = catalogue.getFormatManager();

    juce::OwnedArray<juce::PluginDescription> types;
    // Each format that might hold the file adds the types it finds in it.
    for (auto* format : formats.getFormats())
        if (format->fileMightContainThisPluginType (pluginFile))
            format->findAllTypesForFile (types, pluginFile);

    // Nothing found is a single failing line, with no checks run.
    if (types.isEmpty())
    {
        lines.push_back ({ "carga: FALLA: el archivo no contiene ningun plugin que se pueda abrir", notLoaded });
        return lines;
    }

    for (auto* type : types)
        for (const auto& setup : setups())
        {
            lines.push_back ({ type->name + " (" + type->pluginFormatName + ", "
                                   + (type->isInstrument ? "instrumento" : "efecto") + "), "
                                   + juce::String (setup.sampleRate, 0) + " Hz / " + juce::String (setup.blockSize) + ":", 0 });

            // The pointer and the setup are captured by value, so the state check can make a
            // second instance that matches.
            const auto create = [&formats, type, setup]
            {
                juce::String error;
                return formats.createPluginInstance (*type, setup.sampleRate, setup.blockSize, error);
            };

            Rig rig;
            rig.plugin = create();
            // A failed creation is reported, and the next setup is still tried.
            if (rig.plugin == nullptr)
            {
                lines.push_back ({ "  carga: FALLA: no se pudo crear el plugin", notLoaded });
                continue;
            }
            rig.rate = setup.sampleRate;
            rig.block = setup.blockSize;
            rig.plugin->prepareToPlay (setup.sampleRate, setup.blockSize);
            rig.ins = rig.plugin->getTotalNumInputChannels();
            rig.outs = rig.plugin->getTotalNumOutputChannels();
            // A type counts as an instrument when it is described as one or when it accepts MIDI.
            rig.instrument = type->isInstrument || rig.plugin->acceptsMidi();
            lines.push_back ({ "  carga: OK (" + juce::String (rig.ins) + " entradas, " + juce::String (rig.outs) + " salidas)", 0 });

            // The checks append their lines after the load line for this type and setup.
            Checker (rig, lines, create).runAll();
            rig.plugin->releaseResources();
        }
    return lines;
}

int PluginSelfTest::exitCodeOf (const std::vector<Line>& lines)
{
    int code = 0;
    // A bitwise OR of the failure values, so a value repeated by many lines counts once.
    for (const auto& l : lines)
        code |= l.failure;
    return code;
}

juce::String PluginSelfTest::reportText (const juce::String& pluginFile, const std::vector<Line>& lines)
{
    juce::String text;
    text << "Brenvik: prueba del plugin " << pluginFile << "\n"
         << "Fecha: " << juce::Time::getCurrentTime().toString (true, true) << "\n\n";
    int failed = 0;
    for (const auto& l : lines)
    {
        text << l.text << "\n";
        // This counts failing lines, while the code merges them.
        failed += l.failure != 0 ? 1 : 0;
    }
    const auto code = exitCodeOf (lines);
    text << "\n" << (failed == 0 ? juce::String ("Resultado: todo OK")
                                 : "Resultado: " + juce::String (failed) + (failed == 1 ? " comprobacion fallida" : " comprobaciones fallidas")
                                       + " (codigo " + juce::String (code) + ")")
         << "\n";
    return text;
}

int runPluginSelfTest (const juce::String& pluginFile, const juce::File& report)
{
    PluginCatalogue catalogue;
    const auto lines = PluginSelfTest::run (catalogue, pluginFile);
    auto code = PluginSelfTest::exitCodeOf (lines);
    const auto text = PluginSelfTest::reportText (pluginFile, lines);
    // A report that cannot be written adds its own code, and the text still goes to standard
    // output.
    if (! writeTextSafely (report, text))
    {
        std::fprintf (stderr, "--self-test: no se pudo escribir %s\n", report.getFullPathName().toRawUTF8());
        code |= PluginSelfTest::reportNotWritten;
    }
    std::printf ("%s", text.toRawUTF8());
    return code;
}
} // namespace brenvik
