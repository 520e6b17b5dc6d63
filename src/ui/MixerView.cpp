// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MixerView.h"
#include "chains/ChainMenu.h"
#include "engine/Levels.h"
#include "show/MidiLearnTarget.h"
#include "ui/ChannelPaint.h"
#include "ui/LevelMeter.h"
#include "ui/ColourChooserGrid.h"
#include "ui/Dialogs.h"
#include "ui/PaintHelpers.h"
#include "ui/StripHost.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <algorithm>
#include <cmath>

namespace brenvik
{
namespace
{
constexpr int side = 6;            // channel content inset left and right
// Top margin above the name row. These heights are added up in neededHeight and walked again in
// resized, so a change to one must be made in both.
constexpr int top = 10;
constexpr int toggleHeight = 26;
constexpr int captionHeight = 16;
constexpr int sendLabelWidth = 44;
constexpr int panWidth = 70, panHeight = 78;
constexpr int outputHeight = 24;
constexpr int faderWidth = 52;
constexpr int valueHeight = 20;
// Below this a fader is too short to set a level with the mouse.
constexpr int shortestFader = 100;

// A level at or below silenceDb reads "-inf". Any other level gets one decimal, so -12.34 shows as
// "-12.3". The fader label and the send bars both use this.
juce::String levelValueText (double db)
{
    return db <= (double) silenceDb ? juce::String ("-inf") : juce::String (db, 1);
}

// Builds the small grey line under the channel name. It describes where the strip's sound comes
// from, chosen by the strip's kind.
juce::String sourceText (const RackEngine::Strip& s)
{
    switch (s.kind)
    {
        case StripKind::instrument:
            return s.instrument != nullptr ? s.instrument->description.name : juce::String ("sin instrumento");
        case StripKind::audio:
            // inputChannel counts from zero but the text counts from one. A stereo strip on
            // inputChannel 2 reads "Entradas 3-4", a mono one "Entrada 3".
            return s.stereoInput ? "Entradas " + juce::String (s.inputChannel + 1) + "-" + juce::String (s.inputChannel + 2)
                                 : "Entrada " + juce::String (s.inputChannel + 1);
        case StripKind::returnBus: return "bus";
        case StripKind::master: return "suma de todo";
        case StripKind::songmaster: return "master del Set Up";
        case StripKind::backing:
            // Only the file name is kept. Everything up to the last '/' and then the last '\' is
            // cut, so paths with either separator work.
            return s.backingFile.isNotEmpty() ? s.backingFile.fromLastOccurrenceOf ("/", false, false)
                                                     .fromLastOccurrenceOf ("\\", false, false)
                                              : juce::String ("backing track");
    }
    // Reached only by a kind value outside the cases above, which then shows no text.
    return {};
}

juce::Colour colourOf (const RackEngine::Strip& s)
{
    // A stored colour of 0 means the strip has none of its own, so the colour of its kind is used.
    return juce::Colour (s.colour != 0 ? s.colour : kindColour (s.kind));
}

int rowsHeight (int rows)
{
    // Rows with a gap between each pair but none after the last. Three rows take 3 *
    // insertRowHeight + 2 * rowGap, and zero or fewer rows take nothing.
    return rows <= 0 ? 0 : rows * MixerView::insertRowHeight + (rows - 1) * MixerView::rowGap;
}
} // namespace

//==============================================================================
MixerView::Channel::Channel (MixerView& v, RackEngine& r, int id)
    : view (v), rack (r), stripId (id)
{
    const auto* s = rack.findStrip (stripId);
    jassert (s != nullptr);
    // With no strip for this id the channel stays empty: no children and no tagged controls.
    if (s == nullptr)
        return;
    kind = s->kind;
    colour = colourOf (*s);
    // Only ordinary kinds get the active toggle, the sends and the solo button.
    const bool ordinary = isOrdinaryKind (kind);
    // Tags a control with the text of its learn target: kind, this strip, and the bus (0 where
    // there is none). MidiLearnOverlay finds learnable controls by this "midiLearn" property.
    auto learn = [this] (juce::Component& c, MidiLearnTarget::Kind k, int busId = 0)
    {
        c.getProperties().set ("midiLearn", MidiLearnTarget { k, stripId, busId }.toText());
    };

    colourButton.setColour (juce::TextButton::buttonColourId, colour);
    colourButton.setTooltip ("Elegir el color");
    colourButton.onClick = [this] { chooseColour(); };
    addAndMakeVisible (colourButton);

    nameLabel.setText (s->name, juce::dontSendNotification);
    nameLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    nameLabel.setMinimumHorizontalScale (0.6f);
    // Editable on double click only. The last false keeps typed text when focus is lost instead of
    // discarding it.
    nameLabel.setEditable (false, true, false);
    nameLabel.setTooltip ("Doble clic para renombrar");
    nameLabel.onTextChange = [this]
    {
        // A name made only of blanks would leave the channel without one: keep the old.
        const auto typed = nameLabel.getText().trim();
        auto* strip = rack.findStrip (stripId);
        if (strip == nullptr)
            return;
        if (typed.isEmpty())
            nameLabel.setText (strip->name, juce::dontSendNotification);
        else
            rack.renameStrip (stripId, typed);
    };
    addAndMakeVisible (nameLabel);

    sourceLabel.setFont (juce::Font (11.5f));
    sourceLabel.setMinimumHorizontalScale (0.6f);
    // The source line lets clicks pass through to the card underneath.
    sourceLabel.setInterceptsMouseClicks (false, false);
    setThemeRole (sourceLabel, "ink:0.6");
    addAndMakeVisible (sourceLabel);

    if (kind == StripKind::returnBus)
    {
        removeBusButton = std::make_unique<IconButton> (Icon::deleteItem);
        removeBusButton->setTooltip ("Quitar el bus");
        removeBusButton->onClick = [this] { removeBus(); };
        addAndMakeVisible (*removeBusButton);
    }
    if (ordinary)
    {
        activeToggle = std::make_unique<juce::TextButton>();
        // The toggle's state is written to the rack. refreshFromModel later sets its text and
        // disables it for a global strip.
        activeToggle->setClickingTogglesState (true);
        setThemeRole (*activeToggle, "accentOn");
        learn (*activeToggle, MidiLearnTarget::Kind::active);
        activeToggle->onClick = [this] { rack.setStripActive (stripId, activeToggle->getToggleState()); };
        addAndMakeVisible (*activeToggle);
    }

    // One button per effect the strip has at this moment. The slot id goes into insertSlotIds at
    // the same index, so both vectors stay parallel.
    for (auto& slot : s->effects)
    {
        auto button = std::make_unique<juce::TextButton> (slot->description.name);
        const int slotId = slot->id;
        button->onClick = [this, slotId]
        {
            // Found again by its slot: the chain may have changed since the channel was made.
            if (auto* strip = rack.findStrip (stripId))
                if (const auto index = strip->effectIndex (slotId); index >= 0)
                    showInsertMenu (index);
        };
        // Added hidden: resized shows only as many buttons as the view's insertSlots allows.
        addChildComponent (*button);
        insertButtons.push_back (std::move (button));
        insertSlotIds.push_back (slotId);
    }
    addInsertButton.setTooltip ("Agregar un efecto o una cadena guardada");
    addInsertButton.onClick = [this] { showAddMenu(); };
    // Also hidden until resized decides whether a free insert row is left for it.
    addChildComponent (addInsertButton);

    if (ordinary)
    {
        // One label and slider per bus. sendLabels, sendSliders, sendBusIds and sendHeld grow
        // together and are read by the same index.
        for (auto* bus : rack.busStrips())
        {
            const auto busColour = colourOf (*bus);
            auto label = std::make_unique<juce::Label> (juce::String(), bus->name);
            label->setFont (juce::Font (11.0f));
            label->setMinimumHorizontalScale (0.6f);
            label->setColour (juce::Label::textColourId, busColour);
            label->setInterceptsMouseClicks (false, false);
            addAndMakeVisible (*label);
            sendLabels.push_back (std::move (label));

            auto slider = std::make_unique<juce::Slider> (juce::Slider::LinearBar, juce::Slider::TextBoxLeft);
            slider->setTextBoxIsEditable (false);
            slider->setNormalisableRange (FaderLaw {}.range (0.1));
            // A double click closes the send by returning it to silenceDb.
            slider->setDoubleClickReturnValue (true, silenceDb);
            slider->setColour (juce::Slider::trackColourId, busColour.withAlpha (0.7f));
            // The value is written over the bar itself: no box of its own.
            slider->setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
            slider->textFromValueFunction = levelValueText;
            // Set without notification, so building the channel does not write the send back to
            // the rack. updateText then makes the bar show its text through levelValueText.
            slider->setValue (rack.getSendDb (stripId, bus->id), juce::dontSendNotification);
            slider->updateText();
            slider->setTooltip ("Envio hacia " + bus->name);
            learn (*slider, MidiLearnTarget::Kind::send, bus->id);
            const int busId = bus->id;
            // The slot this slider is about to take in sendSliders. The drag callbacks use it to
            // mark their own entry in sendHeld.
            const auto index = sendSliders.size();
            // The slider stays owned by sendSliders for the channel's life, so the raw pointer in
            // the callback remains valid as long as the callback does.
            auto* raw = slider.get();
            slider->onValueChange = [this, busId, raw] { rack.setSendDb (stripId, busId, (float) raw->getValue()); };
            // While a send is held, refreshValues leaves it alone, so the model does not pull it
            // back during the drag.
            slider->onDragStart = [this, index] { sendHeld[index] = true; };
            slider->onDragEnd = [this, index] { sendHeld[index] = false; };
            addAndMakeVisible (*slider);
            sendSliders.push_back (std::move (slider));
            sendBusIds.push_back (busId);
            sendHeld.push_back (false);
        }
    }

    panKnob.setupAsPan();
    panKnob.setValue (s->pan);
    learn (panKnob, MidiLearnTarget::Kind::pan);
    panKnob.onValueChange = [this] (double pan) { rack.setStripPan (stripId, (float) pan); };
    addAndMakeVisible (panKnob);

    // The master always goes to outputs 1-2, so it gets a fixed label instead of a selector.
    if (kind == StripKind::master)
    {
        outputLabel = std::make_unique<juce::Label> (juce::String(), "Salidas 1-2");
        outputLabel->setFont (juce::Font (13.0f, juce::Font::bold));
        outputLabel->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*outputLabel);
    }
    else
    {
        outputSelector = std::make_unique<juce::ComboBox>();
        // Item ids 1 to 4 map to OutputRoute 0 to 3 by subtracting one, so the order here must
        // match OutputRoute. "Sin salida", id 4, becomes route 3.
        outputSelector->addItem ("Master", 1);
        outputSelector->addItem ("Salidas 1-2", 2);
        outputSelector->addItem ("Salidas 3-4", 3);
        outputSelector->addItem ("Sin salida", 4);
        outputSelector->setTooltip ("A donde va la salida del fader");
        outputSelector->onChange = [this]
        {
            // getSelectedId is 0 when nothing is selected, and that case is ignored.
            if (const auto item = outputSelector->getSelectedId(); item >= 1)
                rack.setStripOutput (stripId, (OutputRoute) (item - 1));
        };
        addAndMakeVisible (*outputSelector);
    }

