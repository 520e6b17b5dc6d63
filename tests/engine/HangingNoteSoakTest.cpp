// SPDX-License-Identifier: GPL-3.0-or-later
// Hanging-note soak: a seeded random list of MIDI (notes, sustain, other
// controllers, programs, all 16 channels) mixed with part and Set Up
// changes, zone and transpose edits, layer enables, strips switched off with
// and without tails, MIDI-in switches, outputs and panics, played into a rack
// of test synths (one of them built on the DISTRHO Plugin Framework, which
// takes controllers the way many third-party synths do) on the offline device. At every settle point each key and
// pedal still down is released and the tails run out; then no zone filter may
// hold a note, no instrument may sound or keep a voice, and every strip that
// is off must be suspended. A failure is replayed from fresh racks and cut
// down to the shortest list that still fails, printed one event a line.
//
// BRENVIK_SOAK_EVENTS (MIDI events), BRENVIK_SOAK_SEED and
// BRENVIK_SOAK_SHRINK_SECONDS override the defaults.
#include <gtest/gtest.h>

#include "HangingNoteSoak.h"
#include "TestPluginPaths.h"
#include "TestPluginProbe.h"
#include "engine/MidiFilterProcessor.h"
#include "show/Show.h"
#include "support/RackFixture.h"

#include <cstdlib>
#include <iostream>
#include <optional>

using namespace brenvik;
using soak::Event;
namespace paths = brenvik::testplugins::paths;

namespace
{
// Peaks at or above this level count as sound. It is checked against each instrument probe's
// lastPeak and against the device output captured at the end of a settle.
constexpr float silent = 3.16e-5f;          // -90 dBFS
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;
// Samples per activity-timer tick. With a 50 ms timer this gives 48000 × 50 / 1000 = 2400 samples,
// which is 37.5 blocks. Ticks therefore fall inside blocks, and renderBlock fires the tick after
// the first block that reaches nextTick.
constexpr int tickSamples = (int) (sampleRate * RackEngine::activityTimerMs / 1000);
// Longest release (2 s) + an echo tail + 1.5 s of silence + the suspend delay, with room.
constexpr int settleBlocks = (int) (6.0 * sampleRate / blockSize);
// Only the last 0.1 s of a settle is captured and measured: 0.1 × 48000 / 64 = 75 blocks. With
// settleBlocks = 6 × 48000 / 64 = 4500, a settle renders 4425 blocks unheard and then 75 captured
// ones.
constexpr int checkedBlocks = (int) (0.1 * sampleRate / blockSize);

// Counters printed after the run. blocks is 64-bit because a long soak renders millions of blocks.
// build() zeroes the counters so its warm-up blocks are not counted.
struct Stats
{
    juce::int64 blocks = 0;
    int midi = 0, actions = 0, settles = 0;
    // How often the risky moments came up.
    int editsWhileHeld = 0, tailEnds = 0, suspensions = 0, cuts = 0, panics = 0;
};

// Result of one check: the category of the first problem after sorting, plus every problem's text,
// one per line.
struct Failure
{
    std::string category; // "held", "voices", "sound", "suspension"
    std::string detail;
    // In play() this is the loop position of the settle that failed, or events.size() for the
    // closing check. The test keeps events[0, index) and replays it; play's own closing settle
    // takes the place of the settle left out.
    size_t index = 0;     // the settle event that failed, or the list's size for the final one
};

// A rack of test synths with layers, an echo and a two-Set-Up show, driven
// block by block on a clock of its own so that a list replays exactly.
struct SoakRig : test::RackFixture
{
    // A zone target is a strip id plus a layer id, where 0 is the strip's own instrument. Zone and
    // layer events pick a target by its position in targets.
    struct Target
    {
        int strip = 0, layer = 0;
        std::string name;
    };

    // Strip ids in plan order. stripNames runs parallel to it, and strip events pick an entry by
    // position through v0.
    std::vector<int> strips;
    std::vector<std::string> stripNames;
    std::vector<Target> targets;
    // Declared in the derived rig, so it is destroyed before the RackFixture base that owns the
    // rack.
    std::unique_ptr<Show> show; // destroyed before the rack

    // Handed to the generator through layout(), so generated part selections use these song and
    // part counts.
    static constexpr int numSongs = 2, partsPerSong = 3;

    // The activity timer runs on audio time: every 50 ms of rendered sound.
    // Near the 32-bit wrap, so the machine's modular arithmetic is exercised.
    static constexpr juce::uint32 clockBase = 0xffff0000u;
    // samples counts the audio rendered so far. nextTick is the sample count at which the next
    // rack.tick is due.
    juce::int64 samples = 0, nextTick = tickSamples;
    // Per strip id, the last phaseStartMs the soak has seen. A different value means the engine
    // restamped the phase since then.
    std::map<int, juce::uint32> phaseSeen;

