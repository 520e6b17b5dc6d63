// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brenvik
{
// For "--theme-screens": the node page on an example rack of its own (an
// explicit chain with parallel branches, sends to both returns, a side-chain,
// a group, a named cable), in the simple view with a strip's path shown and
// in the full view: "<theme id>-nodos-simple.png" and "<theme id>-nodos-completa.png".
// The rack's plug-ins load asynchronously, so the pictures are taken later
// and `done` gets the files written (none when a load failed). The user's
// own rack is not touched; the theme current before is put back.
void captureNodePageScreens (juce::AudioDeviceManager&, const juce::File& folder,
                             std::function<void (const juce::String& themeId)> applyTheme,
                             std::function<void (const juce::Array<juce::File>&)> done,
                             int width = 1560, int height = 860);
} // namespace brenvik
