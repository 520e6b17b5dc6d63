// SPDX-License-Identifier: GPL-3.0-or-later
// Listeners that count what the models tell their views.
#pragma once

#include "engine/RackEngine.h"
#include "show/Show.h"

#include <vector>

namespace brenvik::test
{
struct RackChanges : RackEngine::Listener
{
    explicit RackChanges (RackEngine& r) : rack (r) { rack.addListener (this); }
    ~RackChanges() override { rack.removeListener (this); }

    void rackChanged() override { ++changes; }
    void stripChanged (int id) override { strips.push_back (id); }

    RackEngine& rack;
    int changes = 0;
    std::vector<int> strips; // every strip notification, in order
};

struct ShowChanges : Show::Listener
{
    explicit ShowChanges (Show& s) : show (s) { show.addListener (this); }
    ~ShowChanges() override { show.removeListener (this); }

    void showChanged() override { ++changes; }

    Show& show;
    int changes = 0;
};
} // namespace brenvik::test
