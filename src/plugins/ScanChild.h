// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace brenvik
{
// Exit codes of the "--scan-plugin" child.
namespace ScanExitCode
{
    inline constexpr int ok = 0;
    inline constexpr int cannotWriteResult = 3;
    inline constexpr int unknownFormat = 4;
} // namespace ScanExitCode

// The child side of plug-in scanning: examines one file with the named format
// and writes a "SCAN" document with one "PLUGIN" per type found.
// `args` are the command-line parameters: "--scan-plugin", format, file, result path.
int runScanChild (const juce::StringArray& args);
} // namespace brenvik