    muteButton.setClickingTogglesState (true);
    muteButton.setTooltip ("Silenciar");
    setThemeRole (muteButton, "dangerOn");
    learn (muteButton, MidiLearnTarget::Kind::mute);
    muteButton.onClick = [this] { rack.setStripMuted (stripId, muteButton.getToggleState()); };
    addAndMakeVisible (muteButton);

    if (ordinary)
    {
        soloButton = std::make_unique<juce::TextButton> ("S");
        soloButton->setClickingTogglesState (true);
        soloButton->setTooltip ("Solo: mientras haya tiras en solo, solo suenan esas");
        setThemeRole (*soloButton, "soloOn");
        learn (*soloButton, MidiLearnTarget::Kind::solo);
        soloButton->onClick = [this] { rack.setStripSolo (stripId, soloButton->getToggleState()); };
        addAndMakeVisible (*soloButton);
    }

    fader.setSliderStyle (juce::Slider::LinearVertical);
    fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    fader.setNormalisableRange (FaderLaw {}.range (0.1));
    // A double click brings the fader back to 0 dB.
    fader.setDoubleClickReturnValue (true, 0.0);
    setThemeRole (fader, "faderTrack");
    learn (fader, MidiLearnTarget::Kind::gain);
    fader.setValue (s->gainDb, juce::dontSendNotification);
    // faderHeld keeps refreshValues from moving the fader under the mouse.
    fader.onDragStart = [this] { faderHeld = true; };
    fader.onDragEnd = [this] { faderHeld = false; };
    // Each move writes the gain to the rack and updates the dB label below the fader at once.
    fader.onValueChange = [this]
    {
        rack.setStripGain (stripId, (float) fader.getValue());
        showValue();
    };
    addAndMakeVisible (fader);

