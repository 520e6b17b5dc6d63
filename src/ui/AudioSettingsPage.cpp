// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AudioSettingsPage.h"
#include "engine/AudioEngine.h"
#include "engine/Levels.h"
#include "engine/RackEngine.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"

namespace brenvik
{
// Builds and runs the Audio / MIDI settings page. The constructor wires each control straight to
// the engine or the rack through its callback, so the page itself keeps only the decaying input
// peaks and the MIDI line count. Change broadcasts from the device manager refresh the summary
// line and lay the page out again. resized computes meterArea, which paint and refresh then share.
// Each refresh tick decays the peaks, repaints just the meters, and drains a bounded batch of MIDI
// messages from the engine into the log.
AudioSettingsPage::AudioSettingsPage (juce::AudioDeviceManager& manager, AudioEngine& audioEngine, RackEngine* rackEngine)
    : deviceManager (manager), engine (audioEngine), rack (rackEngine)
{
    deviceManager.addChangeListener (this);

    // Allows 0 to 256 input and output channels and shows the MIDI input options. There is no MIDI
    // output selector, channels are listed singly rather than as stereo pairs, and advanced
    // options are not hidden behind a button.
    selector = std::make_unique<juce::AudioDeviceSelectorComponent> (deviceManager, 0, 256, 0, 256,
                                                                     true, false, false, false);
    // Passing false leaves ownership with the unique_ptr, which is why the destructor detaches the
    // selector before resetting it.
    viewport.setViewedComponent (selector.get(), false);
    // Vertical scrolling only: resized narrows the selector by the scrollbar's thickness so it
    // never needs a horizontal bar.
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    summary.setFont (juce::Font (15.0f, juce::Font::bold));
    summary.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (summary);

    monitorToggle.onClick = [this] { engine.setMonitorEnabled (monitorToggle.getToggleState()); };
    addAndMakeVisible (monitorToggle);

    // The slider works in dB with 0.1 dB steps, while the engine always receives linear gain
    // converted through gainFromDb.
    levelSlider.setRange (silenceDb, faderTopDb, 0.1);
    levelSlider.setValue (faderMidDb, juce::dontSendNotification);
    levelSlider.setTextValueSuffix (" dB");
    levelSlider.onValueChange = [this] { engine.setMonitorGain (gainFromDb ((float) levelSlider.getValue())); };
    // Slider and engine agree from the start.
    engine.setMonitorGain (gainFromDb (faderMidDb));
    addAndMakeVisible (levelSlider);
    addAndMakeVisible (levelLabel);

    // Off by default: what is played live never waits for another strip's plug-in.
    if (rack != nullptr)
    {
        latencyToggle.setTooltip ("Apagado: cada tira suena sin esperar a las demas; solo se alinean las ramas de una misma tira");
        latencyToggle.onClick = [this] { rack->setFullLatencyCompensation (latencyToggle.getToggleState()); };
        addAndMakeVisible (latencyToggle);

        // On: one rendering thread per core (0); off: the audio thread alone
        // (1). The rack takes it at once, rebuilding only its rendering.
        coresToggle.setTooltip ("Apagado: todas las tiras se calculan en un solo nucleo");
        coresToggle.onClick = [this] { rack->setRenderThreads (coresToggle.getToggleState() ? 0 : 1); };
        addAndMakeVisible (coresToggle);
        // Sets the toggles without notification, so their onClick handlers do not push the rack's
        // own values straight back to it.
        showRackSettings();
    }

    midiCaption.setFont (juce::Font (15.0f, juce::Font::bold));
    addAndMakeVisible (midiCaption);
    // Word wrap is on, so a long MIDI description wraps instead of scrolling sideways.
    midiLog.setMultiLine (true, true);
    midiLog.setReadOnly (true);
    midiLog.setScrollbarsShown (true);
    midiLog.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain));
    addAndMakeVisible (midiLog);

    // Resetting midiLines restarts the maxLogLines count together with the cleared text.
    clearButton.onClick = [this]
    {
        midiLog.clear();
        midiLines = 0;
    };
    addAndMakeVisible (clearButton);

    updateSummary();
}

AudioSettingsPage::~AudioSettingsPage()
{
    // Stops the timer first, so no refresh tick can reach the engine or the controls while the
    // page is torn down.
    stopTimer();
    deviceManager.removeChangeListener (this);
    // Detaches the selector from the viewport before it is destroyed, so the viewport never holds
    // a pointer to a deleted component.
    viewport.setViewedComponent (nullptr, false);
    selector.reset();
}

