// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik
{
// The Rack page's status line: audio CPU load, dropouts and memory, and
// whether the line should warn. The figures are gathered apart from the
// wording, so the wording and the warning can be checked with any figures.
//
// Message thread (it reads the device manager and a few small files).

// Memory in bytes; -1 where the platform did not say.
struct MemoryFigures
{
    juce::int64 privateBytes = -1; // this program's own memory
    juce::int64 freeBytes = -1;    // physical memory free for programs
    juce::int64 totalBytes = -1;   // physical memory installed
};

struct StatusFigures
{
    double cpuPercent = -1.0; // audio callback load; negative when unknown
    int xruns = -1;           // dropouts so far; negative when unknown
    MemoryFigures memory;
    int lateBlocks = -1;      // renderings slower than their audio; negative when unknown
    juce::String busiestStrip;   // the strip whose plug-ins cost most lately; empty when none
    double busiestPercent = 0.0; // its cost, in percent of one core
};

// What this platform says about memory now. On Linux from /proc/self/status
// and /proc/meminfo; on Windows from the process and system memory queries.
MemoryFigures readMemoryFigures();

// The Linux texts turned into figures: the private memory is "RssAnon", else
// "VmRSS"; free is "MemAvailable", else "MemFree"; total is "MemTotal". A
// field missing or malformed stays unknown.
MemoryFigures parseProcMemory (const juce::String& selfStatus, const juce::String& memInfo);

// The device manager's load and dropout count plus readMemoryFigures().
StatusFigures gatherStatusFigures (juce::AudioDeviceManager&);

// "CPU audio 12.3 %   cortes 0   tarde 2   |   mas carga: Piano 8 %   |   RAM 0.4 GB   libre 7.9 de 16 GB";
// unknown figures read "?"; no late count or busiest strip, no words for them.
juce::String statusLineText (const StatusFigures&);

// Above 80 % audio load, or free memory known to be under a tenth of a known
// total. Unknown figures never warn.
bool statusLineWarns (const StatusFigures&);

// Writes the text into the label and colours it `danger` or `ink` from the
// current theme.
void showStatusLine (juce::Label&, const StatusFigures&);
} // namespace brenvik
