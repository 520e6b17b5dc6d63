// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the fuzz targets: a private folder for the files the readers
// need, the framework set up once per process, and the message loop.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace brenvik::fuzz
{
// Every path a fuzzed document may make the program open starts with this.
inline constexpr const char* safePathPrefix = "/dev/shm/brenvik-fuzz";

// "/dev/shm/brenvik-fuzz-<uid>-<pid>", made private on first use and removed
// at a normal exit. HOME points into it and it is the working directory, so
// nothing a reader does can touch the user's own files.
const juce::File& privateFolder();

// Replaces `file` with the bytes.
void writeFile (const juce::File& file, const uint8_t* data, size_t size);

// The framework's message manager, with this thread as the message thread.
void initialiseFramework();

// Delivers posted messages until `finished` holds or none are left.
// Returns `finished()`.
bool dispatchMessages (const std::function<bool()>& finished = {});

// False when a value in the document names a path that could reach a real
// plug-in, device or system file: a ".vst3" path, or anything under /dev,
// /proc or /sys, unless it lies in safePathPrefix. Such inputs are skipped,
// so a mutated document never loads code or opens a device.
bool namesOnlySafePaths (const juce::XmlElement&);

// The same check on a document file, read as the program reads its own
// XML files; a file that reader refuses passes only when its text could
// not spell a risky path at all.
bool namesOnlySafePaths (const juce::File& document);
} // namespace brenvik::fuzz
