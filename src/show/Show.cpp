// SPDX-License-Identifier: GPL-3.0-or-later
#include "show/Show.h"

#include "app/ThreadChecks.h"
#include "show/PlaybackProcessor.h"

#include <cmath>

namespace brenvik
{
namespace
{
// Keeps only what reaches the transport in range: a non-finite tempo falls back to 120, anything
// else is clamped to 20..400, so 500 becomes 400 and 12 becomes 20. The Set Up itself keeps the
// raw value.
double transportTempo (double bpm) noexcept
{
    return std::isfinite (bpm) ? juce::jlimit (20.0, 400.0, bpm) : 120.0;
}

// Clamps beats per bar to 1..32 for the transport, so 0 becomes 1 and 40 becomes 32; the stored
// count stays as given.
int transportBeats (int beats) noexcept
{
    return juce::jlimit (1, 32, beats);
}
} // namespace

Show::Show (RackEngine& r, juce::AudioDeviceManager& dm)
    : rack (r), deviceManager (dm)
{
    resetActions();
    loadFromXml (nullptr);
    // An empty device identifier registers for MIDI from every enabled input, so the learning and
    // actions hear every pedal or keyboard.
    deviceManager.addMidiInputDeviceCallback ({}, this);
    // Polls the transport so a finished backing track is rewound.
    startTimer (trackCheckIntervalMs);
}

Show::~Show()
{
    // Stops the timer and the MIDI callback before anything else, so neither can reach a show that
    // is half destroyed; pending async updates and listeners go too, so no showChanged arrives
    // afterwards.
    stopTimer();
    deviceManager.removeMidiInputDeviceCallback ({}, this);
    cancelPendingUpdate();
    listeners.clear();
}

//==============================================================================
const Show::Song* Show::getCurrentSong() const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    return juce::isPositiveAndBelow (currentSong, (int) songs.size()) ? &songs[(size_t) currentSong] : nullptr;
}

const Show::Part* Show::getCurrentPart() const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    return validPair() ? &songs[(size_t) currentSong].parts[(size_t) currentPart] : nullptr;
}

// Both indices must be in range; the song index is checked first, so its parts are only read when
// it is valid.
bool Show::validPair() const noexcept
{
    return juce::isPositiveAndBelow (currentSong, (int) songs.size())
        && juce::isPositiveAndBelow (currentPart, (int) songs[(size_t) currentSong].parts.size());
}

void Show::notify()
{
    // Synchronous: each listener's showChanged runs before notify returns.
    listeners.call ([] (Listener& l) { l.showChanged(); });
}

PlaybackProcessor* Show::transport() const
{
    return rack.getTransport();
}

// Only ordinary, non-global strips are captured into parts and restored from them; global strips
// keep their mix across part changes.
bool Show::isControlled (const RackEngine::Strip& s) noexcept
{
    return isOrdinaryKind (s.kind) && ! s.global;
}

//==============================================================================
// Capturing and applying

Show::Part Show::makePartFromRack (const juce::String& name) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    Part part;
    part.name = name;

    // Snapshots each controlled strip's current mix keyed by strip id; strips of other kinds and
    // global ones never enter a part.
    for (auto& sp : rack.getStrips())
    {
        const auto& s = *sp;
        if (! isControlled (s))
            continue;

        part.strips[s.id] = rack.mixOf (s);
    }
    return part;
}

void Show::captureCurrentPart()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (! validPair())
        return;

    // Only the mixes are replaced, so the part keeps its name; the empty name given to
    // makePartFromRack is discarded.
    songs[(size_t) currentSong].parts[(size_t) currentPart].strips = makePartFromRack ({}).strips;
}

void Show::applyCurrentPart()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (! validPair())
        return;

    const auto& entries = songs[(size_t) currentSong].parts[(size_t) currentPart].strips;

    // The strips the part names get their mix; the others it controls are
    // switched off. One pass over the rack, so the part arrives whole.
    std::map<int, StripState> mixes;
    // For example, with controlled strips 3, 5 and 7 and a part holding 3 and 5, mixes gets 3 and
    // 5 and switchOff gets 7. Part entries for strips no longer in the rack are ignored.
    std::vector<int> switchOff;
    for (auto& s : rack.getStrips())
    {
        if (! isControlled (*s))
            continue;
        if (const auto entry = entries.find (s->id); entry != entries.end())
            mixes.emplace (s->id, entry->second);
        else
            switchOff.push_back (s->id);
    }
    rack.applyMixes (mixes, switchOff);
}

