// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ShowingWatch.h"

namespace brenvik
{
ShowingWatch::ShowingWatch (juce::Component& c, std::function<void (bool)> changed)
    : juce::ComponentMovementWatcher (&c), component (c), onChange (std::move (changed))
{
    // Called here so a component already on screen reports `true` at once. For TimerWhileShowing,
    // that starts the timer during construction.
    check();
}

void ShowingWatch::check()
{
    const bool now = component.isShowing();
    // Repeated events with no change of state call nothing.
    if (now == showing)
        return;
    showing = now;
    if (onChange)
        onChange (now);
}

bool isHiddenOnItsWindow (const juce::Component& c)
{
    // A component on no window is not counted as hidden, even when it is invisible.
    if (c.getPeer() == nullptr)
        return false;
    // Walks from the component itself up to the top of its tree. Any one invisible level hides it.
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (! p->isVisible())
            return true;
    return false;
}

TimerWhileShowing::TimerWhileShowing (juce::Component& c, juce::Timer& t, int interval, std::function<void()> shown)
    : timer (t), intervalMs (interval), onShow (std::move (shown)),
      watch (c, [this] (bool showing)
      {
          if (! showing)
          {
              timer.stopTimer();
              return;
          }
          // onShow runs before the timer starts, so its work is done before the first tick.
          if (onShow)
              onShow();
          timer.startTimer (intervalMs);
      })
{
}

HiddenWhileCovered::HiddenWhileCovered (juce::Component& o, juce::Component& c)
    : overlay (o), covered (c)
{
    overlay.addComponentListener (this);
    // Sets the starting state once. After that, only the overlay's visibility changes move it.
    covered.setVisible (! overlay.isVisible());
}

HiddenWhileCovered::~HiddenWhileCovered()
{
    overlay.removeComponentListener (this);
}

void HiddenWhileCovered::componentVisibilityChanged (juce::Component&)
{
    covered.setVisible (! overlay.isVisible());
}
} // namespace brenvik
