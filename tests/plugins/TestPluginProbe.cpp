/*
 * Reads and writes the test plug-ins' own state by unwrapping the blob that JUCE's VST3 host
 * produces. componentStateOf pulls the IComponent bytes out of JUCE's binary XML wrapper, and
 * juceStateWithComponentState builds the reverse wrapper, so a test can hand a plug-in any
 * component text. parseProbe turns those bytes into ProbeCounters, sending the DPF synth's
 * NUL-separated fields and the teststate text document down separate paths. readProbe,
 * readSavedParameter and getTag all start from getStateInformation, while setTag and
 * loadComponentState go back through setStateInformation. readJuceObserved handles the JUCE-built
 * plug-ins, whose component state is itself JUCE binary XML.
 */
#include "TestPluginProbe.h"

#include "kit/StateText.h"

#include <algorithm>
#include <vector>

namespace brenvik::testplugins
{
namespace
{
// JUCE 7.0.5 VST3PluginInstance::getStateInformation writes
// copyXmlToBinary (<VST3PluginState><IComponent>base64</IComponent>
// <IEditController>base64</IEditController></VST3PluginState>), where the
// base64 is MemoryBlock::toBase64Encoding.
constexpr const char* stateTag = "VST3PluginState";
// Only the IComponent child is ever read or written here; the IEditController part of JUCE's
// wrapper is ignored on read and left out on write.
constexpr const char* componentTag = "IComponent";

// Empty when the instance's state is not in JUCE's VST3 wrapper or when teststate::parse rejects
// the component text.
std::optional<teststate::StateDoc> readDoc (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock blob;
    instance.getStateInformation (blob);

    if (const auto text = componentStateOf (blob))
        return teststate::parse (*text);

    return std::nullopt;
}

// Leaves target unchanged when the key is absent or its text does not parse, so the ProbeCounters
// defaults of zero or false stay. For a bool target, any nonzero parsed integer becomes true
// through the cast.
template <typename Number, typename Parse>
void take (const teststate::StateDoc& doc, const char* key, Number& target, Parse&& parse)
{
    if (const auto* text = doc.probeValue (key))
        if (const auto value = parse (*text))
            target = static_cast<Number> (*value);
}
} // namespace

// Empty when the blob is not binary XML, its root is not VST3PluginState, the IComponent child is
// missing or its base64 does not decode. The string is built with an explicit size, so NUL bytes
// inside the state survive, which the DPF parser needs.
std::optional<std::string> componentStateOf (const juce::MemoryBlock& juceState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (juceState.getData(), (int) juceState.getSize());

    if (xml == nullptr || ! xml->hasTagName (stateTag))
        return std::nullopt;

    const auto* child = xml->getChildByName (componentTag);
    juce::MemoryBlock raw;

    if (child == nullptr || ! raw.fromBase64Encoding (child->getAllSubText()))
        return std::nullopt;

    return std::string (static_cast<const char*> (raw.getData()), raw.getSize());
}

// The result carries no IEditController element, so setStateInformation receives component state
// only.
juce::MemoryBlock juceStateWithComponentState (const std::string& componentState)
{
    juce::XmlElement xml (stateTag);
    const juce::MemoryBlock raw (componentState.data(), componentState.size());
    xml.createNewChildElement (componentTag)->addTextElement (raw.toBase64Encoding());

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    return blob;
}

namespace
{
// The DPF test synth's component state, as the framework writes it: fields
// separated by NUL bytes, its own keys between "__dpf_state_begin__" and
// "__dpf_state_end__" as key, value, key, value.
std::optional<ProbeCounters> parseDpfState (const std::string& componentState)
{
    // Splits on every NUL byte. "a\0b" gives fields "a" and "b": std::min turns npos into the size
    // for the last field. A trailing NUL adds no empty field because at then equals the size,
    // while two NULs in a row give an empty field. An empty state gives no fields, and the marker
    // search below then fails.
    std::vector<std::string> fields;
    for (size_t at = 0; at < componentState.size();)
    {
        const auto end = std::min (componentState.find ('\0', at), componentState.size());
        fields.push_back (componentState.substr (at, end - at));
        at = end + 1;
    }
    const auto begin = std::find (fields.begin(), fields.end(), "__dpf_state_begin__");
    // The end marker is searched only after the begin marker. If begin is already fields.end(),
    // this find returns fields.end() as well, and the check below rejects the state.
    const auto end = std::find (begin, fields.end(), "__dpf_state_end__");
    // The fields between the markers must pair up as key and value. Markers at indexes 1 and 6
    // leave four fields, so two pairs; an odd count is refused.
    if (begin == fields.end() || end == fields.end() || (end - begin - 1) % 2 != 0)
        return std::nullopt;

    ProbeCounters c;
    // A repeated key keeps its last value.
    for (auto it = begin + 1; it != end; it += 2)
        c.raw[*it] = *(it + 1);
    // A missing key or an unparsable value leaves the target at zero.
    const auto number = [&] (const char* key, std::int64_t& target)
    {
        if (const auto found = c.raw.find (key); found != c.raw.end())
            if (const auto value = teststate::parseInt (found->second))
                target = *value;
    };
    std::int64_t sustain = 0;
    number ("voices", c.voices);
    number ("held", c.heldNotes);
    number ("noteOns", c.noteOns);
    number ("noteOffs", c.noteOffs);
    number ("sustain", sustain);
    // The state stores sustain as an integer; any nonzero value means the pedal is down.
    c.sustain = sustain != 0;
    return c;
}
} // namespace

std::optional<ProbeCounters> parseProbe (const std::string& componentState)
{
    // Prefix test: rfind at position 0 matches only when the state starts with "__dpf".
    if (componentState.rfind ("__dpf", 0) == 0)
        return parseDpfState (componentState);

    const auto doc = teststate::parse (componentState);

    // A document that parses but has no probe entries also gives no counters, so readProbe on a
    // plug-in that writes no probe fails.
    if (! doc || doc->probe.empty())
        return std::nullopt;

    ProbeCounters c;
    const auto asInt = [] (const std::string& s) { return teststate::parseInt (s); };
    const auto asDouble = [] (const std::string& s) { return teststate::parseDouble (s); };

    take (*doc, "instance", c.instance, asInt);
    take (*doc, "activations", c.activations, asInt);
    take (*doc, "processingStarts", c.processingStarts, asInt);
    take (*doc, "blocks", c.blocks, asInt);
    take (*doc, "samples", c.samples, asInt);
    take (*doc, "noteOns", c.noteOns, asInt);
    take (*doc, "noteOffs", c.noteOffs, asInt);
    take (*doc, "voices", c.voices, asInt);
    take (*doc, "heldNotes", c.heldNotes, asInt);
    take (*doc, "controllerResets", c.controllerResets, asInt);
    take (*doc, "maxBlockSize", c.maxBlockSize, asInt);
    take (*doc, "loadRounds", c.loadRounds, asInt);
    take (*doc, "moduleInstances", c.moduleInstances, asInt);
    take (*doc, "moduleViews", c.moduleViews, asInt);
    take (*doc, "moduleAttachedViews", c.moduleAttachedViews, asInt);
    take (*doc, "sampleRate", c.sampleRate, asDouble);
    take (*doc, "lastPeak", c.lastPeak, asDouble);
    take (*doc, "sidePeak", c.sidePeak, asDouble);
    take (*doc, "lastSidePeak", c.lastSidePeak, asDouble);
    take (*doc, "sustain", c.sustain, asInt);
    take (*doc, "active", c.active, asInt);
    take (*doc, "processing", c.processing, asInt);
    take (*doc, "eventInputActive", c.eventInputActive, asInt);

    // The bus flags are copied as text, one character per bus, without parsing.
    if (const auto* s = doc->probeValue ("audioInputsActive"))
        c.audioInputsActive = *s;

    if (const auto* s = doc->probeValue ("audioOutputsActive"))
        c.audioOutputsActive = *s;

    // Every probe entry, including the ones read above and any unknown keys, is also kept as raw
    // text.
    for (const auto& [key, value] : doc->probe)
        c.raw[key] = value;

    return c;
}

std::optional<ProbeCounters> readProbe (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock blob;
    instance.getStateInformation (blob);

    if (const auto text = componentStateOf (blob))
        return parseProbe (*text);

    return std::nullopt;
}

// Reads the "param." entry of the persistent section, so the result is the value the plug-in last
// saved, which can lag behind the host's parameter until a block has run.
std::optional<double> readSavedParameter (juce::AudioPluginInstance& instance, const std::string& name)
{
    if (const auto doc = readDoc (instance))
        if (const auto* text = doc->persistentValue ("param." + name))
            return teststate::parseDouble (*text);

    return std::nullopt;
}

std::optional<std::string> getTag (juce::AudioPluginInstance& instance)
{
    if (const auto doc = readDoc (instance))
        if (const auto* tag = doc->persistentValue ("tag"))
            return *tag;

    return std::nullopt;
}

// The probe section is cleared before writing back, so no observed counters go into the state
// being loaded. The other persistent entries are written back as read. The result is true only
// when the plug-in accepted the load and the tag reads back unchanged; a plug-in that refuses the
// state gives false.
bool setTag (juce::AudioPluginInstance& instance, const std::string& tag)
{
    auto doc = readDoc (instance);

    if (! doc)
        return false;

    doc->setPersistent ("tag", tag);
    doc->probe.clear();
    loadComponentState (instance, teststate::write (*doc));
    return getTag (instance) == tag;
}

// Nothing is reported back: setStateInformation returns nothing, and a refused state simply leaves
// the plug-in as it was.
void loadComponentState (juce::AudioPluginInstance& instance, const std::string& componentState)
{
    const auto blob = juceStateWithComponentState (componentState);
    instance.setStateInformation (blob.getData(), (int) blob.getSize());
}
std::optional<JuceObserved> readJuceObserved (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock blob;
    instance.getStateInformation (blob);
    const auto component = componentStateOf (blob);
    if (! component)
        return std::nullopt;

    // JUCE's wrapper appends data of its own after the plug-in's state.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (component->data(), (int) component->size());
    // The component bytes are parsed again as JUCE binary XML. Both the BRENVIK-JUCE-STATE root
    // and its PROBE child are required; a missing attribute reads as 0.
    const auto* probe = xml != nullptr && xml->hasTagName ("BRENVIK-JUCE-STATE") ? xml->getChildByName ("PROBE") : nullptr;
    if (probe == nullptr)
        return std::nullopt;

    return JuceObserved { probe->getIntAttribute ("blocks"), probe->getIntAttribute ("prepares"),
                          probe->getIntAttribute ("releases"), probe->getIntAttribute ("noteOns") };
}
} // namespace brenvik::testplugins
