// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/RackPage.h"
#include "engine/RackEngine.h"
#include "ui/PaintHelpers.h"
#include "ui/ThemeRoles.h"

namespace brenvik
{
RackPage::RackPage (RackEngine& r, Show& show, juce::AudioDeviceManager& d, ChainLibrary& chains, MidiLearn& learn)
    : rack (r),
      devices (d),
      midiLearn (learn),
      setlist (show),
      transport (show, r),
      rows (r, show, chains, [this] (const juce::String& text) { setStatus (text); }),
      palette (r.getKnownPlugins()),
      keyboard (r.getKeyboardState()),
      zones (r, show),
      setlistSide ("Setlist", setlist, CollapsiblePanel::left, sidePanelWidth),
      pluginsSide ("Plugins", palette, CollapsiblePanel::right, sidePanelWidth),
      mixer (r, show),
      setUpMix (*this, r, show),
      learnOverlay (learn, *this)
{
    // Transport messages go to the same message label as the rows and the desk.
    transport.onMessage = [this] (const juce::String& text) { setStatus (text); };

    addInstrument.setTooltip ("Agregar una tira de instrumento");
    addInstrument.onClick = [this] { addInstrumentStrip(); };

    addAudio.setTooltip ("Agregar un canal de audio (microfono, guitarra, bajo...)");
    // Audio strips need no plug-in choice, so they are added straight away under the name "Audio".
    addAudio.onClick = [this] { rack.addStrip (StripKind::audio, "Audio"); };

    addBacking.setTooltip ("Agregar una backing track: una tira con un archivo de audio que sigue al transporte");
    addBacking.onClick = [this] { transport.chooseBackingTrack(); };

    save.setTooltip ("Guardar la sesion");
    save.onClick = [this] { if (onSaveRequest) onSaveRequest(); };

    panic.setTooltip ("Panico: apaga todas las notas de todos los instrumentos");
    setThemeRole (panic, "dangerFill");
    panic.onClick = [this] { rack.panic(); };

    for (auto* b : { &addInstrument, &addAudio, &addBacking, &save, &panic })
        addAndMakeVisible (*b);

    rehearse.setTooltip ("Ensayo: guarda la sesion, la toca entera sin sonido y abre un informe "
                         "(chasquidos, notas colgadas, CPU, saturacion, plugins que no cargan)");
    rehearse.onClick = [this] { if (onRehearsalRequest) onRehearsalRequest(); };
    addAndMakeVisible (rehearse);

    setThemeRole (message, "warningText");
    message.setMinimumHorizontalScale (0.6f);
    addAndMakeVisible (message);

    status.setJustificationType (juce::Justification::centredRight);
    status.setMinimumHorizontalScale (0.7f);
    addAndMakeVisible (status);

    // Passing false means the viewport does not own `rows`. The destructor detaches it before the
    // members go away.
    viewport.setViewedComponent (&rows, false);
    viewport.setScrollBarsShown (true, true);
    addAndMakeVisible (viewport);

    // The views share radio group 1, so clicking the one that is on changes nothing.
    rowsView.setTooltip ("Vista de filas");
    mixerViewToggle.setTooltip ("Vista de mesa de mezcla");
    zonesView.setTooltip ("Zonas MIDI: el split del teclado en la parte en curso (que VST suena en cada zona)");
    // All three buttons are in one radio group. Each onClick below also sets the model flags, and
    // applyView then puts the toggle states back in line with those flags.
    for (auto* b : { static_cast<juce::TextButton*> (&rowsView), static_cast<juce::TextButton*> (&mixerViewToggle), &zonesView })
    {
        setThemeRole (*b, "accentOn");
        b->setClickingTogglesState (true);
        b->setRadioGroupId (1);
        addAndMakeVisible (*b);
    }
    rowsView.setToggleState (true, juce::dontSendNotification);
    // Going back to rows clears both flags. Choosing zones leaves mixerShown as it was. So after
    // mixer then zones, pressing the desk button only clears zonesShown; setMixerShown(true) then
    // returns early, and the desk reappears.
    rowsView.onClick = [this] { setZonesShown (false); setMixerShown (false); };
    mixerViewToggle.onClick = [this] { setZonesShown (false); setMixerShown (true); };
    zonesView.onClick = [this] { setZonesShown (true); };

    keyboardToggle.setTooltip ("Mostrar u ocultar el teclado en pantalla");
    setThemeRole (keyboardToggle, "accentOn");
    keyboardToggle.setClickingTogglesState (true);
    keyboardToggle.onClick = [this]
    {
        // The keyboard is placed only once it is visible. A hidden one keeps its last position.
        keyboard.setVisible (keyboardToggle.getToggleState());
        if (keyboard.isVisible())
            placeKeyboard();
    };
    addAndMakeVisible (keyboardToggle);

    addChildComponent (zones);

    // The desk has no plug-in menu of its own; it borrows the rows view's menu, with the same
    // instruments flag and callback.
    mixer.showPluginMenu = [this] (bool instruments, juce::Component* anchor,
                                   std::function<void (const juce::PluginDescription&)> onChosen)
    {
        rows.showPluginMenu (instruments, anchor, std::move (onChosen));
    };
    mixer.setStatus = [this] (const juce::String& text) { setStatus (text); };
    mixer.chains = &chains;
    // The desk starts hidden. applyView shows it only when mixerShown is set and zonesShown is
    // not.
    addChildComponent (mixer);
    addAndMakeVisible (setUpMix);
    addChildComponent (keyboard);
    // Closing the keyboard from inside only resets the toggle, without a notification, so the
    // toggle's onClick does not run again.
    keyboard.onClose = [this] { keyboardToggle.setToggleState (false, juce::dontSendNotification); };

    // Folding a side panel gives its room to the rows.
    setlistSide.onToggle = [this] { resized(); };
    pluginsSide.onToggle = [this] { resized(); };
    addAndMakeVisible (setlistSide);
    addAndMakeVisible (pluginsSide);
    addAndMakeVisible (transport);

    learnButton.setClickingTogglesState (true);
    setThemeRole (learnButton, "accentOn");
    learnButton.setTooltip ("MIDI Learn: haz clic en un control (perilla, fader o boton) y mueve una perilla de tu "
                            "controlador MIDI para asignarla. Clic derecho en un control: quitar su asignacion. "
                            "Esc o este boton: salir.");
    learnButton.onClick = [this] { setMidiLearnMode (learnButton.getToggleState()); };
    addAndMakeVisible (learnButton);

    // Leaving through the overlay, for example with Esc, goes through the same path as the button,
    // so learning is cancelled and the status is cleared there too.
    learnOverlay.onExit = [this] { setMidiLearnMode (false); };
    addChildComponent (learnOverlay);
}

RackPage::~RackPage()
{
    // The timer stops first, so no meter or status tick runs while members are being destroyed.
    stopTimer();
    // The children outlive the labels their messages go to.
    transport.onMessage = nullptr;
    mixer.setStatus = nullptr;
    mixer.showPluginMenu = nullptr;
    viewport.setViewedComponent (nullptr, false);
}

void RackPage::setStatus (const juce::String& text)
{
    message.setText (text, juce::dontSendNotification);
}

void RackPage::setZonesShown (bool shown)
{
    // Clicking the view that is already on does nothing, so it does no rebuild or relayout.
    if (shown == zonesShown)
        return;
    zonesShown = shown;
    applyView();
    rebuild();
    resized();
    repaint();
}

void RackPage::setMixerShown (bool shown)
{
    if (shown == mixerShown)
        return;
    mixerShown = shown;
    applyView();
    rebuild();
    resized();
    repaint();
}

void RackPage::applyView()
{
    // The desk counts as shown only when zones are off. Zones take priority over a remembered desk
    // choice.
    const bool desk = mixerShown && ! zonesShown;
    viewport.setVisible (! zonesShown && ! mixerShown);
    mixer.setVisible (desk);
    zones.setVisible (zonesShown);
    rowsView.setToggleState (! zonesShown && ! mixerShown, juce::dontSendNotification);
    mixerViewToggle.setToggleState (desk, juce::dontSendNotification);
    zonesView.setToggleState (zonesShown, juce::dontSendNotification);
}

void RackPage::rebuild()
{
    // The rows and the desk follow the models on their own and are only
    // stale when a change came while they were hidden: a view switch
    // remakes them only then (64 rows or channels take a while to build).
    setUpMix.refresh();
    // Only the view that is now visible is brought up to date. The zone lanes are rebuilt every
    // time; the rows and the desk are remade only when stale. setUpMix is refreshed on every
    // switch.
    if (zonesShown)
        zones.rebuildLanes();
    else if (mixerShown)
        mixer.refreshIfStale();
    else
        rows.rebuildIfStale();
}

void RackPage::setMidiLearnMode (bool on)
{
    // The button state is set without a notification, so this method can be called from the
    // button's own click or from the overlay without calling itself again.
    learnButton.setToggleState (on, juce::dontSendNotification);
    if (on)
    {
        learnOverlay.setVisible (true);
        // The overlay is raised without taking focus, then takes keyboard focus explicitly so that
        // keys such as Esc reach it.
        learnOverlay.toFront (false);
        learnOverlay.grabKeyboardFocus();
        setStatus ("MIDI Learn activo.");
        return;
    }
    // Switching off cancels any control still waiting for a MIDI message before the overlay is
    // hidden and the status line cleared.
    midiLearn.cancelLearning();
    learnOverlay.setVisible (false);
    setStatus ({});
}

void RackPage::addInstrumentStrip()
{
    // The menu comes back later; the rows view holds only a weak reference to itself.
    juce::Component::SafePointer<StripContainer> safeRows (&rows);
    rows.showPluginMenu (true, &addInstrument, [safeRows] (const juce::PluginDescription& d)
    {
        if (safeRows != nullptr)
            safeRows->addPluginAsNewStrip (d, -1);
    });
}

//==============================================================================
void RackPage::updateStatusLine()
{
    auto figures = gatherStatusFigures (devices);
    // Read at the line's own pace: a busy renderer posts nothing here.
    const auto load = stripLoad.read();
    // The late blocks and busiest strip come from the strip-load reading, not from the device
    // figures. They are merged into one set of figures before display.
    figures.lateBlocks = load.lateBlocks;
    figures.busiestStrip = load.stripName;
    figures.busiestPercent = load.percent;
    showStatusFigures (figures);
}

void RackPage::showStatusFigures (const StatusFigures& figures)
{
    // The last figures are kept so lookAndFeelChanged can redraw the line in the new theme's
    // colours without measuring again.
    lastFigures = figures;
    showStatusLine (status, figures);
}

void RackPage::timerCallback()
{
    // A minimised window says nothing to its components; nothing is drawn.
    if (! isShowing())
        return;
    // The set-up mix meters tick whenever the page is showing. The desk's meters tick only under
    // the same condition that makes the desk visible in applyView.
    setUpMix.updateMeters();
    if (mixerShown && ! zonesShown)
        mixer.updateMeters();
    // The status line is refreshed only once every ticksPerStatus ticks, which is slower than the
    // meters.
    if (++ticks >= ticksPerStatus)
    {
        ticks = 0;
        updateStatusLine();
    }
}

void RackPage::lookAndFeelChanged()
{
    // The warning colour belongs to the theme: take the new one now.
    showStatusLine (status, lastFigures);
}

//==============================================================================
void RackPage::paint (juce::Graphics& g)
{
    paintAppBackground (g, *this);
}

void RackPage::resized()
{
    auto area = getLocalBounds().reduced (margin);
    // `take` clamps each request to what is left, between 0 and the remaining size. For example,
    // asking for 10 with 4 left gives 4. On a tiny page every later part gets 0 rather than a
    // negative size.
    auto take = [] (int wanted, int left) { return juce::jmax (0, juce::jmin (wanted, left)); };

    setlistSide.setBounds (area.removeFromLeft (take (setlistSide.getSize(), area.getWidth())));
    area.removeFromLeft (take (10, area.getWidth()));

    // Bottom parts are taken from the bottom upwards, so the set-up mix sits at the very bottom
    // and the transport sits above it.
    setUpMix.setBounds (area.removeFromBottom (take (setUpMixHeight, area.getHeight())));
    area.removeFromBottom (take (8, area.getHeight()));
    transport.setBounds (area.removeFromBottom (take (transportHeight, area.getHeight())));
    area.removeFromBottom (take (8, area.getHeight()));

    auto bar = area.removeFromTop (take (toolbarHeight, area.getHeight()));
    // The learn overlay starts a gap below the toolbar, so the toolbar, including the learn button
    // itself, stays clickable while learning.
    const int learnTop = bar.getBottom() + overlayGapBelowToolbar;
    for (auto* b : { &addInstrument, &addAudio, &addBacking, &save, &panic })
    {
        b->setBounds (bar.removeFromLeft (take (toolbarButtonWidth, bar.getWidth())));
        bar.removeFromLeft (take (6, bar.getWidth()));
    }
    bar.removeFromLeft (take (14, bar.getWidth()));
    rowsView.setBounds (bar.removeFromLeft (take (toolbarButtonWidth, bar.getWidth())));
    mixerViewToggle.setBounds (bar.removeFromLeft (take (toolbarButtonWidth, bar.getWidth())));
    zonesView.setBounds (bar.removeFromLeft (take (zonesButtonWidth, bar.getWidth())));
    bar.removeFromLeft (take (14, bar.getWidth()));
    keyboardToggle.setBounds (bar.removeFromLeft (take (toolbarButtonWidth, bar.getWidth())));
    bar.removeFromLeft (take (6, bar.getWidth()));
    learnButton.setBounds (bar.removeFromLeft (take (learnButtonWidth, bar.getWidth())));
    bar.removeFromLeft (take (14, bar.getWidth()));
    rehearse.setBounds (bar.removeFromLeft (take (70, bar.getWidth())));
    bar.removeFromLeft (take (20, bar.getWidth()));
    // The status takes its width from the right end first. The message label gets whatever toolbar
    // width is left and can be zero.
    status.setBounds (bar.removeFromRight (take (statusWidth, bar.getWidth())));
    message.setBounds (bar);

    area.removeFromTop (take (8, area.getHeight()));
    pluginsSide.setBounds (area.removeFromRight (take (pluginsSide.getSize(), area.getWidth())));
    area.removeFromRight (take (10, area.getWidth()));
    // The rows viewport, the zones and the desk share one rectangle; applyView keeps only one of
    // them visible.
    viewport.setBounds (area);
    zones.setBounds (area);
    mixer.setBounds (area);
    // A viewport never resizes the component it shows, so the rows are asked to lay out again
    // after the viewport's size changes.
    rows.layoutRows();

    learnOverlay.setBounds (0, learnTop, getWidth(), juce::jmax (0, getHeight() - learnTop));
    placeKeyboard();
    // Over the keyboard too: nothing on the page is played with while learning.
    if (learnOverlay.isVisible())
        learnOverlay.toFront (false);
}

void RackPage::placeKeyboard()
{
    // Before the page has a size, nothing is placed and keyboardPlaced stays false, so the first
    // real placement still centres the keyboard.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    auto bounds = keyboard.getBounds();
    if (! keyboardPlaced)
    {
        // First placement centres the keyboard horizontally and puts it keyboardBottomGap above
        // the bottom of the page.
        bounds.setPosition ((getWidth() - bounds.getWidth()) / 2, getHeight() - keyboardBottomGap - bounds.getHeight());
        keyboardPlaced = true;
    }
    // Where the musician left it, as far as the page still reaches.
    bounds.setX (juce::jmax (0, juce::jmin (bounds.getX(), getWidth() - bounds.getWidth())));
    bounds.setY (juce::jmax (0, juce::jmin (bounds.getY(), getHeight() - bounds.getHeight())));
    keyboard.setBounds (bounds);
    if (keyboard.isVisible())
        keyboard.toFront (false);
}
} // namespace brenvik