    valueLabel.setFont (juce::Font (12.0f));
    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (valueLabel);

    shownActive = ! s->active;   // so the first showActive takes effect
    // Fills names, toggles, output and values from the strip, then ends with showActive.
    refreshFromModel();
    // Called once here because the constructor receives no look-and-feel change. This gives the
    // send bars their outline colour for the current theme.
    lookAndFeelChanged();
}

MixerView::Channel::~Channel() = default;

// Runs again on every theme change so the send outlines follow the theme's ink colour.
void MixerView::Channel::lookAndFeelChanged()
{
    // A closed send still shows where its bar is, in any theme.
    const auto outline = juce::Colour (currentTheme().ink).withAlpha (0.18f);
    for (auto& slider : sendSliders)
        slider->setColour (juce::Slider::textBoxOutlineColourId, outline);
}

// A full resync from the strip: labels, toggles, insert tooltips and roles, output, then the
// values through refreshValues.
void MixerView::Channel::refreshFromModel()
{
    const auto* s = rack.findStrip (stripId);
    if (s == nullptr)
        return;
    // A name being typed is not overwritten by the model.
    if (! nameLabel.isBeingEdited() && nameLabel.getText() != s->name)
        nameLabel.setText (s->name, juce::dontSendNotification);
    sourceLabel.setText (sourceText (*s), juce::dontSendNotification);

    if (activeToggle != nullptr)
    {
        activeToggle->setButtonText (s->global ? "Global" : "Activa");
        activeToggle->setToggleState (s->active, juce::dontSendNotification);
        activeToggle->setEnabled (! s->global);
    }
    // Slots are matched by id. A slot removed from the strip since this channel was built is
    // simply skipped.
    for (size_t i = 0; i < insertButtons.size(); ++i)
        if (const auto* slot = s->findEffect (insertSlotIds[i]))
        {
            insertButtons[i]->setTooltip (slot->description.name + (slot->bypassed ? " (bypass)" : ""));
            setThemeRole (*insertButtons[i], slot->bypassed ? "slotMuted" : "slot");
        }
    // The inverse of the selector's onChange: a route is shown as item id route + 1.
    if (outputSelector != nullptr)
        outputSelector->setSelectedId ((int) s->output + 1, juce::dontSendNotification);

    refreshValues();
    // Non-ordinary channels are always drawn at full strength. Ordinary ones are dimmed while
    // inactive.
    showActive (! isOrdinaryKind (kind) || s->active);
}

