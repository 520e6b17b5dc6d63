// SPDX-License-Identifier: GPL-3.0-or-later
// The Fx mixer panel: narrow vertical fader channels with meters, a column of
// header texts on the left and an island of buses and masters on the right.
// It knows nothing of the rack: each channel is described by callbacks its
// owner supplies, which the panel polls while it is on screen and drives
// when the user moves a fader. Message thread only.
#pragma once

#include "ui/ShowingWatch.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace brenvik
{
class VolumeMixer : public juce::Component,
                    private juce::Timer
{
public:
    // One channel: every callback may be absent (see each field).
    struct Spec
    {
        // Identity of the channel and key of the selection ("s" + strip id, "f" + slot id).
        juce::String id;
        // Caption; absent: empty.
        std::function<juce::String()> name;
        // Absent: the theme's knob fill.
        std::function<juce::Colour()> colour;
        // The model's level in dB, followed by the fader; absent: the fader is never moved from the model.
        std::function<float()> gain;
        // Called when the user moves the fader; absent: only the readout follows it.
        std::function<void (float db)> setGain;
        // Linear peak for the meter; absent: no meter.
        std::function<float()> level;
        // Whether the source plays; absent: always drawn active, without the active outline.
        std::function<bool()> active;
        // MIDI-learn target put on the fader; empty: not learnable.
        juce::String learnId;
        float maxDb = 6.0f;
    };

    class Channel : public juce::Component
    {
    public:
        Channel (VolumeMixer& owner, Spec);

        // Reads the callbacks once: name, colour, activity, level and meter.
        void refresh();
        // Takes a new description of the same id (fresh callbacks, range, learn target).
        void update (Spec channelSpec);

        const Spec& getSpec() const noexcept { return channelSpec; }
        juce::Slider& getFader() noexcept { return fader; }
        juce::Label& getNameLabel() noexcept { return nameLabel; }
        juce::Label& getValueLabel() noexcept { return valueLabel; }
        juce::Rectangle<int> getMeterArea() const noexcept { return meterArea; }
        float getHeldPeak() const noexcept { return heldPeak; }
        bool isActive() const noexcept { return active; }
        juce::Colour getColour() const noexcept { return juce::Colour (colour); }
        bool isSelected() const;

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        void applyRange();
        void showValue();

        VolumeMixer& owner;
        Spec channelSpec;
        juce::Label nameLabel;
        juce::Label valueLabel;
        juce::Slider fader;
        juce::uint32 colour = 0xff4fc3f7;
        bool active = true;
        juce::Rectangle<int> meterArea;
        float heldPeak = 0.0f;
        float shownProportion = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Channel)
    };

    VolumeMixer();
    ~VolumeMixer() override;

    // Channels whose id is still listed keep their component (and so a fader
    // held by the mouse stays held); others are made or deleted.
    void setChannels (std::vector<Spec> stripSpecs, std::vector<Spec> busSpecs, const juce::String& emptyMessage);
    // Marks the channel with this id (empty: none) and scrolls the strip row to it.
    void selectChannel (const juce::String& id);
    void setHeader (const juce::String& title, const juce::String& subtitle, const juce::StringArray& lines);

    // One poll of every channel, as the timer does it.
    void refreshChannels();

    const juce::String& getSelectedId() const noexcept { return selectedId; }
    const std::vector<std::unique_ptr<Channel>>& getStripChannels() const noexcept { return stripChannels; }
    const std::vector<std::unique_ptr<Channel>>& getBusChannels() const noexcept { return busChannels; }
    Channel* findChannel (const juce::String& id) const;
    juce::Viewport& getStripRow() noexcept { return stripRow; }
    juce::Viewport& getBusRow() noexcept { return busRow; }
    juce::Label& getEmptyLabel() noexcept { return emptyLabel; }
    juce::Rectangle<int> getHeaderArea() const noexcept { return headerArea; }
    juce::Rectangle<int> getBusArea() const noexcept { return busArea; }
    bool isPolling() const noexcept { return isTimerRunning(); }

    // How far a channel's meter fills for a linear peak: even in dB from
    // silence to the top of the default fader, so 0 dBFS leaves headroom.
    static float meterProportion (float peak);

    static constexpr int refreshHz = 20;
    static constexpr int channelPitch = 98;
    static constexpr int channelWidth = 92;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    void layoutRow (juce::Viewport&, juce::Component& content, const std::vector<std::unique_ptr<Channel>>&);

    const juce::String busCaption { "BUSES Y MASTER" };
    juce::Component stripContent, busContent;
    juce::Viewport stripRow, busRow;
    juce::Label emptyLabel;
    // Declared after the viewports: the channels go first.
    std::vector<std::unique_ptr<Channel>> stripChannels, busChannels;
    juce::String signature, selectedId, headerTitle, headerSubtitle;
    juce::StringArray headerLines;
    juce::Rectangle<int> headerArea, busArea;
    // Polls only while on screen, whichever ancestor hides it; declared
    // last, as it may refresh the channels as soon as the panel shows.
    TimerWhileShowing pollingWhileShowing { *this, *this, 1000 / refreshHz, [this] { refreshChannels(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VolumeMixer)
};
} // namespace brenvik
