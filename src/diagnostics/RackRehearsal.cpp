// SPDX-License-Identifier: GPL-3.0-or-later
// The rehearsal plays on the message thread, block after block, without ever
// returning to the message loop: nothing but this code drives the rack while
// it runs (no window, no device thread), so the rack's activity is ticked
// with the rehearsal's own clock, which runs as fast as the machine renders.
#include "diagnostics/RackRehearsal.h"

#include "app/ProgramContext.h"
#include "app/SessionFiles.h"
#include "app/SettingsStore.h"
#include "app/XmlFile.h"
#include "diagnostics/DiagnosticFiles.h"
#include "diagnostics/OfflineDevice.h"
#include "engine/GainProcessor.h"
#include "engine/RackEngine.h"
#include "show/Show.h"

#include <juce_events/juce_events.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace brenvik
{
namespace
{
using T = RackRehearsal::Timeline;

// Used when the settings copy is missing, has no device state, or holds a rate outside 8000 to
// 384000 Hz or a block size outside 16 to 8192 samples.
constexpr double defaultRate = 48000.0;
constexpr int defaultBlock = 512;
// A part is late when this share of its blocks (and at least three) take
// longer than their real time: one late block alone can be the machine.
constexpr double lateShare = 0.02;
// With the share above, a part of 300 blocks needs ceil(0.02 * 300) = 6 late blocks to count as
// late. A part of 100 blocks gives ceil(2) = 2, so the floor of three applies instead.
constexpr int fewestLateBlocks = 3;
// A switch clicks when the sharpest bend of the wave after it is this much
// larger than any before it, and large in itself.
constexpr float clickRatio = 4.0f;
constexpr float smallestClick = 0.05f;
// Rendered before the first part and not measured.
constexpr double prerollSeconds = 2.0;

// A MIDI channel and the chord played on it. Zones are kept in a std::set, so two strips or layers
// with the same channel and the same chord add their events only once per part.
struct Zone
{
    int channel = 1;
    std::vector<int> notes;   // the chord; the first one also carries across the switch
    // Compares the channel first, then the note vectors lexicographically; this is the ordering
    // std::set needs to spot duplicates.
    bool operator< (const Zone& o) const { return std::tie (channel, notes) < std::tie (o.channel, o.notes); }
};

// A major chord on middle C, or as near it as the zone's keys allow.
std::vector<int> chordWithin (int low, int high)
{
    // Both ends are clamped into the MIDI range. A high end below the low end collapses to the low
    // end, which gives a one-key zone.
    low = juce::jlimit (0, 127, low);
    high = juce::jlimit (low, 127, high);
    // The root is 60 pulled into [low, max(low, high - 7)], so it never exceeds high and the chord
    // holds at least the root. Range 0..127 gives 60, 64, 67. Range 72..84 gives root 72 and 72,
    // 76, 79. Range 60..63 gives root 60, and only 60 fits.
    const int root = juce::jlimit (low, juce::jmax (low, high - 7), 60);
    std::vector<int> notes;
    for (int step : { 0, 4, 7 })
        if (root + step <= high)
            notes.push_back (root + step);
    return notes;
}

// The zones of every strip that plays in the current part.
std::set<Zone> zonesInUse (RackEngine& rack)
{
    std::set<Zone> zones;
    for (auto& s : rack.getStrips())
    {
        // Only active instrument strips that take MIDI input contribute; effect and inactive
        // strips get no notes.
        if (s->kind != StripKind::instrument || ! s->active || ! s->midiIn)
            continue;
        // A channel of 0 or below is sent on channel 1. The strip's own instrument counts only
        // while it is enabled.
        if (s->instrument != nullptr && s->instrumentEnabled)
            zones.insert ({ s->midiChannel > 0 ? s->midiChannel : 1, chordWithin (s->lowNote, s->highNote) });
        // Each enabled layer that has an instrument adds a zone built from its own channel and key
        // range.
        for (auto& layer : s->layers)
            if (layer->instrument != nullptr && layer->enabled)
                zones.insert ({ layer->midiChannel > 0 ? layer->midiChannel : 1,
                                chordWithin (layer->lowNote, layer->highNote) });
    }
    return zones;
}

// The sharpest bend of the wave (second difference) over a range of a
// channel history.
float sharpestBend (const std::vector<float>& x, size_t from, size_t to)
{
    float worst = 0.0f;
    // Starting at index 2 keeps i - 2 inside the vector, and the end is clamped to the history's
    // size. A range shorter than three samples therefore returns 0.
    for (size_t i = juce::jmax<size_t> (from, 2); i < juce::jmin (to, x.size()); ++i)
    {
        // A jump from 0 to 0.5 between two samples gives a bend of 0.5. A smooth, quiet wave gives
        // bends near zero.
        const auto bend = std::abs (x[i] - 2.0f * x[i - 1] + x[i - 2]);
        // Non-finite samples would poison the maximum, so their bends are skipped; they are
        // counted separately as non-finite samples.
        if (std::isfinite (bend))
            worst = juce::jmax (worst, bend);
    }
    return worst;
}

juce::String dbText (float gain)
{
    // Zero or negative gain prints "-inf dB"; otherwise the value is in decibels with one decimal,
    // so a gain of 1.0 gives "0.0 dB".
    return gain <= 0.0f ? juce::String ("-inf dB") : juce::String (juce::Decibels::gainToDecibels (gain), 1) + " dB";
}

// A share of 1.25 of the block's real time prints as "125.0 %".
juce::String percentText (double share) { return juce::String (share * 100.0, 1) + " %"; }

// Rate and block size of the device the settings remember. The copy loses
// its restore flag: the live program may be restoring right now, and the
// rehearsal must not skip the session because of it.
void prepareSettingsCopy (const juce::File& settingsCopy, double& rate, int& block)
{
    // The defaults are set first so that every early return leaves usable values.
    rate = defaultRate;
    block = defaultBlock;
    if (! settingsCopy.existsAsFile())
        return;
    // Read as the program reads its settings: a damaged copy is set aside.
    const auto settings = openSettings (settingsCopy);
    // The cleared flag is saved back into the copy, so the program context opened on it later
    // reads the flag as absent.
    settings->removeValue (SettingsKeys::restoringSession);
    settings->saveIfNeeded();
    if (auto xml = readXmlValue (*settings, SettingsKeys::audioDeviceState))
    {
        // The attribute names are those the device state is stored under; a missing attribute
        // falls back to the default.
        const auto r = xml->getDoubleAttribute ("audioDeviceRate", defaultRate);
        const auto b = xml->getIntAttribute ("audioDeviceBufferSize", defaultBlock);
        if (r >= 8000.0 && r <= 384000.0)
            rate = r;
        if (b >= 16 && b <= 8192)
            block = b;
    }
}

// The plug-in names each STRIP element of the document asks for.
std::vector<std::pair<juce::String, juce::StringArray>> pluginsPerStrip (const juce::XmlElement& session)
{
    std::vector<std::pair<juce::String, juce::StringArray>> strips;
    // Returns one pair per STRIP element, in document order: the strip's name and the names of
    // every PLUGIN nested at any depth below it. Children of a PLUGIN are not searched.
    for (auto* e : session.getChildWithTagNameIterator ("STRIP"))
    {
        juce::StringArray names;
        // A std::function rather than a plain lambda, so the lambda can call itself for nested
        // elements.
        std::function<void (const juce::XmlElement&)> collect = [&] (const juce::XmlElement& parent)
        {
            for (auto* child : parent.getChildIterator())
            {
                if (child->hasTagName ("PLUGIN"))
                    names.add (child->getStringAttribute ("name"));
                else
                    collect (*child);
            }
        };
        collect (*e);
        strips.push_back ({ e->getStringAttribute ("name"), names });
    }
    return strips;
}

// One rehearsal. begin() copies the session and settings into a scratch folder and starts the
// program's own restore on that copy. The timer waits for the restore to end, then play() renders
// every part in one go. finish() writes the report and hands the result to the caller through the
// message loop.
class Run : private juce::Timer
{
public:
    Run (RackRehearsal::Options o, std::function<void (const RackRehearsal::Result&)> d)
        : options (std::move (o)), done (std::move (d)) {}

    // The context is destroyed before the scratch folder is deleted, because it was opened on the
    // settings copy inside that folder.
    ~Run() override
    {
        stopTimer();
        context.reset();
        scratch.deleteRecursively();
    }

    // Each failure path goes through finish() with a message, so even a run that cannot start
    // writes a report and calls back.
    void begin()
    {
        result.sessionName = options.session.getFullPathName();
        // A fresh, unused child of the temp folder per run, so two rehearsals never share files.
        scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("brenvik-ensayo", "");
        if (! scratch.createDirectory().wasOk())
            return finish ("No se pudo crear una carpeta temporal");

        // Read once into memory: the session file is never opened for writing.
        juce::MemoryBlock bytes;
        // The size cap is checked before loading, so an oversized file is rejected without being
        // read into memory.
        if (! XmlFile::isRegularFile (options.session) || options.session.getSize() > SessionFiles::maxFileBytes
            || ! options.session.loadFileAsData (bytes))
            return finish ("No se pudo leer el archivo de sesion");
        XmlFile::Problem problem {};
        document = XmlFile::parse (XmlFile::textFromBytes (bytes.getData(), bytes.getSize()), problem);
        if (document == nullptr || ! document->hasTagName ("SESSION"))
            return finish ("El archivo no es una sesion de Brenvik o esta danado");

        const auto settingsCopy = scratch.getChildFile ("Brenvik.settings");
        // If the settings file is absent, not a regular file or too large, no copy is made, and
        // prepareSettingsCopy falls back to the default rate and block size.
        if (XmlFile::isRegularFile (options.settings) && options.settings.getSize() < maxSettingsFileBytes)
            options.settings.copyFileTo (settingsCopy);
        prepareSettingsCopy (settingsCopy, result.sampleRate, result.blockSize);

        // The session bytes read above are written into the scratch folder under the program's
        // session file name, next to the settings copy.
        if (! writeFileSafely (scratch.getChildFile (SessionFiles::sessionFileName), bytes.getData(), bytes.getSize()))
            return finish ("No se pudo copiar la sesion a la carpeta temporal");

        ProgramContext::Options contextOptions;
        contextOptions.settingsFile = settingsCopy;
        // Rate and block are captured by value as they stand after prepareSettingsCopy, so the
        // offline device opens with the remembered device's format.
        contextOptions.openDevice = [rate = result.sampleRate, block = result.blockSize] (juce::AudioDeviceManager& m, juce::PropertiesFile&)
        {
            openOfflineDevice (m, rate, block);
        };
        context = std::make_unique<ProgramContext> (std::move (contextOptions));
        // The cast yields null if the device manager ended up with any other device, and the run
        // then stops with a message.
        device = dynamic_cast<OfflineDevice*> (context->getDeviceManager().getCurrentAudioDevice());
        if (device == nullptr)
            return finish ("No se pudo abrir el dispositivo de ensayo");

        // Restore messages are kept so that collectFailedLoads can find the reason a plug-in did
        // not load.
        context->getSessionFiles().onMessage = [this] (const juce::String& text) { restoreMessages.add (text); };
        // The program's own restore, on the copy.
        context->getSessionFiles().restoreSession();
        // Polling every 20 ms; the restore may finish over several rounds of the message loop.
        startTimer (20);
    }

private:
    void timerCallback() override
    {
        // No ticks are counted while the restore is in progress, so the three settling ticks only
        // start once it is done.
        if (context->getSessionFiles().isRestoreInProgress())
            return;
        // One more round of the message loop lets the graph settle.
        if (++settledTicks < 3)
            return;
        stopTimer();
        // The order matters: the loads are checked before play() changes parts, and finish() needs
        // the parts that play() fills in.
        collectFailedLoads();
        play();
        finish ({});
    }

    void collectFailedLoads()
    {
        auto& rack = context->getRack();
        const auto wanted = pluginsPerStrip (*document);
        juce::StringArray errors;
        // Only messages that start with the restore-failure prefix count. Their remainder is split
        // at ";" into entries of the form "plugin: reason".
        for (const auto& m : restoreMessages)
            if (m.startsWith (SessionFiles::restoreFailedPrefix))
                errors.addTokens (m.fromFirstOccurrenceOf (SessionFiles::restoreFailedPrefix, false, false), ";", {});
        errors.trim();

        const auto& strips = rack.getStrips();
        for (size_t i = 0; i < wanted.size(); ++i)
        {
            juce::StringArray loaded;
            // The strip at the same position is tried first, then the first strip anywhere with
            // the wanted name, so reordered strips are still matched by name.
            RackEngine::Strip* strip = i < strips.size() && strips[i]->name == wanted[i].first ? strips[i].get() : nullptr;
            for (size_t k = 0; strip == nullptr && k < strips.size(); ++k)
                if (strips[k]->name == wanted[i].first)
                    strip = strips[k].get();
            if (strip != nullptr)
                for (auto* slot : RackEngine::slotsOf (*strip))
                    loaded.add (slot->description.name);
            for (const auto& name : wanted[i].second)
            {
                // Each match removes one loaded name. If a strip wants "Reverb" twice and one
                // loaded, the second "Reverb" is reported as failed.
                const int at = loaded.indexOf (name);
                if (at >= 0)
                {
                    loaded.remove (at);
                    continue;
                }
                juce::String why;
                // If several error entries start with the same plug-in name, the last one gives
                // the reason.
                for (const auto& e : errors)
                    if (e.startsWith (name + ":"))
                        why = e.fromFirstOccurrenceOf (":", false, false).trim();
                // Each entry reads "strip: plugin", followed by ": reason" only when a matching
                // error was found.
                result.failedLoads.add (wanted[i].first + ": " + name + (why.isNotEmpty() ? ": " + why : juce::String()));
            }
        }
    }

    void play()
    {
        auto& rack = context->getRack();
        auto& show = context->getShow();
        const auto& songs = show.getSongs();
        const double rate = result.sampleRate;
        const int block = result.blockSize;
        const double blockSeconds = block / rate;
        // With an envelope step of 0.05 s at 48000 Hz, each envelope point covers 2400 samples; at
        // least 1 sample even for a tiny step.
        const auto envelopeSamples = juce::jmax (1, juce::roundToInt (result.envelopeStep * rate));

        // Every part of every song, in show order. This index order is also how attributeCpu maps
        // results back to parts.
        std::vector<std::pair<int, int>> order;
        for (int s = 0; s < (int) songs.size(); ++s)
            for (int p = 0; p < (int) songs[(size_t) s].parts.size(); ++p)
                order.push_back ({ s, p });
        if (order.empty())
        {
            result.problem = "La sesion no tiene partes que tocar";
            return;
        }

        // The rack's clock, started where the real one stands and moved only by rendering.
        const double clockStart = juce::Time::getMillisecondCounter();
        double elapsed = 0.0, nextTick = 0.0;
        juce::AudioBuffer<float> out;
        std::array<std::vector<float>, OfflineDevice::numOutputs> history;
        float envelopePeak = 0.0f;
        int envelopeCount = 0;
        std::vector<Zone> carried;

        const auto send = [&rack] (const juce::MidiMessage& m) { rack.getPlayer().handleIncomingMidiMessage (nullptr, m); };
        // One block through the device, then the rack's activity as its timer would see it.
        const auto renderOne = [&]
        {
            const auto seconds = device->renderBlock (out);
            elapsed += blockSeconds;
            // The loop catches up: if a block spans more than one activity period, the rack gets
            // one tick for each period passed, each stamped with its own time.
            while (elapsed * 1000.0 >= nextTick)
            {
                rack.tick ((juce::uint32) (clockStart + nextTick));
                nextTick += RackEngine::activityTimerMs;
            }
            return seconds;
        };

        // The first part as the show starts, and time for what it switched
        // off to ring out and be suspended, as on a rack left standing
        // before a gig: none of it is measured.
        if (show.getCurrentSongIndex() != order[0].first || show.getCurrentPartIndex() != order[0].second)
            show.selectPart (order[0].first, order[0].second);
        // The preroll is whole blocks until 2 s is reached: at 48000 Hz and 512 samples, 188
        // blocks (about 2.005 s). None of it goes into the history, so the first part's history
        // starts empty.
        while (elapsed < prerollSeconds)
            renderOne();
        const double showStart = elapsed;

        for (size_t n = 0; n < order.size(); ++n)
        {
            const auto [song, part] = order[n];
            RackRehearsal::PartResult pr;
            pr.setUp = songs[(size_t) song].name;
            pr.part = songs[(size_t) song].parts[(size_t) part].name;
            // Part start times are measured from the end of the preroll; levelPicture divides them
            // by envelopeStep to place the part markers.
            pr.start = elapsed - showStart;

            // Who switches here, for a click found right after.
            std::map<int, bool> before;
            // The active flags are taken by strip id before the switch, so strips whose state
            // changes can be named if a click follows.
            for (auto& s : rack.getStrips())
                before[s->id] = s->active;
            // The first part was already selected before the preroll.
            if (n > 0)
                show.selectPart (song, part);
            juce::StringArray switched;
            for (auto& s : rack.getStrips())
                if (before.count (s->id) != 0 && before[s->id] != s->active)
                    switched.add (s->name + (s->active ? " (se enciende)" : s->tails ? " (se apaga con colas)" : " (se apaga sin colas)"));
            pr.clickStrips = switched;

            // Zones are read after the switch, so the notes match the strips active in the new
            // part.
            const auto zones = zonesInUse (rack);
            // Events of this part: time, then message.
            std::vector<std::pair<double, juce::MidiMessage>> events;
            for (const auto& z : zones)
            {
                for (auto note : z.notes)
                {
                    // Every part plays the same pattern on each zone: chord on and off, sustain
                    // pedal down and up, and (except in the last part) an extra note an octave
                    // above the root that stays held across the next switch.
                    events.push_back ({ T::chordOn, juce::MidiMessage::noteOn (z.channel, note, (juce::uint8) 100) });
                    events.push_back ({ T::chordOff, juce::MidiMessage::noteOff (z.channel, note) });
                }
                events.push_back ({ T::sustainOn, juce::MidiMessage::controllerEvent (z.channel, 64, 127) });
                events.push_back ({ T::sustainOff, juce::MidiMessage::controllerEvent (z.channel, 64, 0) });
                if (n + 1 < order.size() && ! z.notes.empty())
                    events.push_back ({ T::carriedOn, juce::MidiMessage::noteOn (z.channel, z.notes.front() + 12 <= 127 ? z.notes.front() + 12 : z.notes.front(), (juce::uint8) 100) });
            }
            // The notes held from the previous part are released here, on their old channels, even
            // if their zone no longer plays.
            for (const auto& z : carried)
                events.push_back ({ T::releaseCarried, juce::MidiMessage::noteOff (z.channel, z.notes.front() + 12 <= 127 ? z.notes.front() + 12 : z.notes.front()) });
            // stable_sort keeps insertion order among events at the same time, so for each zone
            // the chord notes still come before the sustain events.
            std::stable_sort (events.begin(), events.end(), [] (auto& a, auto& b) { return a.first < b.first; });
            carried.assign (zones.begin(), zones.end());
            if (n + 1 == order.size())
                carried.clear();

            // The part's start is an index into the history, which holds only the tail kept from
            // the previous part plus this part's samples.
            const auto partStart = history[0].size();
            const auto clickEnd = partStart + (size_t) (T::clickWindow * rate);
            size_t nextEvent = 0;
            bool meterCleared = false, hangingChecked = false;
            double loadSum = 0.0;
            // The length is rounded up to whole blocks: a length of 10 s at 512 samples / 48000 Hz
            // gives ceil(937.5) = 938 blocks.
            const int partBlocks = (int) std::ceil (T::partLength / blockSeconds);

            for (int b = 0; b < partBlocks; ++b)
            {
                // An event is sent before the first block starting at or after its time, so events
                // can land up to one block late.
                const double t = b * blockSeconds;
                // All due events go into the player before the block is rendered, so they are
                // heard in that block.
                while (nextEvent < events.size() && events[nextEvent].first <= t)
                    send (events[nextEvent++].second);

                if (! meterCleared && t >= T::hangingCheck - 0.3)
                {
                    meterCleared = true;
                    for (auto& s : rack.getStrips())
                        if (auto* g = rack.gainProcessor (s->faderNode))
                            g->takeMeterPeak();
                }
                // A hanging note is any instrument strip whose fader meter is still above the
                // silence level at the check, after keys and pedal were released.
                if (! hangingChecked && t >= T::hangingCheck)
                {
                    hangingChecked = true;
                    for (auto& s : rack.getStrips())
                        if (s->kind == StripKind::instrument)
                            if (auto* g = rack.gainProcessor (s->faderNode); g != nullptr && g->takeMeterPeak() > RackEngine::silenceLevel)
                                pr.hanging.add (s->name);
                }

                const auto seconds = renderOne();
                // A load of 1.0 means the block took exactly its real duration. At 512 samples /
                // 48000 Hz a block lasts about 10.7 ms, so 16 ms of rendering gives a load of 1.5
                // and counts as late.
                const auto load = seconds / blockSeconds;
                loadSum += load;
                pr.maxLoad = juce::jmax (pr.maxLoad, load);
                pr.lateBlocks += load > 1.0 ? 1 : 0;
                ++pr.blocks;

                for (int ch = 0; ch < OfflineDevice::numOutputs; ++ch)
                {
                    const auto* x = out.getReadPointer (ch);
                    for (int i = 0; i < block; ++i)
                    {
                        const auto v = x[i];
                        if (! std::isfinite (v))
                        {
                            ++pr.nonFiniteSamples;
                            continue;
                        }
                        const auto a = std::abs (v);
                        // Channels 0 and 1 feed the master figures; every other output channel
                        // feeds the outputs 3-4 figures.
                        auto& peak = ch < 2 ? pr.masterPeak : pr.outs34Peak;
                        peak = juce::jmax (peak, a);
                        // Clipping is counted per sample and per channel, so one loud moment on
                        // both master channels counts twice.
                        if (a >= 1.0f)
                            ++(ch < 2 ? pr.masterClipped : pr.outs34Clipped);
                    }
                    // Only what the click search needs is kept.
                    history[(size_t) ch].insert (history[(size_t) ch].end(), x, x + block);
                }
                for (int i = 0; i < block; ++i)
                {
                    const auto v = juce::jmax (std::abs (out.getSample (0, i)), std::abs (out.getSample (1, i)));
                    // A non-finite sample pushes the current envelope point to full scale, so it
                    // shows at the top of the level picture.
                    envelopePeak = std::isfinite (v) ? juce::jmax (envelopePeak, v) : 1.0f;
                    // The count carries over block boundaries, so envelope points are evenly
                    // spaced whatever the block size.
                    if (++envelopeCount == envelopeSamples)
                    {
                        result.masterEnvelope.push_back (envelopePeak);
                        envelopePeak = 0.0f;
                        envelopeCount = 0;
                    }
                }

                // Once the window after the switch is rendered, compare it with the one before.
                if (history[0].size() >= clickEnd && history[0].size() - block < clickEnd)
                    findClick (pr, history, partStart, clickEnd, (size_t) (T::clickWindow * rate));
            }

            pr.meanLoad = pr.blocks > 0 ? loadSum / pr.blocks : 0.0;
            // Uses the rule above: at least fewestLateBlocks, or lateShare of the part's blocks
            // rounded up, whichever is more.
            pr.cpuProblem = pr.lateBlocks >= juce::jmax (fewestLateBlocks, (int) std::ceil (lateShare * pr.blocks));
            result.parts.push_back (pr);

            // Keep only what the next switch's "before" window needs.
            const auto keep = (size_t) (T::clickWindow * rate) + 2;
            for (auto& h : history)
                if (h.size() > keep)
                    h.erase (h.begin(), h.end() - (std::ptrdiff_t) keep);
        }

        // This runs after all parts, so timing plug-ins one by one never disturbs the measured
        // show.
        attributeCpu (order);
    }

    void findClick (RackRehearsal::PartResult& pr, const std::array<std::vector<float>, OfflineDevice::numOutputs>& history,
                    size_t partStart, size_t clickEnd, size_t window)
    {
        // The very first part has nothing before it: its "before" is silence.
        const auto beforeStart = partStart >= window ? partStart - window : 0;
        for (const auto& h : history)
        {
            const auto after = sharpestBend (h, partStart, clickEnd);
            const auto baseline = sharpestBend (h, beforeStart, partStart);
            // The reported size and baseline come from the channel with the largest bend after the
            // switch; the click flag is set if any channel meets both thresholds.
            if (after > pr.clickSize)
            {
                pr.clickSize = after;
                pr.clickBaseline = baseline;
            }
            if (after >= smallestClick && after > clickRatio * baseline)
                pr.click = true;
        }
    }

    // A late part names its most expensive strip: each plug-in of its
    // strips, timed alone once the show is over.
    void attributeCpu (const std::vector<std::pair<int, int>>& order)
    {
        auto& rack = context->getRack();
        auto& show = context->getShow();
        const int block = result.blockSize;
        for (size_t n = 0; n < result.parts.size(); ++n)
        {
            auto& pr = result.parts[n];
            if (! pr.cpuProblem)
                continue;
            // The part's stored strip states decide which strips it uses; this does not depend on
            // which part the rack shows after the last one.
            const auto& part = show.getSongs()[(size_t) order[n].first].parts[(size_t) order[n].second];
            double worst = -1.0;
            for (auto& s : rack.getStrips())
            {
                const auto state = part.strips.find (s->id);
                // Global strips are always timed; other strips only if the part stores them as
                // active.
                if (! s->global && (state == part.strips.end() || ! state->second.active))
                    continue;
                double cost = 0.0;
                for (auto* slot : RackEngine::slotsOf (*s))
                    if (auto* p = rack.processorOf (slot->node))
                    {
                        // At least two channels, and as many as the plug-in's larger side needs,
                        // so it can write to every channel it has.
                        juce::AudioBuffer<float> buffer (juce::jmax (2, juce::jmax (p->getTotalNumInputChannels(), p->getTotalNumOutputChannels())), block);
                        juce::MidiBuffer midi;
                        // Outside the graph there is no play head for it to read.
                        auto* playHead = p->getPlayHead();
                        p->setPlayHead (nullptr);
                        const auto began = juce::Time::getHighResolutionTicks();
                        // Eight blocks of silence with no MIDI. The time is summed over all of a
                        // strip's plug-ins, and the strip with the largest sum is named; on a tie,
                        // the first strip timed wins.
                        for (int i = 0; i < 8; ++i)
                        {
                            buffer.clear();
                            // The processor's callback lock is held around each block, as a host
                            // holds it while processing.
                            const juce::ScopedLock lock (p->getCallbackLock());
                            p->processBlock (buffer, midi);
                        }
                        cost += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - began);
                        // The plug-in's own play head is put back, so it reads the graph's play
                        // head again afterwards.
                        p->setPlayHead (playHead);
                    }
                if (cost > worst)
                {
                    worst = cost;
                    pr.heaviestStrip = s->name;
                }
            }
        }
    }

    // Called once per run, from begin() on failure or from the timer after play(), with an empty
    // string when nothing went wrong.
    void finish (const juce::String& problem)
    {
        if (problem.isNotEmpty())
            result.problem = problem;

        int code = 0;
        for (auto& p : result.parts)
        {
            // Each part gets a bit set of the kinds found in it; the run's code is the union of
            // all parts plus the load and session bits.
            p.findings = (p.masterClipped + p.outs34Clipped > 0 ? RackRehearsal::clipping : 0)
                       | (p.click ? RackRehearsal::clicks : 0)
                       | (! p.hanging.isEmpty() ? RackRehearsal::hangingNotes : 0)
                       | (p.cpuProblem ? RackRehearsal::cpu : 0)
                       | (p.nonFiniteSamples > 0 ? RackRehearsal::nonFinite : 0);
            code |= p.findings;
        }
        if (! result.failedLoads.isEmpty())
            code |= RackRehearsal::notLoaded;
        if (result.problem.isNotEmpty())
            code |= RackRehearsal::unreadable;
        result.code = code;

        const auto& folder = options.reportFolder;
        // Each file is written only if everything before it succeeded, so one failure stops the
        // rest.
        bool written = folder.createDirectory().wasOk();
        written = written && writePngSafely (folder.getChildFile (RackRehearsal::levelFileName), RackRehearsal::levelPicture (result));
        written = written && writePngSafely (folder.getChildFile (RackRehearsal::cpuFileName), RackRehearsal::cpuPicture (result));
        written = written && writeTextSafely (folder.getChildFile (RackRehearsal::htmlFileName), RackRehearsal::htmlText (result));
        // Last, so a summary on disk means the rest is there too.
        written = written && writeTextSafely (folder.getChildFile (RackRehearsal::summaryFileName), RackRehearsal::summaryText (result));
        if (! written)
        {
            result.code |= RackRehearsal::reportNotWritten;
            std::fprintf (stderr, "--self-test-rack: no se pudo escribir el informe en %s\n", folder.getFullPathName().toRawUTF8());
        }

        // Told later, from the message loop: the caller may delete this run.
        juce::MessageManager::callAsync ([d = done, r = result] { d (r); });
    }

    // The settings and session paths the run reads, and the folder the report is written to.
    RackRehearsal::Options options;
    std::function<void (const RackRehearsal::Result&)> done;
    RackRehearsal::Result result;
    juce::File scratch;
    // The parsed session, kept to compare the plug-ins it asks for with those that loaded.
    std::unique_ptr<juce::XmlElement> document;
    std::unique_ptr<ProgramContext> context;
    // Owned by the device manager inside the context; valid only while the context lives.
    OfflineDevice* device = nullptr;
    juce::StringArray restoreMessages;
    // Counts the timer ticks after the restore ends; play starts at the third.
    int settledTicks = 0;
};

// Gives the part as the song name and the part name, each in double quotes.
juce::String partTitle (const RackRehearsal::PartResult& p)
{
    return "\"" + p.setUp + "\" / \"" + p.part + "\"";
}

// One line per thing found, attributed to its part and strip.
juce::StringArray findingLines (const RackRehearsal::Result& r)
{
    juce::StringArray lines;
    if (r.problem.isNotEmpty())
        lines.add ("Sesion: " + r.problem);
    for (const auto& f : r.failedLoads)
        lines.add ("Plugin que no cargo: tira " + f);
    for (const auto& p : r.parts)
    {
        const auto where = "Parte " + partTitle (p) + ": ";
        if (p.masterClipped > 0)
            lines.add (where + "saturacion en el master (" + juce::String (p.masterClipped) + " muestras, pico " + dbText (p.masterPeak) + ")");
        if (p.outs34Clipped > 0)
            lines.add (where + "saturacion en las salidas 3-4 (" + juce::String (p.outs34Clipped) + " muestras, pico " + dbText (p.outs34Peak) + ")");
        if (p.click)
            lines.add (where + "chasquido al cambiar de parte (salto " + juce::String (p.clickSize, 3) + " frente a "
                       + juce::String (p.clickBaseline, 3) + " antes)"
                       + (p.clickStrips.isEmpty() ? juce::String() : "; tiras que cambian: " + p.clickStrips.joinIntoString (", ")));
        if (! p.hanging.isEmpty())
            lines.add (where + "notas colgadas en " + p.hanging.joinIntoString (", ") + " (suenan "
                       + juce::String (T::hangingAfter, 1) + " s despues de soltar teclas y pedal)");
        if (p.cpuProblem)
            lines.add (where + "CPU por encima del bloque en " + juce::String (p.lateBlocks) + " de " + juce::String (p.blocks)
                       + " bloques (maximo " + percentText (p.maxLoad) + ")"
                       + (p.heaviestStrip.isNotEmpty() ? "; la tira que mas gasta: " + p.heaviestStrip : juce::String()));
        if (p.nonFiniteSamples > 0)
            lines.add (where + juce::String (p.nonFiniteSamples) + " muestras no finitas (NaN o infinito) en las salidas");
    }
    return lines;
}

juce::String problemsText (int count)
{
    // One gives the singular, any other count (including zero) the plural.
    return juce::String (count) + (count == 1 ? " problema" : " problemas");
}

juce::String escaped (const juce::String& s)
{
    // The "&" is replaced first, so the ampersands of the entities added after it are not escaped
    // again.
    return s.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;");
}
} // namespace

