/*
 * Provides an editor view for the test plug-ins that embeds a plain, fixed-size X11 window in the
 * host's window and is reference-counted the COM way. attached opens a private display connection,
 * creates and maps a child of the host's window and increments attachedViewCount. removed, or the
 * destructor, destroys that window and closes the connection. liveViewCount follows construction
 * and destruction, so the two counters show how many views exist and how many are on screen. The
 * size is fixed at kEditorWidth × kEditorHeight: canResize refuses, and checkSizeConstraint forces
 * any proposed rectangle back to that size.
 */
#include "PlainX11View.h"

#include "VstKit.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

// COM-style objects are destroyed by release(), never through an interface
// pointer, so the SDK interfaces' missing virtual destructors are fine.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace brenvik::testkit
{
using namespace Steinberg;

namespace
{
class PlainX11View final : public IPlugView
{
public:
    // The reference count starts at 1, and the caller of createPlainX11View holds that reference.
    explicit PlainX11View (std::string windowTitle) : title (std::move (windowTitle)) { ++liveViewCount(); }

    virtual ~PlainX11View()
    {
        destroyWindow();
        --liveViewCount();
    }

    tresult PLUGIN_API queryInterface (const TUID queryIid, void** obj) override
    {
        // Only FUnknown and IPlugView are answered, and each successful query adds a reference the
        // caller must release.
        if (FUnknownPrivate::iidEqual (queryIid, FUnknown::iid) || FUnknownPrivate::iidEqual (queryIid, IPlugView::iid))
        {
            *obj = static_cast<IPlugView*> (this);
            addRef();
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return ++refCount; }

    uint32 PLUGIN_API release() override
    {
        const auto left = --refCount;

        // Dropping the last reference deletes the view, and the destructor tears down any window
        // still shown.
        if (left == 0)
            delete this;

        return left;
    }

    tresult PLUGIN_API isPlatformTypeSupported (FIDString type) override
    {
        return type != nullptr && std::strcmp (type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
    }

    tresult PLUGIN_API attached (void* parent, FIDString type) override
    {
        // A second attached while a window exists is refused, so a view is embedded in at most one
        // parent at a time.
        if (parent == nullptr || isPlatformTypeSupported (type) != kResultTrue || window != 0)
            return kResultFalse;

        // Our own connection: the host's Display is not ours to use.
        display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return kResultFalse;

        const auto screen = DefaultScreen (display);
        XColor colour {};
        colour.red = 0x2e00;
        colour.green = 0x6b00;
        colour.blue = 0x8f00;
        colour.flags = DoRed | DoGreen | DoBlue;

        // If the colour cannot be allocated, the window falls back to a white background.
        const auto background = XAllocColor (display, DefaultColormap (display, screen), &colour) != 0
                                    ? colour.pixel
                                    : WhitePixel (display, screen);

        // For the X11 embed type, the parent pointer carries the host's X window ID, so it is cast
        // back to a Window.
        window = XCreateSimpleWindow (display, static_cast<Window> (reinterpret_cast<std::uintptr_t> (parent)),
                                      0, 0, kEditorWidth, kEditorHeight, 0,
                                      BlackPixel (display, screen), background);
        XStoreName (display, window, title.c_str());
        XMapWindow (display, window);
        // The sync makes the server create and map the window before attached returns.
        XSync (display, False);
        ++attachedViewCount();
        return kResultOk;
    }

    tresult PLUGIN_API removed() override
    {
        // A removed without a matching attached reports failure and changes no counter.
        if (window == 0)
            return kResultFalse;

        destroyWindow();
        return kResultOk;
    }

    tresult PLUGIN_API onWheel (float) override { return kResultFalse; }
    tresult PLUGIN_API onKeyDown (char16, int16, int16) override { return kResultFalse; }
    tresult PLUGIN_API onKeyUp (char16, int16, int16) override { return kResultFalse; }

    tresult PLUGIN_API getSize (ViewRect* size) override
    {
        if (size == nullptr)
            return kInvalidArgument;

        *size = ViewRect (0, 0, kEditorWidth, kEditorHeight);
        return kResultOk;
    }

    tresult PLUGIN_API onSize (ViewRect*) override { return kResultOk; }
    tresult PLUGIN_API onFocus (TBool) override { return kResultOk; }

    tresult PLUGIN_API setFrame (IPlugFrame* newFrame) override
    {
        frame = newFrame;
        return kResultOk;
    }

    tresult PLUGIN_API canResize() override { return kResultFalse; }

    tresult PLUGIN_API checkSizeConstraint (ViewRect* rect) override
    {
        if (rect == nullptr)
            return kInvalidArgument;

        *rect = ViewRect (rect->left, rect->top, rect->left + kEditorWidth, rect->top + kEditorHeight);
        return kResultTrue;
    }

private:
    void destroyWindow()
    {
        // With no connection open this does nothing, so the destructor after removed decrements
        // attachedViewCount only once.
        if (display == nullptr)
            return;

        if (window != 0)
        {
            XDestroyWindow (display, window);
            window = 0;
            --attachedViewCount();
        }

        // The sync makes the server process the destroy before the connection closes.
        XSync (display, False);
        XCloseDisplay (display);
        display = nullptr;
    }

    std::atomic<uint32> refCount { 1 };
    const std::string title;
    Display* display = nullptr;
    Window window = 0;
    IPlugFrame* frame = nullptr;   // not owned, per the IPlugView contract
};
} // namespace

IPlugView* createPlainX11View (const std::string& title)
{
    return new PlainX11View (title);
}
} // namespace brenvik::testkit
