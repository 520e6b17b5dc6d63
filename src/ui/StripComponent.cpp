// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/StripComponent.h"
#include "chains/ChainMenu.h"
#include "plugins/PluginPalette.h"
#include "ui/ColourChooserGrid.h"
#include "ui/Dialogs.h"
#include "ui/LevelMeter.h"
#include "engine/Levels.h"
#include "show/MidiLearnTarget.h"
#include "ui/PaintHelpers.h"
#include "ui/StripHost.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <cmath>

namespace brenvik
{
namespace
{
// Every row keeps this strip of space at its left for the colour tag and the grip dots that paint
// draws, so both layouts start their controls at this x.
constexpr int leftReserve = 26;   // colour tag and grip
constexpr int rightInset = 12;
constexpr int collapsedHeight = 54;
constexpr int openHeight = 156;
// A layer row plus its gap is 34 + 2 = 36 pixels, the same step that heightFor adds for each extra
// layer and that layoutOpen uses for each row in the layer block.
constexpr int layerRowHeight = 34;
constexpr int layerRowGap = 2;
constexpr int layerCaptionHeight = 30;
// Drag descriptions are plain text. A strip drag is "strip:" followed by the strip id. An effect
// drag is "fx:" followed by the strip id and the effect's position, for example "fx:3:1", which is
// the form itemDropped parses.
constexpr const char* stripDragPrefix = "strip:";
constexpr const char* effectDragPrefix = "fx:";

juce::String fileNameOf (const juce::String& path)
{
    // Absolute paths are cut down to the file name, so the button shows only the name and not the
    // whole folder. Relative paths are shown as they stand.
    return juce::File::isAbsolutePath (path) ? juce::File (path).getFileName() : path;
}
} // namespace

// Builds the extra tooltip line for the effects button. For example, 480 samples at 48000 Hz gives
// 480 * 1000 / 48000 = 10.0 ms. With no latency, or with no valid sample rate, the result is empty
// and the tooltip gains no line.
juce::String stripLatencyText (int samples, double sampleRate)
{
    if (samples <= 0 || sampleRate <= 0.0)
        return {};
    return "\nLatencia propia de la tira: " + juce::String (samples * 1000.0 / sampleRate, 1) + " ms ("
           + juce::String (samples) + " muestras)";
}

juce::String loadResultText (const juce::String& error)
{
    // An empty error means the load worked, and an empty text is passed on to the status.
    // Otherwise the message also points to the plugin log for details.
    return error.isEmpty() ? juce::String() : "Error al cargar: " + error + "  (detalle en Plugins > Ver registro)";
}

// A missing or collapsed strip gets 54. An open instrument strip with its layers shown gets 228
// plus 36 for each extra layer, so two extra layers give 300. Any other open strip gets 156.
int StripComponent::heightFor (const RackEngine::Strip* s)
{
    if (s == nullptr || s->collapsed)
        return collapsedHeight;
    if (s->kind == StripKind::instrument && s->layersExpanded)
        return 228 + 36 * (int) s->layers.size();
    return openHeight;
}

StripComponent::StripComponent (StripHost& h, RackEngine& r, int id)
    : host (h), rack (r), stripId (id)
{
    // The strip is read once, here. If the id is unknown, the row keeps only its default members
    // and builds no controls.
    const auto* s = rack.findStrip (stripId);
    jassert (s != nullptr);
    if (s == nullptr)
        return;

    kind = s->kind;
    collapsed = s->collapsed;
    // A stored colour of 0 means none was chosen, so the colour for the strip's kind is used
    // instead.
    colour = juce::Colour (s->colour != 0 ? s->colour : kindColour (kind));
    // Layers are shown only on open instrument rows whose strip has them expanded. This flag
    // decides whether the layer block is built here and laid out in layoutOpen.
    layersShown = kind == StripKind::instrument && s->layersExpanded && ! collapsed;

    collapseButton.setButtonText (juce::String::charToString (collapsed ? 0x25b6 : 0x25bc));
    collapseButton.setTooltip (collapsed ? "Desplegar la fila" : "Plegar la fila");
    // Only the model is changed here. The row reads its collapsed state only in this constructor,
    // so the new state appears when the row is rebuilt.
    collapseButton.onClick = [this] { rack.setStripCollapsed (stripId, ! collapsed); };
    addAndMakeVisible (collapseButton);

    colourButton.setColour (juce::TextButton::buttonColourId, colour);
    colourButton.setTooltip ("Elegir el color de la tira");
    colourButton.onClick = [this] { chooseColour(); };
    addAndMakeVisible (colourButton);

    nameLabel.setText (s->name, juce::dontSendNotification);
    nameLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    nameLabel.setEditable (false, true, false);
    nameLabel.setMinimumHorizontalScale (0.7f);
    nameLabel.setTooltip ("Doble clic para renombrar");
    nameLabel.onTextChange = [this]
    {
        // A name made only of blanks would leave the row without one: keep the old.
        const auto typed = nameLabel.getText().trim();
        // The strip may have been removed while the name was being edited; in that case the edit
        // is dropped.
        auto* strip = rack.findStrip (stripId);
        if (strip == nullptr)
            return;
        if (typed.isEmpty())
            nameLabel.setText (strip->name, juce::dontSendNotification);
        else
            rack.renameStrip (stripId, typed);
    };
    addAndMakeVisible (nameLabel);

    if (kind == StripKind::instrument)
        setupInstrumentControls (*s);
    else if (kind == StripKind::audio)
        setupInputControls (*s);
    else if (kind == StripKind::backing)
        setupBackingControls (*s);

    // The count on the button includes the strip's own instrument, so a strip with one extra layer
    // shows "(2)".
    if (kind == StripKind::instrument && ! collapsed)
    {
        layersButton = std::make_unique<juce::TextButton>();
        layersButton->setClickingTogglesState (true);
        layersButton->setButtonText (juce::String::charToString (layersShown ? 0x25bc : 0x25b6) + " Capas ("
                                     + juce::String ((int) s->layers.size() + 1) + ")");
        layersButton->setTooltip ("Capas: varios VST en esta tira, cada uno con su zona del teclado (split) en cada parte");
        setThemeRole (*layersButton, "accentOn");
        layersButton->setToggleState (layersShown, juce::dontSendNotification);
        layersButton->onClick = [this]
        {
            if (auto* strip = rack.findStrip (stripId))
                rack.setLayersExpanded (stripId, ! strip->layersExpanded);
        };
        addAndMakeVisible (*layersButton);
    }

    if (layersShown)
    {
        addLayerButton = std::make_unique<juce::TextButton> ("+ Capa");
        addLayerButton->setTooltip ("Agregar otra capa (otro VST) a esta tira");
        addLayerButton->onClick = [this] { rack.addLayer (stripId); };
        addAndMakeVisible (*addLayerButton);

        // The first row stands for the strip's own instrument, with layer id 0 and number 1. Each
        // extra layer follows in model order, numbered from 2.
        layerRows.push_back (std::make_unique<LayerRow> (host, rack, stripId, 0, 1, colour));
        int number = 2;
        for (auto& layer : s->layers)
            layerRows.push_back (std::make_unique<LayerRow> (host, rack, stripId, layer->id, number++, colour));
        for (auto& row : layerRows)
            addAndMakeVisible (*row);
    }

    // Effect buttons, sends, pan and the tails button exist only on open rows. On collapsed rows
    // these members stay null, and every later use checks for that.
    if (! collapsed)
    {
        int position = 0;
        for (auto& slot : s->effects)
        {
            auto button = std::make_unique<EffectButton> (slot->description.name,
                                                          effectDragPrefix + juce::String (stripId) + ":" + juce::String (position));
            if (slot->bypassed)
                setThemeRole (*button, "mutedText");
            else if (slot->sidechainFrom != 0)
                setThemeRole (*button, "highlightText");
            // The slot id is captured rather than the index, so a click finds the effect wherever
            // it now sits in the chain.
            const int slotId = slot->id;
            auto* raw = button.get();
            button->onClick = [this, raw, slotId]
            {
                // The click that ends a drag of this button is not a click.
                if (raw->wasDragged())
                    return;
                if (auto* strip = rack.findStrip (stripId))
                    if (const auto index = strip->effectIndex (slotId); index >= 0)
                        showEffectMenu (index);
            };
            addAndMakeVisible (*button);
            effectButtons.push_back (std::move (button));
            effectSlotIds.push_back (slotId);
            ++position;
        }

        effectsButton = std::make_unique<IconButton> (Icon::effectChain);
        effectsButton->setTooltip ("Efectos: agregar uno o trabajar con cadenas guardadas"
                                   + stripLatencyText (rack.stripLatencySamples (stripId), rack.currentSampleRate()));
        effectsButton->onClick = [this]
        {
            // Menu answers arrive later, when the host or this row may already be gone. The host
            // is held weakly for status text, and the row through a safe pointer for the plugin
            // menu; each is checked again before use.
            juce::WeakReference<StripHost> safeHost (&host);
            juce::Component::SafePointer<StripComponent> self (this);
            ChainMenu::show (host.getChainLibrary(), rack, stripId, effectsButton.get(),
                             [safeHost] (const juce::String& text) { if (safeHost != nullptr) safeHost->setStatus (text); },
                             [] (juce::PopupMenu& menu) { menu.addItem (1, "Agregar un efecto..."); },
                             [self] (int item)
                             {
                                 if (item != 1 || self == nullptr)
                                     return;
                                 juce::Component::SafePointer<StripComponent> row (self);
                                 self->host.showPluginMenu (false, self.getComponent(), [row] (const juce::PluginDescription& d)
                                 {
                                     if (row != nullptr)
                                         row->loadPlugin (false, d);
                                 });
                             });
        };
        addAndMakeVisible (*effectsButton);

        // One knob is made for each bus, in the rack's order. sendBusIds is kept at the same index
        // as sendKnobs so refreshFromModel can read the two together.
        for (auto* bus : rack.busStrips())
        {
            auto knob = std::make_unique<LabeledKnob> (bus->name);
            knob->setupAsLevel (silenceDb, silenceDb);
            knob->setValue (rack.getSendDb (stripId, bus->id));
            knob->setTooltip ("Envio hacia el bus " + bus->name);
            // The learn target for the knob is stored as text in the component's properties under
            // "midiLearn". It names the send kind, this strip and the bus.
            knob->getProperties().set ("midiLearn", MidiLearnTarget { MidiLearnTarget::Kind::send, stripId, bus->id }.toText());
            const int busId = bus->id;
            knob->onValueChange = [this, busId] (double v) { rack.setSendDb (stripId, busId, (float) v); };
            addAndMakeVisible (*knob);
            sendKnobs.push_back (std::move (knob));
            sendBusIds.push_back (busId);
        }

        panKnob = std::make_unique<LabeledKnob> ("Pan");
        panKnob->setupAsPan();
        panKnob->setValue (s->pan);
        panKnob->getProperties().set ("midiLearn", MidiLearnTarget { MidiLearnTarget::Kind::pan, stripId, 0 }.toText());
        panKnob->onValueChange = [this] (double v) { rack.setStripPan (stripId, (float) v); };
        addAndMakeVisible (*panKnob);
    }

    volumeKnob.setupAsLevel (silenceDb, 0.0f);
    // The volume exists in both layouts. When the row is collapsed, its labels are hidden so it
    // fits the 40-pixel slot.
    volumeKnob.setValue (s->gainDb);
    volumeKnob.setTooltip ("Volumen de la tira (doble clic: 0 dB)");
    volumeKnob.getProperties().set ("midiLearn", MidiLearnTarget { MidiLearnTarget::Kind::gain, stripId, 0 }.toText());
    volumeKnob.setLabelsShown (! collapsed);
    volumeKnob.onValueChange = [this] (double v) { rack.setStripGain (stripId, (float) v); };
    addAndMakeVisible (volumeKnob);

    soloButton.setClickingTogglesState (true);
    soloButton.setTooltip ("Solo: mientras haya tiras en solo, solo suenan esas");
    setThemeRole (soloButton, "soloOn");
    soloButton.setToggleState (s->solo, juce::dontSendNotification);
    soloButton.getProperties().set ("midiLearn", MidiLearnTarget { MidiLearnTarget::Kind::solo, stripId, 0 }.toText());
    soloButton.onClick = [this] { rack.setStripSolo (stripId, soloButton.getToggleState()); };
    addAndMakeVisible (soloButton);

    muteButton.setClickingTogglesState (true);
    muteButton.setTooltip ("Silenciar");
    setThemeRole (muteButton, "dangerOn");
    muteButton.setToggleState (s->muted, juce::dontSendNotification);
    muteButton.getProperties().set ("midiLearn", MidiLearnTarget { MidiLearnTarget::Kind::mute, stripId, 0 }.toText());
    muteButton.onClick = [this] { rack.setStripMuted (stripId, muteButton.getToggleState()); };
    addAndMakeVisible (muteButton);

    deleteButton.setTooltip ("Eliminar la tira");
    deleteButton.onClick = [this]
    {
        auto* strip = rack.findStrip (stripId);
        if (strip == nullptr)
            return;
        // Only the rack and the strip id are captured. The confirmation can come after this row
        // has been rebuilt or destroyed.
        juce::WeakReference<RackEngine> safeRack (&rack);
        const int doomed = stripId;
        confirmThen ("Eliminar tira", "Se eliminara \"" + strip->name + "\" con sus plugins.", dialogAnchor(),
                     [safeRack, doomed] { if (safeRack != nullptr) safeRack->removeStrip (doomed); }, "Eliminar");
    };
    addAndMakeVisible (deleteButton);

    if (! collapsed)
    {
        // The tooltip describes what turning this off does, so the row shows the model's tails
        // flag as the button's on state.
        tailsButton = std::make_unique<juce::TextButton> ("Colas");
        tailsButton->setClickingTogglesState (true);
        tailsButton->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff546e7a));
        tailsButton->setTooltip ("Al desactivarla, dejar que terminen las notas y colas");
        tailsButton->setToggleState (s->tails, juce::dontSendNotification);
        tailsButton->onClick = [this] { rack.setStripTails (stripId, tailsButton->getToggleState()); };
        addAndMakeVisible (*tailsButton);
    }

    shownActive = ! s->active;   // so showActive below takes effect
    showActive (s->active);
}

