// SPDX-License-Identifier: GPL-3.0-or-later
// What the DPF test effect declares to the framework: stereo in and out,
// no MIDI, no editor.
#pragma once

#define DISTRHO_PLUGIN_NAME "Brenvik Test DPF Gain"
#define DISTRHO_PLUGIN_URI "urn:brenvik:test:dpf-gain"
#define DISTRHO_PLUGIN_NUM_INPUTS 2
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_IS_SYNTH 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_HAS_UI 0
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Dynamics"
