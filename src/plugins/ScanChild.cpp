// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/ScanChild.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace brenvik
{
int runScanChild (const juce::StringArray& args)
{
    // args[0] is the "--scan-plugin" flag. The format name, the file and the result path follow in
    // that order.
    const auto formatName = args[1];
    const auto fileOrIdentifier = args[2];
    const juce::File resultFile (args[3]);

    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    juce::AudioPluginFormat* format = nullptr;
    // Picks the format whose name matches exactly. With no match, the child returns unknownFormat
    // before anything is scanned.
    for (auto* candidate : formats.getFormats())
    {
        if (candidate->getName() == formatName)
        {
            format = candidate;
            break;
        }
    }

    if (format == nullptr)
        return ScanExitCode::unknownFormat;

    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, fileOrIdentifier);

    // The "SCAN" element is written even when nothing is found, so an empty result still yields a
    // file unless writing fails.
    juce::XmlElement scan ("SCAN");
    for (auto* description : found)
        scan.addChildElement (description->createXml().release());

    return scan.writeTo (resultFile) ? ScanExitCode::ok : ScanExitCode::cannotWriteResult;
}
} // namespace brenvik
