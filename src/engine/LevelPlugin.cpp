// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/LevelPlugin.h"
#include "engine/BuiltinPlugins.h"
#include "app/StoredValues.h"
#include "app/XmlFile.h"

#include <cmath>

namespace brenvik
{
RangedParameter::RangedParameter (const juce::String& id, const juce::String& parameterName,
                                  juce::NormalisableRange<float> valueRange, const juce::String& unitLabel,
                                  float defaultRealValue)
    : parameterId (id), name (parameterName), label (unitLabel), range (valueRange),
      defaultValue (normalise (defaultRealValue)), value (defaultValue)
{
}

float RangedParameter::normalise (float realValue) const
{
    // The value is snapped to the range's interval before it is normalised, then held within 0..1;
    // with an interval of 0.1, a value of 3.14 becomes 3.1 first.
    return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (range.snapToLegalValue (realValue)));
}

void RangedParameter::setValue (float newNormalised)
{
    // Values from outside 0..1 are clamped, so the stored value always stays normalised.
    value.store (juce::jlimit (0.0f, 1.0f, newNormalised));
}

juce::String RangedParameter::getName (int maximumStringLength) const
{
    return maximumStringLength > 0 ? name.substring (0, maximumStringLength) : name;
}

juce::String RangedParameter::getText (float normalised, int) const
{
    const float realValue = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
    // With a dB label, the bottom of the range reads as "-inf"; for the level parameter that
    // bottom is silenceDb.
    if (label == "dB" && realValue <= range.start)
        return "-inf";

    // Rounded first so that small negatives do not read "-0.0".
    float rounded = std::round (realValue * 10.0f) / 10.0f;
    // A rounded value of -0.0 compares equal to 0.0, and this assignment replaces it with positive
    // zero; -0.04 rounds to -0.0 and prints as "0.0".
    if (rounded == 0.0f)
        rounded = 0.0f;
    return juce::String (rounded, 1);
}

float RangedParameter::getValueForText (const juce::String& text) const
{
    // A NaN parse returns the default at once, because jlimit cannot order NaN against the range
    // ends.
    const auto parsed = (float) text.trim().getDoubleValue();
    if (std::isnan (parsed))
        return defaultValue;
    // "-inf" parses as minus infinity and lands on the range start.
    return normalise (juce::jlimit (range.start, range.end, parsed));
}

void RangedParameter::setRealValueNotifyingHost (float realValue)
{
    // normalise snaps the value and limits it, and setValueNotifyingHost then reaches the host and
    // listeners in the same way as an edit.
    setValueNotifyingHost (normalise (realValue));
}

LevelPlugin::LevelPlugin()
    : juce::AudioPluginInstance (BusesProperties()
                                     .withInput ("Entrada", juce::AudioChannelSet::stereo(), true)
                                     .withOutput ("Salida", juce::AudioChannelSet::stereo(), true))
{
    // Level runs from silenceDb to highestLevelDb in steps of 0.1 dB with a skew of 2.5, and
    // defaults to 0 dB; pan runs from -1 to 1 in steps of 0.01, with no skew.
    auto levelParam = std::make_unique<RangedParameter> (levelId, "Nivel", juce::NormalisableRange<float> (silenceDb, highestLevelDb, 0.1f, 2.5f),
                                                         "dB", 0.0f);
    auto panParam = std::make_unique<RangedParameter> (panId, "Pan", juce::NormalisableRange<float> (-1.0f, 1.0f, 0.01f, 1.0f),
                                                       juce::String(), 0.0f);
    // Raw pointers are taken before ownership moves into the processor; they stay valid for the
    // plug-in's lifetime.
    level = levelParam.get();
    pan = panParam.get();
    addHostedParameter (std::move (levelParam));
    addHostedParameter (std::move (panParam));

    const auto [left, right] = targetGains();
    // A length of 0 makes the ramps start on the current gains, and any target change before
    // prepareToPlay jumps instead of gliding.
    leftRamp.prepare (0, left);
    rightRamp.prepare (0, right);
}

void LevelPlugin::fillInPluginDescription (juce::PluginDescription& description) const
{
    description = levelPluginDescription();
}

bool LevelPlugin::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto in = layout.getMainInputChannelSet();
    // Only matching input and output sets of one or two channels are accepted.
    return in == layout.getMainOutputChannelSet() && in.size() >= 1 && in.size() <= 2;
}

