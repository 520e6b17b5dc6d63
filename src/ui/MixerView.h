// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/RackEngine.h"
#include "show/Show.h"
#include "ui/CachedLayer.h"
#include "ui/IconButton.h"
#include "ui/LabeledKnob.h"
#include "ui/ShowingWatch.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace brenvik
{
class ChainLibrary;

// The Rack page's mixing-desk view: each strip the current Set Up uses as a
// vertical channel (inserts, sends, pan, output, mute, solo, fader), and at
// the right, under "Buses y master", the return buses and the master, where
// buses are added and removed. It edits the same model as the strip rows.
//
// It listens to the models. A change of the rack's structure or of the show
// makes the channels again, once and asynchronously, so a channel never goes
// away inside its own callback; while the view is hidden that waits until it
// shows. A strip's changed settings update its channel in place. Meters and
// live values are read by the page's timer (updateMeters) while the desk is
// on screen. Menus, dialogs and loads that answer later find the strip again
// by id and do nothing when it has gone. Message thread only.
class MixerView : public juce::Component,
                  private RackEngine::Listener,
                  private Show::Listener,
                  private juce::AsyncUpdater
{
public:
    static constexpr int channelPitch = 124;
    static constexpr int channelWidth = 118;
    static constexpr int masterWidth = 122;
    static constexpr int minimumContentHeight = 420;
    static constexpr int insertRowHeight = 22;
    static constexpr int rowGap = 2;

    class Channel : public juce::Component
    {
    public:
        Channel (MixerView&, RackEngine&, int stripId);
        ~Channel() override;

        int getStripId() const noexcept { return stripId; }
        StripKind getKind() const noexcept { return kind; }
        juce::Colour getChannelColour() const noexcept { return colour; }

        void chooseColour();
        void chooseInsert();
        void showInsertMenu (int index);
        void showAddMenu();
        void removeBus();

        // Names, toggles and the output from the model, and the live values.
        void refreshFromModel();
        // Faders, pan and sends follow the model unless held; mute and solo always.
        void refreshValues();
        void setMeterLevel (float level);
        float getMeterLevel() const noexcept { return meterLevel; }
        juce::Rectangle<int> getMeterArea() const noexcept { return meterArea; }

        struct Caption
        {
            juce::Rectangle<int> area;
            juce::String text;
        };
        const std::vector<Caption>& getCaptions() const noexcept { return captions; }
        // The height the channel needs with a fader of usable length.
        int neededHeight() const;

        // The children, for the tests and the pictures; absent ones are nullptr.
        juce::TextButton& getColourButton() noexcept { return colourButton; }
        juce::Label& getNameLabel() noexcept { return nameLabel; }
        juce::Label& getSourceLabel() noexcept { return sourceLabel; }
        IconButton* getRemoveBusButton() noexcept { return removeBusButton.get(); }
        juce::TextButton* getActiveToggle() noexcept { return activeToggle.get(); }
        const std::vector<std::unique_ptr<juce::TextButton>>& getInsertButtons() const noexcept { return insertButtons; }
        juce::TextButton& getAddInsertButton() noexcept { return addInsertButton; }
        const std::vector<std::unique_ptr<juce::Slider>>& getSendSliders() const noexcept { return sendSliders; }
        const std::vector<int>& getSendBusIds() const noexcept { return sendBusIds; }
        LabeledKnob& getPanKnob() noexcept { return panKnob; }
        juce::ComboBox* getOutputSelector() noexcept { return outputSelector.get(); }
        juce::Label* getOutputLabel() noexcept { return outputLabel.get(); }
        IconButton& getMuteButton() noexcept { return muteButton; }
        juce::TextButton* getSoloButton() noexcept { return soloButton.get(); }
        juce::Slider& getFader() noexcept { return fader; }
        juce::Label& getValueLabel() noexcept { return valueLabel; }

        void paint (juce::Graphics&) override;
        void resized() override;
        void lookAndFeelChanged() override;

    private:
        void showValue();
        void showActive (bool active);
        // The card, its colour bar, outline and captions: all but the meter.
        void paintCard (juce::Graphics&, bool outlined);

        MixerView& view;
        RackEngine& rack;
        const int stripId;
        StripKind kind = StripKind::instrument;
        juce::Colour colour;
        bool shownActive = true;
        float meterLevel = 0.0f;
        juce::Rectangle<int> meterArea;
        std::vector<Caption> captions;
        std::vector<int> insertSlotIds;   // the slot of each insert button, in chain order

        juce::TextButton colourButton;
        juce::Label nameLabel, sourceLabel;
        std::unique_ptr<IconButton> removeBusButton;
        std::unique_ptr<juce::TextButton> activeToggle;
        std::vector<std::unique_ptr<juce::TextButton>> insertButtons;
        juce::TextButton addInsertButton { "+ insert" };
        std::vector<std::unique_ptr<juce::Label>> sendLabels;
        std::vector<std::unique_ptr<juce::Slider>> sendSliders;
        std::vector<int> sendBusIds;
        LabeledKnob panKnob { "Pan" };
        std::unique_ptr<juce::ComboBox> outputSelector;
        std::unique_ptr<juce::Label> outputLabel;
        IconButton muteButton { Icon::mute };
        std::unique_ptr<juce::TextButton> soloButton;
        juce::Slider fader;
        bool faderHeld = false;
        std::vector<bool> sendHeld;
        juce::Label valueLabel;
        CachedLayer cardLayer;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Channel)
    };

    MixerView (RackEngine&, Show&);
    ~MixerView() override;

    // Installed by the page: its plug-in menu (instruments flag, anchor,
    // chosen callback), its message line, and the chain library.
    std::function<void (bool, juce::Component*, std::function<void (const juce::PluginDescription&)>)> showPluginMenu;
    std::function<void (const juce::String&)> setStatus;
    ChainLibrary* chains = nullptr;

    // Makes the channels again from the models (keeping the scroll positions).
    void refresh();
    // Makes them again only when a change came while the desk was hidden.
    void refreshIfStale();
    // One tick of the meters and live values.
    void updateMeters();

    int getInsertSlots() const noexcept { return insertSlots; }
    int getBusRows() const noexcept { return busRows; }
    const std::vector<std::unique_ptr<Channel>>& getStripChannels() const noexcept { return stripChannels; }
    const std::vector<std::unique_ptr<Channel>>& getBusChannels() const noexcept { return busChannels; }
    Channel* getMasterChannel() noexcept { return master.get(); }
    Channel* channelFor (int stripId) const;
    juce::Viewport& getStripsViewport() noexcept { return stripsViewport; }
    juce::Viewport& getBusesViewport() noexcept { return busesViewport; }
    juce::Label& getHeading() noexcept { return heading; }
    IconButton& getAddBusButton() noexcept { return addBus; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

private:
    void rackChanged() override;
    void stripChanged (int stripId) override;
    void showChanged() override;
    void handleAsyncUpdate() override;
    std::vector<int> stripsToShow() const;
    void message (const juce::String&);
    void layoutContent (juce::Viewport&, juce::Component& content, const std::vector<std::unique_ptr<Channel>>&);

    RackEngine& rack;
    Show& show;
    juce::Viewport stripsViewport, busesViewport;
    juce::Component stripsContent, busesContent;
    std::vector<std::unique_ptr<Channel>> stripChannels, busChannels;
    std::unique_ptr<Channel> master;
    juce::Label heading;
    IconButton addBus { Icon::addBus };
    int insertSlots = 4;
    int busRows = 2;
    bool sendsShown = true;
    bool stale = true;
    juce::Rectangle<int> rightSection;
    // A desk hidden behind another tab or under the LIVE view catches up when seen.
    ShowingWatch seen { *this, [this] (bool showing) { if (showing) refreshIfStale(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerView)
};
} // namespace brenvik