// begin() runs before this returns. Even a failure inside begin() reports only later, because
// finish() hands its result through callAsync.
void RackRehearsal::start (Options options, std::function<void (const Result&)> done)
{
    // The run owns itself until it has told its result.
    auto run = std::make_shared<std::unique_ptr<Run>>();
    *run = std::make_unique<Run> (std::move (options), [run, done = std::move (done)] (const Result& r)
    {
        // Moving the run out first empties the shared slot, so the run's own callback no longer
        // reaches it once it is handed away.
        auto keep = std::move (*run);
        done (r);
        // Deleted from the message loop, never from inside its own call.
        juce::MessageManager::callAsync ([owned = std::shared_ptr<Run> (std::move (keep))] {});
    });
    (*run)->begin();
}

// Gives one line per part with its loads and peaks, then the findings. The exit code is printed
// only when there is at least one finding.
juce::String RackRehearsal::summaryText (const Result& r)
{
    juce::String text;
    text << "Brenvik: ensayo de la sesion " << r.sessionName << "\n"
         << "Fecha: " << juce::Time::getCurrentTime().toString (true, true) << "\n"
         << "Frecuencia " << juce::String (r.sampleRate, 0) << " Hz, bloque " << r.blockSize << " muestras\n\n";

    for (const auto& p : r.parts)
        text << "Parte " << partTitle (p) << ": CPU max " << percentText (p.maxLoad) << ", media " << percentText (p.meanLoad)
             << "; pico master " << dbText (p.masterPeak) << ", salidas 3-4 " << dbText (p.outs34Peak)
             << (p.findings == 0 ? "; OK" : "; PROBLEMAS") << "\n";

    const auto lines = findingLines (r);
    text << "\n" << (lines.isEmpty() ? juce::String ("Resultado: nada que senalar\n")
                                     : "Resultado: " + problemsText (lines.size()) + " (codigo " + juce::String (r.code) + ")\n");
    for (const auto& l : lines)
        text << "  " << l << "\n";
    return text;
}

