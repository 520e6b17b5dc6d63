// SPDX-License-Identifier: GPL-3.0-or-later
// The audio device lost under a playing rack (a JACK server killed) and back:
// the program says so, keeps the rack, and plays again by itself, twice in a
// row, with notes arriving from a device thread all along.
#include <gtest/gtest.h>

#include <jack/jack.h>

#include <atomic>
#include <thread>

#include "TestPluginPaths.h"
#include "app/EventLog.h"
#include "app/ProgramContext.h"
#include "engine/DeviceRecovery.h"
#include "engine/MidiFilterProcessor.h"
#include "engine/RackEngine.h"
#include "support/BigRack.h"
#include "support/RackFixture.h"
#include "support/TestServers.h"

using namespace brenvik;

namespace
{
constexpr int period = 256;
constexpr int sampleRate = 48000;
// The promise: the rack sounds again within two seconds of the server's return.
constexpr int blocksInTwoSeconds = 2 * sampleRate / period;

// A client of its own on the server, listening to the program's outputs the
// way a mixing desk would: it counts the server's blocks from its own start
// and notes which ones carried sound.
class JackRecorder
{
public:
    explicit JackRecorder (const juce::String& server)
    {
        jack_status_t status {};
        client = jack_client_open ("brenvik-ear", (jack_options_t) (JackNoStartServer | JackServerName), &status,
                                   server.toRawUTF8());
        if (client == nullptr)
            return;
        for (int i = 0; i < 2; ++i)
            ports[i] = jack_port_register (client, ("in_" + juce::String (i + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback (client, process, this);
        if (jack_activate (client) != 0)
        {
            jack_client_close (client);
            client = nullptr;
        }
    }

    ~JackRecorder()
    {
        // A client of a server that died is left alone: closing it would
        // wait on a server that is not there.
        if (client != nullptr && ! serverGone)
            jack_client_close (client);
    }

    bool isOpen() const noexcept { return client != nullptr; }
    void forgetServer() noexcept { serverGone = true; }

    // Connects to the program's two outputs once its client has them.
    bool connectToProgram()
    {
        if (client == nullptr)
            return false;
        int connected = 0;
        for (int i = 0; i < 2; ++i)
        {
            const juce::String from = "JUCEJack:out_" + juce::String (i + 1);
            const juce::String to = juce::String ("brenvik-ear:in_") + juce::String (i + 1);
            if (jack_port_by_name (client, from.toRawUTF8()) == nullptr)
                return false;
            const int r = jack_connect (client, from.toRawUTF8(), to.toRawUTF8());
            connected += (r == 0 || r == EEXIST) ? 1 : 0;
        }
        return connected == 2;
    }

    std::atomic<int> blocks { 0 }, firstLoudBlock { -1 }, lastLoudBlock { -1 };

private:
    static int process (jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<JackRecorder*> (arg);
        float peak = 0.0f;
        for (auto* port : self.ports)
        {
            const auto* data = static_cast<const float*> (jack_port_get_buffer (port, frames));
            for (jack_nframes_t i = 0; i < frames; ++i)
                peak = std::max (peak, std::abs (data[i]));
        }
        const int block = self.blocks.fetch_add (1) + 1;
        if (peak > 0.01f)
        {
            if (self.firstLoudBlock.load() < 0)
                self.firstLoudBlock.store (block);
            self.lastLoudBlock.store (block);
        }
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* ports[2] {};
    bool serverGone = false;
};

// Notes as a MIDI device delivers them: from a thread of its own, straight
// into the rack's MIDI entry, a short note every 60 ms until told to stop.
// The last message it sends is a release.
class NotePlayer
{
public:
    explicit NotePlayer (RackEngine& r) : rack (r), thread ([this] { run(); }) {}
    ~NotePlayer() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

private:
    void run()
    {
        while (running)
        {
            rack.getPlayer().handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
            std::this_thread::sleep_for (std::chrono::milliseconds (40));
            rack.getPlayer().handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOff (1, 64));
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    }

    RackEngine& rack;
    std::atomic<bool> running { true };
    std::thread thread;
};

// A note pressed on a device thread and never released there.
void holdNoteFromDeviceThread (RackEngine& rack, int note)
{
    std::thread ([&rack, note] { rack.getPlayer().handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, note, (juce::uint8) 100)); }).join();
}
} // namespace

TEST (DeviceRecovery, TheRackPlaysAgainWhenTheJackServerReturnsTwiceAndNoNoteHangs)
{
    test::JackDummyServer server ({ sampleRate, period, 2, 2 });
    ASSERT_TRUE (server.isRunning());
    server.makeDefaultForThisProcess();

    const juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    ProgramContext::Options options;
    options.settingsFile = folder.getFile().getChildFile ("Brenvik.settings");
    options.openDevice = [] (juce::AudioDeviceManager& m, juce::PropertiesFile&)
    {
        m.getAvailableDeviceTypes();
        m.setCurrentAudioDeviceType ("JACK", true);
        m.initialise (0, 2, nullptr, true);
    };
    ProgramContext program (options);
    ASSERT_NE (program.getDeviceManager().getCurrentAudioDevice(), nullptr);
    const auto deviceName = program.getDeviceManager().getAudioDeviceSetup().outputDeviceName;

    auto& rack = program.getRack();
    const int strip = rack.addStrip (StripKind::instrument, "Piano");
    ASSERT_EQ (test::loadAndWait (rack, strip, true, test::RackFixture::describe (testplugins::paths::dpfSynth)), "");
    const auto stripsBefore = rack.getStrips().size();

    juce::StringArray statusLines, alerts;
    program.onStatusMessage = [&] (const juce::String& t) { statusLines.add (t); };
    program.onDeviceAlert = [&] (const juce::String& t) { alerts.add (t); };

    std::vector<std::unique_ptr<JackRecorder>> deadEars;
    auto ear = std::make_unique<JackRecorder> (server.getName());
    ASSERT_TRUE (ear->isOpen());
    ASSERT_TRUE (test::waitUntil ([&] { return ear->connectToProgram(); }, 10000));

    NotePlayer player (rack);
    ASSERT_TRUE (test::waitUntil ([&] { return ear->firstLoudBlock.load() >= 0; }, 10000)) << "the rack never sounded";

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round + 1));
        // A note held when the device goes: its release never comes.
        holdNoteFromDeviceThread (rack, 40 + round);
        test::waitUntil ([&] { return false; }, 100);

