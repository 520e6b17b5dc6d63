/*
 * Lists the X11 window tree below a window over a private display connection and counts the X
 * errors raised meanwhile. ScopedErrorTrap swaps in a handler that bumps one shared counter.
 * windowsBelow holds a trap while collect walks the tree depth first, parents before their
 * children.
 */
#include "X11Probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>

namespace brenvik::testplugins::x11
{
namespace
{
// Shared by every trap, so nested traps all see the same errors.
std::atomic<int> errorsSeen { 0 };

int countError (Display*, XErrorEvent*)
{
    // Returning normally is what stops Xlib from exiting the process.
    ++errorsSeen;
    return 0;
}

void collect (Display* display, Window window, std::vector<WindowInfo>& out)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    // A window gone before the query yields no entries and no recursion.
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return;

    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};

        // A child that vanished mid-walk is skipped along with its subtree.
        if (XGetWindowAttributes (display, children[i], &attributes) == 0)
            continue;

        WindowInfo info;
        info.id = children[i];
        info.parent = window;
        info.width = attributes.width;
        info.height = attributes.height;
        // IsUnviewable counts as mapped.
        info.mapped = attributes.map_state != IsUnmapped;

        char* name = nullptr;

        if (XFetchName (display, children[i], &name) != 0 && name != nullptr)
        {
            info.name = name;
            XFree (name);
        }

        out.push_back (info);
        collect (display, children[i], out);
    }

    if (children != nullptr)
        XFree (children);
}
} // namespace

// The old handler is kept as void* so the header needs no Xlib types.
ScopedErrorTrap::ScopedErrorTrap()
    : previous (reinterpret_cast<void*> (XSetErrorHandler (countError))),
      countAtStart (errorsSeen.load())
{
}

ScopedErrorTrap::~ScopedErrorTrap()
{
    XSetErrorHandler (reinterpret_cast<XErrorHandler> (previous));
}

int ScopedErrorTrap::errorCount() const
{
    // Counts only errors since this trap was made, including those of nested traps.
    return errorsSeen.load() - countAtStart;
}

std::vector<WindowInfo> windowsBelow (unsigned long top)
{
    std::vector<WindowInfo> out;
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return out;

    {
        // Windows may vanish while we walk the tree.
        ScopedErrorTrap trap;
        collect (display, top != 0 ? static_cast<Window> (top) : DefaultRootWindow (display), out);
        // Flushes any pending errors to countError while the trap is still installed.
        XSync (display, False);
    }

    XCloseDisplay (display);
    return out;
}
} // namespace brenvik::testplugins::x11
