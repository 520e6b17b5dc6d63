// SPDX-License-Identifier: GPL-3.0-or-later
// A small echo made with JUCE's own VST3 wrapper: Time, Feedback and Mix,
// and a Bypass parameter that the wrapper hands to the host as the VST3
// bypass. Its delay lines are cleared whenever the host prepares it again,
// so a reset (deactivate and activate) drops the tail.
#include "JuceTestState.h"

#include <cmath>

namespace
{
using brenvik::testplugins::juce_made::Observed;

class JuceEcho : public juce::AudioProcessor
{
public:
    JuceEcho()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        // The Time ceiling of 1 s matches the delay lines, which prepareToPlay sizes to hold one
        // second.
        addParameter (time = new juce::AudioParameterFloat ({ "time", 1 }, "Time", 0.01f, 1.0f, 0.25f));
        addParameter (feedback = new juce::AudioParameterFloat ({ "feedback", 1 }, "Feedback", 0.0f, 0.95f, 0.5f));
        addParameter (mix = new juce::AudioParameterFloat ({ "mix", 1 }, "Mix", 0.0f, 1.0f, 0.5f));
        addParameter (bypass = new juce::AudioParameterBool ({ "bypass", 1 }, "Bypass", false));
    }

    const juce::String getName() const override { return JucePlugin_Name; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypass; }

    // Until an echo falls below 1e-5 of its input.
    double getTailLengthSeconds() const override
    {
        // Feedback is floored at 0.01 so the log below never gets 0; at that floor and a Time of
        // 0.25 s the tail is 0.25 × (1 + 2.5), about 0.875 s.
        const auto f = std::max (0.01f, feedback->get());
        // The number of repeats n satisfies f^n = 1e-5; with Time 0.25 s and Feedback 0.5 that
        // gives 0.25 × (1 + 16.6), about 4.4 s.
        return time->get() * (1.0 + std::log (1.0e-5) / std::log ((double) f));
    }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        const auto out = layouts.getMainOutputChannelSet();
        // Input and output must be the same layout, mono or stereo.
        return (out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono())
               && layouts.getMainInputChannelSet() == out;
    }

    void prepareToPlay (double sampleRate, int) override
    {
        ++observed.prepares;
        rate = sampleRate;
        // One more than the ceiling of the rate lets the longest delay, round(1.0 × rate), fit
        // below the line length; at 48000 Hz the lines hold 48001 samples.
        lines.setSize (2, (int) std::ceil (sampleRate) + 1);
        lines.clear();
        // Restarting at 0 on cleared lines is what drops the tail when the host prepares again.
        writeAt = 0;
    }

    void releaseResources() override { ++observed.releases; }

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++observed.blocks;
        // With a bypass parameter of its own, JUCE's wrapper leaves bypassing
        // to the plug-in: the input passes untouched.
        const int length = lines.getNumSamples();
        // Before prepareToPlay the lines hold no samples, so the block passes through unchanged,
        // as it does in bypass.
        if (length < 2 || bypass->get())
            return;
        // The delay is kept between 1 and length - 1 so the read and write positions never meet.
        const int delay = juce::jlimit (1, length - 1, (int) std::lround (time->get() * rate));
        const auto fb = feedback->get(), wet = mix->get();
        // Channels beyond the two the lines hold pass through unprocessed.
        const int channels = std::min (buffer.getNumChannels(), lines.getNumChannels());

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Adding length before the modulo keeps the index non-negative; with writeAt 10, delay
            // 100 and length 48001, readAt is 47911.
            const int readAt = (writeAt + length - delay) % length;
            for (int c = 0; c < channels; ++c)
            {
                const auto in = buffer.getSample (c, i);
                const auto echo = lines.getSample (c, readAt);
                // The echo is read before the same channel's write, and the line stores input plus
                // fed-back echo, so each repeat is scaled by fb once more.
                lines.setSample (c, writeAt, in + fb * echo);
                buffer.setSample (c, i, (1.0f - wet) * in + wet * echo);
            }
            writeAt = (writeAt + 1) % length;
        }
    }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new juce::GenericAudioProcessorEditor (*this); }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override
    {
        brenvik::testplugins::juce_made::writeState (*this, tag, observed, destination);
    }

    void setStateInformation (const void* data, int size) override
    {
        brenvik::testplugins::juce_made::readState (*this, tag, data, size);
    }

private:
    // These counters are written into the saved state's probe and never restored on a load.
    Observed observed;
    juce::AudioParameterFloat *time = nullptr, *feedback = nullptr, *mix = nullptr;
    juce::AudioParameterBool* bypass = nullptr;
    juce::AudioBuffer<float> lines;
    double rate = 48000.0;
    int writeAt = 0;
    // The tag is set only by setStateInformation and saved back by getStateInformation.
    juce::String tag;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceEcho)
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new JuceEcho();
}
