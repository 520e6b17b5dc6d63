// SPDX-License-Identifier: GPL-3.0-or-later
// The SETLIST element: strips are referred to by their position in the rack.
#include "show/Show.h"
#include "app/StoredValues.h"
#include "app/ThreadChecks.h"

#include <cmath>
#include <limits>
#include <optional>

namespace brenvik
{
namespace
{
// Integers over their whole range: what is out of range for a field is
// caught where it is used.
int readInt (const juce::XmlElement& e, const char* name, int fallback)
{
    constexpr int any = std::numeric_limits<int>::max();
    // -any - 1 is the lowest int, so no value is clamped here.
    return readBoundedInt (e, name, fallback, -any - 1, any);
}

bool readFlag (const juce::XmlElement& e, const char* name, bool fallback)
{
    return e.getBoolAttribute (name, fallback);
}
} // namespace

std::unique_ptr<juce::XmlElement> Show::toXml()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    captureCurrentPart();

    // Strip ids are not written, only rack positions; e.g. strips with ids 7, 3, 12 are written as
    // 0, 1, 2, and `stripAt` turns them back into ids on load.
    std::map<int, int> position;
    {
        int index = 0;
        for (auto& s : rack.getStrips())
            position[s->id] = index++;
    }

    auto xml = std::make_unique<juce::XmlElement> ("SETLIST");
    xml->setAttribute ("currentSong", currentSong);
    xml->setAttribute ("currentPart", currentPart);

    for (int a = 0; a < numActions; ++a)
    {
        // Unassigned actions get no element; on load they stay 0 because `resetActions` runs
        // first.
        const int binding = bindings[(size_t) a] & 0xffffff;
        if (unpackBinding (binding).type == 0)
            continue;
        auto* action = xml->createNewChildElement ("ACTION");
        action->setAttribute ("index", a);
        action->setAttribute ("binding", binding);
    }

    for (auto& song : songs)
    {
        auto* se = xml->createNewChildElement ("SONG");
        se->setAttribute ("name", song.name);
        se->setAttribute ("tempo", song.tempo);
        se->setAttribute ("beatsPerBar", song.beatsPerBar);
        se->setAttribute ("click", song.click ? 1 : 0);
        se->setAttribute ("metronomeTrack", song.metronomeTrack ? 1 : 0);
        se->setAttribute ("track", song.track);
        se->setAttribute ("trackGainDb", (double) song.trackGainDb);
        // A master no longer in the rack leaves the attribute out, which reads back as -1 and so
        // as strip 0, "none".
        if (auto m = position.find (song.master); m != position.end())
            se->setAttribute ("master", m->second);

        for (auto& part : song.parts)
        {
            auto* pe = se->createNewChildElement ("PART");
            pe->setAttribute ("name", part.name);

            for (auto& [stripId, state] : part.strips)
            {
                const auto where = position.find (stripId);
                // A strip removed from the rack since the part was captured is dropped from the
                // document.
                if (where == position.end())
                    continue;

                auto* st = pe->createNewChildElement ("STRIP");
                st->setAttribute ("index", where->second);
                st->setAttribute ("active", state.active ? 1 : 0);
                st->setAttribute ("gainDb", (double) state.gainDb);
                st->setAttribute ("muted", state.muted ? 1 : 0);
                st->setAttribute ("pan", (double) state.pan);
                st->setAttribute ("output", state.output);

                for (auto& [busId, db] : state.sends)
                    if (auto bus = position.find (busId); bus != position.end())
                    {
                        auto* send = st->createNewChildElement ("SEND");
                        send->setAttribute ("bus", bus->second);
                        send->setAttribute ("db", (double) db);
                    }

                st->setAttribute ("midiChannel", state.midiChannel);
                st->setAttribute ("lowNote", state.lowNote);
                st->setAttribute ("highNote", state.highNote);
                st->setAttribute ("transpose", state.transpose);
                st->setAttribute ("instrumentEnabled", state.instrumentEnabled ? 1 : 0);

                for (auto& [layerId, layer] : state.layers)
                {
                    auto* le = st->createNewChildElement ("LAYER");
                    // Layer ids are written as they are, not turned into positions.
                    le->setAttribute ("id", layerId);
                    le->setAttribute ("midiChannel", layer.midiChannel);
                    le->setAttribute ("lowNote", layer.lowNote);
                    le->setAttribute ("highNote", layer.highNote);
                    le->setAttribute ("transpose", layer.transpose);
                    le->setAttribute ("enabled", layer.enabled ? 1 : 0);
                }
            }
        }
    }

