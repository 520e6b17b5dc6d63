// SPDX-License-Identifier: GPL-3.0-or-later
// The node view's layout data on its own: colours, cable styles, bends and
// what goes when nodes go.
#include <gtest/gtest.h>

#include "engine/NodeLayout.h"

using namespace brenvik;
using Layout = RackEngine::NodeLayout;
using Style = RackEngine::CableStyle;

namespace
{
// Each helper sets just one field of a style: a bend point, a label or a colour. bentAndLabelled
// has two, so it outlives clearBends.
Style bent() { Style s; s.points.add ({ 10, 20 }); return s; }
Style labelled() { Style s; s.label = "Voz"; return s; }
Style coloured() { Style s; s.colour = 0xff112233; return s; }
Style bentAndLabelled() { auto s = bent(); s.label = "Voz"; return s; }
} // namespace

TEST (NodeLayout, CableStylesKeepOnlyWhatSaysSomething)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<RackEngine::CableKey, Style>> set;
        bool clearBends;
        std::vector<RackEngine::CableKey> kept;
    };
    // The third number in a key separates styles for the same pair: {1,2,0} and {1,2,1} are kept
    // apart. Setting an empty style on {1,2,5} removes both of them but leaves the pair {1,3}.
    const std::vector<Case> cases {
        { "a style is kept per variant", { { { 1, 2, 0 }, bent() }, { { 1, 2, 1 }, labelled() } }, false, { { 1, 2, 0 }, { 1, 2, 1 } } },
        { "an empty style removes every variant of that pair",
          { { { 1, 2, 0 }, bent() }, { { 1, 2, 1 }, labelled() }, { { 1, 3, 0 }, coloured() }, { { 1, 2, 5 }, Style() } }, false, { { 1, 3, 0 } } },
        { "clearing bends drops styles that were only bends",
          { { { 1, 2, 0 }, bent() }, { { 1, 3, 0 }, bentAndLabelled() }, { { 4, 5, 0 }, coloured() } }, true, { { 1, 3, 0 }, { 4, 5, 0 } } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Layout layout;
        for (auto& [key, style] : c.set)
            layout.setCableStyle (key, style);
        if (c.clearBends)
            layout.clearBends();

        std::vector<RackEngine::CableKey> kept;
        // The walk follows the container's key order, so each case lists its kept keys in that
        // order. Every stored style must say something, and after clearBends none may keep a bend.
        for (auto& [key, style] : layout.cableStyles)
        {
            kept.push_back (key);
            EXPECT_FALSE (style.isEmpty());
            if (c.clearBends)
                EXPECT_TRUE (style.points.isEmpty());
        }
        ASSERT_EQ (kept.size(), c.kept.size());
        for (size_t i = 0; i < kept.size(); ++i)
            EXPECT_FALSE (kept[i] < c.kept[i] || c.kept[i] < kept[i]) << i;
    }
}

TEST (NodeLayout, ColourZeroRemovesAndPruningFollowsTheNodes)
{
    Layout layout;
    layout.setColour (7, 0xffabcdef);
    layout.setColour (8, 0xff000001);
    // Setting colour 0 erases node 8's entry instead of storing a zero.
    layout.setColour (8, 0);
    EXPECT_EQ (layout.colours, (std::map<juce::uint32, juce::uint32> { { 7, 0xffabcdef } }));

    layout.positions = { { 7, { 1, 1 } }, { 9, { 2, 2 } } };
    layout.setCableStyle ({ 7, 9, 0 }, labelled());
    layout.setCableStyle ({ 7, 10, 0 }, labelled());

    // Node 9 is gone: its position and every cable touching it go.
    layout.prune ([] (juce::uint32 key) { return key != 9; });
    EXPECT_EQ (layout.positions.size(), 1u);
    EXPECT_EQ (layout.positions.count (7), 1u);
    EXPECT_EQ (layout.colours.size(), 1u);
    ASSERT_EQ (layout.cableStyles.size(), 1u);
    EXPECT_EQ (layout.cableStyles.begin()->first.to, 10u);

    // clear empties positions, colours and cable styles together.
    layout.clear();
    EXPECT_TRUE (layout.positions.empty() && layout.colours.empty() && layout.cableStyles.empty());
}