StripComponent::~StripComponent() = default;

void StripComponent::setupInstrumentControls (const RackEngine::Strip& s)
{
    instrumentButton = std::make_unique<IconButton> (Icon::instrument,
                                                     s.instrument != nullptr ? s.instrument->description.name
                                                                             : juce::String ("Cargar instrumento..."));
    instrumentButton->setTooltip ("Instrumento: abrir su ventana o cambiarlo por otro VST");
    instrumentButton->onClick = [this] { showInstrumentMenu(); };
    addAndMakeVisible (*instrumentButton);

    if (collapsed)
        return;

    // Combo ids work like this: 1 means all channels, and 2 to 17 are channels 1 to 16. The model
    // stores the id minus 1, so 0 means all channels, and sendZone converts back the same way.
    midiChannel = std::make_unique<juce::ComboBox>();
    midiChannel->addItem ("Todos", 1);
    for (int i = 1; i <= 16; ++i)
        midiChannel->addItem (juce::String (i), i + 1);
    midiChannel->setSelectedId (s.midiChannel + 1, juce::dontSendNotification);
    midiChannel->onChange = [this] { sendZone(); };
    addAndMakeVisible (*midiChannel);

    lowNote = std::make_unique<ZoneSlider> (ZoneSlider::note, 48, 26);
    highNote = std::make_unique<ZoneSlider> (ZoneSlider::note, 48, 26);
    transposeSlider = std::make_unique<ZoneSlider> (ZoneSlider::transpose, 48, 26);
    lowNote->setValue (s.lowNote, juce::dontSendNotification);
    highNote->setValue (s.highNote, juce::dontSendNotification);
    transposeSlider->setValue (s.transpose, juce::dontSendNotification);
    // Each of the three sliders sends the whole zone through sendZone, so a change to one also
    // sends the current values of the others.
    for (auto* slider : { lowNote.get(), highNote.get(), transposeSlider.get() })
    {
        slider->onValueChange = [this] { sendZone(); };
        addAndMakeVisible (*slider);
    }
}

