// SPDX-License-Identifier: GPL-3.0-or-later
// A ".qmrchain" file in the chain folder: listed, read and described by the
// chain library, then loaded into a strip as the chain menu does.
#include "FuzzSupport.h"

#include "chains/ChainLibrary.h"
#include "engine/ChainDocument.h"
#include "engine/RackEngine.h"
#include "support/OfflineAudioDevice.h"

namespace
{
struct World
{
    brenvik::test::OfflineDeviceManager devices;
    brenvik::RackEngine rack { devices.manager };
    int stripId = rack.addStrip (brenvik::StripKind::audio, "Voz");
    juce::File folder = brenvik::fuzz::privateFolder().getChildFile ("Cadenas");
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace brenvik;
    fuzz::initialiseFramework();
    // Never deleted: see initialiseFramework.
    static auto& world = *new World();

    world.folder.createDirectory();
    const juce::String name ("Fuzz");
    fuzz::writeFile (world.folder.getChildFile (name + ChainLibrary::fileExtension), data, size);

    ChainLibrary library (world.folder);
    (void) library.getChainNames();
    (void) library.findUnreadableChains();
    (void) library.getChainCategory (name);

    juce::String problem;
    auto chain = library.loadChain (name, problem);
    if (chain == nullptr)
        return 0;

    (void) ChainLibrary::describeChain (*chain);
    const auto content = readChainContent (*chain);
    for (auto& entry : content.entries)
        (void) ChainLibrary::effectTypeOf (entry.plugin.description);
    (void) readChainCableStyles (*chain, content);
    (void) library.categoryColour (chain->getStringAttribute ("category"));

    // Loading reaches plug-in files: only documents naming none outside the private folder.
    if (! fuzz::namesOnlySafePaths (*chain))
        return 0;

    bool loaded = false;
    world.rack.loadChainIntoStrip (world.stripId, *chain, true, [&loaded] (const juce::String&) { loaded = true; });
    if (! fuzz::dispatchMessages ([&loaded] { return loaded; }))
        std::abort(); // a load that never reports back would leave the menu waiting

    // The strip's chain as the next save writes it.
    (void) world.rack.chainOfStrip (world.stripId, false);
    (void) world.rack.writeSession (false);
    world.devices.device().renderBlocks (1);
    return 0;
}
