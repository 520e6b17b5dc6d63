// SPDX-License-Identifier: GPL-3.0-or-later
// The SETLIST element: writing, reading, defaults and damaged documents.
#include "ShowRig.h"

using namespace brenvik;

namespace
{
// Fixture that puts one instrument strip and one audio strip into the rig's rack before the show
// is made. The tests also index `returnBus (1)`, so they rely on the rig supplying at least two
// return buses.
struct Setlist : test::ShowRig
{
    // These hold strip ids, not rack positions. A document stores positions, so `at` and `pos`
    // convert an id before it is compared with, or written into, XML.
    int keys = 0, voice = 0;

    void SetUp() override
    {
        // Both strips are added before `makeShow`, so the first part captures them. Several tests
        // expect exactly these two strip entries in a part.
        keys = rack.addStrip (StripKind::instrument, "Teclas");
        voice = rack.addStrip (StripKind::audio, "Voz");
        makeShow();
    }

    // Gives the position of the strip in the rack's current order. It can change when another
    // strip is removed, so it is looked up again at each use rather than cached.
    int at (int id) const { return rack.indexOfStrip (id); }
    juce::String pos (int id) const { return juce::String (at (id)); }
    // Gives the id of the i-th return bus in rack order. The index is not checked, so `i` must be
    // below the number of returns.
    int returnBus (size_t i) const { return stripsOfKind (StripKind::returnBus)[i]; }

    // Parses the text and loads it into the show. A failed parse ends only this helper, through
    // gtest's fatal assertion, and prints the text; the show is then left as it was.
    void read (const juce::String& text)
    {
        auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr) << text;
        show->loadFromXml (xml.get());
    }

    // What must hold after any document has been read.
    void expectSound()
    {
        const auto& songs = show->getSongs();
        ASSERT_FALSE (songs.empty());
        // Collects masters already seen, so that two Set Ups sharing one master strip show up as a
        // count above zero before the push.
        std::vector<int> masters;
        for (auto& song : songs)
        {
            EXPECT_FALSE (song.parts.empty());
            auto* m = rack.findStrip (song.master);
            ASSERT_NE (m, nullptr);
            EXPECT_EQ (m->kind, StripKind::songmaster);
            EXPECT_EQ (std::count (masters.begin(), masters.end(), song.master), 0);
            masters.push_back (song.master);
        }
        // The number of songmaster strips must equal the number of Set Ups, so reading leaves no
        // orphan master behind.
        EXPECT_EQ (stripsOfKind (StripKind::songmaster).size(), songs.size());
        ASSERT_NE (show->getCurrentPart(), nullptr);
        // The rack's active master must follow the current Set Up after every read.
        EXPECT_EQ (rack.getActiveSongMasterId(), show->getCurrentSong()->master);
        // The transport keeps tempo within 20..400 and beats per bar within 1..32, whatever the
        // document stored.
        EXPECT_GE (transport().getTempo(), 20.0);
        EXPECT_LE (transport().getTempo(), 400.0);
        EXPECT_GE (transport().getBeatsPerBar(), 1);
        EXPECT_LE (transport().getBeatsPerBar(), 32);
        // Reading stops playback; the round-trip test starts the transport just before loading.
        EXPECT_FALSE (transport().isPlaying());
    }

    // The fallback setlist: one Set Up "Set Up 1" with one part "Parte 1", selected at (0, 0).
    void expectDefaultSetlist()
    {
        ASSERT_EQ (show->getSongs().size(), 1u);
        EXPECT_EQ (show->getSongs()[0].name, "Set Up 1");
        ASSERT_EQ (show->getSongs()[0].parts.size(), 1u);
        EXPECT_EQ (show->getSongs()[0].parts[0].name, "Parte 1");
        EXPECT_EQ (pair(), std::make_pair (0, 0));
    }

    // Returns the stored entry for a strip id in the given Set Up and part, or nullptr when the
    // part does not know the strip. Both indices are cast unchecked and must be in range.
    const Show::StripState* entry (int song, int part, int stripId)
    {
        // Strip entries are keyed by strip id, not by position.
        auto& strips = show->getSongs()[(size_t) song].parts[(size_t) part].strips;
        auto it = strips.find (stripId);
        return it != strips.end() ? &it->second : nullptr;
    }
};

