// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/RackEngine.h"

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace brenvik
{
class Show;

// The rack described for drawing as boxes and cables (the node page). Keys
// of boxes are the node keys under which the rack keeps positions, colours,
// cable styles and free cables.
struct ViewNodeKind
{
    enum : int
    {
        midiInput = 0,
        source = 1,   // an audio or backing strip's input; in the simple view every ordinary strip
        plugin = 2,   // an instrument or an effect
        fader = 3,
        bus = 4,      // a return's sum; in the simple view a return
        master = 5,   // the master's sum and fader, songmasters' sums, and in the simple view both
        output = 6
    };
};

struct ViewCableKind
{
    enum : int
    {
        audio = 0,
        send = 1,
        midi = 2,
        sidechain = 3,
        free = 4
    };
};

struct ViewNode
{
    juce::uint32 node = 0;   // outputs 3-4: the device-output node with bit 31
    int kind = ViewNodeKind::midiInput;
    juce::String title;
    juce::String subtitle;
    int row = 0;
    int column = 0;
    int stripId = 0;
    int slot = -2;           // -1 the instrument, 0.. an effect position, -2 anything else
    bool hasInput = false;
    bool hasOutput = false;
    bool sidechainInput = false;
    bool inactive = false;
};

struct ViewCable
{
    juce::uint32 from = 0, to = 0;
    int kind = ViewCableKind::audio;
    int toSidechain = 0;
    int freeIndex = -1;      // free cables: position in the rack's list
    int stripId = 0;         // the strip that owns the connection
    bool isChainLink = false;
    int fromSlot = 0, toSlot = 0;   // chain links: ends as in RackEngine::Link
    bool isStripOutput = false;
    int busId = 0;           // sends: the return strip
    int effectIndex = -1;    // side-chains: position of the receiving effect
};

// The full view: one box per plug-in, fader, sum, input and output.
void buildView (const RackEngine&, std::vector<ViewNode>& nodes, std::vector<ViewCable>& cables);

// Undoes exactly the model element behind a cable. Returns a message, empty
// when done.
juce::String removeViewCable (RackEngine&, const ViewCable&);

// The node page's view of a full view: strips not used in the current Set Up
// and, with a non-empty group filter (0 = strips without a group), strips of
// other groups disappear, rows close up, and songmasters' sums become masters.
void filterViewForPage (std::vector<ViewNode>& nodes, std::vector<ViewCable>& cables, const RackEngine&,
                        const std::function<bool (int stripId)>& usedInCurrentSetUp,
                        const std::set<int>* groupFilter = nullptr);
void filterViewForPage (std::vector<ViewNode>& nodes, std::vector<ViewCable>& cables, const RackEngine&,
                        const Show&, const std::set<int>* groupFilter = nullptr);

// Turns a (filtered) full view into the simple view: one box per strip, keyed
// by its fader node. inputKeys, when given, receives for each strip box the
// key of the strip's input box (its source, instrument or sum).
void makeSimpleView (std::vector<ViewNode>& nodes, std::vector<ViewCable>& cables, const RackEngine&,
                     std::map<juce::uint32, juce::uint32>* inputKeys = nullptr);
} // namespace brenvik