// Runs on every meter tick and after each strip change. A control held by the mouse is skipped,
// and so is one whose difference is under 0.05 dB (0.005 for pan). A fader at -6.02 against a
// model gain of -6.0 is left where it is.
void MixerView::Channel::refreshValues()
{
    const auto* s = rack.findStrip (stripId);
    if (s == nullptr)
        return;
    if (! faderHeld && std::abs (fader.getValue() - (double) s->gainDb) > 0.05)
        fader.setValue (s->gainDb, juce::dontSendNotification);
    showValue();
    if (! panKnob.isBeingDragged() && std::abs (panKnob.getValue() - (double) s->pan) > 0.005)
        panKnob.setValue (s->pan);
    for (size_t i = 0; i < sendSliders.size(); ++i)
    {
        const auto db = rack.getSendDb (stripId, sendBusIds[i]);
        if (! sendHeld[i] && std::abs (sendSliders[i]->getValue() - (double) db) > 0.05)
            sendSliders[i]->setValue (db, juce::dontSendNotification);
    }
    // The toggles are set only on a real change and never send a notification, so no click is
    // echoed back to the rack.
    if (muteButton.getToggleState() != s->muted)
        muteButton.setToggleState (s->muted, juce::dontSendNotification);
    if (soloButton != nullptr && soloButton->getToggleState() != s->solo)
        soloButton->setToggleState (s->solo, juce::dontSendNotification);
}

void MixerView::Channel::showValue()
{
    valueLabel.setText (levelValueText (fader.getValue()), juce::dontSendNotification);
}

// The early return avoids a repaint on every refresh when nothing changed. An inactive channel is
// drawn at half alpha.
void MixerView::Channel::showActive (bool active)
{
    if (active == shownActive)
        return;
    shownActive = active;
    setAlpha (active ? 1.0f : 0.5f);
    repaint();
}

void MixerView::Channel::setMeterLevel (float level)
{
    // A NaN or infinite level is treated as silence.
    if (! std::isfinite (level))
        level = 0.0f;
    const auto before = verticalMeterFraction (meterLevel);
    meterLevel = level;
    // A repaint happens only when the bar moves by at least half a pixel. With a 200 px meter,
    // going from 0.500 to 0.502 is 0.4 px, so nothing is redrawn. The area grows by 2 to cover the
    // bar's edge.
    if (std::abs (verticalMeterFraction (level) - before) * (float) meterArea.getHeight() >= 0.5f)
        repaint (meterArea.expanded (2));
}

//==============================================================================
void MixerView::Channel::chooseColour()
{
    auto* s = rack.findStrip (stripId);
    if (s == nullptr)
        return;
    // The choice is for the strip, whichever channel shows it by then.
    juce::WeakReference<RackEngine> safeRack (&rack);
    const int id = stripId;
    // The chooser's answer goes to the rack by strip id through a weak reference, so a rack or
    // channel gone by then is harmless.
    auto grid = std::make_unique<ColourChooserGrid> ([safeRack, id] (juce::uint32 c)
    {
        if (safeRack != nullptr)
            safeRack->setStripColour (id, c);
    }, s->colour);
    // The call-out box takes ownership of the grid. It opens beside the colour button and is not
    // attached to a parent component.
    juce::CallOutBox::launchAsynchronously (std::move (grid), colourButton.getScreenBounds(), nullptr);
}

void MixerView::Channel::chooseInsert()
{
    // Does nothing when the view has no plugin menu to offer.
    if (! view.showPluginMenu)
        return;
    // Channels are made again on every change of the rack: the answer goes
    // to the view and the strip by id.
    juce::Component::SafePointer<MixerView> safeView (&view);
    juce::WeakReference<RackEngine> safeRack (&rack);
    const int id = stripId;
    view.showPluginMenu (false, &addInsertButton, [safeView, safeRack, id] (const juce::PluginDescription& d)
    {
        // The answer is dropped unless the view, the rack and the strip all still exist.
        if (safeView == nullptr || safeRack == nullptr || safeRack->findStrip (id) == nullptr)
            return;
        safeView->message ("Cargando " + d.name + "...");
        // Loading reports back later. The error text is turned into a status message, if the view
        // is still there.
        safeRack->loadPlugin (id, false, d, {}, [safeView] (const juce::String& error)
        {
            if (safeView != nullptr)
                safeView->message (loadResultText (error));
        });
    });
}

