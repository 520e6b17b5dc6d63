// SPDX-License-Identifier: GPL-3.0-or-later
#include "HangingNoteSoak.h"

#include <sstream>

namespace brenvik::soak
{
namespace
{
    // Generates a seeded, repeatable stream of soak events and turns each one into a readable log
    // line. generate mixes random MIDI from midiEvent with render gaps that are mostly one block
    // and with rack actions at rate mix.actionPerMidi. At random intervals it inserts a settle,
    // after which the Hands record of held keys and pedals is cleared. Hands steers note-offs and
    // pedal changes toward what is actually down, so most releases match a held key. describe
    // reads the same five-int v array that midi and make fill; MIDI events are laid out as status,
    // two data bytes, message length and a trailing zero.
    Event midi (int status, int d1, int d2, int length = 3)
    {
        Event e;
        e.kind = Event::Kind::midi;
        e.v = { status & 0xff, d1 & 0x7f, d2 & 0x7f, length, 0 };
        return e;
    }

    // Copies up to five ints into v in order, leaving unused slots at 0. describe reads each
    // kind's fields from these positions.
    Event make (Event::Kind kind, int a = 0, int b = 0, int c = 0, int d = 0, int f = 0)
    {
        Event e;
        e.kind = kind;
        e.v = { a, b, c, d, f };
        return e;
    }

    // What the generator believes the player holds, so most releases are real.
    struct Hands
    {
        std::vector<std::pair<int, int>> keys; // channel 1..16, key
        // Indexed directly by channel 1..16, so slot 0 is unused.
        std::array<bool, 17> pedal {};

        // A linear search is enough because note-ons stop adding keys once ten are held.
        bool isDown (int ch, int key) const
        {
            return std::find (keys.begin(), keys.end(), std::make_pair (ch, key)) != keys.end();
        }
        // A repeated press of the same channel and key is stored once, so it does not count twice
        // toward the ten-finger limit.
        void press (int ch, int key)
        {
            if (! isDown (ch, key))
                keys.emplace_back (ch, key);
        }
        // Removes the channel and key pair if held. Releasing a key that is not down changes
        // nothing.
        void release (int ch, int key)
        {
            keys.erase (std::remove (keys.begin(), keys.end(), std::make_pair (ch, key)), keys.end());
        }
    };

    // Most playing happens on channels 1 and 2; every channel gets some.
    int playingChannel (Rng& rng)
    {
        // Draws below 45 give channel 1 and draws from 45 to 69 give channel 2, so 45 and 25 draws
        // in 100; the rest go to channels 3..16.
        const int r = rng.below (100);
        return r < 45 ? 1 : r < 70 ? 2 : rng.between (3, 16);
    }

    // Uses the same kind of split as playingChannel but, unlike it, can return 0, which is the
    // most common result here.
    int zoneChannel (Rng& rng)
    {
        const int r = rng.below (100);
        return r < 45 ? 0 : r < 70 ? 1 : r < 85 ? 2 : rng.between (3, 16);
    }

    // Out of 100000 draws: 88000 give one block, 10000 give 2..20 blocks, 1700 give 50..300, 294
    // give 400..2000, and 6 give a gap of about 23000 blocks.
    int renderGap (Rng& rng)
    {
        const int r = rng.below (100000);
        if (r < 88000) return 1;
        if (r < 98000) return rng.between (2, 20);
        if (r < 99700) return rng.between (50, 300);   // long enough for a tail to end
        if (r < 99994) return rng.between (400, 2000);
        return rng.between (23000, 24000);             // past the longest tail, keys still down
    }

