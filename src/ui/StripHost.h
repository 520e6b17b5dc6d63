// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brenvik
{
class ChainLibrary;

// What a strip row and its layer rows ask of the page that holds them: the
// page's message line, its plug-in menu, its plug-in drops and the chain
// library. The rows view implements it; a page that holds one forwards to it.
class StripHost
{
public:
    virtual ~StripHost() = default;

    // One line for the page's message line; empty clears it.
    virtual void setStatus (const juce::String&) = 0;

    // The plug-in menu for instruments (true) or effects at `anchor`; a
    // choice calls onChosen. With nothing to offer it says why on the message line.
    virtual void showPluginMenu (bool instruments, juce::Component* anchor,
                                 std::function<void (const juce::PluginDescription&)> onChosen) = 0;

    // A plug-in dropped on a strip row, to go at effect position `position`.
    virtual void dropPluginOnStrip (const juce::PluginDescription&, int stripId, int position) = 0;

    virtual ChainLibrary& getChainLibrary() = 0;

private:
    // Menus, dialogs and loads that finish later hold a weak reference.
    JUCE_DECLARE_WEAK_REFERENCEABLE (StripHost)
};

// The message line's text for a finished load: the error, or nothing.
juce::String loadResultText (const juce::String& error);
// A line about what a strip's plug-ins delay it by; empty when nothing.
juce::String stripLatencyText (int samples, double sampleRate);
} // namespace brenvik