    // Messages queued by play(). They reach the rack at the start of the next renderBlock, as a
    // device's input would.
    std::vector<juce::MidiMessage> pending;
    // Channels 0–3 receive the rack's four outputs and channels 4–5 serve as its two inputs. The
    // buffer is cleared every block, so the inputs are always silent.
    juce::AudioBuffer<float> io { 6, blockSize };
    // Which keys and pedals are down on each of the 16 channels, as last played. settle() releases
    // exactly these.
    std::array<std::array<bool, 128>, 16> keysDown {};
    std::array<bool, 16> pedalDown {};
    Stats stats;

    SoakRig() : RackFixture ({ 2, 4, sampleRate, blockSize }) {}

    // Must agree with what build() creates: Piano with 2 layers, Pad with 1, Bass, and Lead with 1
    // make 4 strips and 3 + 2 + 1 + 2 = 8 targets. build() refuses any mismatch.
    static soak::Layout layout() { return { 4, 8, numSongs, partsPerSong }; }

    // Milliseconds of rendered audio, offset by clockBase. After 65536 ms, about 65.5 s of audio,
    // the 32-bit sum wraps: clockBase + 65536 becomes 0.
    juce::uint32 now() const { return clockBase + (juce::uint32) (samples * 1000 / (juce::int64) sampleRate); }

    // The engine stamps phase starts with the system clock; the soak moves
    // them onto its own clock at the moment the message thread acted.
    void syncClock()
    {
        // A stamp that differs from the one last seen was set by the engine during a
        // message-thread call. It is moved to the soak clock, and the new value is remembered so
        // later calls leave it alone.
        for (auto& s : rack.getStrips())
        {
            auto& seen = phaseSeen[s->id];
            if (s->phaseStartMs != seen)
                s->phaseStartMs = now();
            seen = s->phaseStartMs;
        }
    }

