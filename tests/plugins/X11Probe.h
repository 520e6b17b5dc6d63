// X11 helpers for editor tests. Kept free of Xlib types so including this
// does not drag Xlib's macros (None, Bool, Status...) into a test.
#pragma once

#include <string>
#include <vector>

namespace brenvik::testplugins::x11
{
// Xlib's default error handler exits the process on the first error. JUCE
// replaces it only inside a JUCEApplication, so a test binary that puts
// windows on screen (e.g. under Xvfb without a window manager, where JUCE
// writes properties with atoms that do not exist) needs this.
class ScopedErrorTrap
{
public:
    ScopedErrorTrap();
    ~ScopedErrorTrap();

    ScopedErrorTrap (const ScopedErrorTrap&) = delete;
    ScopedErrorTrap& operator= (const ScopedErrorTrap&) = delete;

    // Errors seen while this trap (or a nested one) was installed.
    int errorCount() const;

private:
    void* previous = nullptr;
    int countAtStart = 0;
};

struct WindowInfo
{
    unsigned long id = 0;
    unsigned long parent = 0;
    std::string name;   // WM_NAME, empty if none
    int width = 0, height = 0;
    bool mapped = false;
};

// Every window below `top` (0 = the root window), read over a connection of
// its own, so it sees what the server has, not what a toolkit believes.
// Empty without a display.
std::vector<WindowInfo> windowsBelow (unsigned long top = 0);
} // namespace brenvik::testplugins::x11