void Show::applySongSettings()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    const auto* song = getCurrentSong();
    if (song == nullptr)
        return;

    // Order matters: the transport is stopped before tempo, metre and click change, and the click
    // only sounds when both the metronome track and the click are on.
    rack.setActiveSongMaster (song->master);

    auto* t = transport();
    if (t != nullptr)
    {
        t->stop();
        t->setTempo (transportTempo (song->tempo));
        t->setBeatsPerBar (transportBeats (song->beatsPerBar));
        t->setClickEnabled (song->metronomeTrack && song->click);
    }

    rack.setSongTrackGainDb (song->trackGainDb);

    // The error is cleared even without a transport, so a stale message never outlives a song
    // change.
    trackError = {};
    if (t == nullptr)
        return;

    if (song->track.isNotEmpty())
        trackError = t->loadTrack (song->track);

    // A failed load leaves its message in trackError and unloads the track, so the previous song's
    // track never plays on; the transport is rewound in every case.
    if (song->track.isEmpty() || trackError.isNotEmpty())
        t->unloadTrack();

    t->rewind();
}

//==============================================================================
// Switching and actions

void Show::selectPart (int songIndex, int partIndex)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (! juce::isPositiveAndBelow (songIndex, (int) songs.size())
        || ! juce::isPositiveAndBelow (partIndex, (int) songs[(size_t) songIndex].parts.size()))
        return;

    // Reselecting the current pair does nothing and sends no notification.
    if (songIndex == currentSong && partIndex == currentPart)
        return;

    // Captured before the indices change, so edits made to the rack go back into the outgoing
    // part.
    captureCurrentPart();

    // Within one Set Up only the mix changes; song settings, which stop the transport and reload
    // the track, are reapplied only when the Set Up changes.
    if (songIndex == currentSong)
    {
        currentPart = partIndex;
        applyCurrentPart();
    }
    else
    {
        currentSong = songIndex;
        currentPart = partIndex;
        applyCurrentPart();
        applySongSettings();
    }

    notify();
}

void Show::performAction (Action action)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (songs.empty() || ! validPair())
        return;

    const int lastSong = (int) songs.size() - 1;
    const int lastPart = (int) songs[(size_t) currentSong].parts.size() - 1;

    switch (action)
    {
        // At the last part of a Set Up this goes to part 0 of the next one; at the very end it
        // does nothing.
        case nextPart:
            if (currentPart < lastPart)
                selectPart (currentSong, currentPart + 1);
            else if (currentSong < lastSong)
                selectPart (currentSong + 1, 0);
            break;

        case previousPart:
            // At part 0 this goes to the last part of the previous Set Up: with Set Ups of 3 and 2
            // parts, (1,0) steps back to (0,2).
            if (currentPart > 0)
                selectPart (currentSong, currentPart - 1);
            else if (currentSong > 0)
                selectPart (currentSong - 1, (int) songs[(size_t) currentSong - 1].parts.size() - 1);
            break;

        // Song steps always land on part 0 and do nothing at either end.
        case nextSong:
            if (currentSong < lastSong)
                selectPart (currentSong + 1, 0);
            break;

        case previousSong:
            if (currentSong > 0)
                selectPart (currentSong - 1, 0);
            break;

        case playStop:
            if (auto* t = transport())
            {
                if (t->isPlaying())
                    t->stop();
                else
                    t->play();
            }
            break;

        case panic:
            rack.panic();
            break;
    }
}

//==============================================================================
// Set Ups

void Show::addSong()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    captureCurrentPart();

    Song song;
    // Numbered by count: with two Set Ups the new one is "Set Up 3".
    song.name = "Set Up " + juce::String ((int) songs.size() + 1);
    song.parts.push_back (makePartFromRack ("Parte 1"));
    if (const auto* current = getCurrentSong())
    {
        song.tempo = current->tempo;
        song.beatsPerBar = current->beatsPerBar;
    }
    songs.push_back (std::move (song));

    // Gives the new Set Up its own master strip before it becomes current. No applyCurrentPart is
    // needed, since its only part was just taken from the rack.
    ensureSongMasters();
    currentSong = (int) songs.size() - 1;
    currentPart = 0;
    applySongSettings();
    notify();
}

