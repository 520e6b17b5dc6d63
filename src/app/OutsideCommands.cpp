// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/OutsideCommands.h"

#include "app/MainComponent.h"
#include "app/SessionFiles.h"
#include "engine/RackEngine.h"
#include "show/LiveView.h"
#include "ui/RackPage.h"
#include "ui/Theme.h"

#include <cstdio>

namespace brenvik
{
namespace
{
// Leaves the LIVE view first, because it covers the pages and the chosen tab would stay hidden
// behind it. The index comes from the tab's name: "page" checks that the name exists before
// calling this, and "view" always passes "Rack".
void showTab (MainComponent& main, const juce::String& name)
{
    if (main.getLiveView().isVisible())
        main.getLiveView().leave();
    main.getTabs().setCurrentTabIndex (main.getTabs().getTabNames().indexOf (name));
}

// Returns false for an unknown word and for a known word with a wrong argument. The caller reports
// both cases as "control desconocido".
bool run (MainComponent& main, const juce::String& word, const juce::String& rest)
{
    if (word == "page")
    {
        if (! main.getTabs().getTabNames().contains (rest))
            return false;
        showTab (main, rest);
        return true;
    }
    if (word == "view")
    {
        auto& rack = main.getRackPage();
        if (rest != "rows" && rest != "desk" && rest != "zones")
            return false;
        showTab (main, "Rack");
        // "zones" shows the zones and hides the mixer, "desk" does the reverse, and "rows" hides
        // both.
        rack.setZonesShown (rest == "zones");
        rack.setMixerShown (rest == "desk");
        return true;
    }
    if (word == "theme")
    {
        // Only ids in the theme table are accepted. The theme is applied with save set to false,
        // so the stored settings keep the user's own theme.
        for (const auto& theme : themeTable())
            if (theme.id == rest)
            {
                main.applyTheme (rest, false);
                return true;
            }
        return false;
    }
    if (word == "restored")
        return ! main.getSessionFiles().isRestoreInProgress();
    if (word == "live")
    {
        main.getLiveView().showView();
        return true;
    }
    if (word == "notes" && (rest == "on" || rest == "off"))
    {
        auto& keys = main.getRack().getKeyboardState();
        // The same five notes go on channel 1, at velocity 0.8 for "on", and are released for
        // "off".
        for (int note : { 48, 55, 60, 64, 67 })
        {
            if (rest == "on")
                keys.noteOn (1, note, 0.8f);
            else
                keys.noteOff (1, note, 0.0f);
        }
        return true;
    }
    if (word == "turns")
    {
        auto& clock = main.getTurnClock();
        if (rest == "on")
            clock.start();
        else if (rest == "off")
            clock.stop();
        else if (rest.isEmpty() && clock.isRunning())
            std::printf ("turno mas largo: %.1f ms\n", clock.take());
        else
            return false;
        return true;
    }
    if (word == "levels")
    {
        auto& rack = main.getRack();
        int sounding = 0, strips = 0;
        for (auto& strip : rack.getStrips())
        {
            ++strips;
            // A strip counts as sounding above a level of 0.001. A silent master prints -100 dB
            // instead of minus infinity.
            if (rack.stripLevel (strip->id) > 0.001f)
                ++sounding;
        }
        std::printf ("niveles: tiras sonando %d de %d, master %.1f dB\n", sounding, strips,
                     juce::Decibels::gainToDecibels (rack.masterLevel(), -100.0f));
        return true;
    }
    return false;
}
} // namespace

void TurnClock::start()
{
    // Resets the reference tick so the first gap does not include the time since the last stop.
    lastTick = juce::Time::getMillisecondCounterHiRes();
    widest = 0.0;
    startTimer (tickMs);
}

void TurnClock::stop()
{
    stopTimer();
}

double TurnClock::take()
{
    // The gap still open counts too: the turn that answers this line is in it.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // For example, with widest at 6 ms and 9 ms since the last tick, the result is 9.
    const auto result = juce::jmax (widest, now - lastTick);
    widest = 0.0;
    lastTick = now;
    return result;
}

void TurnClock::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    widest = juce::jmax (widest, now - lastTick);
    lastTick = now;
}

bool runOutsideCommand (MainComponent& main, const juce::String& line)
{
    // "page Fx Mixer" splits into word "page" and rest "Fx Mixer". "live" has no space, so the
    // word is the whole line and the rest is empty.
    const auto word = line.upToFirstOccurrenceOf (" ", false, false);
    const auto rest = line.fromFirstOccurrenceOf (" ", false, false).trim();
    const bool known = run (main, word, rest);
    std::printf ("%s: %s\n", known ? "control hecho" : "control desconocido", line.toRawUTF8());
    // Flushed so a watcher reading the pipe sees each acknowledgement at once, not when the buffer
    // fills.
    std::fflush (stdout);
    return known;
}
} // namespace brenvik
