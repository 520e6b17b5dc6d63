// A fixed-size editor: one plain X11 child window, nothing drawn by hand.
#pragma once

#include "../TestPluginIds.h"
#include "pluginterfaces/gui/iplugview.h"

#include <string>

namespace brenvik::testkit
{
using testplugins::kEditorHeight;
using testplugins::kEditorWidth;

// Returns a view with one reference held by the caller. The window carries
// title as its WM_NAME so tests can find it in the X window tree.
Steinberg::IPlugView* createPlainX11View (const std::string& title);
} // namespace brenvik::testkit