void StripComponent::setupInputControls (const RackEngine::Strip& s)
{
    inputSelector = std::make_unique<juce::ComboBox>();
    int activeInputs = 0;
    // With no open audio device the count stays 0. fillInputItems then still lists at least four
    // inputs.
    if (auto* device = rack.getDeviceManager().getCurrentAudioDevice())
        activeInputs = device->getActiveInputChannels().countNumberOfSetBits();
    fillInputItems (*inputSelector, activeInputs, s.inputChannel, s.stereoInput);
    inputSelector->onChange = [this]
    {
        const auto id = inputSelector->getSelectedId();
        // Ids from 101 up are stereo pairs starting at input id - 101, so 103 means inputs 3-4,
        // stored as channel 2. Ids from 1 to 100 are mono input id - 1. An id of 0, meaning
        // nothing is selected, is ignored.
        if (id >= 101)
            rack.setInput (stripId, id - 101, true);
        else if (id >= 1)
            rack.setInput (stripId, id - 1, false);
    };
    addAndMakeVisible (*inputSelector);
}

void StripComponent::fillInputItems (juce::ComboBox& box, int activeInputs, int inputChannel, bool stereo)
{
    box.clear (juce::dontSendNotification);
    // k is how many inputs the current choice needs. Fewer than five active inputs lists max(k,
    // 4). Otherwise max(active, k) is listed. For example, 2 active inputs with mono channel 0
    // gives k = 1 and n = 4, so "Entrada 1" to "Entrada 4" appear.
    const int k = inputChannel + (stereo ? 2 : 1);
    const int n = activeInputs < 5 ? juce::jmax (k, 4) : juce::jmax (activeInputs, k);
    for (int i = 1; i <= n; ++i)
        box.addItem ("Entrada " + juce::String (i), i);
    // Pairs start on even indices only. With n = 4 the items are ids 101 (inputs 1-2) and 103
    // (inputs 3-4); an odd last input gets no pair.
    for (int j = 0; j + 1 < n; j += 2)
        box.addItem ("Entradas " + juce::String (j + 1) + "-" + juce::String (j + 2) + " (estereo)", j + 101);
    // The same id scheme as inputSelector's onChange. Stereo from channel 2 selects 103, and mono
    // channel 0 selects 1.
    box.setSelectedId (stereo ? inputChannel + 101 : inputChannel + 1, juce::dontSendNotification);
}