    // Returns an empty string when the rig is ready, or a description of the first setup step that
    // failed. Callers treat a non-empty result as a setup error.
    std::string build()
    {
        const auto synth = describe (paths::synth), mono = describe (paths::monoSynth);
        const auto duo = describe (paths::duo, 0), echo = describe (paths::echo);
        if (*paths::dpfSynth == 0)
            return "dpf-source is not installed (./test installs it)";
        const auto dpf = describe (paths::dpfSynth);

        // Sets Release as seconds / 5, which assumes a 5 s range. For example, 2.0 s gives 0.4. A
        // false result makes build() fail with "no Release parameter".
        const auto release = [this] (const RackEngine::PluginSlot& slot, double seconds)
        {
            return setParameter (*instance (slot), "Release", (float) (seconds / 5.0));
        };

        struct LayerPlan { juce::PluginDescription d; double release; int ch, low, high, transpose; };
        struct StripPlan { const char* name; juce::PluginDescription d; double release; bool tails; int ch, low, high, transpose; std::vector<LayerPlan> layers; };
        // Each plan gives zone channel, lowest key, highest key and transpose for the strip and
        // its layers. Channel 0 is used as in the filter test below, where it stands for every
        // channel. Bass alone has tails off.
        const std::vector<StripPlan> plans {
            { "Piano", synth, 0.3, true, 1, 0, 127, 0, { { synth, 1.0, 1, 36, 72, 0 }, { mono, 0.05, 2, 0, 127, -12 } } },
            { "Pad", synth, 2.0, true, 0, 0, 127, 0, { { duo, 0.2, 1, 48, 96, 12 } } },
            { "Bass", mono, 0.01, false, 2, 0, 59, -12, {} },
            { "Lead", synth, 0.1, true, 1, 60, 127, 0, { { dpf, 0.05, 0, 0, 127, 0 } } },
        };

        for (auto& plan : plans)
        {
            const int id = rack.addStrip (StripKind::instrument, plan.name);
            if (auto e = load (id, true, plan.d); e.isNotEmpty())
                return "load " + std::string (plan.name) + ": " + e.toStdString();
            if (! release (*strip (id).instrument, plan.release))
                return "no Release parameter";
            // Layer 0 addresses the strip's own instrument, the same convention Target uses.
            rack.setZone (id, 0, plan.ch, plan.low, plan.high, plan.transpose);
            rack.setStripTails (id, plan.tails);
            strips.push_back (id);
            stripNames.push_back (plan.name);
            targets.push_back ({ id, 0, plan.name });

            for (auto& l : plan.layers)
            {
                // addLayer returns the new layer's id. The id is used in targets and in layer
                // names such as "Piano layer 1".
                const int layer = rack.addLayer (id);
                if (auto e = loadLayer (id, layer, l.d); e.isNotEmpty())
                    return "load layer: " + e.toStdString();
                if (! release (*strip (id).findLayer (layer)->instrument, l.release))
                    return "no Release parameter";
                rack.setZone (id, layer, l.ch, l.low, l.high, l.transpose);
                targets.push_back ({ id, layer, std::string (plan.name) + " layer " + std::to_string (layer) });
            }
        }

        // The echo goes on Lead (strips[3]), and effects[0] reads it back as that strip's first
        // effect.
        if (auto e = load (strips[3], false, echo); e.isNotEmpty())
            return "load echo: " + e.toStdString();
        auto& delay = *instance (*strip (strips[3]).effects[0]);
        // Plain values mapped into each parameter's range: (0.1 − 0.01) / 1.99 sets a 0.1 s delay
        // on a 0.01–2 s scale, and 0.3 / 0.99 sets 0.3 feedback on a 0–0.99 scale.
        setParameter (delay, "Time", (0.1f - 0.01f) / 1.99f);
        setParameter (delay, "Feedback", 0.3f / 0.99f);

        // Adds parts and a second song to the show, then starts from the first part of the first
        // song.
        show = std::make_unique<Show> (rack, devices.manager);
        show->addPart();
        show->addPart();
        show->addSong();
        show->addPart();
        show->addPart();
        show->selectPart (0, 0);

        // Pedals and buttons on channel 16 step through the show, as learned.
        const auto learn = [this] (Show::Action a, const juce::MidiMessage& m)
        {
            // Arms learning, feeds the message as if it came in, then flushes the show's pending
            // update synchronously. This way each mapping is in place before the next learn
            // starts.
            show->startLearningAction (a);
            show->handleIncomingMidiMessage (nullptr, m);
            show->handleUpdateNowIfNeeded();
        };
        learn (Show::nextPart, juce::MidiMessage::controllerEvent (16, 80, 127));
        learn (Show::previousPart, juce::MidiMessage::controllerEvent (16, 81, 127));
        learn (Show::nextSong, juce::MidiMessage::programChange (16, 5));
        learn (Show::previousSong, juce::MidiMessage::programChange (16, 6));

        // The generator aims at positions from layout(). A rack built with other counts would send
        // events to the wrong strips.
        if ((int) strips.size() != layout().numStrips || (int) targets.size() != layout().numZoneTargets)
            return "layout mismatch";

        // Clock first, then eight warm-up blocks so the Release and echo settings reach the
        // plug-ins. The stats are cleared afterwards so the warm-up does not count.
        syncClock();
        for (int i = 0; i < 8; ++i) // parameters reach the plug-ins in process()
            renderBlock();
        stats = {};
        return {};
    }

    void renderBlock (juce::AudioBuffer<float>* capture = nullptr)
    {
        // Messages get a real-clock timestamp in seconds, the same form a device callback would
        // give them.
        const auto t = juce::Time::getMillisecondCounterHiRes();
        for (auto& m : pending)
            rack.getPlayer().handleIncomingMidiMessage (nullptr, m.withTimeStamp (t * 0.001));
        pending.clear();

        // The player is the callback the device manager runs for the rack;
        // driven directly, the audio-thread guard's stack walks stay out of
        // a run of millions of blocks.
        io.clear();
        // Input pointers come from the cleared channels 4–5 and outputs go to channels 0–3,
        // matching the four-output capture below.
        const float* ins[] { io.getReadPointer (4), io.getReadPointer (5) };
        float* outs[] { io.getWritePointer (0), io.getWritePointer (1), io.getWritePointer (2), io.getWritePointer (3) };
        rack.getPlayer().audioDeviceIOCallbackWithContext (ins, 2, outs, 4, blockSize, {});
        if (capture != nullptr)
        {
            // Each call appends one block while keeping what was captured before. Over 75 calls
            // the capture grows to 4800 samples per channel.
            const auto start = capture->getNumSamples();
            capture->setSize (4, start + blockSize, true, true, false);
            for (int ch = 0; ch < 4; ++ch)
                capture->copyFrom (ch, start, io, ch, 0, blockSize);
        }
        ++stats.blocks;
        samples += blockSize;

        // Checked once per block, and nextTick advances by exact tick lengths. With 2400-sample
        // ticks the first tick comes after block 38 (2432 samples) and the second after block 75
        // (4800 samples).
        if (samples >= nextTick)
        {
            nextTick += tickSamples;
            // A snapshot taken before the tick. It counts strips moving from ringingOut to
            // awaitingSuspend as tail ends, and from unsuspended to suspended as suspensions.
            std::map<int, std::pair<TailPhase, bool>> before;
            for (auto& s : rack.getStrips())
                before[s->id] = { s->tailPhase, s->suspended };
            rack.tick (now());
            for (auto& s : rack.getStrips())
            {
                // The tick stamps phases with now() already. Recording them here keeps syncClock
                // from treating those stamps as message-thread changes.
                phaseSeen[s->id] = s->phaseStartMs;
                stats.tailEnds += before[s->id].first == TailPhase::ringingOut && s->tailPhase == TailPhase::awaitingSuspend ? 1 : 0;
                stats.suspensions += ! before[s->id].second && s->suspended ? 1 : 0;
            }
        }
    }

