// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SettingsStore.h"
#include "engine/DeviceSetup.h"
#include "support/TestServers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace brenvik
{
namespace
{
constexpr const char* jackType = "JACK";

class DeviceSetupTest : public ::testing::Test
{
protected:
    // Removing the folder with all it holds means no test sees settings left by another.
    void TearDown() override { folder.deleteRecursively(); }

    // Each call opens the file anew, so a fresh one shows only what was saved to disk, not what an
    // earlier object still holds in memory.
    std::unique_ptr<juce::PropertiesFile> openSettingsFile() { return openSettings (folder.getChildFile ("Brenvik.settings")); }

    // Writes the given element under the device-state key and saves at once, so the next opened
    // settings file reads it as a stored choice.
    void storeState (const juce::XmlElement& state)
    {
        auto settings = openSettingsFile();
        settings->setValue (SettingsKeys::audioDeviceState, &state);
        ASSERT_TRUE (settings->save());
    }

    // Builds a device state in the form JUCE's AudioDeviceManager saves, a DEVICESETUP element,
    // naming the same device for input and output.
    static juce::XmlElement stateNaming (const juce::String& type, const juce::String& device)
    {
        juce::XmlElement xml ("DEVICESETUP");
        xml.setAttribute ("deviceType", type);
        xml.setAttribute ("audioOutputDeviceName", device);
        xml.setAttribute ("audioInputDeviceName", device);
        return xml;
    }

    // The process id keeps the name apart from other runs; the folder is only named here, and each
    // fixture's SetUp creates it.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("brenvik-devices-" + juce::String (::getpid()), "", false);
};

// The members are built before SetUp, so the dummy JACK server is already started when SetUp
// checks it.
class DeviceSetupJackTest : public DeviceSetupTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isRunning()) << "jackd with the dummy backend did not start";
        // Made the default server for this process, so the device managers below find it without
        // naming it.
        server.makeDefaultForThisProcess();
        folder.createDirectory();
    }

    test::JackDummyServer server { test::JackDummyServer::Setup { 48000, 256, 4, 2 } };
};

TEST_F (DeviceSetupJackTest, StoredSetupIsRestoredByTheNextManager)
{
    // The first manager lives in its own block and is destroyed before the second opens, as across
    // two program starts.
    juce::String deviceName;
    {
        auto settings = openSettingsFile();
        juce::AudioDeviceManager first;
        initialiseDeviceManager (first, *settings);
        first.getAvailableDeviceTypes();
        // Switched to JACK explicitly and opened as the default device, whatever
        // initialiseDeviceManager picked from the empty settings.
        first.setCurrentAudioDeviceType (jackType, true);
        ASSERT_NE (first.getCurrentAudioDevice(), nullptr);

        auto setup = first.getAudioDeviceSetup();
        setup.outputChannels.clear();
        // Bits 0 to 3 are set, so four outputs, read back below as 0b1111; setBit (1) enables the
        // second input only, read back as 0b10; clearing the default flags keeps these masks.
        setup.outputChannels.setRange (0, 4, true);
        setup.useDefaultOutputChannels = false;
        setup.inputChannels.clear();
        setup.inputChannels.setBit (1);
        setup.useDefaultInputChannels = false;
        // An empty string means the device took the setup.
        ASSERT_EQ (first.setAudioDeviceSetup (setup, true), juce::String());
        deviceName = first.getCurrentAudioDevice()->getName();

        // Stored while both the manager and the settings file are still open.
        storeDeviceState (first, *settings);
    }

    // Read back from disk, as the next start would.
    auto settings = openSettingsFile();
    const auto stored = settings->getXmlValue (SettingsKeys::audioDeviceState);
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute ("deviceType"), jackType);

    juce::AudioDeviceManager second;
    EXPECT_EQ (initialiseDeviceManager (second, *settings), juce::String());
    auto* device = second.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (second.getCurrentAudioDeviceType(), jackType);
    EXPECT_EQ (device->getName(), deviceName);
    EXPECT_EQ (device->getActiveOutputChannels().toInteger(), 0b1111);
    EXPECT_EQ (device->getActiveInputChannels().toInteger(), 0b10);
}

TEST_F (DeviceSetupJackTest, UnknownStoredDeviceFallsBackToAWorkingDefault)
{
    struct Case { const char* type; const char* device; };
    // One case names a JACK device that is not there, the other a device type other than JACK;
    // both must end on an open device.
    for (const auto& c : { Case { jackType, "No existe" }, Case { "ASIO", "Focusrite USB ASIO" } })
    {
        SCOPED_TRACE (c.type);
        storeState (stateNaming (c.type, c.device));
        auto settings = openSettingsFile();
        juce::AudioDeviceManager manager;
        // The result is not checked here: what counts is the device it leaves open.
        initialiseDeviceManager (manager, *settings);

        auto* device = manager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_TRUE (device->isOpen());
        EXPECT_NE (device->getName(), c.device);
        auto* type = manager.getCurrentDeviceTypeObject();
        ASSERT_NE (type, nullptr);
        // The device it fell back to is one its own type lists, not an invented name.
        EXPECT_TRUE (type->getDeviceNames (false).contains (device->getName()));
        // Two outputs and two inputs are asked for.
        EXPECT_EQ (device->getActiveOutputChannels().toInteger(), 0b11);
        EXPECT_EQ (device->getActiveInputChannels().toInteger(), 0b11);
    }
}

class DeviceSetupWithoutDevicesTest : public DeviceSetupTest
{
protected:
    void SetUp() override
    {
        // A JACK server name that nobody serves; the framework never starts one.
        ::setenv ("JACK_DEFAULT_SERVER", ("brenvik-none-" + juce::String (::getpid())).toRawUTF8(), 1);
        ::setenv ("JACK_NO_START_SERVER", "1", 1);
        folder.createDirectory();

        juce::AudioDeviceManager probe;
        // A machine with real devices would open one, so the expectations below could not hold
        // there; such runs are skipped.
        for (auto* type : probe.getAvailableDeviceTypes())
            if (! type->getDeviceNames (false).isEmpty() || ! type->getDeviceNames (true).isEmpty())
                GTEST_SKIP() << "this machine has " << type->getTypeName() << " devices";
    }
};

TEST_F (DeviceSetupWithoutDevicesTest, RunsOnWithoutADeviceAndKeepsTheStoredOne)
{
    const auto state = stateNaming (jackType, "system");
    storeState (state);
    auto settings = openSettingsFile();

    juce::AudioDeviceManager manager;
    initialiseDeviceManager (manager, *settings);
    // Nothing opens, yet initialisation returns and the test goes on.
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);

    // The missing device is still wanted next time.
    storeDeviceState (manager, *settings);
    const auto stored = openSettingsFile()->getXmlValue (SettingsKeys::audioDeviceState);
    ASSERT_NE (stored, nullptr);
    // With false, attributes must also match in order, so the stored state is the same one written
    // before.
    EXPECT_TRUE (stored->isEquivalentTo (&state, false));
}

TEST_F (DeviceSetupWithoutDevicesTest, NothingIsStoredWhenNothingWasChosen)
{
    // No state was stored in this fresh folder, so the manager has nothing it was asked for.
    auto settings = openSettingsFile();
    juce::AudioDeviceManager manager;
    initialiseDeviceManager (manager, *settings);
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
    storeDeviceState (manager, *settings);
    EXPECT_FALSE (openSettingsFile()->containsKey (SettingsKeys::audioDeviceState));
}
} // namespace
} // namespace brenvik