// Compares Set Ups field by field. The ASSERTs on sizes end this helper before any out-of-range
// index is reached.
void expectSameSongs (const std::vector<Show::Song>& a, const std::vector<Show::Song>& b)
{
    ASSERT_EQ (a.size(), b.size());
    for (size_t s = 0; s < a.size(); ++s)
    {
        EXPECT_EQ (a[s].name, b[s].name);
        EXPECT_EQ (a[s].tempo, b[s].tempo);
        EXPECT_EQ (a[s].beatsPerBar, b[s].beatsPerBar);
        EXPECT_EQ (a[s].click, b[s].click);
        EXPECT_EQ (a[s].metronomeTrack, b[s].metronomeTrack);
        EXPECT_EQ (a[s].master, b[s].master);
        ASSERT_EQ (a[s].parts.size(), b[s].parts.size());
        for (size_t p = 0; p < a[s].parts.size(); ++p)
        {
            EXPECT_EQ (a[s].parts[p].name, b[s].parts[p].name);
            // Strip maps are compared whole with `==`. The message names the Set Up and part that
            // differ.
            EXPECT_TRUE (a[s].parts[p].strips == b[s].parts[p].strips) << "Set Up " << s << " part " << p;
        }
    }
}
} // namespace

// Captures a rich state, disturbs it, then reads the captured document back and checks that it
// returns.
TEST_F (Setlist, WritingAndReadingBackKeepsEverything)
{
    const int layer = rack.addLayer (keys);
    rack.setZone (keys, layer, 2, 40, 80, -7);
    rack.setSendDb (keys, returnBus (0), -12.0f);
    rack.setStripPan (voice, 0.25f);
    rack.setStripOutput (voice, OutputRoute::outputs34);
    // Quote, ampersand and angle brackets check that names survive XML escaping.
    show->renameSong (0, "Balada \"lenta\" & <rapida>");
    show->addPart();
    show->renamePart (0, 1, "Estribillo");
    rack.setStripGain (keys, -6.5f);
    rack.setStripActive (keys, false);
    show->addSong();
    show->setTempo (96.5);
    show->setBeatsPerBar (7);
    show->setMetronomeTrack (1, true);
    show->setClick (false);
    // Part 1 of Set Up 0 is made current before writing, so reading must restore (0, 1) even
    // though (1, 0) is selected later.
    show->selectPart (0, 1);
    learn (Show::nextPart, juce::MidiMessage::controllerEvent (1, 80, 127));
    learn (Show::panic, juce::MidiMessage::noteOn (16, 0, (juce::uint8) 1));

    const auto xml = show->toXml();
    // Copied before the disturbance, so the comparison after reading uses the written values.
    const auto before = show->getSongs();

    // Disturb everything the document should bring back.
    rack.setStripActive (keys, true);
    rack.setStripGain (keys, 0.0f);
    show->clearActionBinding (Show::nextPart);
    show->selectPart (1, 0);
    transport().play();

    // Reading must also restore the keys strip's active flag and gain, and both learned bindings.
    show->loadFromXml (xml.get());
    expectSameSongs (show->getSongs(), before);
    EXPECT_EQ (pair(), std::make_pair (0, 1));
    EXPECT_FALSE (strip (keys).active);
    EXPECT_FLOAT_EQ (strip (keys).gainDb, -6.5f);
    EXPECT_EQ (show->actionBinding (Show::nextPart).number, 80);
    // A learned note-on reads back with binding type 2.
    EXPECT_EQ (show->actionBinding (Show::panic).type, 2);
    expectSound();

    // Writing again produces the same text, so a read-then-write cycle is stable.
    EXPECT_EQ (show->toXml()->toString(), xml->toString());
}