void StripComponent::setupBackingControls (const RackEngine::Strip& s)
{
    backingButton = std::make_unique<juce::TextButton>();
    if (s.backingFile.isEmpty())
    {
        backingButton->setButtonText ("Elegir archivo...");
        backingButton->setTooltip ("Elegir el archivo de audio de esta backing track");
    }
    else
    {
        const auto name = fileNameOf (s.backingFile);
        // A length of zero or less is taken to mean the file could not be read, so the button
        // shows the name with a "not found" prefix.
        backingButton->setButtonText (rack.backingLength (stripId) > 0.0 ? name : "No se encuentra: " + name);
        backingButton->setTooltip (s.backingFile + "\nClic: cambiar o quitar el archivo");
    }
    backingButton->onClick = [this] { showBackingMenu(); };
    addAndMakeVisible (*backingButton);
}

void StripComponent::sendZone()
{
    // Collapsed rows and rows that are not instruments have no zone controls, so there is nothing
    // to send.
    if (midiChannel == nullptr || lowNote == nullptr || highNote == nullptr || transposeSlider == nullptr)
        return;
    // Layer id 0 is the same id the first layer row uses for the strip's own instrument.
    rack.setZone (stripId, 0, midiChannel->getSelectedId() - 1, (int) lowNote->getValue(), (int) highNote->getValue(),
                  (int) transposeSlider->getValue());
}

juce::Component* StripComponent::dialogAnchor()
{
    // Rows are rebuilt on every change of the rack, so a question asked over
    // the row could lose its answer: ask over the rows view instead.
    return getParentComponent() != nullptr ? getParentComponent() : this;
}

// Returns null when the strip or the slot no longer exists.
RackEngine::PluginSlot* StripComponent::effectSlot (int slotId) const
{
    auto* s = rack.findStrip (stripId);
    return s != nullptr ? s->findEffect (slotId) : nullptr;
}

//==============================================================================
void StripComponent::loadPlugin (bool asInstrument, const juce::PluginDescription& description)
{
    host.setStatus ("Cargando " + description.name + "...");
    // The page outlives this row, which the load's own change rebuilds.
    juce::WeakReference<StripHost> safeHost (&host);
    // The callback holds only the weak host reference, because the load's own change can rebuild
    // or remove this row before the result arrives.
    rack.loadPlugin (stripId, asInstrument, description, {}, [safeHost] (const juce::String& error)
    {
        if (safeHost != nullptr)
            safeHost->setStatus (loadResultText (error));
    });
}

void StripComponent::showInstrumentMenu()
{
    auto* s = rack.findStrip (stripId);
    if (s == nullptr || instrumentButton == nullptr)
        return;

    juce::Component::SafePointer<StripComponent> self (this);
    // choose opens the host's instrument list. The row is checked again, first when choose runs
    // and then when a plugin is picked.
    auto choose = [self]
    {
        if (self == nullptr)
            return;
        juce::Component::SafePointer<StripComponent> row (self);
        self->host.showPluginMenu (true, self->instrumentButton.get(), [row] (const juce::PluginDescription& d)
        {
            if (row != nullptr)
                row->loadPlugin (true, d);
        });
    };

    // A strip with no instrument yet goes straight to the plugin list, without the two-item menu.
    if (s->instrument == nullptr)
    {
        choose();
        return;
    }

    juce::PopupMenu menu;
    menu.addItem (1, "Abrir ventana");
    menu.addItem (2, "Cambiar instrumento...");
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (instrumentButton.get()), [self, choose] (int result)
    {
        if (self == nullptr)
            return;
        if (result == 1)
            self->rack.openEditor (self->stripId, -1);
        else if (result == 2)
            choose();
    });
}

void StripComponent::showEffectMenu (int index)
{
    auto* s = rack.findStrip (stripId);
    // The index is checked against both the model and the buttons, because the two can differ
    // until the row is rebuilt.
    if (s == nullptr || index < 0 || index >= (int) s->effects.size() || index >= (int) effectButtons.size())
        return;

    const auto& slot = *s->effects[(size_t) index];
    const int slotId = slot.id;
    // Sidechain item ids start at 1000, above the plain items 1 to 3. The id 1000 itself means
    // "none", and 1000 + a strip id names that strip, so strip 7 gives 1007 and result - 1000 = 7.
    constexpr int sidechainBase = 1000;

    juce::PopupMenu menu;
    menu.addItem (1, "Abrir ventana");
    menu.addItem (2, "Bypass", true, slot.bypassed);
    if (slot.sidechainCapable)
    {
        juce::PopupMenu sources;
        sources.addItem (sidechainBase, "Ninguno", true, slot.sidechainFrom == 0);
        // Every strip except this one is offered as a sidechain source. The current source is
        // ticked.
        for (auto& other : rack.getStrips())
            if (other->id != stripId)
                sources.addItem (sidechainBase + other->id, other->name, true, slot.sidechainFrom == other->id);
        menu.addSubMenu ("Sidechain desde", sources);
    }
    menu.addSeparator();
    menu.addItem (3, "Quitar");

    // The effect is found again by its slot when the answer comes: the chain may have changed.
    juce::Component::SafePointer<StripComponent> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (effectButtons[(size_t) index].get()),
                        [self, slotId] (int result)
    {
        // A result of 0 means the menu was closed without a choice.
        if (self == nullptr || result == 0)
            return;
        auto* strip = self->rack.findStrip (self->stripId);
        const auto position = strip != nullptr ? strip->effectIndex (slotId) : -1;
        if (position < 0)
            return;
        auto& engine = self->rack;
        const int id = self->stripId;
        if (result == 1)
            engine.openEditor (id, position);
        else if (result == 2)
            engine.setEffectBypassed (id, position, ! strip->effects[(size_t) position]->bypassed);
        else if (result == 3)
            engine.removeEffect (id, position);
        else if (result >= sidechainBase)
            engine.setSidechainSource (id, position, result - sidechainBase);
    });
}

