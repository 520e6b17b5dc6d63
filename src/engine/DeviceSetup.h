// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

namespace brenvik
{
inline constexpr int requestedInputChannels = 2;
inline constexpr int requestedOutputChannels = 2;
// Longer stored channel masks are ignored (a digit per channel; devices have at most 256).
inline constexpr int maxChannelMaskDigits = 1024;

// Opens the device stored in the settings, or the default device when that
// one cannot be restored. Returns the framework's error text (empty on
// success); the program runs on without a device when nothing opens.
juce::String initialiseDeviceManager (juce::AudioDeviceManager&, juce::PropertiesFile& settings);

// Writes the manager's state into the settings and saves them. A manager
// that was never given a state of its own leaves the stored one as it is.
void storeDeviceState (juce::AudioDeviceManager&, juce::PropertiesFile& settings);
} // namespace brenvik