std::pair<float, float> LevelPlugin::targetGains() const noexcept
{
    const float linear = gainFromDb (level->getRealValue());
    const float balance = juce::jlimit (-1.0f, 1.0f, pan->getRealValue());
    // Pan only turns down the opposite side; at pan 0.5 and 0 dB the left gain is 0.5 and the
    // right is 1, and at centre both sides get the full linear gain.
    return { juce::jmin (1.0f - balance, 1.0f) * linear, juce::jmin (1.0f + balance, 1.0f) * linear };
}

void LevelPlugin::prepareToPlay (double sampleRate, int)
{
    // At 48000 Hz, 0.02 s gives a ramp of 960 samples.
    const auto length = (int) std::floor (sampleRate * rampSeconds);
    const auto [left, right] = targetGains();
    leftRamp.prepare (length, left);
    rightRamp.prepare (length, right);
}

void LevelPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const auto [left, right] = targetGains();
    leftRamp.setTarget (left);
    rightRamp.setTarget (right);

    const int numSamples = buffer.getNumSamples();
    if (buffer.getNumChannels() < 2 || numSamples <= 0)
        return;

    // Each channel's gain moves linearly across the block, from its value before advance to its
    // value after, so a level change glides over several blocks when the ramp is longer than one
    // block.
    const float leftBefore = leftRamp.current, rightBefore = rightRamp.current;
    buffer.applyGainRamp (0, 0, numSamples, leftBefore, leftRamp.advance (numSamples));
    buffer.applyGainRamp (1, 0, numSamples, rightBefore, rightRamp.advance (numSamples));
}

void LevelPlugin::getStateInformation (juce::MemoryBlock& destination)
{
    juce::XmlElement xml (stateTag);
    // Real values are stored, dB and balance, not normalised positions.
    xml.setAttribute ("level", (double) getLevelDb());
    xml.setAttribute ("pan", (double) getPan());
    copyXmlToBinary (xml, destination);
}

namespace
{
    // The framework's getXmlFromBinary walks the text as UTF-8 without checking
    // it and parses whatever it holds, while a stored state comes from session
    // and chain files. Ours is one element without children: anything else
    // (children, comments, a DTD, instructions after the element) is refused
    // before the framework's parser sees it.
    std::unique_ptr<juce::XmlElement> stateXml (const void* data, int sizeInBytes)
    {
        constexpr juce::uint32 magicXmlNumber = 0x21324356; // as copyXmlToBinary writes
        // The data needs the 8-byte header, the magic number and then the text length, plus at
        // least one byte of text.
        if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
            return nullptr;

        const auto stored = (juce::int64) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        // The stored length is trusted only as far as the bytes actually given; with 20 bytes and
        // a stored length of 1000, only 12 are read.
        const auto length = juce::jmin ((juce::int64) sizeInBytes - 8, stored);
        if (length <= 0)
            return nullptr;

        const auto text = XmlFile::textFromBytes (juce::addBytesToPointer (data, 8), (size_t) length);
        bool inElement = false;
        // After each '<', a second element start or a closing tag is refused once inside the
        // element, and so is any '<!'. A leading '<?' declaration is allowed; for example, "<?xml
        // …?><LEVEL level="0" pan="0"/>" passes, with the second '<' setting inElement.
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            if (p.getAndAdvance() != '<')
                continue;
            if (inElement || *p == '!')
                return nullptr;
            inElement = *p != '?';
        }
        // Text with no element start, only a declaration, is refused.
        return inElement ? juce::parseXML (text) : nullptr;
    }
} // namespace

void LevelPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = stateXml (data, sizeInBytes);
    // A state with any other tag leaves both parameters as they were.
    if (xml == nullptr || ! xml->hasTagName (stateTag))
        return;

    // Non-finite or huge numbers would not survive the conversion to float.
    level->setRealValueNotifyingHost (readBoundedFloat (*xml, "level", 0.0f, level->getRange().start, level->getRange().end));
    // Because the values are restored through the notifying setter, the next processBlock picks up
    // the new target gains and ramps toward them.
    pan->setRealValueNotifyingHost (readBoundedFloat (*xml, "pan", 0.0f, pan->getRange().start, pan->getRange().end));
}
} // namespace brenvik
