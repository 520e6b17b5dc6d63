// SPDX-License-Identifier: GPL-3.0-or-later
// What the DPF test synth declares to the framework: an instrument with
// MIDI in and stereo out, no editor.
#pragma once

#define DISTRHO_PLUGIN_NAME "Brenvik Test DPF Synth"
#define DISTRHO_PLUGIN_URI "urn:brenvik:test:dpf-synth"
#define DISTRHO_PLUGIN_NUM_INPUTS 0
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_IS_SYNTH 1
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_HAS_UI 0
#define DISTRHO_PLUGIN_WANT_MIDI_INPUT 1
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_WANT_FULL_STATE 1
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Instrument|Synth"
