// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik
{
// The quick guide: a full-window overlay with a slightly tilted paper card
// carrying the logo, the program's name and version, a one-line description
// and a short guide to the pages. Any click or Esc hides it. Starts hidden
// and wants the keyboard focus; the main window shows it.
class InfoPanel : public juce::Component
{
public:
    static constexpr float cardWidth = 860.0f;
    static constexpr float cardHeight = 500.0f;

    InfoPanel();

    // Makes the panel visible, brings it to the front and focuses it.
    void showPanel();

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    const juce::Image& getLogo() const noexcept { return logo; }

    // The texts of the card.
    static juce::String titleText();
    static const juce::String& guideText();

    // The embedded logo, decoded (480 x 480 with transparency).
    static juce::Image decodeLogo();

private:
    juce::Image logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoPanel)
};
} // namespace brenvik