TEST_F (Setlist, WritingUsesRackPositionsAndTheDocumentsShape)
{
    // Voice is made inactive so its STRIP element must carry `active="0"`.
    rack.setStripActive (voice, false);
    const auto xml = show->toXml();
    EXPECT_TRUE (xml->hasTagName ("SETLIST"));
    auto* song = xml->getChildByName ("SONG");
    ASSERT_NE (song, nullptr);
    // `master` is written as the master strip's rack position, not its id.
    EXPECT_EQ (song->getIntAttribute ("master"), at (show->getSongs()[0].master));
    EXPECT_EQ (song->getStringAttribute ("track"), "");
    auto* part = song->getChildByName ("PART");
    ASSERT_NE (part, nullptr);
    // The part holds the keys and voice entries; the second element is voice's.
    EXPECT_EQ (part->getNumChildElements(), 2);
    auto* second = part->getChildElement (1);
    EXPECT_EQ (second->getIntAttribute ("index"), at (voice));
    EXPECT_EQ (second->getStringAttribute ("active"), "0");
    EXPECT_EQ (second->getNumChildElements(), 2); // one SEND per return
    EXPECT_EQ (second->getChildElement (0)->getIntAttribute ("bus"), at (returnBus (0)));
    // With no binding assigned, no ACTION element is written at all.
    EXPECT_EQ (xml->getChildByName ("ACTION"), nullptr); // nothing assigned
}

TEST_F (Setlist, StripsAndBusesRemovedSinceTheCaptureAreNotWritten)
{
    // There are two parts, and both hold entries for keys, voice and both returns.
    show->addPart();
    show->selectPart (0, 0);
    rack.removeStrip (voice);          // part 1 still remembers it
    rack.removeStrip (returnBus (1));  // every entry still has a send to it

    const auto xml = show->toXml();
    // Expected: two parts times keys only makes 2 strips, and each of them has one send to the
    // remaining return, making 2 sends.
    int strips = 0, sends = 0;
    for (auto* song : xml->getChildWithTagNameIterator ("SONG"))
        for (auto* part : song->getChildWithTagNameIterator ("PART"))
            for (auto* s : part->getChildWithTagNameIterator ("STRIP"))
            {
                ++strips;
                EXPECT_EQ (s->getIntAttribute ("index"), at (keys));
                for (auto* send : s->getChildWithTagNameIterator ("SEND"))
                {
                    ++sends;
                    EXPECT_EQ (send->getIntAttribute ("bus"), at (returnBus (0)));
                }
            }
    EXPECT_EQ (strips, 2);
    EXPECT_EQ (sends, 2);
}

TEST_F (Setlist, SetUpsWithoutPartsAreDropped)
{
    // "Vacia" has no PART and is dropped; "Llena" remains as the only Set Up.
    read ("<SETLIST><SONG name=\"Vacia\"/><SONG name=\"Llena\"><PART name=\"A\"/></SONG></SETLIST>");
    ASSERT_EQ (show->getSongs().size(), 1u);
    EXPECT_EQ (show->getSongs()[0].name, "Llena");
    expectSound();

    // Both Set Ups lack parts, so nothing is left and the show builds its default setlist.
    // `currentSong="1"` then has nothing to point at.
    read ("<SETLIST currentSong=\"1\"><SONG name=\"Vacia\"/><SONG/></SETLIST>");
    expectDefaultSetlist();
    expectSound();
    // The default part captures the rack's two strips afresh.
    EXPECT_EQ (show->getCurrentPart()->strips.size(), 2u); // made from the rack

    // A null document gives the same default setlist.
    show->loadFromXml (nullptr);
    expectDefaultSetlist();
}

TEST_F (Setlist, CurrentIndexesAreClampedIntoTheSetlist)
{
    struct Case
    {
        const char* attributes;
        std::pair<int, int> expected;
    };
    // There are three Set Ups with 1, 2 and 3 parts. For example, "7"/"-4" clamps the song to the
    // last one (2) and the part to 0, while "1"/"5" lands on Set Up 1's last part, which is 1.
    // Song 0 has a single part, so every case that resolves to song 0 gives (0, 0). A song number
    // past int range is expected on the last Set Up.
    const Case cases[] = {
        { "currentSong=\"7\" currentPart=\"-4\"", { 2, 0 } },
        { "currentSong=\"1\" currentPart=\"5\"", { 1, 1 } },
        { "currentSong=\"-2\" currentPart=\"9\"", { 0, 0 } },
        { "currentSong=\"2\" currentPart=\"2\"", { 2, 2 } },
        { "currentSong=\"dos\" currentPart=\"1x\"", { 0, 0 } },
        { "currentSong=\"99999999999999999999\" currentPart=\"1\"", { 2, 1 } },
        { "", { 0, 0 } },
    };
    for (auto& c : cases)
    {
        read (juce::String ("<SETLIST ") + c.attributes + ">"
              "<SONG><PART/></SONG><SONG><PART/><PART/></SONG><SONG><PART/><PART/><PART/></SONG></SETLIST>");
        EXPECT_EQ (pair(), c.expected) << c.attributes;
    }
}

