// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brenvik
{
// A side or bottom panel with a 30-pixel header that folds away. The content
// is the owner's; it is shown below the header only while the panel is open.
// Folding and opening call onToggle so the owner can lay out again.
// Message thread only.
class CollapsiblePanel : public juce::Component
{
public:
    enum Side
    {
        left = 0,
        right = 1,
        bottom = 2
    };

    static constexpr int headerSize = 30;

    CollapsiblePanel (const juce::String& title, juce::Component& content, int side, int width);

    bool isOpen() const noexcept { return open; }
    void setOpen (bool shouldBeOpen);
    // The room the owner gives it across its side: its width (or height for
    // the bottom) when open, the header's 30 pixels when folded.
    int getSize() const noexcept { return open ? openSize : headerSize; }
    int getSide() const noexcept { return side; }

    std::function<void()> onToggle;

    juce::TextButton& getToggleButton() noexcept { return toggle; }
    const juce::String& getTitle() const noexcept { return title; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void updateButton();

    juce::String title;
    juce::Component& content;
    int side = left;
    int openSize = 250;
    bool open = true;
    juce::TextButton toggle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CollapsiblePanel)
};
} // namespace brenvik
