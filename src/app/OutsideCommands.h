// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace brenvik
{
class MainComponent;

// Runs one line of the outside control on the main window (message thread):
//   page <tab name>        e.g. "page Fx Mixer"; leaves the LIVE view
//   view rows|desk|zones   the Rack page and one of its views
//   theme <id>             for this run, not stored
//   live                   the LIVE view
//   restored               known once the session restore has ended
//   notes on|off           a chord held on the rack's keyboard, as the on-screen keyboard plays it
//   levels                 prints "niveles: tiras sonando N de M, master X dB" (what the meters read)
// Each line done is acknowledged on the standard output ("control hecho: <line>"),
// an unknown one with "control desconocido: <line>"; returns whether it was known.
bool runOutsideCommand (MainComponent&, const juce::String& line);
} // namespace brenvik
