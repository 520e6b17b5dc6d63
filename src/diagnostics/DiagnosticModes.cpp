// SPDX-License-Identifier: GPL-3.0-or-later
#include "diagnostics/DiagnosticModes.h"

#include <juce_events/juce_events.h>

namespace brenvik
{
namespace
{
    int unavailable (const juce::String& mode)
    {
        std::fprintf (stderr, "%s: modo de diagnostico no disponible en esta version\n", mode.toRawUTF8());
        return diagnosticUnavailable;
    }
} // namespace

int runIconSheet (const juce::StringArray& args)  { return unavailable (args[0]); }
int runSelfTest (const juce::StringArray& args)   { return unavailable (args[0]); }

void startSelfTestRack (const juce::StringArray& args, std::function<void (int)> done)
{
    // Finishes asynchronously, like a real rack exercise would.
    auto code = unavailable (args[0]);
    juce::MessageManager::callAsync ([done = std::move (done), code] { done (code); });
}
} // namespace brenvik