TEST_F (Setlist, StripEntriesTakeDefaultsClampsAndValidPositionsOnly)
{
    // Equals the strip count, so it is one past the last valid position.
    const auto beyond = juce::String ((int) rack.getStrips().size());
    // Out-of-range, negative, non-numeric and missing indexes leave no entry; only keys and voice
    // remain. Voice appears twice, and the second element replaces the first.
    read ("<SETLIST><SONG><PART>"
          "<STRIP index=\"" + pos (keys) + "\" output=\"9\" gainDb=\"-3\"/>"
          "<STRIP index=\"" + beyond + "\" gainDb=\"-20\"/>"
          "<STRIP index=\"-1\"/><STRIP index=\"uno\"/><STRIP/>"
          "<STRIP index=\"" + pos (voice) + "\" gainDb=\"-1\"/>"
          "<STRIP index=\"" + pos (voice) + "\" gainDb=\"nan\" pan=\"izquierda\" active=\"no\" muted=\"yes\" lowNote=\"12\">"
          "<LAYER id=\"2\" lowNote=\"30\"/><LAYER id=\"2\" highNote=\"90\"/>"
          "<SEND bus=\"" + beyond + "\" db=\"-5\"/><SEND bus=\"" + pos (returnBus (0)) + "\" db=\"inf\"/>"
          "</STRIP>"
          "</PART></SONG></SETLIST>");

    const auto& strips = show->getCurrentPart()->strips;
    EXPECT_EQ (strips.size(), 2u);
    const auto* k = entry (0, 0, keys);
    ASSERT_NE (k, nullptr);
    // Output "9" is stored as 3, while the rack shows `OutputRoute::none`. The attributes that are
    // absent take defaults: active true, highNote 127, instrument enabled.
    EXPECT_EQ (k->output, 3);
    EXPECT_FLOAT_EQ (k->gainDb, -3.0f);
    EXPECT_TRUE (k->active);
    EXPECT_EQ (k->highNote, 127);
    EXPECT_TRUE (k->instrumentEnabled);

    // The later element for the same position wins; malformed values are defaults.
    const auto* v = entry (0, 0, voice);
    ASSERT_NE (v, nullptr);
    // "nan" gain becomes 0 dB and a non-numeric pan becomes 0. "no" reads as false and "yes" as
    // true.
    EXPECT_FLOAT_EQ (v->gainDb, 0.0f);
    EXPECT_FLOAT_EQ (v->pan, 0.0f);
    EXPECT_FALSE (v->active);
    EXPECT_TRUE (v->muted);
    EXPECT_EQ (v->lowNote, 12);
    ASSERT_EQ (v->layers.size(), 1u);
    // The second LAYER with id 2 replaces the first whole: highNote 90 is kept, and lowNote 30 is
    // not merged in.
    EXPECT_EQ (v->layers.at (2), (Show::LayerState { 0, 0, 90, 0, true }));
    ASSERT_EQ (v->sends.size(), 1u);
    // The send to a bus beyond the rack is dropped, and "inf" dB is stored as -60.
    EXPECT_FLOAT_EQ (v->sends.at (returnBus (0)), -60.0f);

    // Applied to the rack.
    EXPECT_EQ (strip (keys).output, OutputRoute::none);
    EXPECT_FALSE (strip (voice).active);
    EXPECT_TRUE (strip (voice).muted);
    expectSound();
}

TEST_F (Setlist, LegacySendsGoToTheReturnsOfTheRack)
{
    // `sendA` and `sendB` map to the first and second return buses in rack order. They override
    // the SEND element, so bus 0 gets -12 rather than -30.
    const auto text = "<SETLIST><SONG><PART><STRIP index=\"" + pos (keys) + "\" sendA=\"-12\" sendB=\"-4\">"
                      "<SEND bus=\"" + pos (returnBus (0)) + "\" db=\"-30\"/></STRIP></PART></SONG></SETLIST>";
    read (text);
    EXPECT_FLOAT_EQ (entry (0, 0, keys)->sends.at (returnBus (0)), -12.0f);
    EXPECT_FLOAT_EQ (entry (0, 0, keys)->sends.at (returnBus (1)), -4.0f);
    EXPECT_FLOAT_EQ (rack.getSendDb (keys, returnBus (0)), -12.0f);

    // With one return left, sendB has nowhere to go.
    rack.removeStrip (returnBus (1));
    read (text);
    EXPECT_EQ (entry (0, 0, keys)->sends.size(), 1u);
    EXPECT_FLOAT_EQ (entry (0, 0, keys)->sends.at (returnBus (0)), -12.0f);
}

