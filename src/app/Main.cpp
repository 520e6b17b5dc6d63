// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StrandelApplication.h"

// The framework macro makes StrandelApplication the program's entry point.
START_JUCE_APPLICATION (brenvik::StrandelApplication)