// The images are referenced by the file names finish() writes into the same folder, so the page
// shows them only when opened from there.
juce::String RackRehearsal::htmlText (const Result& r)
{
    juce::String h;
    h << "<!DOCTYPE html>\n<html lang=\"es\"><head><meta charset=\"utf-8\"><title>Ensayo de la sesion</title>\n"
      << "<style>body{font-family:sans-serif;margin:2em;background:#f4f4f4;color:#222}"
         "table{border-collapse:collapse}td,th{border:1px solid #bbb;padding:4px 8px;text-align:right}"
         "td:first-child,th:first-child{text-align:left}.bad{background:#f7d4d0}.ok{background:#d8f0d8}</style></head><body>\n"
      << "<h1>Ensayo de la sesion</h1>\n<p>" << escaped (r.sessionName) << "<br>Frecuencia " << juce::String (r.sampleRate, 0)
      << " Hz, bloque " << r.blockSize << " muestras</p>\n";

    const auto lines = findingLines (r);
    h << "<h2>" << (lines.isEmpty() ? "Nada que senalar" : problemsText (lines.size()) + " (codigo " + juce::String (r.code) + ")") << "</h2>\n";
    if (! lines.isEmpty())
    {
        h << "<ul>\n";
        for (const auto& l : lines)
            h << "<li>" << escaped (l) << "</li>\n";
        h << "</ul>\n";
    }
    h << "<h2>Nivel del master</h2>\n<p><img src=\"" << levelFileName << "\" alt=\"Nivel del master con los cambios de parte\"></p>\n"
      << "<h2>CPU por parte</h2>\n<p><img src=\"" << cpuFileName << "\" alt=\"CPU por parte\"></p>\n"
      << "<h2>Partes</h2>\n<table><tr><th>Parte</th><th>CPU max</th><th>CPU media</th><th>Pico master</th><th>Pico 3-4</th><th>Estado</th></tr>\n";
    for (const auto& p : r.parts)
        h << "<tr class=\"" << (p.findings == 0 ? "ok" : "bad") << "\"><td>" << escaped (p.setUp + " / " + p.part) << "</td><td>"
          << percentText (p.maxLoad) << "</td><td>" << percentText (p.meanLoad) << "</td><td>" << dbText (p.masterPeak)
          << "</td><td>" << dbText (p.outs34Peak) << "</td><td>" << (p.findings == 0 ? "OK" : "problemas") << "</td></tr>\n";
    h << "</table>\n</body></html>\n";
    return h;
}

