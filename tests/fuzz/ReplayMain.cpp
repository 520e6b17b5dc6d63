// SPDX-License-Identifier: GPL-3.0-or-later
// Replays a fuzz target's corpus without libFuzzer: every file as it is,
// then cut in half and with one byte changed, so the normal test run keeps
// the readers honest on the documents the fuzzer found interesting.
#include "FuzzSupport.h"

#include <cstdio>
#include <vector>

namespace
{
void runOne (const juce::MemoryBlock& bytes)
{
    // A private copy, so reading past the end is caught as in the fuzzer.
    std::vector<uint8_t> copy ((const uint8_t*) bytes.getData(), (const uint8_t*) bytes.getData() + bytes.getSize());
    LLVMFuzzerTestOneInput (copy.data(), copy.size());
}
} // namespace

int main (int argc, char** argv)
{
    juce::Array<juce::File> inputs;
    for (int i = 1; i < argc; ++i)
    {
        const juce::File path (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));
        if (path.isDirectory())
            for (const auto& entry : juce::RangedDirectoryIterator (path, false, "*", juce::File::findFiles))
                inputs.add (entry.getFile());
        else if (path.existsAsFile())
            inputs.add (path);
        else
        {
            std::fprintf (stderr, "no such corpus: %s\n", argv[i]);
            return 2;
        }
    }

    if (inputs.isEmpty())
    {
        std::fprintf (stderr, "usage: %s corpus-folder-or-file...\n", argv[0]);
        return 2;
    }

    // Sorted, so a failure names the same file on every run.
    std::sort (inputs.begin(), inputs.end());

    int runs = 0;
    for (const auto& file : inputs)
    {
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
        {
            std::fprintf (stderr, "cannot read %s\n", file.getFullPathName().toRawUTF8());
            return 2;
        }

        std::fprintf (stderr, "%s\n", file.getFileName().toRawUTF8());
        runOne (bytes);

        const auto size = bytes.getSize();
        if (size > 1)
        {
            runOne (juce::MemoryBlock (bytes.getData(), size / 2));

            auto changed = bytes;
            auto& byte = static_cast<char*> (changed.getData())[(size * 2) / 3];
            byte = (char) (byte ^ 0x20);
            runOne (changed);
            runs += 2;
        }
        ++runs;
    }

    std::printf ("%d inputs from %d files\n", runs, inputs.size());
    return 0;
}