    // A kind of -1 draws a kind from mix.midi. Passing a kind forces it, which the note-on case
    // uses to turn into a note-off once ten keys are held.
    Event midiEvent (Rng& rng, const Mix& mix, Hands& hands, int kind = -1)
    {
        switch (kind >= 0 ? kind : rng.pick (mix.midi))
        {
            case 0: // note on; ten fingers at most
            {
                if (hands.keys.size() >= 10)
                    return midiEvent (rng, mix, hands, 1);
                const int ch = playingChannel (rng);
                int key = rng.chance (0.8) ? rng.between (36, 96) : rng.below (128);
                // About 5% of note-ons reuse a held key on a freshly drawn channel, which may be
                // the same or a different one.
                if (! hands.keys.empty() && rng.chance (0.05))
                    key = hands.keys[(size_t) rng.below ((int) hands.keys.size())].second; // pressed twice
                hands.press (ch, key);
                return midi (0x90 | (ch - 1), key, rng.between (1, 127));
            }
            case 1: // note off
            {
                // 85% of note-offs, when any key is held, release a held key. The rest pick any
                // channel and key and may release nothing.
                int ch = playingChannel (rng), key = rng.below (128);
                if (! hands.keys.empty() && rng.chance (0.85))
                    std::tie (ch, key) = hands.keys[(size_t) rng.below ((int) hands.keys.size())];
                hands.release (ch, key);
                // One note-off in ten is sent as a note-on with velocity 0.
                return rng.chance (0.1) ? midi (0x90 | (ch - 1), key, 0)
                                        : midi (0x80 | (ch - 1), key, rng.below (128));
            }
            case 2: // sustain pedal
            {
                const int r = rng.below (100);
                const int ch = r < 70 ? 1 : r < 90 ? 2 : rng.between (1, 16);
                // Usually flips the pedal. One time in ten it picks up or down at random, which
                // can repeat the current state.
                const bool down = rng.chance (0.1) ? rng.chance (0.5) : ! hands.pedal[(size_t) ch];
                hands.pedal[(size_t) ch] = down;
                // Down values are 64..127 and up values are 0..63, matching describe's test of 64
                // and above as down.
                return midi (0xb0 | (ch - 1), 64, down ? rng.between (64, 127) : rng.between (0, 63));
            }
            case 3: // other controllers, some of them bound to show actions on channel 16
            {
                static constexpr std::array<int, 12> common { 1, 2, 7, 10, 11, 74, 80, 81, 91, 93, 0, 32 };
                int ch = playingChannel (rng);
                int number = rng.chance (0.8) ? common[(size_t) rng.below ((int) common.size())] : rng.below (120);
                // One controller in ten is moved to channel 16 as number 80 or 81.
                if (rng.chance (0.1))
                {
                    ch = 16;
                    number = rng.chance (0.5) ? 80 : 81;
                }
                // Controller 64 is left to the sustain case, so a random draw of 64 becomes 65.
                if (number == 64)
                    number = 65;
                return midi (0xb0 | (ch - 1), number, rng.below (128));
            }
            case 4: // pitch bend, channel and key pressure
            {
                const int ch = playingChannel (rng);
                // Draws equally among pitch bend, channel pressure sent as a two-byte message, and
                // key pressure on keys 36..96.
                const int r = rng.below (3);
                if (r == 0) return midi (0xe0 | (ch - 1), rng.below (128), rng.below (128));
                if (r == 1) return midi (0xd0 | (ch - 1), rng.below (128), 0, 2);
                return midi (0xa0 | (ch - 1), rng.between (36, 96), rng.below (128));
            }
            default: // program change
            {
                // 15% of program changes go to channel 16 as program 5 or 6; the rest use a
                // playing channel and any program.
                if (rng.chance (0.15))
                    return midi (0xcf, rng.chance (0.5) ? 5 : 6, 0, 2);
                return midi (0xc0 | (playingChannel (rng) - 1), rng.below (128), 0, 2);
            }
        }
    }

