// SPDX-License-Identifier: GPL-3.0-or-later
// One picture per theme and page of a window built like the main one.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "engine/AudioEngine.h"
#include "show/InfoPanel.h"
#include "show/IslandTabs.h"
#include "support/OfflineAudioDevice.h"
#include "ui/AudioSettingsPage.h"
#include "ui/HeaderLayout.h"
#include "ui/PlaceholderPage.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeScreens.h"

using namespace brenvik;

namespace
{
// Builds a window laid out like the main one, with tabbed pages, theme and zoom selectors, info
// and LIVE buttons and a hidden info panel, then checks captureThemeScreens against it. The
// capture must write one PNG per theme and page, 25 for five themes and five tabs, named by theme
// id, two-digit page number and page stem. Each picture must have the window's size and not be
// blank, a light and a dark theme must really differ, and the theme and tab chosen before the
// capture must be back afterwards.
struct Window : juce::Component
{
    Window (juce::AudioDeviceManager& devices, AudioEngine& engine)
        : audio (devices, engine)
    {
        // Tabs take the look and feel's window background at construction time.
        const auto tabColour = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        for (auto* name : { "Rack", "Nodos", "Fx Mixer", "Plugins" })
            placeholders.push_back (std::make_unique<PlaceholderPage> (name));
        tabs.addTab ("Rack", tabColour, placeholders[0].get(), false);
        tabs.addTab ("Nodos", tabColour, placeholders[1].get(), false);
        tabs.addTab ("Fx Mixer", tabColour, placeholders[2].get(), false);
        tabs.addTab ("Plugins", tabColour, placeholders[3].get(), false);
        tabs.addTab ("Audio / MIDI", tabColour, &audio, false);
        tabs.refreshTabs();
        addAndMakeVisible (tabs);

        for (auto& t : themeTable())
            theme.addItem (t.displayName, theme.getNumItems() + 1);
        // Selector ids are table index plus one, the same scheme the zoom selector follows.
        theme.setSelectedId (currentThemeIndex() + 1, juce::dontSendNotification);
        for (auto step : zoomSteps())
            zoom.addItem (zoomStepText (step), zoom.getNumItems() + 1);
        // Id 3 is the third zoom step, 1.0 in zoomSteps.
        zoom.setSelectedId (3, juce::dontSendNotification);
        setThemeRole (live, "dangerFill");
        for (auto* c : std::initializer_list<juce::Component*> { &live, &info, &zoom, &theme })
            addAndMakeVisible (c);
        // addChildComponent adds the panel without making it visible, so it takes part in layout
        // but stays out of the pictures.
        addChildComponent (guide);
    }

    // Every child is placed through layoutWindowChrome at scale 1.0, so the pictures use that
    // routine's geometry.
    void resized() override { layoutWindowChrome ({ &tabs, &theme, &zoom, &info, &live, &guide, nullptr }, getWidth(), getHeight(), 1.0f); }

    IslandTabs tabs;
    std::vector<std::unique_ptr<PlaceholderPage>> placeholders;
    AudioSettingsPage audio;
    juce::ComboBox theme, zoom;
    juce::TextButton info { "i" }, live { "LIVE" };
    InfoPanel guide;
};
} // namespace

TEST (ThemeScreens, OnePictureOfEveryThemeAndPageAndNoneIsBlank)
{
    test::ScopedAppLookAndFeel laf;
    test::OfflineDeviceManager devices;
    AudioEngine engine;
    Window window (devices.manager, engine);
    window.setSize (1560, 860);
    // A non-default tab and theme are chosen first so that the checks after the capture can see
    // both restored.
    window.tabs.setCurrentTabIndex (2);
    laf.lookAndFeel.selectTheme ("galeria-claro");

    // The folder is wiped first so that files left by an earlier run cannot satisfy the checks.
    const auto folder = juce::File ("/tmp/brenvik-theme-screens");
    folder.deleteRecursively();
    const auto files = captureThemeScreens (window, &window.tabs, folder);

    // 5 themes × 5 pages = 25, ordered theme by theme: index 4 is linear's fifth page and index 24
    // is the last theme's last page.
    ASSERT_EQ (files.size(), 25);
    EXPECT_EQ (files[0].getFileName(), "linear-01-rack.png");
    EXPECT_EQ (files[4].getFileName(), "linear-05-audio-midi.png");
    EXPECT_EQ (files[24].getFileName(), "galeria-oscuro-05-audio-midi.png");

    for (auto& file : files)
    {
        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid()) << file.getFullPathName();
        EXPECT_EQ (image.getBounds(), window.getLocalBounds());
        // A variance above 0.001 rejects a picture filled with a single colour.
        EXPECT_GT (test::brightnessVariance (image), 0.001) << file.getFileName();
    }

    // Light and dark themes really differ; the window comes back as it was.
    const auto dark = juce::ImageFileFormat::loadFrom (folder.getChildFile ("linear-01-rack.png"));
    const auto light = juce::ImageFileFormat::loadFrom (folder.getChildFile ("linear-claro-01-rack.png"));
    // The same pixel in linear (dark) and linear-claro (light) must lie at opposite ends of the
    // brightness scale.
    EXPECT_LT (dark.getPixelAt (700, 700).getPerceivedBrightness(), 0.2f);
    EXPECT_GT (light.getPixelAt (700, 700).getPerceivedBrightness(), 0.8f);
    EXPECT_EQ (currentTheme().id, "galeria-claro");
    EXPECT_EQ (window.tabs.getCurrentTabIndex(), 2);

    // Stems are lower-cased, with the slash and spaces folded into single hyphens.
    EXPECT_EQ (screenFileStem ("Audio / MIDI"), "audio-midi");
    EXPECT_EQ (screenFileStem ("Fx Mixer"), "fx-mixer");
    EXPECT_EQ (window.placeholders[2]->getMessage(), "La pagina Fx Mixer todavia no esta disponible.");
}
