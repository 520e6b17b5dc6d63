// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/PluginEditorWindow.h"

namespace brenvik
{
PluginEditorWindow::PluginEditorWindow (const juce::String& title, juce::AudioProcessor& processor)
    : juce::DocumentWindow (title, juce::Colour (0xff555555),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                            true)
{
    setUsingNativeTitleBar (true);

    juce::AudioProcessorEditor* editor = nullptr;
    // The plug-in's own editor comes first. When it has none, or createEditorIfNeeded returns
    // null, a generic editor built from the processor's parameters takes its place, so the window
    // always has content.
    if (processor.hasEditor())
        editor = processor.createEditorIfNeeded();
    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (processor);

    // The window owns the editor and resizes to fit it, so the width and height read by
    // centreWithSize are the editor's.
    setContentOwned (editor, true);
    setResizable (editor->isResizable(), false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

PluginEditorWindow::~PluginEditorWindow()
{
    // The editor goes first: it may still talk to its plug-in while closing.
    clearContentComponent();
}

void PluginEditorWindow::closeButtonPressed()
{
    // Only hidden: the window object stays with its owner and can be shown again.
    setVisible (false);
}
} // namespace brenvik