    Event action (Rng& rng, const Mix& mix, const Layout& layout)
    {
        // Strip and target are drawn for every action, before the kind is picked, even if that
        // kind ignores them.
        const int strip = rng.below (layout.numStrips);
        const int target = rng.below (layout.numZoneTargets);

        switch (rng.pick (mix.actions))
        {
            case 0: return make (Event::Kind::selectPart, rng.below (layout.numSongs), rng.below (layout.partsPerSong));
            case 1: return make (Event::Kind::showAction, rng.below (4));
            case 2:
            {
                // The key range splits by r: below 60 the full range; 60..84 a low of 0..80 with a
                // high at or above it; 85..94 two independent draws where high can fall below low;
                // 95 and up a span of at most five keys.
                int low = 0, high = 127;
                const int r = rng.below (100);
                if (r >= 60 && r < 85)
                {
                    low = rng.between (0, 80);
                    high = rng.between (low, 127);
                }
                else if (r >= 85 && r < 95)
                {
                    low = rng.below (128);
                    high = rng.below (128); // may be empty
                }
                else if (r >= 95)
                {
                    low = rng.between (40, 80);
                    high = low + rng.below (5);
                }

                // Out of 100 draws, 40 give no transpose, 25 give one octave up or down, 10 give
                // two octaves or a fifth, and 25 give anything from -48 to 48.
                int transpose = 0;
                const int t = rng.below (100);
                if (t >= 40 && t < 65) transpose = rng.chance (0.5) ? 12 : -12;
                else if (t >= 65 && t < 75) transpose = rng.chance (0.5) ? (rng.chance (0.5) ? 24 : -24) : (rng.chance (0.5) ? 7 : -7);
                else if (t >= 75) transpose = rng.between (-48, 48);

                return make (Event::Kind::setZone, target, zoneChannel (rng), low, high, transpose);
            }
            case 3: return make (Event::Kind::enableLayer, target, rng.chance (0.6) ? 1 : 0);
            case 4: return make (Event::Kind::setActive, strip, rng.chance (0.55) ? 1 : 0);
            case 5: return make (Event::Kind::setTails, strip, rng.chance (0.7) ? 1 : 0);
            case 6: return make (Event::Kind::panic);
            case 7: return make (Event::Kind::setGlobal, strip, rng.chance (0.3) ? 1 : 0);
            case 8: return make (Event::Kind::setMidiIn, strip, rng.chance (0.7) ? 1 : 0);
            default:
            {
                const int r = rng.below (100);
                // Route values 0..3 come 60, 15, 15 and 10 times in 100. describe names them
                // master, outputs 1-2, outputs 3-4 and none.
                return make (Event::Kind::setOutput, strip, r < 60 ? 0 : r < 75 ? 1 : r < 90 ? 2 : 3);
            }
        }
    }

