// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ThemeScreens.h"
#include "show/IslandTabs.h"
#include "ui/Theme.h"
#include "ui/ThemeApply.h"

namespace brenvik
{
juce::String screenFileStem (const juce::String& pageName)
{
    juce::String stem;
    bool dash = false;
    for (auto c : pageName.toLowerCase())
    {
        if (juce::CharacterFunctions::isLetterOrDigit (c))
        {
            if (dash && stem.isNotEmpty())
                stem << '-';
            stem << juce::String::charToString (c);
            dash = false;
        }
        else
        {
            dash = true;
        }
    }
    return stem;
}

bool writeComponentPicture (juce::Component& component, const juce::File& file)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

juce::Array<juce::File> captureThemeScreens (juce::Component& root, juce::TabbedComponent* tabs,
                                             const juce::File& folder,
                                             std::function<void (const juce::String&)> applyTheme)
{
    if (! applyTheme)
        applyTheme = [&root, tabs] (const juce::String& id)
        {
            applyThemeToWindow (id, root, dynamic_cast<IslandTabs*> (tabs), nullptr, {});
        };

    juce::Array<juce::File> written;
    if (! folder.createDirectory())
        return written;

    const auto originalTheme = currentTheme().id;
    const auto originalTab = tabs != nullptr ? tabs->getCurrentTabIndex() : -1;
    const auto pages = tabs != nullptr ? juce::jmax (1, tabs->getNumTabs()) : 1;

    for (auto& theme : themeTable())
    {
        applyTheme (theme.id);
        for (int page = 0; page < pages; ++page)
        {
            juce::String name = "ventana";
            if (tabs != nullptr && tabs->getNumTabs() > 0)
            {
                tabs->setCurrentTabIndex (page);
                name = tabs->getTabNames()[page];

                // The highlight glides over time; a picture wants it arrived.
                if (auto* island = dynamic_cast<IslandTabs*> (tabs))
                {
                    auto now = juce::Time::getMillisecondCounterHiRes();
                    for (int step = 0; step < 2000 && island->isAnimating(); ++step)
                        island->animationStep (now += 1000.0 / 120.0);
                }
            }

            const auto file = folder.getChildFile (theme.id + "-" + juce::String (page + 1).paddedLeft ('0', 2) + "-"
                                                   + screenFileStem (name) + ".png");
            if (writeComponentPicture (root, file))
                written.add (file);
        }
    }

    applyTheme (originalTheme);
    if (tabs != nullptr && originalTab >= 0)
        tabs->setCurrentTabIndex (originalTab);
    return written;
}
} // namespace brenvik
