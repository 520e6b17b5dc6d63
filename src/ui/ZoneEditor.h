// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/RackEngine.h"
#include "show/Show.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace brenvik
{
// The "Zonas" view of the Rack page: every instrument and layer of the
// current Set Up as a lane, its key zone a bar over a keyboard. Bars are
// dragged by their edges or whole, a double click gives the whole keyboard,
// the label column switches a lane on or off in the current part and a right
// click offers presets, channel and transposition. Every change goes through
// the rack's setZone / setLayerEnabled, so parts remember it as they would a
// change made in the rows.
//
// It holds only ids and reads the model when drawn or clicked. The lanes are
// set by the page (`setLanes`); it also listens to the models, so a strip or
// layer added, removed or switched elsewhere shows at once: structure
// changes refresh the lanes asynchronously (never inside a menu's own
// callback), value changes repaint. Message thread only.
class ZoneEditor : public juce::Component,
                   private RackEngine::Listener,
                   private Show::Listener,
                   private juce::AsyncUpdater
{
public:
    struct Lane
    {
        int stripId = 0;
        int layerId = 0;   // 0: the strip's own instrument
        bool operator== (const Lane& o) const noexcept { return stripId == o.stripId && layerId == o.layerId; }
    };

    ZoneEditor (RackEngine&, Show&);
    ~ZoneEditor() override;

    // The lanes of the current Set Up: each instrument strip it uses, in rack
    // order, then that strip's layers in their order.
    static std::vector<Lane> lanesOf (const RackEngine&, const Show&);

    void setLanes (std::vector<Lane>);
    const std::vector<Lane>& getLanes() const noexcept { return lanes; }
    // setLanes with lanesOf the models now.
    void rebuildLanes();

    // The lane's menu: on/off, three presets, channel and transposition.
    void showLaneMenu (int laneIndex);

    // The keyboard range shown on top (61 keys: 36 to 96).
    int getFirstNote() const noexcept { return firstNote; }
    int getLastNote() const noexcept { return lastNote; }
    juce::ComboBox& getSizeSelector() noexcept { return sizeSelector; }

    //==============================================================================
    // Geometry, for the page's tests and pictures.
    float getScale() const noexcept { return scale; }
    juce::Rectangle<int> getKeyboardStrip() const noexcept { return keyboardArea; }
    juce::Rectangle<int> getLanesArea() const noexcept { return lanesArea; }
    juce::Rectangle<int> laneBounds (int index) const;      // label column and bar area
    juce::Rectangle<int> labelBounds (int index) const;
    juce::Rectangle<int> barAreaBounds (int index) const;
    juce::Rectangle<int> zoneBarBounds (int index) const;   // the bar of the lane's zone
    int xForNote (int note) const;
    int noteAtX (int x) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    // What a lane shows, read from the model; `exists` false when its strip
    // or layer has gone.
    struct LaneState
    {
        bool exists = false;
        bool on = true;
        int channel = 0, low = 0, high = 127, transpose = 0;
        juce::String instrument, strip;
        juce::Colour colour;
        bool stripActive = true;
    };
    LaneState stateOf (const Lane&) const;
    void setZone (const Lane&, int channel, int low, int high, int transpose);
    void toggle (const Lane&);
    int laneAt (juce::Point<int>) const;
    void showLaneMenuAt (int laneIndex, juce::Rectangle<int> screenArea);
    void setKeyboardSize (int keys);

    void paintHeader (juce::Graphics&);
    void paintKeyboard (juce::Graphics&);
    void paintLane (juce::Graphics&, int index);

    void rackChanged() override;
    void stripChanged (int stripId) override;
    void showChanged() override;
    void handleAsyncUpdate() override;

    RackEngine& rack;
    Show& show;
    std::vector<Lane> lanes;
    int firstNote = 36, lastNote = 96;
    juce::ComboBox sizeSelector;
    float scale = 1.0f;

    juce::Rectangle<int> headerArea, keyboardArea, lanesArea;
    int labelWidth = 120;
    int laneHeight = 24, laneStep = 30;

    enum Grab
    {
        none = 0,
        lowEdge = 1,
        highEdge = 2,
        wholeBar = 3
    };
    int dragLane = -1;
    Grab grab = none;
    int grabNote = 0, grabLow = 0, grabHigh = 127;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoneEditor)
};
} // namespace brenvik