    return xml;
}

void Show::loadFromXml (const juce::XmlElement* xml)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    // Strips are added, removed, rerouted and switched below, each of which
    // would rewire the whole rack: it is rewired once, at the end.
    const RackEngine::RewireBatch batch (rack);

    songs.clear();
    currentSong = 0;
    currentPart = 0;
    loadProblem = {};
    // Bindings are cleared so that actions absent from the document end up unassigned.
    resetActions();

    if (xml != nullptr)
    {
        // The rack is listed before any strip is added below, so positions refer to the rack the
        // document built.
        std::vector<int> ids, returns;
        for (auto& s : rack.getStrips())
        {
            ids.push_back (s->id);
            if (s->kind == StripKind::returnBus)
                returns.push_back (s->id);
        }
        // Maps a position to a strip id, or 0 for anything out of range; e.g. with 3 strips, -1
        // and 3 both give 0.
        const auto stripAt = [&ids] (int index) { return juce::isPositiveAndBelow (index, (int) ids.size()) ? ids[(size_t) index] : 0; };

        for (auto* action : xml->getChildWithTagNameIterator ("ACTION"))
        {
            const int index = readInt (*action, "index", -1);
            if (juce::isPositiveAndBelow (index, numActions))
                bindings[(size_t) index] = sanitiseBinding (readInt (*action, "binding", 0));
        }

        for (auto* se : xml->getChildWithTagNameIterator ("SONG"))
        {
            // Every Set Up gets a master strip of its own.
            if ((int) songs.size() >= maxSongs)
                break;
            Song song;
            song.name = se->getStringAttribute ("name");
            // No range is set for tempo here beyond what a double holds.
            song.tempo = readBoundedDouble (*se, "tempo", 120.0, std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max());
            song.beatsPerBar = readInt (*se, "beatsPerBar", 4);
            song.click = readFlag (*se, "click", true);
            // A document without this attribute takes the click setting as its default.
            song.metronomeTrack = readFlag (*se, "metronomeTrack", song.click);
            song.track = se->getStringAttribute ("track");
            song.trackGainDb = readBoundedFloat (*se, "trackGainDb", 0.0f, silenceDb, highestLevelDb);
            song.master = stripAt (readInt (*se, "master", -1));

            for (auto* pe : se->getChildWithTagNameIterator ("PART"))
            {
                if ((int) song.parts.size() >= maxPartsPerSong)
                    break;
                Part part;
                part.name = pe->getStringAttribute ("name");

                for (auto* st : pe->getChildWithTagNameIterator ("STRIP"))
                {
                    const int stripId = stripAt (readInt (*st, "index", -1));
                    if (stripId == 0)
                        continue;

                    StripState state;
                    state.active = readFlag (*st, "active", true);
                    state.gainDb = readBoundedFloat (*st, "gainDb", 0.0f, silenceDb, highestLevelDb);
                    state.muted = readFlag (*st, "muted", false);
                    state.pan = readBoundedFloat (*st, "pan", 0.0f, -1.0f, 1.0f);
                    // Output is pinned to 0..3; the MIDI fields below are read without limits.
                    state.output = juce::jlimit (0, 3, readInt (*st, "output", 0));
                    state.midiChannel = readInt (*st, "midiChannel", 0);
                    state.lowNote = readInt (*st, "lowNote", 0);
                    state.highNote = readInt (*st, "highNote", 127);
                    state.transpose = readInt (*st, "transpose", 0);
                    state.instrumentEnabled = readFlag (*st, "instrumentEnabled", true);

                    for (auto* send : st->getChildWithTagNameIterator ("SEND"))
                        if (const int busId = stripAt (readInt (*send, "bus", -1)); busId != 0)
                            state.sends[busId] = readBoundedFloat (*send, "db", silenceDb, silenceDb, highestLevelDb);

                    // Older documents named two sends; they go to the first and second return bus
                    // in rack order and, being read after SEND elements, overwrite one to the same
                    // bus. Missing or non-numeric values, or too few return buses, leave the sends
                    // as they are.
                    const char* legacy[] = { "sendA", "sendB" };
                    for (size_t i = 0; i < 2; ++i)
                        if (auto db = numberFromText (st->getStringAttribute (legacy[i])); db.has_value() && i < returns.size())
                            state.sends[returns[i]] = (float) juce::jlimit ((double) silenceDb, (double) highestLevelDb, *db);

                    for (auto* le : st->getChildWithTagNameIterator ("LAYER"))
                        state.layers[readInt (*le, "id", 0)] = LayerState { readInt (*le, "midiChannel", 0),
                                                                            readInt (*le, "lowNote", 0),
                                                                            readInt (*le, "highNote", 127),
                                                                            readInt (*le, "transpose", 0),
                                                                            readFlag (*le, "enabled", true) };

                    part.strips[stripId] = std::move (state);
                }
                song.parts.push_back (std::move (part));
            }

            // A Set Up with no PART is dropped and does not count toward `maxSongs`.
            if (! song.parts.empty())
                songs.push_back (std::move (song));
        }

        placeImpliedStrips();
    }

    // Reached with nothing read or nothing kept: the one default part is captured from the rack as
    // it stands, so there is nothing to apply.
    if (songs.empty())
    {
        Song song;
        song.name = "Set Up 1";
        song.parts.push_back (makePartFromRack ("Parte 1"));
        songs.push_back (std::move (song));
    }
    else
    {
        // Only reached after a document gave Set Ups, so `xml` is set; e.g. 3 Set Ups and
        // currentSong 9 gives 2.
        currentSong = juce::jlimit (0, (int) songs.size() - 1, readInt (*xml, "currentSong", 0));
        // Every kept Set Up has a part, so the upper bound is never below 0.
        currentPart = juce::jlimit (0, (int) songs[(size_t) currentSong].parts.size() - 1, readInt (*xml, "currentPart", 0));
        applyCurrentPart();
    }

    ensureSongMasters();
    applySongSettings();
    notify();
}

