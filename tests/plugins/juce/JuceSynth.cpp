// SPDX-License-Identifier: GPL-3.0-or-later
// A small sine synth made with JUCE's own VST3 wrapper, as most plug-ins on
// the market are: eight voices of juce::Synthesiser (sustain pedal and all
// notes off as JUCE handles them), a Gain parameter, a state, and JUCE's
// generic editor as its own editor, embedded the way JUCE plug-ins embed.
#include "JuceTestState.h"

#include <cmath>

namespace
{
using brenvik::testplugins::juce_made::Observed;

// Every note on every channel applies, so any free voice can play any note.
struct AnySound : juce::SynthesiserSound
{
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

class SineVoice : public juce::SynthesiserVoice
{
public:
    explicit SineVoice (Observed& o) : observed (o) {}

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }

    void startNote (int note, float velocity, juce::SynthesiserSound*, int) override
    {
        // Counted per voice that starts, so stolen or retriggered voices each add one.
        ++observed.noteOns;
        phase = 0.0;
        step = juce::MathConstants<double>::twoPi * juce::MidiMessage::getMidiNoteInHertz (note) / getSampleRate();
        level = 0.25f * velocity;
        envelope.setSampleRate (getSampleRate());
        // Attack is 2 ms, there is no decay, sustain is full level, and release is 10 ms, which
        // getTailLengthSeconds reports as the tail.
        envelope.setParameters ({ 0.002f, 0.0f, 1.0f, 0.01f });
        envelope.noteOn();
    }

    void stopNote (float, bool allowTailOff) override
    {
        // With tail-off the ADSR fades out and renderNextBlock frees the voice; without it the
        // voice is freed at once.
        if (allowTailOff)
            envelope.noteOff();
        else
        {
            envelope.reset();
            clearCurrentNote();
        }
    }

    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    using juce::SynthesiserVoice::renderNextBlock;
    void renderNextBlock (juce::AudioBuffer<float>& out, int start, int count) override
    {
        // Free voices add nothing, and the add below mixes this voice into whatever other voices
        // have written.
        if (! isVoiceActive())
            return;
        for (int i = start; i < start + count; ++i)
        {
            const auto sample = level * envelope.getNextSample() * (float) std::sin (phase);
            phase += step;
            for (int c = 0; c < out.getNumChannels(); ++c)
                out.addSample (c, i, sample);
            // Once the release finishes, the voice is freed and the rest of its range is left
            // unrendered.
            if (! envelope.isActive())
            {
                clearCurrentNote();
                break;
            }
        }
    }

private:
    Observed& observed;
    juce::ADSR envelope;
    double phase = 0.0, step = 0.0;
    float level = 0.0f;
};

class JuceSynth : public juce::AudioProcessor
{
public:
    JuceSynth()
        : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        addParameter (gain = new juce::AudioParameterFloat ({ "gain", 1 }, "Gain", 0.0f, 1.0f, 1.0f));
        // All eight voices share the processor's counters by reference, so their note-ons add up
        // in one count.
        for (int i = 0; i < 8; ++i)
            synth.addVoice (new SineVoice (observed));
        synth.addSound (new AnySound());
    }

    const juce::String getName() const override { return JucePlugin_Name; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.01; }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        const auto out = layouts.getMainOutputChannelSet();
        // There is no input bus, so only the output layout is checked.
        return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
    }

    void prepareToPlay (double sampleRate, int) override
    {
        ++observed.prepares;
        synth.setCurrentPlaybackSampleRate (sampleRate);
        // Channel 0 stands for every channel, and no tail-off stops each voice immediately, so
        // preparing again leaves no sound hanging from before.
        synth.allNotesOff (0, false);
    }

    void releaseResources() override { ++observed.releases; }

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        ++observed.blocks;
        // The buffer is cleared first because the voices add into it.
        buffer.clear();
        synth.renderNextBlock (buffer, midi, 0, buffer.getNumSamples());
        // Gain is applied to the whole mixed block after rendering, so a change takes effect only
        // at block boundaries.
        buffer.applyGain (gain->get());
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
    Observed observed;
    juce::AudioParameterFloat* gain = nullptr;
    juce::Synthesiser synth;
    juce::String tag;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceSynth)
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new JuceSynth();
}