float AudioSettingsPage::getInputLevel (int input) const
{
    // An index outside 0..meteredInputs-1 reads as 0 instead of indexing past the stored peaks.
    return juce::isPositiveAndBelow (input, meteredInputs) ? levels[(size_t) input] : 0.0f;
}

juce::String AudioSettingsPage::describeDevice (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return "Sin dispositivo de audio abierto";

    const auto rate = device->getCurrentSampleRate();
    const auto latencySamples = device->getInputLatencyInSamples() + device->getOutputLatencyInSamples();
    // The input and output latencies are summed, then converted to milliseconds. For example, 256
    // + 256 samples at 48000 Hz gives 10.7 ms. A zero rate gives 0 rather than a division by zero.
    const auto latencyMs = rate > 0.0 ? latencySamples * 1000.0 / rate : 0.0;

    // The rate is shown in kHz with one decimal (48000 gives "48.0 kHz"). The channel counts are
    // the numbers of active channel bits.
    return device->getTypeName() + "  |  " + device->getName()
         + "  |  " + juce::String (rate / 1000.0, 1) + " kHz"
         + "  |  buffer " + juce::String (device->getCurrentBufferSizeSamples())
         + "  |  latencia total " + juce::String (latencyMs, 1) + " ms"
         + "  |  " + juce::String (device->getActiveInputChannels().countNumberOfSetBits()) + " ent / "
         + juce::String (device->getActiveOutputChannels().countNumberOfSetBits()) + " sal";
}

juce::String AudioSettingsPage::midiLogLine (const juce::uint8* bytes, int length)
{
    const juce::MidiMessage message (bytes, length);
    juce::String hex;
    // Each byte becomes two uppercase hex digits and a space; for example, the bytes 90 3C 64 give
    // "90 3C 64 ", nine characters.
    for (int i = 0; i < length; ++i)
        hex << juce::String::toHexString ((int) bytes[i]).toUpperCase().paddedLeft ('0', 2) << ' ';
    // Padding reaches at least 10 characters but never truncates, so messages longer than three
    // bytes push the description to the right.
    return hex.paddedRight (' ', 10) + message.getDescription() + "\n";
}

void AudioSettingsPage::updateSummary()
{
    summary.setText (describeDevice (deviceManager.getCurrentAudioDevice()), juce::dontSendNotification);
}

void AudioSettingsPage::visibilityChanged()
{
    // Re-reads the rack each time the page becomes visible, so the toggles show its current values
    // rather than those from the last visit.
    if (rack != nullptr && isVisible())
        showRackSettings();
}

void AudioSettingsPage::showRackSettings()
{
    latencyToggle.setToggleState (rack->isFullLatencyCompensation(), juce::dontSendNotification);
    // Any thread count other than 1 shows as on, matching the toggle's 0-or-1 mapping.
    coresToggle.setToggleState (rack->getRenderThreads() != 1, juce::dontSendNotification);
}

void AudioSettingsPage::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateSummary();
    // Lays out again because a new device can change the number of active inputs, which sets the
    // meter height.
    resized();
}

void AudioSettingsPage::resized()
{
    auto area = getLocalBounds().reduced (12);
    summary.setBounds (area.removeFromTop (26));
    area.removeFromTop (8);

    auto left = area.removeFromLeft (area.getWidth() / 2);
    viewport.setBounds (left);
    // The selector gets a height of at least 600 px, so on a short page it scrolls inside the
    // viewport instead of being squeezed.
    selector->setSize (juce::jmax (0, left.getWidth() - viewport.getScrollBarThickness()), juce::jmax (600, left.getHeight()));

    area.removeFromLeft (12);
    monitorToggle.setBounds (area.removeFromTop (26));
    auto levelRow = area.removeFromTop (26);
    levelLabel.setBounds (levelRow.removeFromLeft (130));
    levelSlider.setBounds (levelRow);
    // The rack rows take space only when the toggles are shown, which happens only when a rack was
    // given.
    if (latencyToggle.isVisible())
        latencyToggle.setBounds (area.removeFromTop (26));
    if (coresToggle.isVisible())
        coresToggle.setBounds (area.removeFromTop (26));
    area.removeFromTop (8);

    const auto inputs = engine.activeInputs();
    // Each input gets 24 px, with a minimum of 40 and a maximum of whatever height remains. Two
    // inputs give 48; no inputs give 40. Ten inputs give 240, but paint draws only eight rows in
    // it, each 30 px apart.
    const auto meterHeight = juce::jmin (area.getHeight(), juce::jmax (40, juce::jmax (1, inputs) * 24));
    meterArea = area.removeFromTop (meterHeight);
    // The jmin guards never ask removeFromTop for more height than is left on a short page.
    area.removeFromTop (juce::jmin (12, area.getHeight()));

    auto captionRow = area.removeFromTop (26);
    clearButton.setBounds (captionRow.removeFromRight (80));
    midiCaption.setBounds (captionRow);
    area.removeFromTop (juce::jmin (4, area.getHeight()));
    midiLog.setBounds (area);
}

