// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chains/ChainLibrary.h"
#include "engine/RackEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brenvik
{
// What strips do with the chain library: the strip's chain menu, applying a
// saved chain (appending or replacing) and saving a strip's effects. Every
// step after a menu or a dialog looks the strip up again and does nothing
// when the library, the engine or the given component is gone.
namespace ChainMenu
{
    // One line for the caller's status line.
    using StatusCallback = std::function<void (const juce::String&)>;
    using AddItems = std::function<void (juce::PopupMenu&)>;
    using ItemHandler = std::function<void (int)>;

    // Item ids; callers give their own items ids below 100 other than these two.
    constexpr int saveItemId = 3;
    constexpr int noChainsItemId = 4;
    constexpr int firstAppendId = 1000;
    constexpr int firstReplaceId = 2000;

    // Shows the strip's chain menu asynchronously at the component.
    void show (ChainLibrary&, RackEngine&, int stripId, juce::Component* attachTo, StatusCallback status,
               AddItems addOwnItems = {}, ItemHandler handleOwnItem = {});

    // The menu show() displays, for the chain names given (in getChainNames order).
    juce::PopupMenu buildMenu (const RackEngine&, int stripId, const juce::StringArray& chainNames, const AddItems& addOwnItems);

    // What show() does with the chosen id.
    void handleResult (int result, ChainLibrary&, RackEngine&, int stripId, const juce::StringArray& chainNames,
                       juce::Component* parent, StatusCallback status, const ItemHandler& handleOwnItem);

    void applyChain (ChainLibrary&, RackEngine&, int stripId, const juce::String& chainName, bool replace,
                     juce::Component* parent, StatusCallback status);

    void saveChainOf (ChainLibrary&, RackEngine&, int stripId, juce::Component* parent, StatusCallback status);
} // namespace ChainMenu
} // namespace brenvik
