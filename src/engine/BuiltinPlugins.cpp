// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/BuiltinPlugins.h"
#include "engine/LevelPlugin.h"

namespace brenvik
{
// fileOrIdentifier is the field that createBuiltinPlugin matches, together with the internal
// format name.
juce::PluginDescription levelPluginDescription()
{
    juce::PluginDescription description;
    description.name = "Nivel";
    description.descriptiveName = "Nivel y pan de una rama";
    description.pluginFormatName = internalFormatName;
    description.category = "Fx|Utilidad";
    description.manufacturerName = "Velkaris";
    description.version = "1.0";
    description.fileOrIdentifier = levelPluginIdentifier;
    // The four characters are read as one big-endian 32-bit integer.
    description.uniqueId = (int) juce::ByteOrder::bigEndianInt ("QMRv");
    description.isInstrument = false;
    description.numInputChannels = 2;
    description.numOutputChannels = 2;
    return description;
}

bool isInternalDescription (const juce::PluginDescription& description)
{
    return description.pluginFormatName == internalFormatName;
}

std::unique_ptr<juce::AudioPluginInstance> createBuiltinPlugin (const juce::PluginDescription& description,
                                                                double sampleRate, int blockSize)
{
    // Both the format name and the identifier must match; any other description, internal or not,
    // gives nullptr.
    if (! isInternalDescription (description) || description.fileOrIdentifier != levelPluginIdentifier)
        return nullptr;

    auto plugin = std::make_unique<LevelPlugin>();
    // The instance gets the caller's rate and block size before it is handed back.
    plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
    return plugin;
}
} // namespace brenvik