void AudioSettingsPage::paint (juce::Graphics& g)
{
    paintAppBackground (g, *this);

    const auto& t = currentTheme();
    const juce::Colour ink (t.ink);
    const auto inputs = engine.activeInputs();

    // With no active inputs, the meter area shows only a dimmed note, and no bars are drawn.
    if (inputs <= 0)
    {
        g.setColour (ink.withAlpha (0.5f));
        g.setFont (juce::Font (15.0f));
        g.drawText ("Sin entradas activas", meterArea, juce::Justification::centredLeft, true);
        return;
    }

    const auto n = juce::jmin (inputs, meteredInputs);
    const auto pitch = (float) meterArea.getHeight() / (float) n;
    // The label takes up to 50 px and the value up to 70 px, and the bar gets the rest. A 300 px
    // area gives a 180 px bar, while a very narrow area can leave the bar 0 px wide.
    const auto labelWidth = juce::jmin (meterArea.getWidth(), 50);
    const auto valueWidth = juce::jmin (meterArea.getWidth() - labelWidth, 70);
    const auto barWidth = meterArea.getWidth() - labelWidth - valueWidth;

    for (int i = 0; i < n; ++i)
    {
        const auto top = (float) meterArea.getY() + 2.0f + pitch * (float) i;
        // Each row is inset 2 px at the top and 4 px in height. It is clamped at zero so the last
        // row never gets a negative height.
        const auto rowHeight = juce::jmax (0.0f, juce::jmin (pitch, (float) meterArea.getBottom() - top) - 4.0f);
        const juce::Rectangle<float> row ((float) meterArea.getX(), top, (float) meterArea.getWidth(), rowHeight);

        const auto level = levels[(size_t) i];
        const auto db = dbFromGain (level);

        g.setColour (ink);
        // The font is 60% of the row height, kept between 11 and 15 points.
        g.setFont (juce::Font (juce::jlimit (11.0f, 15.0f, rowHeight * 0.6f)));
        g.drawText ("Ent " + juce::String (i + 1), row.withWidth ((float) labelWidth), juce::Justification::centredLeft, true);
        // Levels at or below silenceDb print as "-inf" instead of a large negative number.
        g.drawText (db <= silenceDb ? juce::String ("-inf") : juce::String (db, 1) + " dB",
                    row.withTrimmedLeft ((float) (labelWidth + barWidth)), juce::Justification::centredRight, false);

        const auto track = row.withX (row.getX() + (float) labelWidth).withWidth ((float) barWidth);
        g.setColour (juce::Colour (t.well));
        g.fillRect (track);
        // The fill is rounded to whole pixels so the bar's edge does not blur between frames.
        const auto fill = (float) juce::roundToInt ((float) barWidth * meterFractionFromGain (level));
        // The bar is hot at or above full scale (gain 1.0), mid above -6 dB, and low otherwise.
        g.setColour (juce::Colour (level >= 1.0f ? t.meterHot : db > -6.0f ? t.meterMid : t.meterLow));
        g.fillRect (track.withWidth (fill));
    }
}

void AudioSettingsPage::refresh()
{
    for (int i = 0; i < meteredInputs; ++i)
        levels[(size_t) i] = juce::jmax (engine.inputPeak (i), levels[(size_t) i] * 0.85f);

    // Repaints only the meter rows, not the selector or the log.
    if (isShowing())
        repaint (meterArea);

    std::array<MidiEntry, midiPerTick> entries;
    // Reads at most midiPerTick messages per tick; any beyond that stay in the engine's queue for
    // the next tick.
    const auto count = engine.readMidi (entries.data(), midiPerTick);
    for (int i = 0; i < count; ++i)
        appendMidi (entries[(size_t) i].bytes, entries[(size_t) i].length);
}

void AudioSettingsPage::appendMidi (const juce::uint8* bytes, int length)
{
    // Entries of zero or negative length are skipped without counting a line.
    if (length <= 0)
        return;

    if (++midiLines > maxLogLines)
    {
        midiLog.clear();
        midiLines = 1;
    }
    // Moves the caret to the end first, so a click inside the log cannot make new lines land in
    // the middle.
    midiLog.moveCaretToEnd();
    midiLog.insertTextAtCaret (midiLogLine (bytes, length));
}
} // namespace brenvik