// Plots the master envelope in decibels against the envelope index, with a vertical line at each
// part's start; the line is red where the part had findings.
juce::Image RackRehearsal::levelPicture (const Result& r)
{
    constexpr int width = 900, height = 260, left = 44, bottom = 22;
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff1e2126));
    const auto plot = juce::Rectangle<int> (left, 8, width - left - 8, height - 8 - bottom);

    // -60 dB at the bottom, 0 dB at the top.
    const auto yOf = [&plot] (float gain)
    {
        // Gains are clamped to -60..0 dB. A gain of 0.1 (-20 dB) sits two thirds of the way up; a
        // gain of 0 sits on the bottom line.
        const auto db = juce::jlimit (-60.0f, 0.0f, juce::Decibels::gainToDecibels (gain, -60.0f));
        return (float) plot.getBottom() - (db + 60.0f) / 60.0f * (float) plot.getHeight();
    };
    g.setFont (11.0f);
    // Grid lines every 12 dB: 0, -12, -24, -36, -48 and -60.
    for (int db = 0; db >= -60; db -= 12)
    {
        const auto y = yOf (juce::Decibels::decibelsToGain ((float) db));
        g.setColour (juce::Colour (0xff3a3f47));
        g.drawHorizontalLine ((int) y, (float) plot.getX(), (float) plot.getRight());
        g.setColour (juce::Colour (0xffa0a8b4));
        g.drawText (juce::String (db), 2, (int) y - 7, left - 6, 14, juce::Justification::centredRight);
    }

    // At least 1, so an empty envelope does not divide by zero.
    const auto total = juce::jmax<size_t> (1, r.masterEnvelope.size());
    const auto xOf = [&plot, total] (double index) { return (float) plot.getX() + (float) (index / (double) total) * (float) plot.getWidth(); };

    for (const auto& p : r.parts)
    {
        // The start in seconds divided by the envelope step is the envelope index: 12 s with a
        // step of 0.05 s gives index 240.
        const auto x = xOf (p.start / r.envelopeStep);
        g.setColour (p.findings != 0 ? juce::Colour (0xffe0584a) : juce::Colour (0xff6c7480));
        g.drawVerticalLine ((int) x, (float) plot.getY(), (float) plot.getBottom());
        g.setColour (juce::Colour (0xffa0a8b4));
        g.drawText (p.part, (int) x + 3, plot.getBottom() + 4, 120, 14, juce::Justification::centredLeft);
    }

    juce::Path level;
    for (size_t i = 0; i < r.masterEnvelope.size(); ++i)
    {
        const auto pt = juce::Point<float> (xOf ((double) i), yOf (r.masterEnvelope[i]));
        // The first point starts the path; every later point extends it.
        i == 0 ? level.startNewSubPath (pt) : level.lineTo (pt);
    }
    g.setColour (juce::Colour (0xff5fb0e8));
    g.strokePath (level, juce::PathStrokeType (1.4f));
    return image;
}