        ear->forgetServer();
        server.kill();
        ASSERT_TRUE (test::waitUntil ([&] { return program.getDeviceRecovery().isLost(); }, 10000)) << "the loss went unnoticed";
        EXPECT_TRUE (program.getDeviceAlert().contains ("SIN AUDIO")) << program.getDeviceAlert();
        EXPECT_TRUE (statusLines.joinIntoString ("\n").contains ("Dispositivo de audio perdido: " + deviceName)) << statusLines.joinIntoString ("\n");
        EXPECT_EQ (rack.getStrips().size(), stripsBefore);

        // Lost for a while; the program keeps polling without giving up.
        test::waitUntil ([&] { return false; }, 1500);
        ASSERT_TRUE (program.getDeviceRecovery().isLost());

        ASSERT_TRUE (server.restart());
        // The dead client's threads may still be winding down: keep it.
        deadEars.push_back (std::move (ear));
        ear = std::make_unique<JackRecorder> (server.getName());
        ASSERT_TRUE (ear->isOpen());
        ASSERT_TRUE (test::waitUntil ([&] { return ear->connectToProgram(); }, 10000)) << "the program never came back";
        ASSERT_TRUE (test::waitUntil ([&] { return ear->firstLoudBlock.load() >= 0; }, 10000)) << "the rack stayed silent";
        EXPECT_LE (ear->firstLoudBlock.load(), blocksInTwoSeconds) << "blocks of silence after the server's return";
        std::cout << "[ figures  ] sound again after " << ear->firstLoudBlock.load() << " blocks of " << period << " samples\n";

        EXPECT_FALSE (program.getDeviceRecovery().isLost());
        EXPECT_EQ (program.getDeviceAlert(), "");
        ASSERT_FALSE (alerts.isEmpty());
        EXPECT_EQ (alerts[alerts.size() - 1], "");
        EXPECT_TRUE (statusLines[statusLines.size() - 1].startsWith ("Dispositivo de audio recuperado: " + deviceName)) << statusLines.joinIntoString ("\n");
    }

    // Everything released: the notes held across each loss were let go when
    // the device came back, so once the player stops the outputs fall silent.
    player.stop();
    const int stoppedAt = ear->blocks.load();
    ASSERT_TRUE (test::waitUntil ([&] { return ear->blocks.load() > stoppedAt + blocksInTwoSeconds; }, 20000));
    EXPECT_LT (ear->lastLoudBlock.load(), stoppedAt + blocksInTwoSeconds / 4) << "a note hangs";
    // The strip's own count too: a note it still thinks held would keep it
    // from ever being suspended.
    auto* node = rack.getGraph().getNodeForId (rack.findStrip (strip)->zoneFilterNode);
    ASSERT_NE (node, nullptr);
    auto* zone = dynamic_cast<MidiFilterProcessor*> (node->getProcessor());
    ASSERT_NE (zone, nullptr);
    EXPECT_EQ (zone->heldCount.load(), 0) << "notes held across the loss were never released";
    EXPECT_EQ (rack.getStrips().size(), stripsBefore);
}
