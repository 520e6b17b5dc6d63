// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainComponent.h"

#include "app/AppPaths.h"
#include "app/EventLog.h"
#include "app/OutsideCommands.h"
#include "app/SessionFiles.h"
#include "app/SettingsStore.h"
#include "chains/ChainLibrary.h"
#include "chains/ChainPage.h"
#include "chains/ChainPagePicture.h"
#include "diagnostics/MessageThreadWatch.h"
#include "diagnostics/OutsideControl.h"
#include "diagnostics/RehearsalCommand.h"
#include "engine/DeviceSetup.h"
#include "engine/RackEngine.h"
#include "graph/MixerPicture.h"
#include "graph/NodeGraphPage.h"
#include "graph/NodePagePicture.h"
#include "plugins/KnownPluginsStore.h"
#include "plugins/PluginBrowserPage.h"
#include "plugins/PluginFilter.h"
#include "show/LiveView.h"
#include "show/MidiLearn.h"
#include "show/Show.h"
#include "ui/AudioSettingsPage.h"
#include "ui/HangOffer.h"
#include "ui/HeaderLayout.h"
#include "ui/PaintHelpers.h"
#include "ui/RackPage.h"
#include "ui/RowsPicture.h"
#include "ui/ShowingWatch.h"
#include "ui/Theme.h"
#include "ui/ThemeApply.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeScreens.h"

