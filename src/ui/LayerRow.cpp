// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/LayerRow.h"
#include "engine/RackEngine.h"
#include "ui/Dialogs.h"
#include "ui/StripHost.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

namespace brenvik
{
LayerRow::LayerRow (StripHost& h, RackEngine& r, int strip, int layer, int n, juce::Colour c)
    : host (h), rack (r), stripId (strip), layerId (layer), number (n), colour (c)
{
    // These are the defaults when the strip or layer is not found: all channels, keys 0..127 and
    // no transposition, while enabled stays true.
    int ch = 0, lowNote = 0, highNote = 127, trans = 0;
    juce::String instrumentName;
    if (auto* s = rack.findStrip (stripId))
    {
        // Layer 0 reads the strip's own fields, and any other id reads its layer.
        if (layerId == 0)
        {
            ch = s->midiChannel, lowNote = s->lowNote, highNote = s->highNote, trans = s->transpose;
            enabled = s->instrumentEnabled;
            if (s->instrument != nullptr)
                instrumentName = s->instrument->description.name;
        }
        else if (auto* l = s->findLayer (layerId))
        {
            ch = l->midiChannel, lowNote = l->lowNote, highNote = l->highNote, trans = l->transpose;
            enabled = l->enabled;
            if (l->instrument != nullptr)
                instrumentName = l->instrument->description.name;
        }
    }

    numberLabel.setText (juce::String (number), juce::dontSendNotification);
    numberLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    numberLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (numberLabel);

    onOff.setClickingTogglesState (true);
    onOff.setTooltip ("Si esta capa suena en la parte en curso (cada parte lo recuerda)");
    setThemeRole (onOff, "accentOn");
    onOff.setToggleState (enabled, juce::dontSendNotification);
    // Clicking already flipped the toggle, so the new state goes to the rack and then dims or
    // undims the row.
    onOff.onClick = [this]
    {
        rack.setLayerEnabled (stripId, layerId, onOff.getToggleState());
        showEnabled (onOff.getToggleState());
    };
    addAndMakeVisible (onOff);

    // Shows the instrument's name, or a load prompt if there is none; removeLayer quotes this same
    // text in its question.
    vst.setButtonText (instrumentName.isNotEmpty() ? instrumentName : juce::String ("Cargar VST..."));
    vst.setTooltip ("VST de esta capa: abrir su ventana o cambiarlo");
    vst.onClick = [this] { showVstMenu(); };
    addAndMakeVisible (vst);

    channel.addItem ("Todos", 1);
    for (int i = 1; i <= 16; ++i)
        channel.addItem ("Canal " + juce::String (i), i + 1);
    channel.setSelectedId (ch + 1, juce::dontSendNotification);
    channel.setTooltip ("Canal MIDI de esta capa");
    channel.onChange = [this] { sendZone(); };
    addAndMakeVisible (channel);

    low.setValue (lowNote, juce::dontSendNotification);
    high.setValue (highNote, juce::dontSendNotification);
    transpose.setValue (trans, juce::dontSendNotification);
    low.setTooltip ("Nota mas grave de la zona");
    high.setTooltip ("Nota mas aguda de la zona");
    transpose.setTooltip ("Transposicion en semitonos");
    for (auto* s : { &low, &high, &transpose })
    {
        // A change to any one of the three sliders sends the whole zone.
        s->onValueChange = [this] { sendZone(); };
        addAndMakeVisible (s);
    }

    // Only extra layers get a remove button, because layer 0 is the strip's own instrument.
    if (layerId != 0)
    {
        remove = std::make_unique<IconButton> (Icon::deleteItem);
        remove->setTooltip ("Quitar esta capa");
        remove->onClick = [this] { removeLayer(); };
        addAndMakeVisible (*remove);
    }
    showEnabled (enabled);
}

void LayerRow::refreshFromModel()
{
    // If the strip or layer has gone, the row is left as it stands.
    auto* s = rack.findStrip (stripId);
    if (s == nullptr)
        return;
    bool on = s->instrumentEnabled;
    int ch = s->midiChannel, lowNote = s->lowNote, highNote = s->highNote, trans = s->transpose;
    if (layerId != 0)
    {
        auto* l = s->findLayer (layerId);
        if (l == nullptr)
            return;
        on = l->enabled, ch = l->midiChannel, lowNote = l->lowNote, highNote = l->highNote, trans = l->transpose;
    }
    // Each control is touched only when the model differs from it, which avoids needless repaints
    // and callbacks.
    if (on != enabled)
    {
        onOff.setToggleState (on, juce::dontSendNotification);
        showEnabled (on);
    }
    if (channel.getSelectedId() != ch + 1)
        channel.setSelectedId (ch + 1, juce::dontSendNotification);
    for (auto [slider, value] : { std::pair { &low, lowNote }, std::pair { &high, highNote }, std::pair { &transpose, trans } })
        if ((int) slider->getValue() != value)
            slider->setValue (value, juce::dontSendNotification);
}

void LayerRow::sendZone()
{
    // Turns the combo id back into a channel (id 1 is 0) and truncates the slider values to whole
    // numbers.
    rack.setZone (stripId, layerId, channel.getSelectedId() - 1, (int) low.getValue(), (int) high.getValue(),
                  (int) transpose.getValue());
}

void LayerRow::showEnabled (bool on)
{
    enabled = on;
    onOff.setButtonText (on ? "ON" : "OFF");
    // Only these controls fade to half alpha; the on/off button, the number and the remove button
    // stay fully visible, so the layer can still be turned back on.
    for (auto* c : std::initializer_list<juce::Component*> { &vst, &channel, &low, &high, &transpose })
        c->setAlpha (on ? 1.0f : 0.5f);
    repaint();
}

void LayerRow::chooseVst()
{
    // The plugin menu and the load answer come later, when this row may have been rebuilt, so the
    // lambdas hold weak references and copied ids instead of this.
    juce::WeakReference<StripHost> safeHost (&host);
    juce::WeakReference<RackEngine> safeRack (&rack);
    const int strip = stripId, layer = layerId;
    host.showPluginMenu (true, &vst, [safeHost, safeRack, strip, layer] (const juce::PluginDescription& d)
    {
        if (safeHost == nullptr || safeRack == nullptr)
            return;
        safeHost->setStatus ("Cargando " + d.name + "...");
        safeRack->loadLayerInstrument (strip, layer, d, [safeHost] (const juce::String& error)
        {
            if (safeHost != nullptr)
                safeHost->setStatus (loadResultText (error));
        });
    });
}

void LayerRow::showVstMenu()
{
    // With no instrument loaded, the VST button goes straight to the chooser without the two-item
    // menu.
    const auto* s = rack.findStrip (stripId);
    bool hasInstrument = false;
    if (s != nullptr)
    {
        if (layerId == 0)
            hasInstrument = s->instrument != nullptr;
        else if (auto* l = s->findLayer (layerId))
            hasInstrument = l->instrument != nullptr;
    }
    if (! hasInstrument)
    {
        chooseVst();
        return;
    }

    juce::PopupMenu menu;
    menu.addItem (1, "Abrir ventana");
    menu.addItem (2, "Cambiar por otro VST...");
    // The menu answers asynchronously, so the SafePointer drops the result if the row has been
    // deleted meanwhile.
    juce::Component::SafePointer<LayerRow> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&vst), [self] (int result)
    {
        if (self == nullptr)
            return;
        if (result == 1)
            self->rack.openLayerEditor (self->stripId, self->layerId);
        else if (result == 2)
            self->chooseVst();
    });
}