void MixerView::Channel::showInsertMenu (int index)
{
    auto* s = rack.findStrip (stripId);
    // The index is checked against both the strip's effects and this channel's buttons, because
    // the chain may have grown or shrunk since the buttons were made.
    if (s == nullptr || index < 0 || index >= (int) s->effects.size() || index >= (int) insertButtons.size())
        return;
    const auto& slot = *s->effects[(size_t) index];
    juce::PopupMenu menu;
    menu.addItem (1, "Abrir ventana");
    menu.addItem (2, "Bypass", true, slot.bypassed);
    menu.addSeparator();
    menu.addItem (3, "Quitar");
    juce::WeakReference<RackEngine> safeRack (&rack);
    const int id = stripId, slotId = slot.id;
    // The menu opens under the chosen insert button.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (insertButtons[(size_t) index].get()),
                        [safeRack, id, slotId] (int result)
    {
        // The slot is found again by id when the answer comes, since its position may have moved.
        // A result of 0 means the menu was dismissed. Items 1, 2 and 3 open the editor, flip the
        // bypass and remove the effect.
        auto* strip = safeRack != nullptr ? safeRack->findStrip (id) : nullptr;
        const auto position = strip != nullptr ? strip->effectIndex (slotId) : -1;
        if (result == 0 || position < 0)
            return;
        if (result == 1)
            safeRack->openEditor (id, position);
        else if (result == 2)
            safeRack->setEffectBypassed (id, position, ! strip->effects[(size_t) position]->bypassed);
        else if (result == 3)
            safeRack->removeEffect (id, position);
    });
}

void MixerView::Channel::showAddMenu()
{
    // Without saved chains there is nothing to list, so this goes straight to the plugin chooser.
    if (view.chains == nullptr)
    {
        chooseInsert();
        return;
    }
    juce::Component::SafePointer<MixerView> safeView (&view);
    const int id = stripId;
    // ChainMenu gets an extra item 1 for a single effect. Choosing it finds the channel again
    // through channelFor, because this one may have been rebuilt by then.
    ChainMenu::show (*view.chains, rack, stripId, &addInsertButton,
                     [safeView] (const juce::String& text) { if (safeView != nullptr) safeView->message (text); },
                     [] (juce::PopupMenu& menu) { menu.addItem (1, "Agregar un efecto..."); },
                     [safeView, id] (int item)
                     {
                         if (item != 1 || safeView == nullptr)
                             return;
                         if (auto* channel = safeView->channelFor (id))
                             channel->chooseInsert();
                     });
}

void MixerView::Channel::removeBus()
{
    auto* s = rack.findStrip (stripId);
    // Only a return bus can be removed from its channel.
    if (s == nullptr || kind != StripKind::returnBus)
        return;
    juce::WeakReference<RackEngine> safeRack (&rack);
    const int doomed = stripId;
    // Asked over the view: the channel itself may be made again before the answer.
    confirmThen ("Quitar bus", "Se quitara el bus \"" + s->name + "\" con sus efectos y los envios que le llegan.", &view,
                 [safeRack, doomed] { if (safeRack != nullptr) safeRack->removeStrip (doomed); }, "Quitar");
}

//==============================================================================
int MixerView::Channel::neededHeight() const
{
    // Must match resized step by step. The head is 10 + 22 + 16 + 4 + 26 + 6 + 16 = 100 before the
    // insert rows.
    int y = top + 22 + 16 + 4 + toggleHeight + 6 + captionHeight + rowsHeight (view.insertSlots);
    if (view.sendsShown)
        y += 4 + captionHeight + rowsHeight (view.busRows);
    // Pan, output, a 6 gap, the mute/solo row and another 6 gap come to 78 + 24 + 6 + 26 + 6 =
    // 140. The shortest usable fader and the value label add 120 more.
    y += panHeight + outputHeight + 6 + toggleHeight + 6;
    return y + shortestFader + valueHeight;
}