void StripComponent::showBackingMenu()
{
    auto* s = rack.findStrip (stripId);
    if (s == nullptr || backingButton == nullptr)
        return;
    // With no file yet, the chooser opens straight away instead of the change/remove menu.
    if (s->backingFile.isEmpty())
    {
        chooseBackingFile();
        return;
    }

    juce::PopupMenu menu;
    menu.addItem (1, "Elegir otro archivo...");
    menu.addItem (2, "Quitar el archivo");
    juce::Component::SafePointer<StripComponent> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (backingButton.get()), [self] (int result)
    {
        if (self == nullptr)
            return;
        if (result == 1)
            self->chooseBackingFile();
        else if (result == 2)
            self->host.setStatus (self->rack.setBackingFile (self->stripId, {}));
    });
}

void StripComponent::chooseBackingFile()
{
    // The framework's own dialog on Linux: the desktop helper it would start
    // instead matches patterns case-sensitively, hiding "TAKE.WAV".
   #if JUCE_LINUX
    constexpr bool native = false;
   #else
    constexpr bool native = true;
   #endif
    fileChooser = std::make_unique<juce::FileChooser> ("Backing track", juce::File(),
                                                       "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3", native);
    juce::Component::SafePointer<StripComponent> self (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [self] (const juce::FileChooser& chooser)
    {
        if (self == nullptr)
            return;
        const auto file = chooser.getResult();
        // Cancelling gives a default File. A path that is not an existing file is also ignored.
        if (file == juce::File() || ! file.existsAsFile())
            return;
        self->host.setStatus (self->rack.setBackingFile (self->stripId, file.getFullPathName()));
    });
}

void StripComponent::chooseColour()
{
    auto* s = rack.findStrip (stripId);
    if (s == nullptr)
        return;
    // The choice is for the strip, whichever row shows it by then.
    juce::WeakReference<RackEngine> safeRack (&rack);
    const int id = stripId;
    // The callback holds the rack weakly together with the strip id, so a colour picked after this
    // row is gone still reaches the strip.
    auto grid = std::make_unique<ColourChooserGrid> ([safeRack, id] (juce::uint32 c)
    {
        if (safeRack != nullptr)
            safeRack->setStripColour (id, c);
    }, s->colour);
    // The call-out opens at the colour button's place on screen, with no parent component.
    juce::CallOutBox::launchAsynchronously (std::move (grid), colourButton.getScreenBounds(), nullptr);
}

//==============================================================================
void StripComponent::refreshFromModel()
{
    auto* s = rack.findStrip (stripId);
    if (s == nullptr)
        return;

    // follow moves a knob only when the user is not dragging it and it differs from the model by
    // more than the tolerance: 0.05 dB for levels and 0.005 for pan. This way small rounding
    // differences do not keep resetting the knob.
    auto follow = [] (LabeledKnob* knob, float value, float tolerance)
    {
        if (knob != nullptr && ! knob->isBeingDragged() && std::abs (knob->getValue() - (double) value) > (double) tolerance)
            knob->setValue (value);
    };
    follow (&volumeKnob, s->gainDb, 0.05f);
    follow (panKnob.get(), s->pan, 0.005f);
    for (size_t i = 0; i < sendKnobs.size(); ++i)
        follow (sendKnobs[i].get(), rack.getSendDb (stripId, sendBusIds[i]), 0.05f);

    // Toggle states are set without notification, so following the model does not send the value
    // back to the rack.
    if (soloButton.getToggleState() != s->solo)
        soloButton.setToggleState (s->solo, juce::dontSendNotification);
    if (muteButton.getToggleState() != s->muted)
        muteButton.setToggleState (s->muted, juce::dontSendNotification);
    if (tailsButton != nullptr && tailsButton->getToggleState() != s->tails)
        tailsButton->setToggleState (s->tails, juce::dontSendNotification);

    // The name is not overwritten while the user is typing a new one.
    if (! nameLabel.isBeingEdited() && nameLabel.getText() != s->name)
        nameLabel.setText (s->name, juce::dontSendNotification);
    if (midiChannel != nullptr && midiChannel->getSelectedId() != s->midiChannel + 1)
        midiChannel->setSelectedId (s->midiChannel + 1, juce::dontSendNotification);
    for (auto [slider, value] : { std::pair { lowNote.get(), s->lowNote }, std::pair { highNote.get(), s->highNote },
                                  std::pair { transposeSlider.get(), s->transpose } })
        if (slider != nullptr && (int) slider->getValue() != value)
            slider->setValue (value, juce::dontSendNotification);
    if (inputSelector != nullptr)
    {
        const auto id = s->stereoInput ? s->inputChannel + 101 : s->inputChannel + 1;
        if (inputSelector->getSelectedId() != id)
        {
            int activeInputs = 0;
            if (auto* device = rack.getDeviceManager().getCurrentAudioDevice())
                activeInputs = device->getActiveInputChannels().countNumberOfSetBits();
            fillInputItems (*inputSelector, activeInputs, s->inputChannel, s->stereoInput);
        }
    }
    for (auto& layerRow : layerRows)
        layerRow->refreshFromModel();
    showActive (s->active);
}

