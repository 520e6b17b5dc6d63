// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik
{
// Stands in for a page that is not built yet: the app background and one
// centred card saying so.
class PlaceholderPage : public juce::Component
{
public:
    explicit PlaceholderPage (const juce::String& pageName);

    // "La pagina <name> todavia no esta disponible."
    juce::String getMessage() const;

    void paint (juce::Graphics&) override;

private:
    juce::String pageName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaceholderPage)
};
} // namespace brenvik
