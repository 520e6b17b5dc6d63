// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ThemeScreens.h"
#include "show/IslandTabs.h"
#include "show/SetlistPanel.h"
#include "show/Show.h"
#include "show/TransportBar.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"
#include "ui/ThemeApply.h"
#include "ui/ThemeRoles.h"

namespace brenvik
{
// Any run of characters that are neither letters nor digits becomes one dash, and a run at the
// start or at the end is dropped. For example, "Audio / MIDI" lower-cases to "audio / midi", and
// its " / " run sets dash once before the "m", giving "audio-midi". "  Rack " gives "rack".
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

// The snapshot covers the component's whole bounds, including its children, at scale 1. If the
// write fails, the function returns before the overwrite, and the temporary file is deleted when
// it goes out of scope.
bool writeComponentPicture (juce::Component& component, const juce::File& file)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    juce::TemporaryFile temporary (file);
    {
        // The inner scope closes the stream before the temporary file replaces the target.
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
            return false;
        out.flush();
        // A write error may only show in the stream's status once the buffered bytes are flushed,
        // so the status is checked after the flush.
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

juce::Array<juce::File> captureThemeScreens (juce::Component& root, juce::TabbedComponent* tabs,
                                             const juce::File& folder,
                                             std::function<void (const juce::String&)> applyTheme)
{
    // The default passes applyThemeToWindow no theme selector and an empty page list.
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
    // A tab component with no tabs still gives one picture per theme, named "ventana", just as no
    // tab component at all does.
    const auto pages = tabs != nullptr ? juce::jmax (1, tabs->getNumTabs()) : 1;

    // Themes form the outer loop, so each theme is applied once and every page is shot under it.
    // For example, page index 0 named "Audio / MIDI" gives "<theme id>-01-audio-midi.png".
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
                    // The animation runs on a made-up clock in steps of 1000/120 ms, about 8.3 ms
                    // each. The cap of 2000 steps, about 16.7 s of that clock, ends the loop even
                    // if isAnimating never turns false.
                    for (int step = 0; step < 2000 && island->isAnimating(); ++step)
                        island->animationStep (now += 1000.0 / 120.0);
                }
            }

            const auto file = folder.getChildFile (theme.id + "-" + juce::String (page + 1).paddedLeft ('0', 2) + "-"
                                                   + screenFileStem (name) + ".png");
            // The whole root is captured, not only the tab's page, so each picture shows the
            // window around the page.
            if (writeComponentPicture (root, file))
                written.add (file);
        }
    }

    // The theme and the page are restored after all pictures have been written, including those
    // that failed.
    applyTheme (originalTheme);
    if (tabs != nullptr && originalTab >= 0)
        tabs->setCurrentTabIndex (originalTab);
    return written;
}

namespace
{
// The Rack page's setlist side and transport bar, as the page lays them out,
// with the MIDI actions call-out open beside the panel's MIDI button.
struct SetlistPicture : juce::Component
{
    // The actions component is not added as a child here. It only appears inside the call-out box
    // that showActions creates.
    SetlistPicture (Show& show, RackEngine& rack) : setlist (show), transport (show, rack), actions (show)
    {
        addAndMakeVisible (setlist);
        addAndMakeVisible (transport);
    }

    // The box is released first, while the actions component and the setlist panel it points at
    // are still alive.
    ~SetlistPicture() override { callOut.reset(); }

    void paint (juce::Graphics& g) override
    {
        paintAppBackground (g, *this);
        paintCard (g, setlistCard.toFloat(), 12.0f);
    }

    void resized() override
    {
        // Example with an 800×600 picture: the area becomes 776×576 at (12,12), and the card takes
        // 250 px on the left. After a 10 px gap, 516 px are left. The bottom 176 px are set aside,
        // and the transport bar takes the lowest 44 px of the 400 px that remain.
        auto area = getLocalBounds().reduced (12);
        setlistCard = area.removeFromLeft (juce::jmin (250, area.getWidth()));
        setlist.setBounds (setlistCard.reduced (0, 8));
        area.removeFromLeft (10);
        area.removeFromBottom (juce::jmin (168 + 8, area.getHeight()));
        transport.setBounds (area.removeFromBottom (juce::jmin (44, area.getHeight())));

        // A resize while the call-out is open opens it again, so it points at the MIDI button in
        // its new place.
        if (callOut != nullptr)
            showActions (true);
    }

    void showActions (bool show)
    {
        // Resetting first closes any open box. The new one is anchored at the MIDI button's
        // bounds, converted from the setlist panel's coordinates into this component's.
        callOut.reset();
        if (show)
            callOut = std::make_unique<juce::CallOutBox> (actions, getLocalArea (&setlist, setlist.midiButton().getBounds()), this);
    }

    juce::Rectangle<int> setlistCard;
    SetlistPanel setlist;
    TransportBar transport;
    MidiActionsComponent actions;
    std::unique_ptr<juce::CallOutBox> callOut;
};
} // namespace

juce::Array<juce::File> captureSetlistScreens (juce::Component& root, Show& show, RackEngine& rack, const juce::File& folder,
                                               std::function<void (const juce::String&)> applyTheme)
{
    juce::Array<juce::File> written;
    const auto* song = show.getCurrentSong();
    if (song == nullptr || ! folder.createDirectory())
        return written;

    const auto songIndex = show.getCurrentSongIndex();
    // The click setting is saved together with the track flag. When the track is added only for
    // the pictures, both are put back afterwards, so the song ends as it was found.
    const bool hadTrack = song->metronomeTrack, hadClick = song->click;
    if (! hadTrack)
        show.setMetronomeTrack (songIndex, true);

    const auto originalTheme = currentTheme().id;
    {
        // The scope makes sure the picture is removed and destroyed before the theme and the song
        // are restored.
        SetlistPicture picture (show, rack);
        picture.setBounds (root.getLocalBounds());
        root.addAndMakeVisible (picture);
        // toFront (false) puts the picture above root's other children without taking the keyboard
        // focus.
        picture.toFront (false);

        for (auto& theme : themeTable())
        {
            // Here applyTheme may be empty. In that case every picture uses the current theme, but
            // the file names still carry each theme's id.
            if (applyTheme)
                applyTheme (theme.id);
            for (const bool actions : { false, true })
            {
                picture.showActions (actions);
                // This runs after showActions, so a call-out that was just created inside the
                // picture, with the actions in it, also gets the current theme's roles.
                applyThemeRecursively (picture);
                const auto file = folder.getChildFile (theme.id + (actions ? "-acciones-midi.png" : "-setlist-y-transporte.png"));
                if (writeComponentPicture (root, file))
                    written.add (file);
            }
        }
        // The picture is detached from root before the scope ends and destroys it.
        root.removeChildComponent (&picture);
    }

    if (applyTheme)
        applyTheme (originalTheme);
    // The click is restored after the track is turned off, so it ends at the value saved before
    // the pictures.
    if (! hadTrack)
    {
        show.setMetronomeTrack (songIndex, false);
        show.setClick (hadClick);
    }
    return written;
}
} // namespace brenvik