void StripComponent::showActive (bool active)
{
    // The early return skips repeated calls for the same state; the constructor forces the first
    // call through.
    if (active == shownActive)
        return;
    shownActive = active;
    // Inactive strips are drawn at half opacity, together with all their children.
    setAlpha (active ? 1.0f : 0.5f);
    repaint();
}

void StripComponent::setMeterLevel (float level)
{
    // A value that is not finite is drawn as silence.
    if (! std::isfinite (level))
        level = 0.0f;
    // Repaint only when the drawn fill moves by a visible amount.
    const auto before = levelMeterFraction (meterLevel);
    meterLevel = level;
    // The fill moves by the change in fraction times the meter width. For example, a change of
    // 0.004 on a 120-pixel meter moves it 0.48 pixels, so no repaint is done.
    if (std::abs (levelMeterFraction (level) - before) * (float) meterArea.getWidth() >= 0.5f)
        repaint (meterArea.expanded (1));
}

//==============================================================================
void StripComponent::resized()
{
    // Each layout pass rebuilds the captions, and paint draws only what the last pass put there.
    captions.clear();
    if (collapsed)
        layoutCollapsed();
    else
        layoutOpen();
}

void StripComponent::layoutCollapsed()
{
    // The collapsed row is trimmed by 9 pixels at the top and bottom, and every control is centred
    // on its middle.
    auto line = getLocalBounds().withTrimmedLeft (leftReserve).withTrimmedRight (rightInset).withTrimmedTop (9).withTrimmedBottom (9);
    const auto centreY = line.getCentreY();
    auto placeLeft = [&line, centreY] (juce::Component& c, int w, int h)
    {
        // Widths are clamped to the space that is left, so on a narrow row the later controls
        // shrink toward zero width instead of overlapping.
        w = juce::jmin (w, line.getWidth());
        c.setBounds (line.getX(), centreY - h / 2, w, h);
        line.removeFromLeft (w);
    };
    auto placeRight = [&line, centreY] (juce::Component& c, int w, int h)
    {
        w = juce::jmin (w, line.getWidth());
        c.setBounds (line.getRight() - w, centreY - h / 2, w, h);
        line.removeFromRight (w);
    };
    auto gapLeft = [&line] (int w) { line.removeFromLeft (juce::jmin (w, line.getWidth())); };
    auto gapRight = [&line] (int w) { line.removeFromRight (juce::jmin (w, line.getWidth())); };

    // The right-hand controls are placed first, so delete, solo, mute, the meter and the volume
    // keep their sizes. The name and the source control take what remains.
    placeRight (deleteButton, 32, 28);
    gapRight (10);
    placeRight (soloButton, 34, 28);
    gapRight (4);
    placeRight (muteButton, 34, 28);
    gapRight (10);
    const auto meterW = juce::jmin (120, line.getWidth());
    meterArea = { line.getRight() - meterW, centreY - 7, meterW, 14 };
    line.removeFromRight (meterW);
    gapRight (10);
    placeRight (volumeKnob, 40, line.getHeight());

    placeLeft (collapseButton, 30, 28);
    gapLeft (6);
    placeLeft (colourButton, 24, 22);
    gapLeft (8);
    placeLeft (nameLabel, 190, 30);
    gapLeft (8);
    // Only one of these three exists, depending on the strip's kind.
    for (juce::Component* c : { (juce::Component*) instrumentButton.get(), (juce::Component*) backingButton.get(),
                                (juce::Component*) inputSelector.get() })
        if (c != nullptr)
            placeLeft (*c, 240, 30);
}

