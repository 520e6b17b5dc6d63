// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/RackEngine.h"
#include "show/Show.h"

namespace brenvik
{

// The stage screen: where the performer is in the setlist, which strips sound
// in this part and how loud, tempo and beat, and big buttons plus keys to
// move through the show. It only reads the model and calls the show's
// actions. Hidden until the main window shows it; covers the whole window.
// The setlist and the rack are heard through their listeners; only the
// transport's clock and the meters, which the audio thread moves, are polled.
class LiveView : public juce::Component,
                 private juce::Timer,
                 private Show::Listener,
                 private RackEngine::Listener
{
public:
    // A button that paints its own label large and bold, fitted to one line.
    class BigButton : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    enum ButtonIndex
    {
        previousSongButton = 0,
        previousPartButton,
        playButton,
        nextPartButton,
        nextSongButton,
        exitButton,
        numButtons
    };

    // One card of the row "SONANDO EN ESTA PARTE".
    struct Card
    {
        int stripId = 0;
        juce::String title, subtitle;
        juce::Colour colour;
        bool master = false;
        bool mainMaster = false;
        bool muted = false;
        float gainDb = 0.0f;
    };

    // Which cards a row of a given width shows: strip cards kept from the
    // left, then (when some are hidden) one "+N tiras" card, then the masters.
    struct CardRow
    {
        std::vector<Card> strips;
        int hiddenStrips = 0;
        std::vector<Card> masters;
        int cardWidth = 0;
        int count() const { return (int) strips.size() + (hiddenStrips > 0 ? 1 : 0) + (int) masters.size(); }
    };

    static constexpr int refreshHz = 15;
    static constexpr int minCardWidth = 130, maxCardWidth = 230, cardGap = 10, maxCardHeight = 150;

    LiveView (Show&, RackEngine&);
    ~LiveView() override;

    // Called after the view hid itself (Esc or "SALIR (Esc)").
    std::function<void()> onExit;

    // Visible, in front, focused, play label refreshed, 15 Hz refresh on.
    void showView();
    // Timer off, hidden, then onExit.
    void leave();

    void refreshPlayLabel();
    // One refresh tick (what the timer runs).
    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    //==============================================================================
    // Read by painting and by tests.
    BigButton& getButton (ButtonIndex i) { return *buttons[(size_t) i]; }
    std::vector<Card> buildCards() const;
    static CardRow fitCards (const std::vector<Card>& cards, int rowWidth);
    // The text of the "SIGUIENTE" box.
    juce::String nextText() const;
    // Strip id and rectangle of each card of the last paint.
    const std::vector<std::pair<int, juce::Rectangle<int>>>& getLastCards() const noexcept { return lastCards; }
    float meterLevel (int stripId) const;
    bool isRefreshing() const { return isTimerRunning(); }

    // A warning shown in large type across the centre (the audio device
    // lost); empty hides it.
    void setAlert (const juce::String&);
    const juce::String& getAlert() const noexcept { return alert; }

private:
    void timerCallback() override { refresh(); }
    void showChanged() override { modelChanged(); }
    void rackChanged() override { modelChanged(); }
    void stripChanged (int) override { modelChanged(); }
    void modelChanged();
    void playOrStop();
    void perform (int action);
    juce::String signature() const;

    void paintHeader (juce::Graphics&, juce::Rectangle<int>);
    void paintList (juce::Graphics&, juce::Rectangle<int>, const juce::String& title, const juce::StringArray& items, int current);
    void paintCentre (juce::Graphics&, juce::Rectangle<int>);
    void paintCardRow (juce::Graphics&, juce::Rectangle<int>);
    void paintStripCard (juce::Graphics&, const Card&, juce::Rectangle<int>);
    // The fader bar with the meter in it, at the bottom of a strip card.
    static juce::Rectangle<float> cardFaderArea (juce::Rectangle<float> card);
    // How wide the meter inside a bar of `barWidth` is drawn for a peak, and
    // its colour band (0 silent, 1 low, 2 mid, 3 hot).
    static float drawnMeterWidth (float level, float barWidth);
    static int meterBand (float level);
    void paintAlert (juce::Graphics&, juce::Rectangle<int>);

    Show& show;
    RackEngine& rack;
    std::array<std::unique_ptr<BigButton>, numButtons> buttons;

    juce::String lastSignature;
    juce::String alert;
    std::vector<std::pair<int, juce::Rectangle<int>>> lastCards;
    std::map<int, float> levels;

    juce::Rectangle<int> headerArea, leftArea, centreArea, rightArea, cardRowArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveView)
};
} // namespace brenvik