// Draws two bars per part (maximum load, then mean load) and a reference line at 100 % of the
// block's real time.
juce::Image RackRehearsal::cpuPicture (const Result& r)
{
    constexpr int width = 900, height = 260, left = 44, bottom = 22;
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff1e2126));
    const auto plot = juce::Rectangle<int> (left, 8, width - left - 8, height - 8 - bottom);

    // The scale reaches at least 100 %, and 10 % above the highest maximum: a maximum of 1.5 gives
    // a top of 1.65, with the 100 % line about 61 % of the way up.
    double top = 1.0;
    for (const auto& p : r.parts)
        top = juce::jmax (top, p.maxLoad * 1.1);
    const auto yOf = [&plot, top] (double share) { return (float) plot.getBottom() - (float) (share / top) * (float) plot.getHeight(); };

    g.setFont (11.0f);
    g.setColour (juce::Colour (0xffe0584a));
    g.drawHorizontalLine ((int) yOf (1.0), (float) plot.getX(), (float) plot.getRight());
    g.drawText ("100%", 2, (int) yOf (1.0) - 7, left - 6, 14, juce::Justification::centredRight);

    const auto count = juce::jmax<size_t> (1, r.parts.size());
    const auto slot = (float) plot.getWidth() / (float) count;
    for (size_t i = 0; i < r.parts.size(); ++i)
    {
        const auto& p = r.parts[i];
        const auto x = (float) plot.getX() + slot * (float) i;
        // Each bar is about a third of the part's slot wide, but never under 2 pixels, so many
        // parts still show visible bars.
        const auto w = juce::jmax (2.0f, slot * 0.35f);
        g.setColour (p.cpuProblem ? juce::Colour (0xffe0584a) : juce::Colour (0xff5fb0e8));
        // The maximum bar is red when the part was judged late.
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (x + slot * 0.1f, yOf (p.maxLoad), x + slot * 0.1f + w, yOf (0.0)));
        g.setColour (juce::Colour (0xff9fd08a));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (x + slot * 0.1f + w + 2.0f, yOf (p.meanLoad), x + slot * 0.1f + 2.0f * w + 2.0f, yOf (0.0)));
        g.setColour (juce::Colour (0xffa0a8b4));
        g.drawText (p.part, juce::Rectangle<float> (x, (float) plot.getBottom() + 4.0f, slot, 14.0f), juce::Justification::centred);
    }
    g.setColour (juce::Colour (0xffa0a8b4));
    g.drawText ("izquierda: maximo por bloque (rojo: la parte va tarde), derecha: media", plot.getRight() - 420, plot.getY(), 416, 14, juce::Justification::centredRight);
    return image;
}

// Arguments 1 to 3 are resolved against the working directory, so relative paths work. The summary
// is printed to standard output, and the run's code is handed to done.
void startRackRehearsal (const juce::StringArray& args, std::function<void (int)> done)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    RackRehearsal::Options options { cwd.getChildFile (args[1]), cwd.getChildFile (args[2]), cwd.getChildFile (args[3]) };
    RackRehearsal::start (std::move (options), [done = std::move (done)] (const RackRehearsal::Result& r)
    {
        std::printf ("%s", RackRehearsal::summaryText (r).toRawUTF8());
        done (r.code);
    });
}
} // namespace brenvik
