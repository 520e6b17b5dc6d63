// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/InternalProcessor.h"

namespace brenvik
{
// A parameter with a real-valued range; the value is kept normalised.
class RangedParameter : public juce::HostedAudioProcessorParameter
{
public:
    // The default real value is snapped and normalised here, so getDefaultValue returns a legal
    // position.
    RangedParameter (const juce::String& parameterId, const juce::String& name,
                     juce::NormalisableRange<float> range, const juce::String& label,
                     float defaultRealValue);

    juce::String getParameterID() const override { return parameterId; }
    float getValue() const override { return value.load(); }
    void setValue (float newNormalised) override;
    float getDefaultValue() const override { return defaultValue; }
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return label; }
    juce::String getText (float normalised, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;

    const juce::NormalisableRange<float>& getRange() const noexcept { return range; }
    // The real value is converted from the atomic normalised value on every call, which lets the
    // audio thread read it while another thread sets it.
    float getRealValue() const noexcept { return range.convertFrom0to1 (value.load()); }
    // Snaps to the step, limits to the range, and tells listeners, like a user edit.
    void setRealValueNotifyingHost (float realValue);
    float normalise (float realValue) const;

private:
    const juce::String parameterId, name, label;
    const juce::NormalisableRange<float> range;
    const float defaultValue;
    // The value is always within 0..1, because both setValue and the constructor's normalise clamp
    // it.
    std::atomic<float> value;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RangedParameter)
};

// The "Nivel" node of effect chains: level and balance of a branch.
class LevelPlugin : public juce::AudioPluginInstance
{
public:
    // This is the glide time of a gain change, converted to samples at prepareToPlay.
    static constexpr double rampSeconds = 0.02;
    static constexpr const char* levelId = "level";
    static constexpr const char* panId = "pan";
    // A restored state must carry this tag, or it is ignored.
    static constexpr const char* stateTag = "LEVEL";

    LevelPlugin();

    RangedParameter& levelParameter() noexcept { return *level; }
    RangedParameter& panParameter() noexcept { return *pan; }
    float getLevelDb() const noexcept { return level->getRealValue(); }
    float getPan() const noexcept { return pan->getRealValue(); }

    void fillInPluginDescription (juce::PluginDescription&) const override;

    const juce::String getName() const override { return "Nivel"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioPluginInstance::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

protected:
    bool isBusesLayoutSupported (const BusesLayout&) const override;

private:
    // Left and right gains for the current parameter values.
    std::pair<float, float> targetGains() const noexcept;

    // These pointers do not own their parameters, which the processor owns; the constructor sets
    // them, so they are never null afterwards.
    RangedParameter* level = nullptr;
    RangedParameter* pan = nullptr;
    // The ramps hold the current per-channel gains, which processBlock moves toward the targets
    // derived from level and pan.
    LinearRamp leftRamp, rightRamp;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelPlugin)
};
} // namespace brenvik