    void play (const juce::MidiMessage& m)
    {
        // Used only for note and sustain messages. Those carry a channel from 1 to 16, which maps
        // to 0–15 here.
        const int ch = m.getChannel() - 1;
        if (m.isNoteOn())
            keysDown[(size_t) ch][(size_t) m.getNoteNumber()] = true;
        else if (m.isNoteOff())
            keysDown[(size_t) ch][(size_t) m.getNoteNumber()] = false;
        else if (m.isSustainPedalOn() || m.isSustainPedalOff())
            pedalDown[(size_t) ch] = m.isSustainPedalOn();

        // The rack hears the message at the next block. The show hears it at once, and the update
        // is flushed, so a learned channel-16 controller or program changes the part before the
        // next event.
        pending.push_back (m);
        show->handleIncomingMidiMessage (nullptr, m);
        show->handleUpdateNowIfNeeded();
        ++stats.midi;
    }

    void apply (const Event& e)
    {
        const auto& v = e.v;
        // Strip and layer switches read v1 as a flag: any non-zero value means on.
        const auto on = v[1] != 0;
        // v0 is clamped into range, so hand-written or shrunk lists still address a real strip.
        // For example, v0 = 9 picks the last strip and −1 picks the first.
        const auto stripId = [&] { return strips[(size_t) juce::jlimit (0, (int) strips.size() - 1, v[0])]; };
        const auto& target = targets[(size_t) juce::jlimit (0, (int) targets.size() - 1, v[0])];

        switch (e.kind)
        {
            case Event::Kind::midi:
            {
                // The length is clamped to 1–3, so a two-byte message such as a program change
                // sends only status and data1.
                const juce::uint8 bytes[3] { (juce::uint8) v[0], (juce::uint8) v[1], (juce::uint8) v[2] };
                play (juce::MidiMessage (bytes, juce::jlimit (1, 3, v[3])));
                break;
            }
            // Returns early: rendering is not counted as an edit, and any restamps during its
            // ticks are already recorded by renderBlock.
            case Event::Kind::render:
                for (int i = 0; i < v[0]; ++i)
                    renderBlock();
                return;
            case Event::Kind::selectPart: show->selectPart (v[0], v[1]); break;
            case Event::Kind::showAction: show->performAction ((Show::Action) v[0]); break;
            case Event::Kind::setZone: rack.setZone (target.strip, target.layer, v[1], v[2], v[3], v[4]); break;
            case Event::Kind::enableLayer: rack.setLayerEnabled (target.strip, target.layer, on); break;
            case Event::Kind::setActive: rack.setStripActive (stripId(), on); break;
            case Event::Kind::setTails: rack.setStripTails (stripId(), on); break;
            case Event::Kind::setGlobal: rack.setStripGlobal (stripId(), on); break;
            case Event::Kind::setMidiIn: rack.setMidiIn (stripId(), on); break;
            // Output routes are clamped to 0–3 before the cast.
            case Event::Kind::setOutput: rack.setStripOutput (stripId(), (OutputRoute) juce::jlimit (0, 3, v[1])); break;
            case Event::Kind::panic: rack.panic(); break;
            // play() handles settle events itself, so this case only keeps the switch complete.
            case Event::Kind::settle: return;
        }

        // Counts edits, and counts those made while any key is still down, which are the risky
        // moments for held notes.
        if (e.kind != Event::Kind::midi)
        {
            ++stats.actions;
            const auto anyDown = std::any_of (keysDown.begin(), keysDown.end(), [] (auto& row)
                                              { return std::find (row.begin(), row.end(), true) != row.end(); });
            stats.editsWhileHeld += anyDown ? 1 : 0;
            stats.panics += e.kind == Event::Kind::panic ? 1 : 0;
        }
        // A strip already awaiting suspend whose phase start was restamped by this edit counts as
        // a cut. syncClock then moves the stamp onto the soak clock and records it.
        for (auto& s : rack.getStrips())
            stats.cuts += s->tailPhase == TailPhase::awaitingSuspend && phaseSeen[s->id] != s->phaseStartMs ? 1 : 0;
        syncClock();
    }