void MixerView::Channel::resized()
{
    // Captions are rebuilt on each layout. paint reads them and also folds them into the card's
    // cache key.
    captions.clear();
    const int inner = juce::jmax (0, getWidth() - 2 * side);
    int y = top;
    colourButton.setBounds (side, y + 4, 14, 14);
    nameLabel.setBounds (side + 18, y, juce::jmax (0, inner - 18), 22);
    y += 22;
    sourceLabel.setBounds (side, y, inner, 16);
    y += 16 + 4;
    // The remove button sits centred in the toggle row, at most 40 wide.
    if (removeBusButton != nullptr)
        removeBusButton->setBounds (side + (inner - 40) / 2, y, juce::jmin (40, inner), toggleHeight);
    if (activeToggle != nullptr)
        activeToggle->setBounds (side, y, inner, toggleHeight);
    y += toggleHeight + 6;

    captions.push_back ({ { side, y, inner, captionHeight }, "INSERTS" });
    y += captionHeight;
    const int slots = view.insertSlots;
    const int pitch = insertRowHeight + rowGap;
    for (int i = 0; i < (int) insertButtons.size(); ++i)
    {
        auto& b = *insertButtons[(size_t) i];
        // Buttons past the view's insertSlots are hidden, though they are still placed.
        b.setVisible (i < slots);
        b.setBounds (side, y + pitch * i, inner, insertRowHeight);
    }
    const int firstFree = (int) insertButtons.size();
    addInsertButton.setVisible (firstFree < slots);
    // The add button takes the first free row. When every slot is used it is hidden and clamped to
    // the last row; with 3 slots and 3 effects, firstFree is 3 and it is parked on row 2.
    addInsertButton.setBounds (side, y + pitch * juce::jmin (firstFree, slots - 1), inner, insertRowHeight);
    y += rowsHeight (slots);

    if (view.sendsShown)
    {
        y += 4;
        // The caption appears only on a channel with sends, but the rows are reserved on every
        // channel so the cards line up.
        if (! sendSliders.empty())
            captions.push_back ({ { side, y, inner, captionHeight }, "ENVIOS" });
        y += captionHeight;
        for (size_t i = 0; i < sendSliders.size(); ++i)
        {
            const int rowY = y + pitch * (int) i;
            sendLabels[i]->setBounds (side, rowY, sendLabelWidth, insertRowHeight);
            sendSliders[i]->setBounds (side + sendLabelWidth, rowY, juce::jmax (0, inner - sendLabelWidth), insertRowHeight);
        }
        y += rowsHeight (view.busRows);
    }

    panKnob.setBounds (side + (inner - panWidth) / 2, y, panWidth, panHeight);
    y += panHeight;
    if (outputSelector != nullptr)
        outputSelector->setBounds (side, y, inner, outputHeight);
    if (outputLabel != nullptr)
        outputLabel->setBounds (side, y, inner, outputHeight);
    y += outputHeight + 6;

    // Mute and solo split the width around a 4 px gap. With inner 100, mute is 48 wide and solo
    // starts 52 in with 48.
    const int half = juce::jmax (0, (inner - 4) / 2);
    muteButton.setBounds (side, y, half, toggleHeight);
    if (soloButton != nullptr)
        soloButton->setBounds (side + half + 4, y, juce::jmax (0, inner - half - 4), toggleHeight);
    y += toggleHeight + 6;

    const int faderX = side + (inner - faderWidth) / 2;
    // The fader takes whatever height is left above the value label.
    const int faderHeight = juce::jmax (0, getHeight() - valueHeight - y);
    fader.setBounds (faderX, y, faderWidth, faderHeight);
    // The meter sits just right of the 52 wide fader, 4 px past it. It starts 6 below the fader's
    // top and ends 10 above its bottom.
    meterArea = { faderX + 56, y + 6, 14, juce::jmax (0, faderHeight - 16) };
    valueLabel.setBounds (side, getHeight() - valueHeight, inner, valueHeight);
}

void MixerView::Channel::paint (juce::Graphics& g)
{
    // Everything but the meter stays the same from frame to frame.
    const bool outlined = isOrdinaryKind (kind) && activeToggle != nullptr && activeToggle->getToggleState();
    // The key packs the colour, the kind and the outline flag. Each caption's text and position
    // are then mixed in, so any of these changing yields a new key for cardLayer.
    auto key = (juce::int64) colour.getARGB() << 8 | (juce::int64) kind << 1 | (outlined ? 1 : 0);
    for (auto& c : captions)
        key = key * 31 + (juce::int64) c.text.hashCode64() + c.area.getY() * 7919 + c.area.getHeight();
    cardLayer.draw (g, getLocalBounds(), key, [this, outlined] (juce::Graphics& cg) { paintCard (cg, outlined); });
    // The meter is painted fresh each time, on top of the card.
    paintVerticalMeter (g, meterArea.toFloat(), verticalMeterFraction (meterLevel));
}

void MixerView::Channel::paintCard (juce::Graphics& g, bool outlined)
{
    const auto& t = currentTheme();
    const auto card = getLocalBounds().toFloat();
    // The master's card carries a stronger tint of its colour than the other channels.
    paintIsland (g, card, 12.0f, colour.withAlpha (kind == StripKind::master ? 0.16f : 0.07f));

    // The colour bar at the top is 2 px in flat themes and 3 px otherwise.
    const auto bar = juce::Rectangle<float> (12.0f, 6.0f, juce::jmax (0.0f, card.getWidth() - 24.0f), t.flat ? 2.0f : 3.0f);
    if (t.flat)
    {
        g.setColour (colour);
        g.fillRoundedRectangle (bar, 1.0f);
    }
    else
    {
        // Non-flat themes add a glow under the bar, scaled by the theme's glowStrength.
        g.setColour (colour.withAlpha (0.22f * t.glowStrength));
        g.fillRoundedRectangle (bar.expanded (2.0f), 3.0f);
        g.setColour (colour.brighter (0.2f));
        g.fillRoundedRectangle (bar, 1.5f);
    }

    if (outlined)
        paintActiveOutline (g, card, colour, 12.0f);

    for (auto& c : captions)
    {
        // Each caption gets a faint hairline above it, then its text.
        g.setColour (juce::Colour (t.ink).withAlpha (0.08f));
        g.fillRect (12.0f, (float) c.area.getY(), juce::jmax (0.0f, card.getWidth() - 18.0f), 1.0f);
        g.setColour (juce::Colour (t.ink).withAlpha (0.45f));
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        g.drawText (c.text, c.area, juce::Justification::centredLeft, true);
    }
}

