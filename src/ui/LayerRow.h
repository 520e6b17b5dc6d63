// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/IconButton.h"
#include "ui/ZoneSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik
{
class RackEngine;
class StripHost;

// One layer of an instrument strip inside its expanded row: on/off in the
// current part, its instrument, MIDI channel, key zone and transposition.
// Layer id 0 is the strip's own instrument. Built from the model and never
// restructured: the row that holds it is rebuilt instead. Message thread only.
class LayerRow : public juce::Component
{
public:
    LayerRow (StripHost&, RackEngine&, int stripId, int layerId, int number, juce::Colour);

    int getStripId() const noexcept { return stripId; }
    int getLayerId() const noexcept { return layerId; }

    // Follows the layer's on/off and zone when they were changed elsewhere.
    void refreshFromModel();

    void chooseVst();
    void showVstMenu();
    void removeLayer();

    juce::TextButton& getOnOffButton() noexcept { return onOff; }
    juce::TextButton& getVstButton() noexcept { return vst; }
    juce::ComboBox& getChannelSelector() noexcept { return channel; }
    ZoneSlider& getLowSlider() noexcept { return low; }
    ZoneSlider& getHighSlider() noexcept { return high; }
    ZoneSlider& getTransposeSlider() noexcept { return transpose; }
    IconButton* getRemoveButton() noexcept { return remove.get(); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void sendZone();
    void showEnabled (bool on);

    StripHost& host;
    RackEngine& rack;
    int stripId, layerId, number;
    juce::Colour colour;
    bool enabled = true;

    juce::Label numberLabel;
    juce::TextButton onOff, vst;
    juce::ComboBox channel;
    ZoneSlider low { ZoneSlider::note, 44, 24 }, high { ZoneSlider::note, 44, 24 }, transpose { ZoneSlider::transpose, 44, 24 };
    std::unique_ptr<IconButton> remove;
    juce::Rectangle<int> zoneCaption, transposeCaption;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LayerRow)
};
} // namespace brenvik