void Show::removeSong (int index)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (songs.size() < 2 || ! juce::isPositiveAndBelow (index, (int) songs.size()))
        return;

    const bool wasCurrent = index == currentSong;
    if (! wasCurrent)
        captureCurrentPart();

    // The Set Up's master strip leaves the rack with it.
    rack.removeStrip (songs[(size_t) index].master);
    songs.erase (songs.begin() + index);

    if (currentSong > index)
        --currentSong;

    if (wasCurrent)
    {
        // When the current one goes, the Set Up that took its place (or the new last one) becomes
        // current at part 0: with three Set Ups, removing current index 2 selects index 1.
        currentSong = juce::jmin (index, (int) songs.size() - 1);
        currentPart = 0;
        applyCurrentPart();
        applySongSettings();
    }

    notify();
}

void Show::stepSong (int index, int delta)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    const int other = index + delta;
    if ((delta != 1 && delta != -1)
        || ! juce::isPositiveAndBelow (index, (int) songs.size())
        || ! juce::isPositiveAndBelow (other, (int) songs.size()))
        return;

    // Swaps neighbours and makes the current index follow its Set Up; nothing is applied because
    // the current content is unchanged.
    std::swap (songs[(size_t) index], songs[(size_t) other]);
    if (currentSong == index)
        currentSong = other;
    else if (currentSong == other)
        currentSong = index;

    notify();
}

void Show::moveSong (int from, int to)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    const int count = (int) songs.size();
    if (! juce::isPositiveAndBelow (from, count))
        return;

    // `to` is an insertion slot counted before removal, 0..count. Moving from 1 to slot 3 of four
    // gives destination 2; slots from and from+1 leave the order unchanged and return early.
    to = juce::jlimit (0, count, to);
    const int destination = to > from ? to - 1 : to;
    if (destination == from)
        return;

    auto moved = std::move (songs[(size_t) from]);
    songs.erase (songs.begin() + from);
    songs.insert (songs.begin() + destination, std::move (moved));

    // The current index follows its Set Up: in the example above, a current Set Up at index 2
    // shifts down to 1.
    if (currentSong == from)
        currentSong = destination;
    else if (from < currentSong && currentSong <= destination)
        --currentSong;
    else if (destination <= currentSong && currentSong < from)
        ++currentSong;

    notify();
}

void Show::renameSong (int index, const juce::String& name)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (! juce::isPositiveAndBelow (index, (int) songs.size()))
        return;

    auto& song = songs[(size_t) index];
    song.name = name;
    // The master strip's name follows the Set Up's, as in ensureSongMasters.
    rack.renameStrip (song.master, "Master - " + name);
    notify();
}

//==============================================================================
// Parts

void Show::addPart()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (! validPair())
        return;

    captureCurrentPart();
    auto& parts = songs[(size_t) currentSong].parts;
    // Numbered by count even though it is inserted after the current part: with two parts, a new
    // part after part 0 is still "Parte 3".
    auto part = makePartFromRack ("Parte " + juce::String ((int) parts.size() + 1));
    parts.insert (parts.begin() + currentPart + 1, std::move (part));
    // The new part becomes current without applyCurrentPart, since it equals the rack's mix.
    ++currentPart;
    notify();
}

void Show::removePart (int songIndex, int partIndex)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (! juce::isPositiveAndBelow (songIndex, (int) songs.size()))
        return;

    auto& parts = songs[(size_t) songIndex].parts;
    // A Set Up always keeps at least one part.
    if (parts.size() < 2 || ! juce::isPositiveAndBelow (partIndex, (int) parts.size()))
        return;

    const bool wasCurrent = songIndex == currentSong && partIndex == currentPart;
    if (! wasCurrent)
        captureCurrentPart();

    parts.erase (parts.begin() + partIndex);

    // Only the current Set Up's part index can shift. If its current part was removed, the next
    // part (or the new last one) is applied.
    if (songIndex == currentSong)
    {
        if (currentPart > partIndex)
            --currentPart;

        if (wasCurrent)
        {
            currentPart = juce::jmin (partIndex, (int) parts.size() - 1);
            applyCurrentPart();
        }
    }

    notify();
}

void Show::renamePart (int songIndex, int partIndex, const juce::String& name)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (! juce::isPositiveAndBelow (songIndex, (int) songs.size())
        || ! juce::isPositiveAndBelow (partIndex, (int) songs[(size_t) songIndex].parts.size()))
        return;

    songs[(size_t) songIndex].parts[(size_t) partIndex].name = name;
    notify();
}

//==============================================================================
// Set Up settings

void Show::setTempo (double beatsPerMinute)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (! juce::isPositiveAndBelow (currentSong, (int) songs.size()) || ! std::isfinite (beatsPerMinute))
        return;

    // The raw tempo is stored and the transport gets it clamped. There is no notify here, nor in
    // setBeatsPerBar, setClick or setTrackGainDb.
    songs[(size_t) currentSong].tempo = beatsPerMinute;
    if (auto* t = transport())
        t->setTempo (transportTempo (beatsPerMinute));
}

