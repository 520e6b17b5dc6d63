// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik
{
// For tests that drive the real program through the X server: when the
// file `<map>.request` appears, the screen bounds of every component on
// screen (windows, menus, dialogs) are written to `<map>`, one line each:
//   x y w h <TAB> class <TAB> name <TAB> id <TAB> text <TAB> tooltip <TAB> title <TAB> learn target <TAB> toggle
// Off unless the environment variable BRENVIK_WINDOW_MAP names the file;
// then a 10 Hz timer looks for the request, which costs a stat call.
class WindowMap : private juce::Timer
{
public:
    static constexpr const char* environmentVariable = "BRENVIK_WINDOW_MAP";

    explicit WindowMap (const juce::File& mapFile);
    ~WindowMap() override;

    // The one named by the environment, or nullptr.
    static std::unique_ptr<WindowMap> fromEnvironment();

    // The lines for every component on the desktop now.
    static juce::String describeDesktop();

private:
    void timerCallback() override;

    juce::File map, request;
};
} // namespace brenvik
