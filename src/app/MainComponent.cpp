// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainComponent.h"
#include "app/SettingsStore.h"

namespace brenvik
{
MainComponent::MainComponent()
{
    migrateLegacySettings();
    settings = openSettings();

    setSize (1560, 860);
}

MainComponent::~MainComponent()
{
    settings->saveIfNeeded();
    settings.reset();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}
} // namespace brenvik