void Show::setBeatsPerBar (int count)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (! juce::isPositiveAndBelow (currentSong, (int) songs.size()))
        return;

    songs[(size_t) currentSong].beatsPerBar = count;
    if (auto* t = transport())
        t->setBeatsPerBar (transportBeats (count));
}

void Show::setClick (bool on)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (! juce::isPositiveAndBelow (currentSong, (int) songs.size()))
        return;

    auto& song = songs[(size_t) currentSong];
    song.click = on;
    if (auto* t = transport())
        t->setClickEnabled (song.metronomeTrack && song.click);
}

void Show::setMetronomeTrack (int songIndex, bool on)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (! juce::isPositiveAndBelow (songIndex, (int) songs.size()))
        return;

    auto& song = songs[(size_t) songIndex];
    song.metronomeTrack = on;
    // Turning the metronome track on also turns the click on; the transport is only touched when
    // this is the current Set Up.
    if (on)
        song.click = true;

    if (songIndex == currentSong)
        if (auto* t = transport())
            t->setClickEnabled (song.metronomeTrack && song.click);

    notify();
}

void Show::setTrackGainDb (float db)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (! juce::isPositiveAndBelow (currentSong, (int) songs.size()) || ! std::isfinite (db))
        return;

    songs[(size_t) currentSong].trackGainDb = db;
    rack.setSongTrackGainDb (db);
}

void Show::setTrackFile (const juce::String& path)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (! juce::isPositiveAndBelow (currentSong, (int) songs.size()))
        return;

    songs[(size_t) currentSong].track = path;
    // Reapplies every song setting, which also stops and rewinds the transport.
    applySongSettings();
    notify();
}

//==============================================================================

bool Show::isUsedInCurrentSetUp (int stripId) const
{
    // An unknown id is never in use; a global or live-active strip always is, and so is every
    // strip when there is no current Set Up.
    BRENVIK_ASSERT_MESSAGE_THREAD
    const auto* s = rack.findStrip (stripId);
    if (s == nullptr)
        return false;
    if (s->global || s->active)
        return true;

    const auto* song = getCurrentSong();
    if (song == nullptr)
        return true;

    for (int i = 0; i < (int) song->parts.size(); ++i)
    {
        // The current part is skipped because its live state was already read through s->active.
        if (i == currentPart)
            continue;
        const auto& entries = song->parts[(size_t) i].strips;
        if (auto e = entries.find (stripId); e != entries.end() && e->second.active)
            return true;
    }
    return false;
}

void Show::ensureSongMasters()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    // A master already claimed by an earlier Set Up counts as missing: two Set
    // Ups sharing one would lose it together and leave one of them silent.
    std::vector<int> claimed;
    for (auto& song : songs)
    {
        const auto* s = rack.findStrip (song.master);
        const bool taken = std::find (claimed.begin(), claimed.end(), song.master) != claimed.end();
        if (s == nullptr || s->kind != StripKind::songmaster || taken)
            song.master = rack.addStrip (StripKind::songmaster, "Master - " + song.name);
        claimed.push_back (song.master);
    }

    // Songmaster strips that no Set Up claims are removed; they are collected first so the rack is
    // not changed while its strips are iterated.
    std::vector<int> orphans;
    for (auto& s : rack.getStrips())
        if (s->kind == StripKind::songmaster
            && std::find (claimed.begin(), claimed.end(), s->id) == claimed.end())
            orphans.push_back (s->id);

    for (const int id : orphans)
        rack.removeStrip (id);
}

void Show::migrateLegacyTrack (Song& song)
{
    if (song.track.isEmpty())
        return;

    // The name by hand: the path may come from another machine and need not
    // be absolute here.
    auto name = song.track.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
    if (name.containsChar ('.'))
        name = name.upToLastOccurrenceOf (".", false, false);

    const int id = rack.addStrip (StripKind::backing, name);
    rack.setBackingFile (id, song.track);

    StripState state;
    state.gainDb = song.trackGainDb;
    // Every part gets the new backing strip at the old track gain.
    for (auto& part : song.parts)
        part.strips[id] = state;

    // The song's own track is cleared and its gain zeroed, so applySongSettings no longer loads
    // it.
    song.track = {};
    song.trackGainDb = 0.0f;
}

void Show::timerCallback()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (auto* t = transport())
        if (t->isPlaying() && t->trackFinished())
            t->rewind();
}
} // namespace brenvik