TEST_F (Setlist, ClickAndMetronomeTrackDefaults)
{
    struct Case
    {
        const char* attributes;
        bool click, metronomeTrack;
    };
    // `metronomeTrack` takes click's value when absent: "" gives true/true, while `click="0"`
    // alone gives false/false. A leading space and capital letters still read as true. The
    // transport clicks only when both are true.
    const Case cases[] = {
        { "", true, true },
        { "click=\"0\"", false, false },
        { "click=\"1\" metronomeTrack=\"0\"", true, false },
        { "click=\" true\" metronomeTrack=\"Yes\"", true, true },
        { "click=\"no\" metronomeTrack=\"1\"", false, true },
    };
    for (auto& c : cases)
    {
        read (juce::String ("<SETLIST><SONG ") + c.attributes + "><PART/></SONG></SETLIST>");
        EXPECT_EQ (show->getSongs()[0].click, c.click) << c.attributes;
        EXPECT_EQ (show->getSongs()[0].metronomeTrack, c.metronomeTrack) << c.attributes;
        EXPECT_EQ (transport().isClickEnabled(), c.click && c.metronomeTrack) << c.attributes;
    }
}

TEST_F (Setlist, SetUpSettingsReachTheTransportClamped)
{
    read ("<SETLIST><SONG tempo=\"1e300\" beatsPerBar=\"1000000000\"><PART/></SONG></SETLIST>");
    // The Set Up keeps the raw values, and only the transport clamps them: tempo to 400, beats per
    // bar to 32.
    EXPECT_DOUBLE_EQ (show->getSongs()[0].tempo, 1e300);   // stored as given
    EXPECT_EQ (show->getSongs()[0].beatsPerBar, 1000000000);
    EXPECT_DOUBLE_EQ (transport().getTempo(), 400.0);
    EXPECT_EQ (transport().getBeatsPerBar(), 32);

    read ("<SETLIST><SONG tempo=\"NaN\" beatsPerBar=\"-3\"><PART/></SONG></SETLIST>");
    // A NaN tempo is stored as 120, and -3 beats reach the transport as 1.
    EXPECT_DOUBLE_EQ (show->getSongs()[0].tempo, 120.0);
    EXPECT_EQ (transport().getBeatsPerBar(), 1);
}

TEST_F (Setlist, EverySetUpGetsAMasterOfItsOwn)
{
    // Three past the strip count, so it names no strip.
    const auto outside = juce::String ((int) rack.getStrips().size() + 3);
    const auto firstMaster = pos (show->getSongs()[0].master);
    // The master attributes cover four cases: an invalid position, a master already claimed by an
    // earlier Set Up (shared twice), and a non-master strip. Each Set Up must still end up with a
    // distinct master named after it.
    read ("<SETLIST><SONG name=\"Uno\" master=\"" + outside + "\"><PART/></SONG>"
          "<SONG name=\"Dos\" master=\"" + firstMaster + "\"><PART/></SONG>"
          "<SONG name=\"Tres\" master=\"" + firstMaster + "\"><PART/></SONG>"
          "<SONG name=\"Cuatro\" master=\"" + pos (keys) + "\"><PART/></SONG></SETLIST>");
    expectSound();
    const auto& songs = show->getSongs();
    EXPECT_EQ (strip (songs[0].master).name, "Master - Uno");
    EXPECT_EQ (strip (songs[2].master).name, "Master - Tres");
    EXPECT_EQ (strip (songs[3].master).name, "Master - Cuatro");

    // Removing one Set Up must not take another's master with it.
    show->selectPart (2, 0);
    show->removeSong (1);
    expectSound();
}

