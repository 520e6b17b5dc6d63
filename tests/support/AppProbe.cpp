// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/AppProbe.h"

namespace brenvik::test
{
// Runs xwininfo -root -children against `display` and writes its output to a temporary file. It
// then keeps the first quoted string of each window line. The list is empty if the launcher fails
// to start or the process has not exited within 5000 ms.
juce::StringArray windowNames (const juce::String& display)
{
    auto out = juce::File::createTempFile ("xwininfo");
    ChildProcessLauncher xwininfo;
    ChildProcessLauncher::Options options;
    options.environment.set ("DISPLAY", display);
    options.outputFile = out;

    juce::StringArray names;
    if (xwininfo.start ({ "/usr/bin/xwininfo", "-root", "-children" }, options) && xwininfo.waitForExit (5000))
    {
        for (auto line : juce::StringArray::fromLines (out.loadFileAsString()))
        {
            // 0x200003 "Brenvik": ("Brenvik" "Brenvik")  1560x860+0+0  +0+0
            const auto quoted = line.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
            // Only window entries start with an id such as "0x200003" and carry a quote. Lines for
            // unnamed windows have no quote and are skipped, as are the header lines.
            if (line.trim().startsWith ("0x") && line.contains ("\""))
                names.add (quoted);
        }
    }
    // The temporary file is deleted whether or not xwininfo started or finished in time.
    out.deleteFile();
    return names;
}

int countWindowsNamed (const juce::String& display, const juce::String& name)
{
    int count = 0;
    for (auto& n : windowNames (display))
        if (n == name)
            ++count;
    return count;
}

bool waitForMainWindow (const juce::String& display, int timeoutMs)
{
    // Polls until at least one top-level window is named exactly "Brenvik".
    return waitUntil ([&] { return countWindowsNamed (display, "Brenvik") > 0; }, timeoutMs);
}
} // namespace brenvik::test
