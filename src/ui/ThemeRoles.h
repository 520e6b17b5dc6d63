// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik
{
// Colours outside the framework's colour ids are declared by a component as
// a role in its property "themeRole" and resolved against the current theme.
inline constexpr const char* themeRoleProperty = "themeRole";

// Stores the role and applies it at once.
void setThemeRole (juce::Component&, const juce::String& role);

// Resolves the component's role into component colours and repaints it. A
// component without a role is only repainted; an unknown role sets nothing.
void applyThemeRole (juce::Component&);

// applyThemeRole on the whole tree. Text editors also drop their own text
// colour and recolour the text they already hold with the look-and-feel's.
void applyThemeRecursively (juce::Component&);
} // namespace brenvik