namespace brenvik
{
MainComponent::MainComponent()
    : program (std::make_unique<ProgramContext> (ProgramContext::forUser()))
{
    auto& settings = program->getSettings();
    // Applied with save false: a theme read from the settings is not written back.
    applyTheme (readStoredThemeId (settings), false);

    rackPage = std::make_unique<RackPage> (getRack(), getShow(), getDeviceManager(), getChainLibrary(), getMidiLearn());
    rackPage->onSaveRequest = [this] { saveSessionOnRequest(); };
    // The chain page edits that strip's effects (linked editing).
    rackPage->onEditEffects = [this] (int stripId)
    {
        // The tab is found by its name, so this text must match the "Fx Mixer" tab added below; a
        // mismatch gives index -1.
        tabs.setCurrentTabIndex (tabs.getTabNames().indexOf ("Fx Mixer"));
        chainPage->editStripEffects (stripId);
    };
    // The program's messages (saves, the session restore) go to the Rack
    // page's message line; one sent before the page existed shows at once.
    program->onStatusMessage = [this] (const juce::String& text) { rackPage->setStatus (text); };
    rackPage->setStatus (program->getLastStatusMessage());
    // The rehearsal's messages share the Rack page's status line with the program's own.
    rehearsal = std::make_unique<RehearsalCommand>();
    rehearsal->onMessage = [this] (const juce::String& text) { rackPage->setStatus (text); };
    // The child reads what is on disk: the session and the settings as they stand now.
    rackPage->onRehearsalRequest = [this]
    {
        // The && chain short-circuits: nothing starts while a rehearsal runs, and a failed session
        // save leaves the settings unsaved and no rehearsal started.
        if (! rehearsal->isRunning() && saveSessionOnRequest() && getSettings().saveIfNeeded())
            rehearsal->start (getSessionFiles().getSessionFile(), getSettings().getFile(),
                              program->getDataFolder().getChildFile ("ensayo"));
    };
    nodePage = std::make_unique<NodeGraphPage> (getRack(), getShow());
    chainPage = std::make_unique<ChainPage> (getRack(), getChainLibrary(), getShow());
    pluginsPage = std::make_unique<PluginBrowserPage> (getRack(), program->getDataFolder().getChildFile ("escaneo-en-curso.txt"),
                                                       settings, AppPaths::logFile());
    audioPage = std::make_unique<AudioSettingsPage> (getDeviceManager(), getAudioEngine(), &getRack());

    // Every tab shares the window background colour as it stands at construction.
    const auto tabColour = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    // False: the tabs do not own the pages, which stay owned by their unique_ptrs.
    tabs.addTab ("Rack", tabColour, rackPage.get(), false);
    tabs.addTab ("Nodos", tabColour, nodePage.get(), false);
    tabs.addTab ("Fx Mixer", tabColour, chainPage.get(), false);
    tabs.addTab ("Plugins", tabColour, pluginsPage.get(), false);
    tabs.addTab ("Audio / MIDI", tabColour, audioPage.get(), false);
    tabs.refreshTabs();
    addAndMakeVisible (tabs);

    // Combo ids are table index + 1, since a juce::ComboBox id of 0 means no selection.
    for (size_t i = 0; i < themeTable().size(); ++i)
        themeSelector.addItem (themeTable()[i].displayName, (int) i + 1);
    // No notification, so the initial selection does not run onChange and store the theme again.
    themeSelector.setSelectedId (currentThemeIndex() + 1, juce::dontSendNotification);
    themeSelector.setTooltip ("Tema de la aplicacion");
    themeSelector.onChange = [this]
    {
        const int index = themeSelector.getSelectedId() - 1;
        // The bounds check rejects id 0, which would give index -1.
        if (index >= 0 && index < (int) themeTable().size())
            applyTheme (themeTable()[(size_t) index].id, true);
    };
    addAndMakeVisible (themeSelector);

    // Zoom steps use the same index + 1 id scheme as the themes.
    for (size_t i = 0; i < zoomSteps().size(); ++i)
        zoomSelector.addItem (zoomStepText (zoomSteps()[i]), (int) i + 1);
    zoomSelector.setTooltip ("Zoom de la interfaz");
    zoomSelector.onChange = [this]
    {
        const int index = zoomSelector.getSelectedId() - 1;
        if (index >= 0 && index < (int) zoomSteps().size())
            setZoom (zoomSteps()[(size_t) index], true);
    };
    addAndMakeVisible (zoomSelector);

    auto& listStyle = PluginFilter::ListStyleSetting::instance();
    // A missing setting reads as "compact".
    listStyle.setStyle (PluginFilter::ListStyleSetting::styleFromText (settings.getValue (SettingsKeys::pluginListStyle, "compact")));
    // From here on, each style change is saved by changeListenerCallback.
    listStyle.addChangeListener (this);

    // With save false the stored zoom is applied without being written back; setZoom also lays out
    // and repaints.
    setZoom (readStoredZoom (settings), false);

    infoButton.setTooltip ("Informacion: guia rapida de Brenvik");
    infoButton.onClick = [this] { quickGuide.showPanel(); };
    addAndMakeVisible (infoButton);

    // Added hidden; the info button shows it.
    addChildComponent (quickGuide);
    liveView = std::make_unique<LiveView> (getShow(), getRack());
    addChildComponent (*liveView);
    pagesUnderLive = std::make_unique<HiddenWhileCovered> (*liveView, tabs);
    themeCatchUp = std::make_unique<ThemeCatchUp> (pages(), juce::Array<juce::Component*> { &tabs }, *this);
    // A lost audio device is said in large type on the stage screen too.
    program->onDeviceAlert = [this] (const juce::String& text) { liveView->setAlert (text); };
    // An alert raised before the live view existed shows at once, as the status message does
    // above.
    liveView->setAlert (program->getDeviceAlert());

    setThemeRole (liveButton, "dangerFill");
    liveButton.setTooltip ("LIVE: vista de escenario para concentrarse (Set Up, parte y lo que sigue, en grande)");
    liveButton.onClick = [this] { liveView->showView(); };
    addAndMakeVisible (liveButton);

    setSize (1560, 860);

    // The outside control exists only when the environment names a pipe; each line read from it
    // runs as a command against this component.
    if (const auto pipe = OutsideControl::pipeFromEnvironment(); pipe != juce::File())
        outsideControl = std::make_unique<OutsideControl> (pipe, [this] (const juce::String& line) { runOutsideCommand (*this, line); });
    // The watch exists only when the environment gives a positive limit.
    if (const int limit = MessageThreadWatch::limitFromEnvironment(); limit > 0)
        messageThreadWatch = std::make_unique<MessageThreadWatch> (limit, MessageThreadWatch::reportToStandardError);

    // Last: the session restore and the autosave, once a plug-in that
    // stopped answering last time has been dealt with.
    offerHangRecoveryThenStart (*program, *this, [this] { program->start(); });
}

// Created on first request and kept until the destructor resets it.
TurnClock& MainComponent::getTurnClock()
{
    if (turnClock == nullptr)
        turnClock = std::make_unique<TurnClock>();
    return *turnClock;
}

MainComponent::~MainComponent()
{
    // The list-style setting is a shared instance; removing the listener first stops it from
    // calling into this component while it is torn down.
    PluginFilter::ListStyleSetting::instance().removeChangeListener (this);
    // The outside control goes first, since its callback runs commands on this component.
    outsideControl.reset();
    messageThreadWatch.reset();
    turnClock.reset();

    // Pages before the engines they refer to; closing still reports a save.
    program->onStatusMessage = nullptr;
    // With the status callback cleared above, a message or alert raised while the program shuts
    // down no longer reaches the Rack page or live view once they are gone.
    program->onDeviceAlert = nullptr;
    themeCatchUp.reset();
    pagesUnderLive.reset();
    liveView.reset();
    // The tabs hold raw page pointers, so they are cleared before the pages are reset.
    tabs.clearTabs();
    audioPage.reset();
    pluginsPage.reset();
    chainPage.reset();
    nodePage.reset();
    rackPage.reset();

    // Saves the session and the device state, then the engines go.
    program.reset();
}

bool MainComponent::saveSessionOnRequest()
{
    // The result tells the rehearsal request whether it may go on.
    return getSessionFiles().saveOnRequest();
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Only the list-style setting is listened to; any other source is ignored.
    if (source == &PluginFilter::ListStyleSetting::instance())
    {
        auto& settings = getSettings();
        settings.setValue (SettingsKeys::pluginListStyle,
                           PluginFilter::ListStyleSetting::styleText (PluginFilter::ListStyleSetting::instance().getStyle()));
        // Written at once rather than left for the exit.
        settings.saveIfNeeded();
    }
}

juce::Array<juce::Component*> MainComponent::pages() const
{
    // Fixed order matching the tabs; an entry is null while its page does not exist.
    return { rackPage.get(), nodePage.get(), chainPage.get(), pluginsPage.get(), audioPage.get() };
}

void MainComponent::applyTheme (const juce::String& themeId, bool save)
{
    // Only callers passing true, such as the theme selector, store the choice, and it is stored
    // before being applied.
    if (save)
        storeThemeId (getSettings(), themeId);
    applyThemeToWindow (themeId, *this, &tabs, &themeSelector, pages());
}

void MainComponent::setZoom (float factor, bool save)
{
    // The factor is snapped first, so the selector and the stored value both hold the snapped
    // step.
    zoom = snapZoom (factor);
    // No notification, since the selector's onChange would call setZoom again.
    zoomSelector.setSelectedId (zoomStepIndex (zoom) + 1, juce::dontSendNotification);
    if (save)
        storeZoom (getSettings(), zoom);
    // resized() lays the chrome out again at the new zoom.
    resized();
    repaint();
}

void MainComponent::captureThemeScreens (const juce::File& folder, std::function<void()> done)
{
    // After the start-up has settled, so the pages show what a musician sees.
    juce::Component::SafePointer<MainComponent> safe (this);
    // The work waits for the message loop; the SafePointer becomes null if the window is destroyed
    // first, and then only done is called.
    juce::MessageManager::callAsync ([safe, folder, done = std::move (done)]
    {
        if (safe != nullptr)
        {
            folder.createDirectory();
            // Each theme callback checks safe again because it may run later than this lambda.
            auto written = brenvik::captureThemeScreens (*safe, &safe->tabs, folder,
                                                         [safe] (const juce::String& id) { if (safe != nullptr) safe->applyTheme (id, false); });

            // The two overlays, once each, in the current theme.
            auto overlay = [&] (juce::Component& view, std::function<void()> reveal, const char* fileName)
            {
                // Each overlay is shown, the whole window is pictured with it on top, and it is
                // hidden again so later shots do not include it.
                reveal();
                const auto file = folder.getChildFile (fileName);
                if (writeComponentPicture (*safe, file))
                    written.add (file);
                view.setVisible (false);
            };
            // The Plugins page shots run here, synchronously, before the other screen sets.
            written.addArray (safe->capturePluginPageScreens (folder));
            written.addArray (captureRowsScreens (safe->getDeviceManager(), safe->getChainLibrary(), folder,
                                                  [safe] (const juce::String& id) { if (safe != nullptr) safe->applyTheme (id, false); }));
            written.addArray (captureRackPageScreens (safe->getDeviceManager(), safe->getChainLibrary(), folder,
                                                      [safe] (const juce::String& id) { if (safe != nullptr) safe->applyTheme (id, false); }));
            written.addArray (captureSetlistScreens (*safe, safe->getShow(), safe->getRack(), folder,
                                                     [safe] (const juce::String& id) { if (safe != nullptr) safe->applyTheme (id, false); }));
            written.addArray (captureFxMixerScreens (safe->getDeviceManager(), folder,
                                                     [safe] (const juce::String& id) { if (safe != nullptr) safe->applyTheme (id, false); }));
            written.addArray (captureChainPageScreens (safe->getDeviceManager(), folder,
                                                       [safe] (const juce::String& id) { if (safe != nullptr) safe->applyTheme (id, false); }));

            overlay (safe->quickGuide, [safe] { safe->quickGuide.showPanel(); }, "guia-rapida.png");
            overlay (*safe->liveView, [safe] { safe->liveView->showView(); }, "live.png");

            // Last the node page, whose example rack loads its plug-ins first.
            captureNodePageScreens (safe->getDeviceManager(), folder,
                                    [safe] (const juce::String& id) { if (safe != nullptr) safe->applyTheme (id, false); },
                                    [written, folder, done] (const juce::Array<juce::File>& nodePictures) mutable
            {
                // The callback holds its own copy of written, hence mutable; the logged count
                // includes the node pictures.
                written.addArray (nodePictures);
                logLine ("Capturas de temas: " + juce::String (written.size()) + " imagenes en " + folder.getFullPathName());
                if (done)
                    done();
            });
            // Returning here leaves done to the node-page callback, so it runs once.
            return;
        }
        // Reached only when the window was destroyed first; done still runs so the caller is not
        // left waiting.
        if (done)
            done();
    });
}

juce::Array<juce::File> MainComponent::capturePluginPageScreens (const juce::File& folder)
{
    // The Plugins page empty and with a list in both styles, whatever the
    // user's own list holds; nothing of it is stored.
    juce::Array<juce::File> written;
    // The theme, tab and list style saved here are all put back at the end.
    const auto originalTheme = currentTheme().id;
    const auto originalTab = tabs.getCurrentTabIndex();
    auto& listStyle = PluginFilter::ListStyleSetting::instance();
    const auto originalStyle = listStyle.getStyle();
    // Without this the style changes made for the pictures would be stored in the settings.
    listStyle.removeChangeListener (this);

    tabs.setCurrentTabIndex (tabs.getTabNames().indexOf ("Plugins"));
    // The tab highlight glides over time; a picture wants it arrived.
    auto settleTabs = [this]
    {
        auto now = juce::Time::getMillisecondCounterHiRes();
        // The animation is stepped by hand in 1/120 s ticks, at most 2000 steps (about 16.7 s of
        // animation), instead of waiting in real time.
        for (int step = 0; step < 2000 && tabs.isAnimating(); ++step)
            tabs.animationStep (now += 1000.0 / 120.0);
    };
    struct Shot { const char* name; bool filled; int style; };
    // Three shots per theme, each written as "<theme id>-plugins-<name>.png".
    const Shot shots[] = { { "vacia", false, PluginFilter::ListStyleSetting::compact },
                           { "con-lista", true, PluginFilter::ListStyleSetting::compact },
                           { "con-lista-detallada", true, PluginFilter::ListStyleSetting::detailed } };
    for (auto& theme : themeTable())
    {
        applyTheme (theme.id, false);
        settleTabs();
        for (const auto& shot : shots)
        {
            listStyle.setStyle (shot.style);
            // The empty shot passes an empty array; the filled ones show the page's example list.
            pluginsPage->showForPicture (shot.filled ? PluginBrowserPage::pictureExamples() : juce::Array<juce::PluginDescription>());
            const auto file = folder.getChildFile (theme.id + "-plugins-" + shot.name + ".png");
            if (writeComponentPicture (*this, file))
                written.add (file);
        }
    }

    // The style is restored before the listener returns, so restoring it is not stored either.
    listStyle.setStyle (originalStyle);
    listStyle.addChangeListener (this);
    // Brings back the user's own list after the example one.
    pluginsPage->refreshList();
    applyTheme (originalTheme, false);
    tabs.setCurrentTabIndex (originalTab);
    return written;
}

void MainComponent::paint (juce::Graphics& g)
{
    paintAppBackground (g, *this);
}

void MainComponent::resized()
{
    // Every piece of window chrome is placed from the current size and zoom; setZoom and each
    // resize lead here.
    layoutWindowChrome ({ &tabs, &themeSelector, &zoomSelector, &infoButton, &liveButton, &quickGuide, liveView.get() },
                        getWidth(), getHeight(), zoom);
}
} // namespace brenvik