    // Works for any key from 0 to 127 because key % 12 always indexes the twelve names.
    const char* noteName (int key)
    {
        static constexpr const char* names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        return names[key % 12];
    }
} // namespace

std::vector<Event> generate (std::uint64_t seed, int midiEvents, const Layout& layout, const Mix& mix)
{
    Rng rng (seed);
    Hands hands;
    std::vector<Event> events;
    // Reserves room for about two events per MIDI event; the vector still grows if more are
    // pushed.
    events.reserve ((size_t) midiEvents * 2);

    // Counts MIDI events down to the next settle, reset to a new draw after each one.
    int untilSettle = rng.between (mix.settleEveryMin, mix.settleEveryMax);

    for (int i = 0; i < midiEvents; ++i)
    {
        events.push_back (midiEvent (rng, mix, hands));

        // About two events per block, sometimes none or a long gap.
        if (rng.chance (0.5))
            events.push_back (make (Event::Kind::render, renderGap (rng)));

        if (rng.chance (mix.actionPerMidi))
            events.push_back (action (rng, mix, layout));

        // No settle follows the final MIDI event. After a settle every key and pedal counts as up,
        // so Hands starts empty.
        if (--untilSettle == 0 && i + 1 < midiEvents)
        {
            events.push_back (make (Event::Kind::settle));
            hands = {};
            untilSettle = rng.between (mix.settleEveryMin, mix.settleEveryMax);
        }
    }
    return events;
}

// stripName and targetName turn the strip and target indices stored in v[0] into names for the log
// line.
std::string describe (const Event& e, const std::function<std::string (int)>& stripName,
                      const std::function<std::string (int)>& targetName)
{
    std::ostringstream s;
    const auto& v = e.v;
    const auto on = [] (int x) { return x != 0 ? "on" : "off"; };

    switch (e.kind)
    {
        case Event::Kind::midi:
        {
            // Channels are shown 1-based, and a note-on with velocity 0 is printed as a note-off.
            // The octave is key / 12 - 1, so key 60 reads C4. Pitch bend joins the two data bytes
            // into one 14-bit value.
            const int type = v[0] & 0xf0, ch = (v[0] & 0x0f) + 1;
            s << "midi    ch " << ch << "  ";
            if (type == 0x90 && v[2] > 0)
                s << "note on   " << v[1] << " (" << noteName (v[1]) << (v[1] / 12 - 1) << ") vel " << v[2];
            else if (type == 0x90 || type == 0x80)
                s << "note off  " << v[1] << " (" << noteName (v[1]) << (v[1] / 12 - 1) << ")" << (type == 0x90 ? " as note on vel 0" : "");
            else if (type == 0xb0 && v[1] == 64)
                s << "sustain   " << (v[2] >= 64 ? "down" : "up") << " (" << v[2] << ")";
            else if (type == 0xb0)
                s << "CC " << v[1] << " = " << v[2];
            else if (type == 0xc0)
                s << "program   " << v[1];
            else if (type == 0xe0)
                s << "pitch bend " << ((v[2] << 7) | v[1]);
            else if (type == 0xd0)
                s << "channel pressure " << v[1];
            else
                s << "key pressure " << v[1] << " = " << v[2];
            break;
        }
        case Event::Kind::render: s << "render  " << v[0] << (v[0] == 1 ? " block" : " blocks"); break;
        // Song and part indices are stored 0-based and shown 1-based.
        case Event::Kind::selectPart: s << "show    select Set Up " << v[0] + 1 << ", part " << v[1] + 1; break;
        case Event::Kind::showAction:
        {
            static constexpr const char* names[] { "next part", "previous part", "next Set Up", "previous Set Up" };
            // Clamped so that an out-of-range value still indexes the four names.
            s << "show    action " << names[std::clamp (v[0], 0, 3)];
            break;
        }
        case Event::Kind::setZone:
            // Positive transposes get an explicit plus sign; zero and negative values print as
            // they are.
            s << "zone    " << targetName (v[0]) << ": ch " << v[1] << ", keys " << v[2] << ".." << v[3]
              << ", transpose " << (v[4] > 0 ? "+" : "") << v[4];
            break;
        case Event::Kind::enableLayer: s << "layer   " << targetName (v[0]) << " " << on (v[1]); break;
        case Event::Kind::setActive: s << "strip   " << stripName (v[0]) << " " << on (v[1]); break;
        case Event::Kind::setTails: s << "tails   " << stripName (v[0]) << " " << on (v[1]); break;
        case Event::Kind::setGlobal: s << "global  " << stripName (v[0]) << " " << on (v[1]); break;
        case Event::Kind::setMidiIn: s << "midi in " << stripName (v[0]) << " " << on (v[1]); break;
        case Event::Kind::setOutput:
        {
            static constexpr const char* routes[] { "master", "outputs 1-2", "outputs 3-4", "none" };
            // Clamped so that any route value maps to one of the four names.
            s << "output  " << stripName (v[0]) << " -> " << routes[std::clamp (v[1], 0, 3)];
            break;
        }
        case Event::Kind::panic: s << "panic"; break;
        // Describes what the soak expects a settle to bring about, not anything this function
        // checks.
        case Event::Kind::settle: s << "settle  (every key and pedal up, tails decay)"; break;
    }
    return s.str();
}
} // namespace brenvik::soak
