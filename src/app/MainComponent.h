// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_data_structures/juce_data_structures.h>

namespace brenvik
{
// The content of the main window. It owns the settings and, as the program
// grows, every long-lived engine and page.
class MainComponent : public juce::Component
{
public:
    MainComponent();
    ~MainComponent() override;

    juce::PropertiesFile& getSettings() { return *settings; }

    void paint (juce::Graphics&) override;

private:
    std::unique_ptr<juce::PropertiesFile> settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
} // namespace brenvik