    // Every key and pedal up, as the player would, then the tails run out.
    juce::AudioBuffer<float> settle()
    {
        // Releases go through play() so that keysDown and pedalDown are cleared and the show sees
        // them too, as it would if a player let go.
        for (int ch = 0; ch < 16; ++ch)
        {
            for (int key = 0; key < 128; ++key)
                if (keysDown[(size_t) ch][(size_t) key])
                    play (juce::MidiMessage::noteOff (ch + 1, key));
            if (pedalDown[(size_t) ch])
                play (juce::MidiMessage::controllerEvent (ch + 1, 64, 0));
        }
        syncClock();

        // 4425 blocks let releases, echo and suspend delay run out. Only the final 75 are captured
        // and measured.
        for (int i = 0; i < settleBlocks - checkedBlocks; ++i)
            renderBlock();
        juce::AudioBuffer<float> tail (4, 0);
        for (int i = 0; i < checkedBlocks; ++i)
            renderBlock (&tail);
        ++stats.settles;
        return tail;
    }

    // Collects every problem at once, so a report shows the whole state. Returns nothing when the
    // rack is quiet.
    std::optional<Failure> check (const juce::AudioBuffer<float>& tail)
    {
        std::vector<std::pair<std::string, std::string>> problems;

        for (auto& s : rack.getStrips())
        {
            // All keys and pedals were released before the check, so any note a zone or layer
            // filter still counts as held is reported.
            if (auto* f = rack.midiFilter (s->zoneFilterNode); f != nullptr && f->heldCount.load() != 0)
                problems.push_back ({ "held", s->name.toStdString() + " zone filter holds " + std::to_string (f->heldCount.load()) + " notes" });
            for (auto& layer : s->layers)
                if (auto* f = rack.midiFilter (layer->filterNode); f != nullptr && f->heldCount.load() != 0)
                    problems.push_back ({ "held", s->name.toStdString() + " layer " + std::to_string (layer->id) + " filter holds "
                                                      + std::to_string (f->heldCount.load()) + " notes" });
        }

        // Walks strips by position so that each instrument slot gets the name used in the event
        // listing.
        for (size_t i = 0; i < strips.size(); ++i)
        {
            auto& s = strip (strips[i]);
            std::vector<std::pair<std::string, RackEngine::PluginSlot*>> slots { { stripNames[i], s.instrument.get() } };
            for (auto& layer : s.layers)
                slots.push_back ({ stripNames[i] + " layer " + std::to_string (layer->id), layer->instrument.get() });

            for (auto& [name, slot] : slots)
            {
                // An empty slot or an instance with no readable probe is reported under "voices",
                // because its state cannot be checked.
                auto* p = slot != nullptr ? instance (*slot) : nullptr;
                const auto probe = p != nullptr ? testplugins::readProbe (*p) : std::nullopt;
                if (! probe)
                {
                    problems.push_back ({ "voices", name + ": no probe" });
                    continue;
                }

                const auto where = " (" + std::string (s.active ? "on" : "off") + (s.suspended ? ", suspended" : "") + ")";
                // A running instrument must have no voices and peak below silent. A suspended one
                // may keep voices only while needsReset is set.
                if (! s.suspended)
                {
                    if (probe->voices != 0)
                        problems.push_back ({ "voices", name + " has " + std::to_string (probe->voices) + " voices, "
                                                            + std::to_string (probe->heldNotes) + " held" + (probe->sustain ? ", sustain down" : "") + where });
                    if (probe->lastPeak >= silent)
                        problems.push_back ({ "sound", name + " still sounds at " + std::to_string (juce::Decibels::gainToDecibels (probe->lastPeak)) + " dB" + where });
                }
                else if (probe->voices != 0 && ! s.needsReset)
                {
                    // A suspended instrument may keep voices only if it is reset before it runs again.
                    problems.push_back ({ "voices", name + " suspended with " + std::to_string (probe->voices) + " voices and no reset due" });
                }
            }
        }

        // Magnitude across all four captured output channels over the last 75 blocks. An empty
        // capture counts as 0.
        if (const auto peak = tail.getNumSamples() > 0 ? tail.getMagnitude (0, tail.getNumSamples()) : 0.0f; peak >= silent)
            problems.push_back ({ "sound", "device output at " + std::to_string (juce::Decibels::gainToDecibels (peak)) + " dB" });

        // A strip switched off must have finished its tail phase and be suspended by the end of a
        // settle.
        for (auto& s : rack.getStrips())
            if (! s->active && (s->tailPhase != TailPhase::settled || ! s->suspended))
                problems.push_back ({ "suspension", s->name.toStdString() + " is off but not suspended (phase " + std::to_string ((int) s->tailPhase) + ")" });

        if (problems.empty())
            return std::nullopt;

        // Held notes explain stuck voices, which explain sound: report the root first.
        static const std::vector<std::string> order { "held", "voices", "sound", "suspension" };
        // Stable, so problems keep their discovery order within a category. A category missing
        // from order would sort last.
        std::stable_sort (problems.begin(), problems.end(), [] (auto& a, auto& b)
        {
            return std::find (order.begin(), order.end(), a.first) < std::find (order.begin(), order.end(), b.first);
        });

        Failure f;
        f.category = problems.front().first;
        for (auto& [category, text] : problems)
            f.detail += "  " + text + "\n";
        return f;
    }
};

// A non-empty setupError means build() failed and no event was played.
struct Outcome
{
    std::optional<Failure> failure;
    Stats stats;
    std::string setupError;
};

// Plays a list into a fresh rack, checking at every settle and at the end.
Outcome play (const std::vector<Event>& events)
{
    // Each call builds a new rig, so a replay or shrink candidate starts from the same state as
    // the first run.
    Outcome out;
    auto rig = std::make_unique<SoakRig>();
    out.setupError = rig->build();
    if (! out.setupError.empty())
        return out;

    // The loop runs once past the end, so every list gets a closing settle and check. For example,
    // three events with no settle are applied at i = 0–2 and checked at i = 3. The loop stops at
    // the first failure.
    for (size_t i = 0; i <= events.size() && ! out.failure; ++i)
    {
        if (i < events.size() && events[i].kind != Event::Kind::settle)
        {
            rig->apply (events[i]);
            continue;
        }
        if (auto f = rig->check (rig->settle()))
        {
            f->index = i;
            out.failure = f;
        }
    }

    out.stats = rig->stats;
    return out;
}

// Names follow the order build() creates strips and targets. Indexes are clamped as in apply(), so
// every event prints a name.
std::string listing (const std::vector<Event>& events)
{
    static const std::vector<std::string> stripNames { "Piano", "Pad", "Bass", "Lead" };
    static const std::vector<std::string> targetNames { "Piano", "Piano layer 1", "Piano layer 2", "Pad", "Pad layer 1", "Bass", "Lead", "Lead layer 1" };

    // A list the shrinker had no time for would flood the log: its end
    // usually tells the most.
    constexpr size_t shownAtMost = 400;
    std::string text;
    const size_t first = events.size() > shownAtMost ? events.size() - shownAtMost : 0;
    if (first > 0)
        text += "  (" + std::to_string (first) + " earlier events not shown; allow more BRENVIK_SOAK_SHRINK_SECONDS)\n";
    for (size_t i = first; i < events.size(); ++i)
        text += "  " + std::to_string (i + 1) + ". "
              + soak::describe (events[i], [] (int s) { return stripNames[(size_t) juce::jlimit (0, 3, s)]; },
                                [] (int t) { return targetNames[(size_t) juce::jlimit (0, 7, t)]; })
              + "\n";
    return text;
}

long long envNumber (const char* name, long long fallback)
{
    // Base 0 accepts decimal, 0x hex or leading-0 octal. An empty variable counts as unset, and
    // text with no digits parses to 0.
    if (const char* text = std::getenv (name); text != nullptr && *text != 0)
        return std::strtoll (text, nullptr, 0);
    return fallback;
}

// Cuts a failing list down; only a failure of the same kind counts.
std::vector<Event> minimalFailingList (std::vector<Event> events, const std::string& category, int& replays)
{
    // Each candidate is replayed in a fresh rig. Only the same category counts, so the shrinker
    // cannot drift onto a different failure.
    const auto fails = [&] (const std::vector<Event>& candidate)
    {
        auto o = play (candidate);
        return o.failure.has_value() && o.failure->category == category;
    };

    // The stretch since the last settle often fails on its own.
    const auto lastSettle = std::find_if (events.rbegin(), events.rend(), [] (auto& e) { return e.kind == Event::Kind::settle; });
    if (lastSettle != events.rend())
        if (std::vector<Event> stretch (lastSettle.base(), events.end()); fails (stretch))
            events = std::move (stretch);

    // Defaults to 120 s of shrinking when the variable is unset.
    const auto budget = std::chrono::seconds (envNumber ("BRENVIK_SOAK_SHRINK_SECONDS", 120));
    return soak::shrink<Event> (events, fails, budget, &replays);
}
} // namespace

