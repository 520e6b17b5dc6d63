// SPDX-License-Identifier: GPL-3.0-or-later
// Mouse events delivered through a window's peer at pixel positions, the way
// the display's events reach the framework, with the global button state kept
// as the framework's own event handling keeps it (menus read it).
#pragma once

#include "support/TestServers.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik::test
{
struct RealMouse
{
    // Moves or presses at `local` (in `target`'s coordinates) with `buttons`.
    static void event (juce::Component& target, juce::Point<int> local, juce::ModifierKeys buttons)
    {
        auto* peer = target.getPeer();
        jassert (peer != nullptr);
        if (peer == nullptr)
            return;
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons()
                                                   .withFlags (buttons.getRawFlags());
        const auto inPeer = peer->getComponent().getLocalPoint (&target, local.toFloat());
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer,
                                juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }

    static void move (juce::Component& target, juce::Point<int> local) { event (target, local, {}); }

    static void click (juce::Component& target, juce::Point<int> local,
                       juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        move (target, local);
        event (target, local, button);
        event (target, local, {});
    }

    static void clickCentre (juce::Component& target) { click (target, target.getLocalBounds().getCentre()); }

    // One wheel notch (or a part of one) at `local`; negative deltaY scrolls down.
    static void wheel (juce::Component& target, juce::Point<int> local, float deltaY)
    {
        auto* peer = target.getPeer();
        jassert (peer != nullptr);
        if (peer == nullptr)
            return;
        juce::MouseWheelDetails details;
        details.deltaX = 0.0f;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                peer->getComponent().getLocalPoint (&target, local.toFloat()),
                                juce::Time::currentTimeMillis(), details);
    }

    static void doubleClick (juce::Component& target, juce::Point<int> local)
    {
        click (target, local);
        click (target, local);
    }

    // Presses on `from`, moves in steps to `to` (in `toTarget`'s coordinates) and releases there.
    static void drag (juce::Component& fromTarget, juce::Point<int> from, juce::Component& toTarget, juce::Point<int> to,
                      int steps = 12)
    {
        move (fromTarget, from);
        event (fromTarget, from, juce::ModifierKeys::leftButtonModifier);
        dragOn (fromTarget, from, toTarget, to, steps);
    }

    // With the button already held at `from`: moves in steps to `to` and releases there,
    // letting the message loop run `pumpMs` after each step.
    static void dragOn (juce::Component& fromTarget, juce::Point<int> from, juce::Component& toTarget, juce::Point<int> to,
                        int steps = 12, int pumpMs = 5)
    {
        const auto left = juce::ModifierKeys::leftButtonModifier;
        const auto start = fromTarget.localPointToGlobal (from);
        const auto end = toTarget.localPointToGlobal (to);
        for (int i = 1; i <= steps; ++i)
        {
            const auto at = start + (end - start) * i / steps;
            event (fromTarget, fromTarget.getLocalPoint (nullptr, at), left);
            if (pumpMs > 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (pumpMs);
        }
        event (toTarget, to, {});
    }
};

// Shows a component as a top-level window of its own and makes it the active one.
inline bool showAsActiveWindow (juce::Component& window)
{
    window.addToDesktop (0);
    window.setVisible (true);
    return waitUntil ([&]
    {
        window.toFront (true);
        return window.getPeer() != nullptr && window.getPeer()->isFocused();
    }, 5000);
}

// The newest showing top-level window of a type (a file dialog, an alert), or
// nullptr when none appears in time.
template <typename Window>
Window* openWindowOfType (int timeoutMs = 5000)
{
    Window* found = nullptr;
    waitUntil ([&]
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0 && found == nullptr;)
            if (auto* w = dynamic_cast<Window*> (desktop.getComponent (i)); w != nullptr && w->isShowing())
                found = w;
        return found != nullptr;
    }, timeoutMs);
    return found;
}

// The popup menu on screen (the newest one), or nullptr.
inline juce::Component* openMenuWindow (int timeoutMs = 5000)
{
    juce::Component* found = nullptr;
    waitUntil ([&]
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->isShowing()
                                                     && juce::String (typeid (*c).name()).contains ("MenuWindow"))
            {
                found = c;
                return true;
            }
        return false;
    }, timeoutMs);
    return found;
}
} // namespace brenvik::test

namespace brenvik::test
{
// Clicks the index-th entry of an open popup menu (headers and separators
// count), after the menu has been up long enough to take a click.
inline void clickMenuItem (juce::Component& menuWindow, int index)
{
    juce::Component::SafePointer<juce::Component> menu (&menuWindow);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (350);
    if (menu == nullptr)
        return;
    auto* item = menu->getChildComponent (index < 0 ? menu->getNumChildComponents() + index : index);
    jassert (item != nullptr);
    if (item == nullptr)
        return;
    juce::Component::SafePointer<juce::Component> target (item);
    // On a loaded machine the menu can miss a click that comes before it has
    // seen the pointer over the item; a hand would click again, and so do we
    // while it is still open (a taken click closes it at once).
    for (int attempt = 0; attempt < 3 && target != nullptr && target->isShowing(); ++attempt)
    {
        RealMouse::move (*target, target->getLocalBounds().getCentre().translated (-2, 0));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
        if (target == nullptr)
            return;
        RealMouse::click (*target, target->getLocalBounds().getCentre());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }
}
} // namespace brenvik::test

namespace brenvik::test
{
// Key presses delivered through the window's peer to the focused component.
struct RealKeyboard
{
    static void press (juce::Component& inWindow, const juce::KeyPress& key)
    {
        if (auto* peer = inWindow.getPeer())
            peer->handleKeyPress (key);
    }

    static void type (juce::Component& inWindow, const juce::String& text)
    {
        for (auto c : text)
            press (inWindow, juce::KeyPress ((int) c, {}, c));
    }
};
} // namespace brenvik::test