void StripComponent::layoutOpen()
{
    const auto width = getWidth(), height = getHeight();
    const int right = width - rightInset;

    // The layer block at the bottom.
    int lowerBottom = height - 3 - 4;
    // A value of -1 means there is no layer block; paint then skips the separator line.
    layerBlockTop = -1;
    if (layersShown)
    {
        const int rows = (int) layerRows.size();
        const int firstLineBottom = 10 + 32;
        // For example, 3 rows in a 300-pixel row give min(3 * 36 + 30, 300 - 88) = 138. The block
        // then starts at 156, and the knobs must end by 148.
        const int blockHeight = juce::jmin (36 * rows + layerCaptionHeight, juce::jmax (0, height - 6 - firstLineBottom - 40));
        layerBlockTop = height - 6 - blockHeight;
        lowerBottom = layerBlockTop - 8;

        layerCaptionArea = { leftReserve, layerBlockTop, right - leftReserve, layerCaptionHeight };
        if (addLayerButton != nullptr)
            addLayerButton->setBounds (juce::Rectangle<int> (right - 110, layerBlockTop + 2, 110, 26));
        // The caption leaves 120 pixels at its right for the add-layer button.
        captions.push_back ({ layerCaptionArea.withTrimmedRight (120), "CAPAS Y ZONAS DE ESTA PARTE" });
        int y = layerBlockTop + layerCaptionHeight;
        for (auto& row : layerRows)
        {
            row->setBounds (leftReserve, y, right - leftReserve, layerRowHeight);
            y += layerRowHeight + layerRowGap;
        }
    }

    // First line.
    auto line = juce::Rectangle<int> (leftReserve, 10, juce::jmax (0, right - leftReserve), 32);
    const auto lineY = line.getCentreY();
    auto placeLeft = [&line, lineY] (juce::Component& c, int w, int h)
    {
        w = juce::jmin (w, line.getWidth());
        c.setBounds (line.getX(), lineY - h / 2, w, h);
        line.removeFromLeft (w);
    };
    auto gapLeft = [&line] (int w) { line.removeFromLeft (juce::jmin (w, line.getWidth())); };

    // The delete and tails buttons are pinned to the right end of the first line before anything
    // is placed from the left.
    if (deleteButton.isVisible())
    {
        deleteButton.setBounds (line.getRight() - 32, lineY - 14, 32, 28);
        line.removeFromRight (32 + 10);
    }
    if (tailsButton != nullptr)
    {
        tailsButton->setBounds (line.getRight() - 70, lineY - 14, 70, 28);
        line.removeFromRight (70 + 16);
    }

    placeLeft (collapseButton, 30, 28);
    gapLeft (6);
    placeLeft (colourButton, 24, 22);
    gapLeft (8);
    placeLeft (nameLabel, 190, 32);
    gapLeft (8);
    if (instrumentButton != nullptr)
        placeLeft (*instrumentButton, 240, 30);
    if (layersButton != nullptr)
    {
        gapLeft (6);
        placeLeft (*layersButton, 104, 30);
    }
    if (backingButton != nullptr)
        placeLeft (*backingButton, 240, 30);
    if (inputSelector != nullptr)
        placeLeft (*inputSelector, 240, 30);
    gapLeft (16);

    // Effects share what is left; the effects button follows the last one.
    const int count = (int) effectButtons.size();
    const int effectsButtonW = juce::jmin (40, line.getWidth());
    // The effects share the width left after the chain button and the 4-pixel gaps. For example, 3
    // effects in 500 pixels get min(140, (500 - 40 - 12) / 3) = 140 each.
    const int forEffects = juce::jmax (0, line.getWidth() - effectsButtonW - 4 * count);
    const int effectW = count > 0 ? juce::jmin (140, forEffects / count) : 0;
    for (auto& b : effectButtons)
    {
        placeLeft (*b, effectW, 30);
        gapLeft (4);
    }
    if (effectsButton != nullptr)
        placeLeft (*effectsButton, effectsButtonW, 30);

    // Second line: knobs take the height they need to be usable; buttons,
    // meter and zone controls line up with the knobs' centres.
    const int lowerTop = 10 + 32 + 2;
    // A plain open row gives lowerBottom 149, so 105 pixels are free. The knob height is clamped
    // to 84, knobTop is 44 + 10 = 54, and centreY is 54 + 15 + 27 = 96.
    const int knobHeight = juce::jmax (40, juce::jmin (84, lowerBottom - lowerTop));
    const int knobTop = lowerTop + juce::jmax (0, (lowerBottom - lowerTop - knobHeight) / 2);
    const int centreY = knobTop + 15 + (knobHeight - 29) / 2;

    int x = right;
    soloButton.setBounds (x - 36, centreY - 17, 36, 34);
    x -= 36 + 4;
    muteButton.setBounds (x - 36, centreY - 17, 36, 34);
    x -= 36 + 10;
    // The meter takes up to 120 pixels of what is left, and never a negative width.
    const int meterW = juce::jmax (0, juce::jmin (120, x - leftReserve));
    meterArea = { x - meterW, centreY - 7, meterW, 14 };
    x -= meterW + 10;
    volumeKnob.setBounds (x - 62, knobTop, 62, knobHeight);
    x -= 62;
    if (panKnob != nullptr)
    {
        x -= 14;
        panKnob->setBounds (x - 62, knobTop, 62, knobHeight);
        x -= 62;
    }
    x -= 12;
    // The send knobs are placed from right to left in reverse order, so the first bus ends up
    // leftmost.
    for (size_t i = sendKnobs.size(); i-- > 0;)
    {
        sendKnobs[i]->setBounds (x - 62, knobTop, 62, knobHeight);
        x -= 62 + 4;
    }

    // The zone controls sit at the left of the second line, each group with its caption 16 pixels
    // above it.
    if (midiChannel != nullptr)
    {
        const int controlTop = centreY - 16;
        int gx = leftReserve + 8;
        // group reserves w pixels at gx, adds a caption above that space, and moves gx on by w +
        // 10 for the next group.
        auto group = [&] (const juce::String& caption, int w)
        {
            captions.push_back ({ { gx, controlTop - 16, w, 16 }, caption });
            const auto area = juce::Rectangle<int> (gx, controlTop, w, 32);
            gx += w + 10;
            return area;
        };
        midiChannel->setBounds (group ("Canal MIDI", 84).withSizeKeepingCentre (84, 28));
        auto zone = group ("Zona de teclado", 196);
        lowNote->setBounds (zone.removeFromLeft (96).withSizeKeepingCentre (96, 28));
        zone.removeFromLeft (4);
        highNote->setBounds (zone.withSizeKeepingCentre (zone.getWidth(), 28));
        transposeSlider->setBounds (group ("Transponer", 96).withSizeKeepingCentre (96, 28));
    }
}