//==============================================================================
MixerView::MixerView (RackEngine& r, Show& s)
    : rack (r), show (s)
{
    heading.setText ("Buses y master", juce::dontSendNotification);
    heading.setFont (juce::Font (15.0f, juce::Font::bold));
    addAndMakeVisible (heading);

    addBus.setTooltip ("Agregar un bus: retorno de efectos o mezcla de monitores");
    addBus.onClick = [this] { rack.addStrip (StripKind::returnBus, rack.nextBusName()); };
    addAndMakeVisible (addBus);

    // Both viewports show both scroll bars as needed.
    for (auto* v : { &stripsViewport, &busesViewport })
    {
        v->setScrollBarsShown (true, true);
        addAndMakeVisible (*v);
    }
    // The content components are members, so the viewports are told not to own them.
    stripsViewport.setViewedComponent (&stripsContent, false);
    busesViewport.setViewedComponent (&busesContent, false);

    rack.addListener (this);
    show.addListener (this);
}

MixerView::~MixerView()
{
    // Listeners are removed and the pending update cancelled first, so no callback or rebuild runs
    // while the channels are torn down.
    show.removeListener (this);
    rack.removeListener (this);
    cancelPendingUpdate();
    stripChannels.clear();
    busChannels.clear();
    master.reset();
    // The viewports let go of the content before the members holding it are destroyed.
    stripsViewport.setViewedComponent (nullptr, false);
    busesViewport.setViewedComponent (nullptr, false);
}

void MixerView::message (const juce::String& text)
{
    if (setStatus)
        setStatus (text);
}

// Looks through strips, buses and the master, returning nullptr when no channel shows that strip.
// Async answers use this to reach whatever channel exists by then.
MixerView::Channel* MixerView::channelFor (int stripId) const
{
    for (auto* list : { &stripChannels, &busChannels })
        for (auto& c : *list)
            if (c->getStripId() == stripId)
                return c.get();
    return master != nullptr && master->getStripId() == stripId ? master.get() : nullptr;
}

void MixerView::rackChanged()
{
    // Structural changes are coalesced into one rebuild on the message loop.
    triggerAsyncUpdate();
}

void MixerView::showChanged()
{
    triggerAsyncUpdate();
}

void MixerView::stripChanged (int stripId)
{
    // While stale, the channels are rebuilt anyway before being seen, so refreshing them is
    // skipped.
    if (stale)
        return;
    // Values only here: this may come from inside a channel's own control.
    for (auto* list : { &stripChannels, &busChannels })
        for (auto& c : *list)
            if (stripId == 0 || c->getStripId() == stripId)
                c->refreshFromModel();
    if (master != nullptr && (stripId == 0 || master->getStripId() == stripId))
        master->refreshFromModel();

    // A strip switched on or off can join or leave the Set Up's channels.
    std::vector<int> current;
    for (auto& c : stripChannels)
        current.push_back (c->getStripId());
    // Compared in order with stripsToShow. Any difference, added, removed or reordered, triggers a
    // rebuild.
    if (current != stripsToShow())
        triggerAsyncUpdate();
}

void MixerView::handleAsyncUpdate()
{
    // 64 channels are not made again for a desk nobody sees.
    if (isVisible() && ! isHiddenOnItsWindow (*this))
        refresh();
    else
        stale = true;
}

void MixerView::visibilityChanged()
{
    if (isVisible())
        refreshIfStale();
}

void MixerView::refreshIfStale()
{
    if (stale)
        refresh();
}

std::vector<int> MixerView::stripsToShow() const
{
    std::vector<int> ids;
    // Uses the same filter and rack order as refresh, so stripChanged can compare id lists
    // directly.
    for (auto& s : rack.getStrips())
        if (isOrdinaryKind (s->kind) && show.isUsedInCurrentSetUp (s->id))
            ids.push_back (s->id);
    return ids;
}