TEST_F (Setlist, OnlyTheSixActionsAreReadAndOnlyAssignedOnesWritten)
{
    // Actions are indexed 0..5 in the order the checks below use: nextPart, previousPart,
    // nextSong, previousSong, playStop, panic.
    const int cc80 = Show::packBinding (1, 1, 80);
    // Indexes 6 and -1 are ignored. Index 1 takes cc80. The bindings given to 2 and 3 are rejected
    // and leave type 0. Index 4 keeps cc80 with bit 24 stripped.
    read ("<SETLIST>"
          "<ACTION index=\"6\" binding=\"" + juce::String (cc80) + "\"/>"
          "<ACTION index=\"-1\" binding=\"" + juce::String (cc80) + "\"/>"
          "<ACTION index=\"1\" binding=\"" + juce::String (cc80) + "\"/>"
          "<ACTION index=\"2\" binding=\"" + juce::String (Show::packBinding (9, 1, 1)) + "\"/>"
          "<ACTION index=\"3\" binding=\"" + juce::String (Show::packBinding (1, 0, 1)) + "\"/>"
          "<ACTION index=\"4\" binding=\"" + juce::String (cc80 | (1 << 24)) + "\"/>"
          "<SONG><PART/></SONG></SETLIST>");

    EXPECT_EQ (show->actionBinding (Show::nextPart).type, 0);
    EXPECT_EQ (show->actionBinding (Show::previousPart).number, 80);
    EXPECT_EQ (show->actionBinding (Show::nextSong).type, 0);
    EXPECT_EQ (show->actionBinding (Show::previousSong).type, 0);
    EXPECT_EQ (show->actionBinding (Show::playStop).number, 80); // high bits masked off
    EXPECT_EQ (show->actionBinding (Show::panic).type, 0);

    const auto xml = show->toXml();
    std::vector<std::pair<int, int>> written;
    for (auto* a : xml->getChildWithTagNameIterator ("ACTION"))
        written.emplace_back (a->getIntAttribute ("index"), a->getIntAttribute ("binding"));
    // Only the two assigned actions are written, and playStop's value is written without the
    // stripped bit.
    EXPECT_EQ (written, (std::vector<std::pair<int, int>> { { 1, cc80 }, { 4, cc80 } }));

    // Reading replaces every binding.
    read ("<SETLIST><SONG><PART/></SONG></SETLIST>");
    EXPECT_EQ (show->actionBinding (Show::previousPart).type, 0);
}

TEST_F (Setlist, ALegacySetUpTrackBecomesABackingStripOfItsOwnSetUp)
{
    // The temporary file is deleted when the test ends.
    juce::TemporaryFile temp ("Tema.wav");
    {
        juce::WavAudioFormat wav;
        // The writer and the output stream it is given live only inside this block, so 4800 stereo
        // frames at 48 kHz (0.1 s of silence) are finished on disk before the show opens the file.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (temp.getFile()), 48000.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> silence (2, 4800);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, 4800);
    }
    const auto path = temp.getFile().getFullPathName();

    auto xml = std::make_unique<juce::XmlElement> ("SETLIST");
    xml->setAttribute ("currentSong", 1);
    for (int s = 0; s < 2; ++s)
    {
        auto* song = xml->createNewChildElement ("SONG");
        // Only Set Up 0 has a real track, but both carry `trackGainDb` -6.
        song->setAttribute ("track", s == 0 ? path : juce::String());
        song->setAttribute ("trackGainDb", -6.0);
        song->createNewChildElement ("PART");
        song->createNewChildElement ("PART");
    }
    show->loadFromXml (xml.get());

    // One backing strip is made, named after the file stem. Set Up 0's track and gain move into
    // it, and its gain is reset to 0.
    const auto backing = stripsOfKind (StripKind::backing);
    ASSERT_EQ (backing.size(), 1u);
    auto& b = strip (backing[0]);
    EXPECT_EQ (b.name, temp.getFile().getFileNameWithoutExtension());
    EXPECT_EQ (b.backingFile, path);
    EXPECT_GT (rack.backingLength (b.id), 0.0);

    const auto& songs = show->getSongs();
    EXPECT_TRUE (songs[0].track.isEmpty());
    EXPECT_FLOAT_EQ (songs[0].trackGainDb, 0.0f);
    // Set Up 1 had no track, so its -6 stays on the Set Up and no entry refers to the strip.
    EXPECT_FLOAT_EQ (songs[1].trackGainDb, -6.0f); // no track: left as read
    for (int p = 0; p < 2; ++p)
    {
        const auto* e = entry (0, p, b.id);
        ASSERT_NE (e, nullptr);
        Show::StripState expected;
        expected.gainDb = -6.0f;
        // Each of Set Up 0's parts gets a default entry for the strip, differing only in gain -6.
        EXPECT_TRUE (*e == expected);
        EXPECT_EQ (entry (1, p, b.id), nullptr);
    }
    // Set Up 2 is current and does not know the strip.
    EXPECT_FALSE (b.active);
    show->selectPart (0, 0);
    EXPECT_TRUE (b.active);
    EXPECT_FLOAT_EQ (b.gainDb, -6.0f);
}

