// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Dialogs.h"

namespace brenvik
{
namespace
{
    // Remembers whether there was a component at all, so that "gone" and
    // "never given" can be told apart when the answer arrives.
    struct Target
    {
        explicit Target (juce::Component* c) : component (c), given (c != nullptr) {}
        bool stillThere() const { return ! given || component != nullptr; }

        juce::Component::SafePointer<juce::Component> component;
        bool given;
    };
} // namespace

void confirmThen (const juce::String& title, const juce::String& message, juce::Component* component,
                  std::function<void()> onConfirm, const juce::String& confirmText)
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle (title)
                             .withMessage (message)
                             .withButton (confirmText)
                             .withButton ("Cancelar")
                             .withAssociatedComponent (component);

    // The framework reports the first of two buttons as 1, the second as 0.
    juce::AlertWindow::showAsync (options, [target = Target (component), onConfirm = std::move (onConfirm)] (int result)
    {
        if (result == 1 && target.stillThere() && onConfirm)
            onConfirm();
    });
}

void askForText (const juce::String& title, const juce::String& message, const juce::String& initialText,
                 juce::Component* component, std::function<void (const juce::String&)> onText)
{
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, component);
    window->addTextEditor ("text", initialText);
    window->addButton ("Aceptar", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancelar", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The window is deleted only after the callback, so its text can still be read.
    juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);
    window->enterModalState (true, juce::ModalCallbackFunction::create (
        [safeWindow, target = Target (component), onText = std::move (onText)] (int result)
        {
            if (result != 1 || safeWindow == nullptr || ! target.stillThere() || ! onText)
                return;
            const auto text = safeWindow->getTextEditorContents ("text").trim();
            if (text.isNotEmpty())
                onText (text);
        }), true);
}
} // namespace brenvik