void MixerView::refresh()
{
    // Cancelled so an update queued for this same change does not rebuild a second time.
    cancelPendingUpdate();
    // Scroll positions are kept across the rebuild and restored after layout.
    const auto stripsScroll = stripsViewport.getViewPosition();
    const auto busesScroll = busesViewport.getViewPosition();

    stripChannels.clear();
    busChannels.clear();
    master.reset();

    size_t mostEffects = 0;
    for (auto& s : rack.getStrips())
        mostEffects = std::max (mostEffects, s->effects.size());
    // One row more than the longest chain, kept within 3 and 8. A longest chain of 0 gives 3 rows,
    // 4 gives 5, and 9 gives 8.
    insertSlots = juce::jlimit (3, 8, (int) mostEffects + 1);
    const auto busCount = (int) rack.busStrips().size();
    // At least one send row is reserved. Sends are shown only when there is a bus.
    busRows = juce::jmax (busCount, 1);
    sendsShown = busCount > 0;

    for (auto& s : rack.getStrips())
    {
        if (isOrdinaryKind (s->kind) && show.isUsedInCurrentSetUp (s->id))
        {
            stripChannels.push_back (std::make_unique<Channel> (*this, rack, s->id));
            stripsContent.addAndMakeVisible (*stripChannels.back());
        }
        else if (s->kind == StripKind::returnBus)
        {
            busChannels.push_back (std::make_unique<Channel> (*this, rack, s->id));
            busesContent.addAndMakeVisible (*busChannels.back());
        }
        else if (s->kind == StripKind::master)
        {
            master = std::make_unique<Channel> (*this, rack, s->id);
            addAndMakeVisible (*master);
        }
    }
    stale = false;
    // These sizes must be set before layout, since resized and neededHeight read insertSlots,
    // busRows and sendsShown.
    resized();
    stripsViewport.setViewPosition (stripsScroll);
    busesViewport.setViewPosition (busesScroll);
    repaint();
}

void MixerView::updateMeters()
{
    for (auto* list : { &stripChannels, &busChannels })
        for (auto& c : *list)
        {
            // The meter falls to 80% per tick unless the new level is higher. A held 0.5 against a
            // current 0.1 shows 0.4. Values are resynced on the same tick.
            c->setMeterLevel (juce::jmax (c->getMeterLevel() * 0.8f, rack.stripLevel (c->getStripId())));
            c->refreshValues();
        }
    if (master != nullptr)
    {
        master->setMeterLevel (juce::jmax (master->getMeterLevel() * 0.8f, rack.masterLevel()));
        master->refreshValues();
    }
}

//==============================================================================
void MixerView::layoutContent (juce::Viewport& viewport, juce::Component& content,
                               const std::vector<std::unique_ptr<Channel>>& channels)
{
    // For n channels this is (n - 1) * channelPitch + channelWidth, so no gap is left after the
    // last one.
    const int width = channelPitch * (int) channels.size() - (channels.empty() ? 0 : channelPitch - channelWidth);
    int needed = minimumContentHeight;
    for (auto& c : channels)
        needed = juce::jmax (needed, c->neededHeight());
    // When the content is wider than the viewport, a horizontal scroll bar will appear, and its
    // thickness is kept out of the height.
    const auto scrollBar = width > viewport.getWidth() ? viewport.getScrollBarThickness() : 0;
    // Cards are as tall as the tallest need, minimumContentHeight, or the visible height,
    // whichever is largest.
    const int height = juce::jmax (needed, viewport.getHeight() - scrollBar);
    content.setSize (width, height);
    for (size_t i = 0; i < channels.size(); ++i)
        channels[i]->setBounds (channelPitch * (int) i, 0, channelWidth, height);
}

void MixerView::resized()
{
    // Clamps a wanted size to what is left, and never below 0.
    auto take = [] (int wanted, int left) { return juce::jmax (0, juce::jmin (wanted, left)); };
    const int busCount = (int) busChannels.size();
    // Room for up to three bus cards plus 146 for the master and margins, capped at the window
    // width.
    const int rightWidth = juce::jmin (getWidth(), juce::jmin (busCount, 3) * channelPitch + 146);
    rightSection = getLocalBounds().removeFromRight (rightWidth);

    auto right = rightSection.reduced (take (6, rightSection.getWidth() / 2), 0).withTrimmedTop (6).withTrimmedBottom (6);
    auto line = right.removeFromTop (26);
    addBus.setBounds (line.removeFromRight (take (36, line.getWidth())));
    heading.setBounds (line.withTrimmedLeft (take (8, line.getWidth())));
    right.removeFromTop (4);
    if (master != nullptr)
        master->setBounds (right.removeFromRight (take (masterWidth, right.getWidth())));
    right.removeFromRight (take (6, right.getWidth()));
    busesViewport.setVisible (busCount > 0);
    busesViewport.setBounds (right);

    auto left = getLocalBounds().withTrimmedRight (rightWidth);
    left.removeFromRight (take (12, left.getWidth()));
    // The strips start 36 down, level with the buses below the right side's 6 + 26 + 4 heading
    // rows.
    left.removeFromTop (take (36, left.getHeight()));
    stripsViewport.setBounds (left);

    // Run after the viewports are placed, because layoutContent reads their size.
    layoutContent (stripsViewport, stripsContent, stripChannels);
    layoutContent (busesViewport, busesContent, busChannels);
}

void MixerView::paint (juce::Graphics& g)
{
    // The island behind buses and master is painted only when the right side has any area.
    if (! rightSection.isEmpty())
        paintIsland (g, rightSection.toFloat(), 12.0f, juce::Colours::transparentBlack);
}
} // namespace brenvik