TEST_F (Setlist, DamagedAndHostileDocumentsNeverBreakTheShow)
{
    // The documents cover an empty setlist, a wrong root, int-extreme current indexes, nested
    // SONG, PART and STRIP directly under the root, out-of-range values everywhere, and hex or
    // blank-padded numbers.
    const char* documents[] = {
        "<SETLIST/>",
        "<OTRO><SONG><PART/></SONG></OTRO>",
        "<SETLIST currentSong=\"-2147483648\" currentPart=\"2147483647\"><SONG><PART/></SONG></SETLIST>",
        "<SETLIST><SONG><SONG><PART/></SONG></SONG></SETLIST>",
        "<SETLIST><PART/><STRIP index=\"0\"/></SETLIST>",
        "<SETLIST><SONG master=\"0\" beatsPerBar=\"-2147483648\" tempo=\"-1e308\"><PART><STRIP index=\"0\" "
        "midiChannel=\"-99\" lowNote=\"4000\" highNote=\"-1\" transpose=\"2147483647\" output=\"-3\" gainDb=\"1e38\" "
        "pan=\"1e30\"><LAYER id=\"-5\"/><LAYER/><SEND bus=\"0\" db=\"1e39\"/></STRIP></PART></SONG></SETLIST>",
        "<SETLIST><SONG><PART><STRIP index=\"0x1\"/><STRIP index=\" 1 \" gainDb=\" -2.5e1 \"/></PART></SONG></SETLIST>",
    };
    for (auto* text : documents)
    {
        SCOPED_TRACE (text);
        read (text);
        expectSound();
        // A level from a document never overflows the rack's gain.
        for (auto& s : rack.getStrips())
        {
            // A gain like 1e38 dB must be limited before conversion, or the linear gain would be
            // infinite.
            EXPECT_TRUE (std::isfinite (gainFromDb (s->gainDb)));
            EXPECT_GE (s->pan, -1.0f);
            EXPECT_LE (s->pan, 1.0f);
            for (auto& [bus, send] : s->sends)
                EXPECT_TRUE (std::isfinite (gainFromDb (send.db)));
        }
    }
    // The last document sets position " 1 " to " -2.5e1 ", and voice ends at -25 dB.
    EXPECT_FLOAT_EQ (strip (voice).gainDb, -25.0f); // blanks around a number are fine

    // Random damage to a real document.
    rack.addLayer (keys);
    show->addPart();
    show->addSong();
    const auto original = show->toXml()->toString();
    const juce::StringArray junk { "", "-1", "999", "2147483648", "nan", "-inf", "1e309", "abc", " 3", "0x10", "-0", "1.5" };
    // The fixed seed makes every run apply the same damage, so a failure repeats.
    juce::Random random (20240601);
    for (int round = 0; round < 150; ++round)
    {
        auto xml = juce::parseXML (original);
        std::vector<juce::XmlElement*> elements { xml.get() };
        // The loop is by index, so children appended while it runs are visited too, and elements
        // at every depth are collected.
        for (size_t i = 0; i < elements.size(); ++i)
            for (auto* child : elements[i]->getChildIterator())
                elements.push_back (child);

        // Four attributes per round are replaced with junk. Elements without attributes are
        // skipped, so a round may change fewer.
        for (int k = 0; k < 4; ++k)
        {
            auto* e = elements[(size_t) random.nextInt ((int) elements.size())];
            if (e->getNumAttributes() > 0)
                e->setAttribute (e->getAttributeName (random.nextInt (e->getNumAttributes())), junk[random.nextInt (junk.size())]);
        }
        show->loadFromXml (xml.get());
        expectSound();
        // On the first failure the damaged document is printed and the rounds stop, so one bad
        // case does not repeat 150 times.
        if (HasFailure())
        {
            ADD_FAILURE() << xml->toString();
            break;
        }
    }
}

