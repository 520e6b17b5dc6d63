// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brenvik
{
// Says when a component comes on screen or leaves it: its own visibility,
// that of any parent (a page behind another tab, every page while the LIVE
// view covers the window), or its being taken out of or put into a parent.
// (A whole window taken off the desktop is not seen: the framework tells no
// child of it.)
// The framework tells a component only of its own visibility, so a timer
// started in visibilityChanged keeps running while a parent hides it.
// `onChange` gets the new state; nothing is said while it stays the same.
// Message thread only.
class ShowingWatch : private juce::ComponentMovementWatcher
{
public:
    ShowingWatch (juce::Component&, std::function<void (bool showing)> onChange);

    bool isShowing() const noexcept { return showing; }

private:
    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { check(); }
    void componentVisibilityChanged() override { check(); }
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;
    void check();

    juce::Component& component;
    std::function<void (bool)> onChange;
    bool showing = false;
};

// True when the component sits on a window but it or one of its parents is
// hidden (a view not chosen, a page behind another tab or under the LIVE
// view): work for what nobody sees can wait until it shows. A component on
// no window yet (being built, or a bare tree) is not counted as hidden.
bool isHiddenOnItsWindow (const juce::Component&);

// A timer that runs only while its component is on screen: started when the
// component shows, stopped when it stops showing.
class TimerWhileShowing
{
public:
    TimerWhileShowing (juce::Component&, juce::Timer&, int intervalMs, std::function<void()> onShow = {});

    bool isShowing() const noexcept { return watch.isShowing(); }

private:
    juce::Timer& timer;
    const int intervalMs;
    std::function<void()> onShow;
    ShowingWatch watch;
};

// Hides `covered` while `overlay` is visible, and shows it again after: the
// framework still counts a page under a full-window overlay as showing, so
// its timers and repaints would go on (and make the overlay repaint) for
// nothing. The components must outlive it.
class HiddenWhileCovered : private juce::ComponentListener
{
public:
    HiddenWhileCovered (juce::Component& overlay, juce::Component& covered);
    ~HiddenWhileCovered() override;

private:
    void componentVisibilityChanged (juce::Component&) override;

    juce::Component& overlay;
    juce::Component& covered;
};
} // namespace brenvik