void Show::placeImpliedStrips()
{
    // The strips a setlist implies count against the document's cap for Set
    // Up strips like the ones it lists; a setlist alone always fits, so only
    // a document that lists more Set Up strips than it needs is cut. Masters
    // come first, as ensureSongMasters will judge them (a master already
    // claimed by an earlier Set Up is missing): a Set Up without room for one
    // is left out with every Set Up after it, but the first always stays.
    // Then older tracks: one without room for its backing strip stays the Set
    // Up's own track, which the transport still plays.
    static_assert (2 * maxSongs <= RackEngine::maxDocumentSetUpStrips, "a full setlist of older Set Ups must fit");
    // What the document's strips already use is taken from the cap.
    int room = RackEngine::maxDocumentSetUpStrips - rack.countDocumentStrips (true);
    bool cutShort = false;
    std::vector<int> claimed;
    for (size_t i = 0; i < songs.size(); ++i)
    {
        // A valid, unclaimed master needs no new strip and so uses no room.
        const auto* m = rack.findStrip (songs[i].master);
        if (m != nullptr && m->kind == StripKind::songmaster
            && std::find (claimed.begin(), claimed.end(), m->id) == claimed.end())
        {
            claimed.push_back (m->id);
            continue;
        }
        // E.g. room 1 and three Set Ups without masters: the first brings room to 0, the second
        // cuts the list to one Set Up.
        if (room <= 0 && i > 0)
        {
            songs.erase (songs.begin() + (std::ptrdiff_t) i, songs.end());
            cutShort = true;
            break;
        }
        // For the first Set Up this can take room below 0, leaving none for older tracks.
        --room;
    }

    for (auto& song : songs)
    {
        if (song.track.isEmpty())
            continue;
        // Without room the Set Up keeps its track as is, but the load is still reported as cut
        // short.
        if (room <= 0)
        {
            cutShort = true;
            continue;
        }
        migrateLegacyTrack (song);
        --room;
    }

    if (cutShort)
        loadProblem = RackEngine::documentTooLargeText();
}
} // namespace brenvik