void LayerRow::removeLayer()
{
    juce::WeakReference<RackEngine> safeRack (&rack);
    const int strip = stripId, layer = layerId;
    // Asked over the rows view, which outlives this row's rebuilds.
    auto* anchor = getParentComponent() != nullptr && getParentComponent()->getParentComponent() != nullptr
                       ? getParentComponent()->getParentComponent() : this;
    confirmThen ("Quitar capa", "Se quitara la capa " + juce::String (number) + " (" + vst.getButtonText() + ") de la tira.",
                 anchor, [safeRack, strip, layer]
                 {
                     // This checks only that the rack still exists; the ids were copied, so the
                     // row itself is never touched here.
                     if (safeRack != nullptr)
                         safeRack->removeLayer (strip, layer);
                 }, "Quitar");
}

void LayerRow::resized()
{
    // The area starts 12 px in from the left and is 20 px narrower than the row, leaving an 8 px
    // right margin: a 700 px row lays out from x 12 to 692.
    auto area = getLocalBounds().withTrimmedLeft (12).withTrimmedTop (3).withTrimmedBottom (3);
    area.setWidth (juce::jmax (0, getWidth() - 20));
    if (remove != nullptr)
        remove->setBounds (area.removeFromRight (30).withSizeKeepingCentre (30, juce::jmin (26, area.getHeight())));

    // Each take is capped at the width left, so on a narrow row the later controls get zero width
    // instead of negative.
    auto take = [&area] (int w) { return area.removeFromLeft (juce::jmin (w, area.getWidth())); };
    numberLabel.setBounds (take (22));
    onOff.setBounds (take (44));
    take (8);
    vst.setBounds (take (220));
    take (12);
    channel.setBounds (take (96));
    take (10);
    // The caption rectangles are only stored here; paint draws "Zona" and "Transp." into them.
    zoneCaption = take (40).withTrimmedRight (6);
    low.setBounds (take (92));
    take (4);
    high.setBounds (take (92));
    take (10);
    transposeCaption = take (56).withTrimmedRight (6);
    transpose.setBounds (take (86));
}

void LayerRow::paint (juce::Graphics& g)
{
    const auto row = getLocalBounds().toFloat().reduced (0.0f, 1.0f);
    // Draws a tint of the strip colour with a 4 px bar at the left, both fainter while the layer
    // is off.
    g.setColour (colour.withAlpha (enabled ? 0.1f : 0.04f));
    g.fillRoundedRectangle (row, 4.0f);
    g.setColour (colour.withAlpha (enabled ? 0.9f : 0.3f));
    g.fillRoundedRectangle (row.withWidth (4.0f), 2.0f);

    g.setColour (juce::Colour (currentTheme().ink).withAlpha (0.5f));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText ("Zona", zoneCaption, juce::Justification::centredRight, false);
    g.drawText ("Transp.", transposeCaption, juce::Justification::centredRight, false);
}
} // namespace brenvik
