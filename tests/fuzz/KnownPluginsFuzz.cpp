// SPDX-License-Identifier: GPL-3.0-or-later
// The "knownPlugins" value of the settings, restored into the engine's list.
#include "app/XmlFile.h"
#include "FuzzSupport.h"

#include "app/SettingsStore.h"
#include "engine/RackEngine.h"
#include "plugins/KnownPluginsStore.h"
#include "support/OfflineAudioDevice.h"

namespace
{
// One rack and one settings file, shared by every run of the process.
struct World
{
    brenvik::test::OfflineDeviceManager devices;
    brenvik::RackEngine rack { devices.manager };
    std::unique_ptr<juce::PropertiesFile> settings =
        brenvik::openSettings (brenvik::fuzz::privateFolder().getChildFile ("Brenvik.settings"));
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace brenvik;
    fuzz::initialiseFramework();
    // Never deleted: see initialiseFramework.
    static auto& world = *new World();

    // The input bytes become the stored text, decoded as XmlFile decodes a file's bytes.
    world.settings->setValue (SettingsKeys::knownPlugins,
                              brenvik::XmlFile::textFromBytes (data, (size_t) size));
    restoreKnownPlugins (world.rack, *world.settings);

    auto& list = world.rack.getKnownPlugins();
    // Each restored type is turned into its identifier and the whole list is written out, so a
    // malformed description also reaches the writers.
    for (const auto& type : list.getTypes())
        (void) type.createIdentifierString();
    (void) list.createXml();
    // Delivers anything the restore posted before the next input arrives.
    fuzz::dispatchMessages();
    return 0;
}
