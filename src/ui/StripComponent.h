// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/RackEngine.h"
#include "ui/EffectButton.h"
#include "ui/IconButton.h"
#include "ui/LabeledKnob.h"
#include "ui/LayerRow.h"
#include "ui/ZoneSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace brenvik
{
class StripHost;

// One row of the rows view: everything about one instrument, audio-input or
// backing-track strip on one card. It is built from the strip's state and
// never restructured: every structural change of the strip comes back
// through the rows view's rebuild, which makes new rows. Live values (knobs,
// solo, mute, activity, the meter) follow the model through
// refreshFromModel and setMeterLevel, called by the rows view's timer.
// Rows accept effect moves ("fx:" + strip + ":" + position) and plug-in
// drags, and start row drags ("strip:" + id) and effect drags.
// Message thread only.
class StripComponent : public juce::Component,
                       public juce::DragAndDropTarget
{
public:
    StripComponent (StripHost&, RackEngine&, int stripId);
    ~StripComponent() override;

    int getStripId() const noexcept { return stripId; }
    StripKind getKind() const noexcept { return kind; }
    bool isCollapsed() const noexcept { return collapsed; }
    juce::Colour getStripColour() const noexcept { return colour; }

    // The row's height for a strip (54 folded, 156, or taller with its layers).
    static int heightFor (const RackEngine::Strip*);
    static constexpr int dragThreshold = 6;

    void refreshFromModel();
    void setMeterLevel (float level);
    float getMeterLevel() const noexcept { return meterLevel; }
    juce::Rectangle<int> getMeterArea() const noexcept { return meterArea; }

    void loadPlugin (bool asInstrument, const juce::PluginDescription&);
    void showInstrumentMenu();
    void showEffectMenu (int index);
    void showBackingMenu();
    void chooseBackingFile();
    void chooseColour();

    // The effect position a drop at x would take (the number of effects when
    // folded or right of them all).
    int insertIndexAt (int x) const;
    int getDropInsertIndex() const noexcept { return dropInsertIndex; }
    bool isDropHighlighted() const noexcept { return dropHighlight; }

    //==============================================================================
    // The children, for the page's layout checks and for tests; absent ones are nullptr.
    juce::TextButton& getCollapseButton() noexcept { return collapseButton; }
    juce::TextButton& getColourButton() noexcept { return colourButton; }
    juce::Label& getNameLabel() noexcept { return nameLabel; }
    IconButton* getInstrumentButton() noexcept { return instrumentButton.get(); }
    juce::ComboBox* getInputSelector() noexcept { return inputSelector.get(); }
    juce::ComboBox* getMidiChannelSelector() noexcept { return midiChannel.get(); }
    ZoneSlider* getLowNoteSlider() noexcept { return lowNote.get(); }
    ZoneSlider* getHighNoteSlider() noexcept { return highNote.get(); }
    ZoneSlider* getTransposeSlider() noexcept { return transposeSlider.get(); }
    juce::TextButton* getBackingButton() noexcept { return backingButton.get(); }
    juce::TextButton* getLayersButton() noexcept { return layersButton.get(); }
    juce::TextButton* getAddLayerButton() noexcept { return addLayerButton.get(); }
    const std::vector<std::unique_ptr<LayerRow>>& getLayerRows() const noexcept { return layerRows; }
    const std::vector<std::unique_ptr<EffectButton>>& getEffectButtons() const noexcept { return effectButtons; }
    IconButton* getEffectsButton() noexcept { return effectsButton.get(); }
    const std::vector<std::unique_ptr<LabeledKnob>>& getSendKnobs() const noexcept { return sendKnobs; }
    LabeledKnob* getPanKnob() noexcept { return panKnob.get(); }
    LabeledKnob& getVolumeKnob() noexcept { return volumeKnob; }
    juce::TextButton& getSoloButton() noexcept { return soloButton; }
    IconButton& getMuteButton() noexcept { return muteButton; }
    IconButton& getDeleteButton() noexcept { return deleteButton; }
    juce::TextButton* getTailsButton() noexcept { return tailsButton.get(); }

    struct Caption
    {
        juce::Rectangle<int> area;
        juce::String text;
    };
    const std::vector<Caption>& getCaptions() const noexcept { return captions; }

    // The input selector's items for a device with `activeInputs` channels.
    static void fillInputItems (juce::ComboBox&, int activeInputs, int inputChannel, bool stereo);

    //==============================================================================
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    void setupInstrumentControls (const RackEngine::Strip&);
    void setupInputControls (const RackEngine::Strip&);
    void setupBackingControls (const RackEngine::Strip&);
    void sendZone();
    void updateDropState (const SourceDetails&);
    void clearDropState();
    void showActive (bool active);
    void layoutOpen();
    void layoutCollapsed();
    juce::Component* dialogAnchor();
    RackEngine::PluginSlot* effectSlot (int slotId) const;

    StripHost& host;
    RackEngine& rack;
    const int stripId;
    StripKind kind = StripKind::instrument;
    bool collapsed = false;
    bool layersShown = false;
    juce::Colour colour;
    float meterLevel = 0.0f;
    juce::Rectangle<int> meterArea;
    std::vector<Caption> captions;
    int dropInsertIndex = -1;
    bool dropHighlight = false;
    bool dragStarted = false;
    bool shownActive = true;
    int layerBlockTop = -1;
    juce::Rectangle<int> layerCaptionArea;
    std::vector<int> effectSlotIds;   // the slot of each effect button, in chain order

    juce::TextButton collapseButton, colourButton;
    juce::Label nameLabel;
    std::unique_ptr<IconButton> instrumentButton;
    std::unique_ptr<juce::ComboBox> inputSelector, midiChannel;
    std::unique_ptr<ZoneSlider> lowNote, highNote, transposeSlider;
    std::unique_ptr<juce::TextButton> backingButton, layersButton, addLayerButton;
    std::vector<std::unique_ptr<LayerRow>> layerRows;
    std::vector<std::unique_ptr<EffectButton>> effectButtons;
    std::unique_ptr<IconButton> effectsButton;
    std::vector<std::unique_ptr<LabeledKnob>> sendKnobs;
    std::vector<int> sendBusIds;
    std::unique_ptr<LabeledKnob> panKnob;
    LabeledKnob volumeKnob { "Volumen" };
    juce::TextButton soloButton { "S" };
    IconButton muteButton { Icon::mute }, deleteButton { Icon::deleteItem };
    std::unique_ptr<juce::TextButton> tailsButton;
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StripComponent)
};
} // namespace brenvik