TEST (HangingNoteSoak, RandomPlayingAndEditsLeaveNoNoteHanging)
{
    // The seed and list size come from the environment when set, so a reported seed can be run
    // again.
    const auto seed = (std::uint64_t) envNumber ("BRENVIK_SOAK_SEED", 20240611);
    const auto count = (int) envNumber ("BRENVIK_SOAK_EVENTS", 100000);
    const auto events = soak::generate (seed, count, SoakRig::layout());

    const auto started = std::chrono::steady_clock::now();
    const auto outcome = play (events);
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ (outcome.setupError, "");

    const auto& st = outcome.stats;
    std::cout << "soak seed " << seed << ": " << st.midi << " MIDI events, " << st.actions << " edits and switches, "
              << st.settles << " settles, " << st.blocks << " blocks (" << (double) st.blocks * blockSize / sampleRate
              << " s of audio) in " << seconds << " s; " << st.editsWhileHeld << " edits with keys down, "
              << st.cuts << " cuts, " << st.tailEnds << " tail ends, " << st.suspensions << " suspensions, "
              << st.panics << " panics" << std::endl;

    if (! outcome.failure)
        return;

    const auto& failure = *outcome.failure;
    std::cout << "soak seed " << seed << ": " << failure.category << " after event " << failure.index << "\n"
              << failure.detail << "replaying and shrinking..." << std::endl;
    // Events before the failing settle. For a failure at the closing check, index equals the size,
    // so the whole list is kept.
    std::vector<Event> prefix (events.begin(), events.begin() + (long) std::min (failure.index, events.size()));

    // A replay from a fresh rack confirms the failure is reproducible. Without it, the prefix is
    // reported unshrunk with "(did not replay)".
    const auto again = play (prefix);

    int replays = 0;
    const auto minimal = again.failure ? minimalFailingList (prefix, failure.category, replays) : prefix;
    // The shortest list is played once more so that its own problems can be printed after the
    // listing.
    const auto last = play (minimal);

    ADD_FAILURE() << "seed " << seed << ": " << failure.category << " after event " << failure.index << "\n" << failure.detail
                  << (again.failure ? "" : "(did not replay)\n")
                  << "shortest list found (" << minimal.size() << " events, " << replays << " replays):\n"
                  << listing (minimal)
                  << "which ends with:\n" << (last.failure ? last.failure->detail : std::string ("  (no failure)\n"));
}

