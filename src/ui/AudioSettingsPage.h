// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include "ui/ShowingWatch.h"

#include <array>
#include <memory>

namespace brenvik
{
class AudioEngine;
class RackEngine;

// The "Audio / MIDI" page: the framework's device selector, a one-line
// summary of the open device, meters of the first eight inputs, the input
// monitor with its level, the rack's latency compensation, whether its
// strips are rendered on every core, and a log of incoming MIDI messages.
// Its 30 Hz refresh runs only while the page is on screen. MIDI that comes
// meanwhile waits in the engine's monitor queue (AudioEngine::midiQueueSize
// messages; beyond that the newest are dropped) and is logged, oldest
// first, when the page shows again.
class AudioSettingsPage : public juce::Component,
                          private juce::Timer,
                          private juce::ChangeListener
{
public:
    static constexpr int refreshHz = 30;
    static constexpr int meteredInputs = 8;
    static constexpr int maxLogLines = 400;
    static constexpr int midiPerTick = 64;

    // Without a rack the latency and core switches are not shown.
    AudioSettingsPage (juce::AudioDeviceManager&, AudioEngine&, RackEngine* rack = nullptr);
    ~AudioSettingsPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // One refresh tick (what the timer runs at 30 Hz while the page shows).
    void refresh();

    //==============================================================================
    // For the main window's wiring and for tests.
    juce::String getSummaryText() const { return summary.getText(); }
    juce::ToggleButton& getMonitorToggle() noexcept { return monitorToggle; }
    juce::ToggleButton& getLatencyToggle() noexcept { return latencyToggle; }
    juce::ToggleButton& getCoresToggle() noexcept { return coresToggle; }
    juce::Slider& getMonitorLevel() noexcept { return levelSlider; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    juce::String getMidiLogText() const { return midiLog.getText(); }
    int getMidiLineCount() const noexcept { return midiLines; }
    float getInputLevel (int input) const;
    juce::Rectangle<int> getMeterArea() const noexcept { return meterArea; }
    juce::AudioDeviceSelectorComponent& getDeviceSelector() noexcept { return *selector; }

    // "Sin dispositivo de audio abierto" or the one-line description of the device.
    static juce::String describeDevice (juce::AudioIODevice*);
    // The log line of one message: hex bytes padded to 10 characters, the
    // message's description, a line feed.
    static juce::String midiLogLine (const juce::uint8* bytes, int length);

private:
    void timerCallback() override { refresh(); }
    void visibilityChanged() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void updateSummary();
    void appendMidi (const juce::uint8* bytes, int length);
    void showRackSettings();

    juce::AudioDeviceManager& deviceManager;
    AudioEngine& engine;
    RackEngine* const rack;

    std::unique_ptr<juce::AudioDeviceSelectorComponent> selector;
    juce::Viewport viewport;
    juce::Label summary;
    juce::ToggleButton monitorToggle { "Monitor de entradas (cuidado con el acople si usas parlantes)" };
    juce::Slider levelSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::Label levelLabel { {}, "Nivel del monitor" };
    juce::ToggleButton latencyToggle { "Alinear todas las tiras a la latencia mas larga (retrasa lo que tocas)" };
    juce::ToggleButton coresToggle { "Repartir las tiras entre todos los nucleos" };
    juce::Label midiCaption { {}, "MIDI entrante" };
    juce::TextEditor midiLog;
    juce::TextButton clearButton { "Limpiar" };

    std::array<float, meteredInputs> levels {};
    juce::Rectangle<int> meterArea;
    int midiLines = 0;
    // Last: it may start the timer at once.
    TimerWhileShowing refreshWhileShowing { *this, *this, 1000 / refreshHz };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsPage)
};
} // namespace brenvik
