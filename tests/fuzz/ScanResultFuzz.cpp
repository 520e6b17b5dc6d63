// SPDX-License-Identifier: GPL-3.0-or-later
// The result file a "--scan-plugin" child writes and the host reads back.
#include "FuzzSupport.h"

#include "plugins/OutOfProcessScanner.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace brenvik;
    fuzz::initialiseFramework();

    static const auto file = fuzz::privateFolder().getChildFile ("temp_0.strandelscan");
    fuzz::writeFile (file, data, size);

    juce::OwnedArray<juce::PluginDescription> results;
    OutOfProcessScanner::readResults (file, results);

    // What the list does next with each description.
    juce::KnownPluginList list;
    for (auto* description : results)
    {
        (void) description->createIdentifierString();
        list.addType (*description);
    }
    (void) list.createXml();
    return 0;
}