// The predicate holds only when start, then edit, then release appear in that order, with each
// search starting where the last one stopped.
TEST (HangingNoteSoak, ShrinkerFindsTheThreeEventsThatMakeAFault)
{
    // A stand-in fault: a note started, its zone transposed, the same key released.
    Event start, edit, release;
    start.kind = release.kind = Event::Kind::midi;
    start.v = { 0x94, 61, 99, 3, 0 };
    release.v = { 0x84, 61, 0, 3, 0 };
    edit.kind = Event::Kind::setZone;
    edit.v = { 2, 5, 0, 127, 5 };

    const auto fails = [&] (const std::vector<Event>& list)
    {
        const auto a = std::find (list.begin(), list.end(), start);
        const auto b = std::find (a, list.end(), edit);
        return std::find (b, list.end(), release) != list.end();
    };

    auto events = soak::generate (99, 3000, SoakRig::layout());
    // The generated list must not already contain the pattern, so only the inserted events can
    // satisfy it.
    ASSERT_FALSE (fails (events));
    // Inserting at the highest position first keeps the lower positions unshifted, which leaves
    // start before edit before release.
    events.insert (events.begin() + 4000, release);
    events.insert (events.begin() + 2500, edit);
    events.insert (events.begin() + 300, start);
    ASSERT_TRUE (fails (events));

    int replays = 0;
    // Expect exactly those three events, found within 2000 predicate calls.
    const auto minimal = soak::shrink<Event> (events, fails, std::chrono::seconds (60), &replays);
    EXPECT_EQ (minimal, (std::vector<Event> { start, edit, release })) << listing (minimal);
    EXPECT_LT (replays, 2000);
}

