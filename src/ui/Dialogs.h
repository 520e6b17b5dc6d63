// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brenvik
{
// The program's two shared dialogs. Both are asynchronous and attached to a
// component; when a component was given and is gone by the time the user
// answers, the callback does not run.

// A warning box with the title, the message and the buttons confirmText and
// "Cancelar"; onConfirm runs only when the first button is chosen.
void confirmThen (const juce::String& title, const juce::String& message, juce::Component* component,
                  std::function<void()> onConfirm, const juce::String& confirmText);

// A box without icon holding one text field named "text" with the initial
// text, and the buttons "Aceptar" (Return) and "Cancelar" (Escape). On
// "Aceptar" the trimmed text, when not empty, goes to onText.
void askForText (const juce::String& title, const juce::String& message, const juce::String& initialText,
                 juce::Component* component, std::function<void (const juce::String&)> onText);
} // namespace brenvik
