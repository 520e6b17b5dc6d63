// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace brenvik
{
class RackEngine;

// The group menus of the node page and its canvas. Every dialog and menu is
// asynchronous; the callbacks hold weak references to the component they
// were opened from and do nothing once it is gone. Message thread only.
struct GroupMenus
{
    // The sixteen cable colours; new groups take theirs from the same list.
    static const std::array<juce::uint32, 16>& cablePalette();

    // Asks for a name ("Grupo " + next number), adds the group with the next
    // palette colour and hands its id to onCreated.
    static void createGroup (RackEngine&, juce::Component* attachedTo, std::function<void (int groupId)> onCreated);

    // New, rename, colour and delete, under `button`.
    static void showManageMenu (RackEngine&, juce::Component& button, std::function<void()> afterChange);
};
} // namespace brenvik