//==============================================================================
void StripComponent::paint (juce::Graphics& g)
{
    const auto& t = currentTheme();
    const auto card = getLocalBounds().toFloat().withTrimmedTop (3.0f).withTrimmedBottom (3.0f);
    // The card tint is fainter in flat and light themes than in dark ones.
    const auto tintAlpha = t.flat ? 0.035f : t.light ? 0.05f : 0.07f;
    paintIsland (g, card, 5.5f, colour.withAlpha (tintAlpha));

    if (shownActive)
    {
        if (t.flat)
        {
            g.setColour (colour.withAlpha (0.85f));
            g.drawRoundedRectangle (card.reduced (0.5f), t.panelRadius, 1.0f);
        }
        else
        {
            // The glow is four outlines spreading outward. Their alpha goes from 0.42 down to
            // 0.105, their offset from 0.75 to 4.65 pixels, and their radius from 5.5 to 2.5.
            for (int i = 0; i < 4; ++i)
            {
                g.setColour (colour.withAlpha ((1.0f - 0.25f * (float) i) * 0.42f));
                g.drawRoundedRectangle (card.expanded (1.3f * (float) i + 0.75f), juce::jmax (5.5f - (float) i, 1.0f), 1.4f);
            }
        }
    }

    if (layerBlockTop >= 0)
    {
        g.setColour (juce::Colour (t.ink).withAlpha (0.1f));
        // The separator is drawn 4 pixels above the layer block, across the same width the block
        // uses.
        g.fillRect ((float) leftReserve, (float) (layerBlockTop - 4), (float) (getWidth() - leftReserve - rightInset), 1.0f);
    }

    paintColourTag (g, card, colour, true);
    g.setColour (juce::Colour (t.ink).withAlpha (0.35f));
    // The two columns of four dots, 5 pixels apart, start 7.5 pixels above the card's centre, so
    // the grip is centred vertically.
    const auto gripTop = card.getCentreY() - 7.5f;
    for (int row = 0; row < 4; ++row)
        for (auto x : { 11.0f, 16.0f })
            g.fillEllipse (x - 1.25f, gripTop + 5.0f * (float) row - 1.25f, 2.5f, 2.5f);

    g.setColour (juce::Colour (t.ink).withAlpha (0.65f));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    for (auto& c : captions)
        g.drawText (c.text, c.area, juce::Justification::centredLeft, true);

    paintLevelMeter (g, meterArea.toFloat(), meterLevel);
}

void StripComponent::paintOverChildren (juce::Graphics& g)
{
    // Drawn over the children so the drop marks stay visible on top of the buttons.
    const auto& t = currentTheme();
    if (dropHighlight)
    {
        g.setColour (juce::Colour (t.highlight));
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f, 3.0f), 5.0f, 2.5f);
    }
    else if (dropInsertIndex >= 0)
    {
        // An index equal to the effect count puts the bar before the chain button, which means
        // appending.
        juce::Component* at = dropInsertIndex < (int) effectButtons.size() ? (juce::Component*) effectButtons[(size_t) dropInsertIndex].get()
                                                                           : (juce::Component*) effectsButton.get();
        if (at != nullptr)
        {
            g.setColour (juce::Colour (t.highlight));
            // The bar is 4 pixels wide, just left of the target, and spans the first line from y 8
            // to 40.
            g.fillRect ((float) at->getX() - 4.0f, 8.0f, 4.0f, 32.0f);
        }
    }
}

//==============================================================================
void StripComponent::mouseDown (const juce::MouseEvent&)
{
    // Reset on each press, so each gesture can start at most one drag.
    dragStarted = false;
}

void StripComponent::mouseDrag (const juce::MouseEvent& e)
{
    // A drag starts only once per gesture, and only after the mouse has moved more than
    // dragThreshold.
    if (dragStarted || e.getDistanceFromDragStart() <= dragThreshold)
        return;
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
    {
        dragStarted = true;
        container->startDragging (stripDragPrefix + juce::String (stripId), this);
    }
}

int StripComponent::insertIndexAt (int x) const
{
    // On a collapsed row the effect buttons are not laid out, so a drop always appends.
    if (collapsed)
        return (int) effectButtons.size();
    // Returns the first button whose centre lies right of x. With centres at 100 and 250, x = 180
    // gives 1.
    for (int i = 0; i < (int) effectButtons.size(); ++i)
        if (effectButtons[(size_t) i]->getBounds().getCentreX() > x)
            return i;
    return (int) effectButtons.size();
}

bool StripComponent::isInterestedInDragSource (const SourceDetails& d)
{
    // Both effect moves and plugin drags are accepted; strip drags are not.
    return d.description.toString().startsWith (effectDragPrefix) || isPluginDrag (d.description);
}

void StripComponent::updateDropState (const SourceDetails& d)
{
    bool highlight = false;
    int index = -1;
    if (isPluginDrag (d.description))
    {
        const auto plugin = pluginFromDrag (d.description, rack.getKnownPlugins());
        // An unknown plugin or an instrument lights the whole row instead of showing an insertion
        // point.
        if (! plugin.has_value() || plugin->isInstrument)
            highlight = true;
    }
    if (! highlight)
    {
        // A collapsed row also lights whole, because it has no effect buttons to insert between.
        if (collapsed)
            highlight = true;
        else
            index = insertIndexAt (d.localPosition.x);
    }
    // The row repaints only when the highlight or the insertion point actually changes.
    if (highlight != dropHighlight || index != dropInsertIndex)
    {
        dropHighlight = highlight;
        dropInsertIndex = index;
        repaint();
    }
}

void StripComponent::clearDropState()
{
    if (dropHighlight || dropInsertIndex >= 0)
    {
        dropHighlight = false;
        dropInsertIndex = -1;
        repaint();
    }
}

void StripComponent::itemDragEnter (const SourceDetails& d) { updateDropState (d); }
void StripComponent::itemDragMove (const SourceDetails& d) { updateDropState (d); }
void StripComponent::itemDragExit (const SourceDetails&) { clearDropState(); }

void StripComponent::itemDropped (const SourceDetails& d)
{
    clearDropState();
    const auto index = insertIndexAt (d.localPosition.x);
    const auto text = d.description.toString();
    if (text.startsWith (effectDragPrefix))
    {
        // "fx:3:1" splits into "3" and "1". Both must be non-empty and all digits, or the drop is
        // ignored.
        const auto parts = juce::StringArray::fromTokens (text.fromFirstOccurrenceOf (effectDragPrefix, false, false), ":", {});
        if (parts.size() == 2 && parts[0].containsOnly ("0123456789") && parts[1].containsOnly ("0123456789")
            && parts[0].isNotEmpty() && parts[1].isNotEmpty())
            rack.moveEffect (parts[0].getIntValue(), parts[1].getIntValue(), stripId, index);
        return;
    }
    // Any other plugin drop is handed to the host together with this strip and the insertion
    // index.
    if (auto plugin = pluginFromDrag (d.description, rack.getKnownPlugins()))
        host.dropPluginOnStrip (*plugin, stripId, index);
}
} // namespace brenvik
