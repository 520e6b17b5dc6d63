// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/RackEngine.h"
#include "show/Show.h"
#include "ui/CachedLayer.h"
#include "ui/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace brenvik
{
class RackPage;

// The Set Up mix along the bottom of the Rack page: the current Set Up and
// part at a glance, one fader with meter per strip the Set Up uses (its own
// master last) and the main master at the right. Faders set the strips'
// levels directly; each strip channel jumps to its effects in the Fx Mixer.
//
// It listens to the models: a change of the rack or the show refreshes it
// once, asynchronously, so a channel never goes away inside its own
// callback; channels are made again only when the list of strips shown
// changes. Meters are read by the page's timer (updateMeters) while the page
// is on screen. Message thread only.
class SongMixerPanel : public juce::Component,
                       private RackEngine::Listener,
                       private Show::Listener,
                       private juce::AsyncUpdater
{
public:
    static constexpr int channelPitch = 88;
    static constexpr int channelWidth = 84;
    static constexpr juce::uint32 setUpColour = 0xff26a69a;

    // One vertical fader with its meter, for a strip or for the main master.
    class Channel : public juce::Component
    {
    public:
        Channel (SongMixerPanel&, int stripId, bool isMaster);

        int getStripId() const noexcept { return stripId; }
        bool isMasterChannel() const noexcept { return isMaster; }
        juce::Colour getChannelColour() const noexcept { return colour; }

        // Name, tooltips, colour and effects button from the model, then the fader.
        void update();
        // The fader follows the model unless it is held.
        void refreshFader();
        void setMeterLevel (float level);
        float getMeterLevel() const noexcept { return meterLevel; }
        juce::Rectangle<int> getMeterArea() const noexcept { return meterArea; }

        juce::Label& getNameLabel() noexcept { return nameLabel; }
        juce::Slider& getFader() noexcept { return fader; }
        juce::Label& getValueLabel() noexcept { return valueLabel; }
        IconButton* getEffectsButton() noexcept { return effectsButton.get(); }

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        void showValue();

        SongMixerPanel& panel;
        const int stripId;
        const bool isMaster;
        juce::Colour colour { setUpColour };
        bool activeOutline = false;
        juce::Label nameLabel, valueLabel;
        juce::Slider fader;
        bool faderHeld = false;
        std::unique_ptr<IconButton> effectsButton;
        float meterLevel = 0.0f;
        juce::Rectangle<int> meterArea;
        CachedLayer card;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Channel)
    };

    SongMixerPanel (RackPage&, RackEngine&, Show&);
    ~SongMixerPanel() override;

    // Title, info and channels from the models now.
    void refresh();
    // One tick of the meters: each falls back gently and jumps up to its
    // strip's level; the faders follow the model.
    void updateMeters();

    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::Label& getInfoLabel() noexcept { return infoLabel; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    const std::vector<std::unique_ptr<Channel>>& getChannels() const noexcept { return channels; }
    Channel& getMasterChannel() noexcept { return *master; }
    // The strips whose channels are shown, in order (without the main master).
    const std::vector<int>& getShownStrips() const noexcept { return shown; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void rackChanged() override;
    void stripChanged (int stripId) override;
    void showChanged() override;
    void handleAsyncUpdate() override;
    std::vector<int> stripsToShow() const;
    void showSetUpTexts();
    void layoutContent();

    RackPage& page;
    RackEngine& rack;
    Show& show;
    juce::Label titleLabel, infoLabel;
    juce::Viewport viewport;
    juce::Component content;
    std::vector<int> shown;
    std::vector<std::unique_ptr<Channel>> channels;
    std::unique_ptr<Channel> master;
    juce::Rectangle<int> captionArea;
    juce::Rectangle<float> separatorArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongMixerPanel)
};
} // namespace brenvik