namespace
{
// Defaults build a three-byte message. v4 is unused for MIDI and stays 0.
Event midiEvent (int status, int d1, int d2 = 0, int length = 3) { return { Event::Kind::midi, { status, d1, d2, length, 0 } }; }
Event event (Event::Kind kind, int a = 0, int b = 0, int c = 0, int d = 0, int e = 0) { return { kind, { a, b, c, d, e } }; }

using K = Event::Kind;

// The name labels the trace when a list fails.
struct Reproducer
{
    const char* name;
    std::vector<Event> events;
};

// The shortest lists the soak found for faults since fixed.
const Reproducer reproducers[] {
    { "a pedal pressed before the zone's channel changed is released",
      { event (K::setZone, 0, 4, 45, 70, 12),          // Piano on channel 4
        midiEvent (0x90, 78, 18),
        midiEvent (0xcf, 5, 0, 2),                     // next Set Up: Piano back on channel 1
        midiEvent (0xb0, 64, 117),                     // pedal down reaches Piano
        event (K::render, 1),
        event (K::selectPart, 0, 0) } },               // Piano on channel 4 again
    { "a layer's note does not hang when its strip's MIDI input goes off",
      { midiEvent (0x90, 57, 39),                      // Piano and its layer 1
        event (K::render, 1),
        event (K::setMidiIn, 0, 0),
        event (K::panic) } },
    { "a layer filter forgets its notes when its strip's MIDI input goes off",
      { midiEvent (0x90, 57, 39),
        event (K::render, 1),
        event (K::setMidiIn, 0, 0) } },
    { "controllers on two channels between a note's start and its end (at the settle) reach the framework synth in order",
      { midiEvent (0x90, 61, 127),                     // Piano, Lead and its framework synth layer
        midiEvent (0xbf, 81, 74),
        midiEvent (0xb1, 80, 20) } },
};
} // namespace

// Each list must play through its closing settle with no problem of any category.
TEST (HangingNoteSoak, ShortestListsOfFoundFaultsEndSilent)
{
    for (const auto& r : reproducers)
    {
        SCOPED_TRACE (r.name);
        const auto outcome = play (r.events);
        ASSERT_EQ (outcome.setupError, "");
        EXPECT_FALSE (outcome.failure.has_value()) << outcome.failure->detail << listing (r.events);
    }
}

// Drives one filter directly and counts the sustain-offs on channel 1 that come out of it,
// including any the filter adds itself.
TEST (HangingNoteSoak, APedalPressedThroughAFilterIsReleasedThroughItAfterItsChannelChanged)
{
    struct Case
    {
        const char* name;
        // Zone channel set before the pedal goes down on channel 1. As in the first case, 0 stands
        // for every channel.
        int channelAtPress;    // the filter's channel when the pedal goes down on channel 1
        int channelAtRelease;  // ... and when it comes up
        // allNotesOffBetween requests an all-notes-off before the zone moves. openAtRelease sets
        // the filter's open flag at release time. releasedTwice sends the pedal-off a second time.
        bool allNotesOffBetween, openAtRelease, releasedTwice;
        // Expected pedal-offs on channel 1 over the release step, or over both release steps when
        // releasedTwice is set.
        int releasesPassed;
    };
    const Case cases[] {
        { "pressed on its channel, moved to another", 1, 2, false, true, false, 1 },
        { "pressed while on every channel, moved", 0, 3, false, true, false, 1 },
        { "moved and closed", 1, 2, false, false, false, 1 },
        { "released once only", 1, 2, false, true, true, 1 },
        { "never pressed through it", 5, 2, false, true, false, 0 },
        { "already released by all-notes-off", 1, 2, true, true, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiFilterProcessor filter;
        filter.prepareToPlay (sampleRate, blockSize);
        // Zero audio channels, because only the MIDI passing through matters.
        juce::AudioBuffer<float> audio (0, blockSize);
        // Each message is processed as its own block at sample 0, and the block's MIDI output is
        // scanned.
        const auto run = [&] (const juce::MidiMessage& m)
        {
            juce::MidiBuffer midi;
            midi.addEvent (m, 0);
            filter.processBlock (audio, midi);
            int releases = 0;
            for (const auto e : midi)
                releases += e.getMessage().isSustainPedalOff() && e.getMessage().getChannel() == 1 ? 1 : 0;
            return releases;
        };

        filter.changeZone ([&] (auto& z) { z.channel = c.channelAtPress; });
        run (juce::MidiMessage::controllerEvent (1, 64, 127));
        if (c.allNotesOffBetween)
        {
            // The request is served during the pitch-wheel block, which must emit the one pedal
            // release then. That leaves none for the later release.
            filter.allNotesOffRequest = true;
            EXPECT_EQ (run (juce::MidiMessage::pitchWheel (1, 8192)), 1);
        }
        filter.changeZone ([&] (auto& z) { z.channel = c.channelAtRelease; });
        filter.open = c.openAtRelease;
        int passed = run (juce::MidiMessage::controllerEvent (1, 64, 0));
        // A second pedal-off after the first must not pass again, so the total stays at 1.
        if (c.releasedTwice)
            passed += run (juce::MidiMessage::controllerEvent (1, 64, 0));
        EXPECT_EQ (passed, c.releasesPassed);
    }
}
