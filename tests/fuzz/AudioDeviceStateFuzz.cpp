// SPDX-License-Identifier: GPL-3.0-or-later
// The "audioDeviceState" value of the settings, given to a device manager
// at start. The manager knows only the offline device type: no hardware.
#include "app/XmlFile.h"
#include "FuzzSupport.h"

#include "app/SettingsStore.h"
#include "engine/DeviceSetup.h"
#include "support/OfflineAudioDevice.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace brenvik;
    fuzz::initialiseFramework();
    // Never deleted: see initialiseFramework.
    static auto& settings = *openSettings (fuzz::privateFolder().getChildFile ("Brenvik.settings")).release();

    settings.setValue (SettingsKeys::audioDeviceState, brenvik::XmlFile::textFromBytes (data, (size_t) size));

    {
        juce::AudioDeviceManager manager;
        manager.addAudioDeviceType (std::make_unique<test::OfflineAudioIODeviceType>());
        (void) initialiseDeviceManager (manager, settings);

        // What the Audio / MIDI page and the next save do with the result.
        (void) manager.getAudioDeviceSetup();
        if (auto* device = manager.getCurrentAudioDevice())
        {
            (void) device->getActiveInputChannels();
            (void) device->getActiveOutputChannels();
            (void) device->getCurrentSampleRate();
        }
        (void) manager.createStateXml();
        fuzz::dispatchMessages();
    }
    fuzz::dispatchMessages();
    return 0;
}