TEST_F (Setlist, ReadingRewiresOnceAndImpliedStripsCountAgainstTheDocumentCap)
{
    // Each Set Up implies a master strip and each older track a backing
    // strip; every one of them used to rewire the whole rack as it came. A
    // setlist alone always fits; only Set Up strips the document listed
    // besides (here: masters no Set Up claims) can leave too little room.
    struct Case
    {
        const char* name;
        int songs;
        bool tracks;
        int listedMasters;
    };
    // `listedMasters` adds masters that no Set Up claims, shrinking the room left for the
    // document's own Set Up strips.
    const Case cases[] = {
        { "a few Set Ups", 8, false, 0 },
        { "older tracks, the shape the fuzzer found, kept whole", 256, true, 0 },
        { "more Set Ups than room for their masters", 256, false, 400 },
        { "more older tracks than room after the masters", 80, true, 400 },
    };

    // This is a reference cast, so it throws if the rack's graph is not a RackGraph.
    auto& graph = dynamic_cast<RackGraph&> (rack.getGraph());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // This resets to the fallback setlist before each case.
        read ("<SETLIST/>");
        {
            // The extra masters are added while a RewireBatch is alive. It sits in its own scope,
            // so it ends before the counts are taken.
            const RackEngine::RewireBatch batch (rack);
            for (int i = 0; i < c.listedMasters; ++i)
                rack.addStrip (StripKind::songmaster, "Master");
        }
        // The predicate is never true, so this simply runs the message loop for 20 ms and lets
        // pending work finish before the baseline counts.
        test::waitUntil ([] { return false; }, 20);

        juce::String text ("<SETLIST>");
        for (int i = 0; i < c.songs; ++i)
            text << "<SONG name=\"S" << i << "\"" << (c.tracks ? " track=\"a\"" : "") << "><PART/></SONG>";
        text << "</SETLIST>";

        // Room is what the document cap leaves after the strips already counted, including the
        // listed masters.
        const size_t room = (size_t) (RackEngine::maxDocumentSetUpStrips - rack.countDocumentStrips (true));
        const int rebuilds = rack.getRebuildCount();
        const int renderings = graph.getRenderingBuildCount();
        read (text);
        test::waitUntil ([] { return false; }, 20);   // a rendering left to a later message counts too

        // A whole read must cause exactly one rack rebuild and one rendering build, however many
        // masters and backing strips it adds.
        EXPECT_EQ (rack.getRebuildCount() - rebuilds, 1);
        EXPECT_EQ (graph.getRenderingBuildCount() - renderings, 1);
        EXPECT_LE (rack.countDocumentStrips (true), RackEngine::maxDocumentSetUpStrips);
        expectSound();

        // Set Ups are kept in order while their masters fit; older tracks
        // take what room is left, and a track without a strip stays the Set
        // Up's own, so nothing that was kept loses its track.
        const auto& songs = show->getSongs();
        const size_t kept = juce::jmin ((size_t) c.songs, room);
        // Masters come first and tracks take what remains. For example, with room 300 and 256 Set
        // Ups with tracks: kept = 256 and backing = min(256, 44) = 44.
        const size_t backing = c.tracks ? juce::jmin (kept, room - kept) : 0;
        ASSERT_EQ (songs.size(), kept);
        EXPECT_EQ (stripsOfKind (StripKind::backing).size(), backing);
        for (size_t i = 0; i < songs.size(); ++i)
        {
            EXPECT_EQ (songs[i].name, "S" + juce::String ((int) i));
            // The first `backing` Set Ups had their track turned into a strip. Later ones keep
            // "a".
            EXPECT_EQ (songs[i].track, c.tracks && i >= backing ? "a" : "") << "Set Up " << i;
        }

        // The load problem text appears exactly when Set Ups were dropped or some tracks found no
        // room, and is empty otherwise.
        const bool cut = kept < (size_t) c.songs || (c.tracks && backing < kept);
        EXPECT_EQ (show->getLoadProblem(), cut ? RackEngine::documentTooLargeText() : juce::String());

        // Backing strips left from this case must not crowd the next one.
        for (int id : stripsOfKind (StripKind::backing))
            rack.removeStrip (id);
    }
}
