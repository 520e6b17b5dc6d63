// SPDX-License-Identifier: GPL-3.0-or-later
// The transport's click and the backing strips as the rack wires them, on
// the offline device and once through a real JACK server.
#include <gtest/gtest.h>

#include "engine/GainProcessor.h"
#include "show/BackingTrackProcessor.h"
#include "show/PlaybackProcessor.h"
#include "support/RackFixture.h"
#include "support/TestServers.h"

using namespace brenvik;

namespace
{
// A stereo WAV file whose left channel is `left` and right channel `right`.
juce::File writeConstantWav (double seconds, float left, float right, double rate = 48000.0)
{
    // The writer owns the file stream and is destroyed before the function returns, which writes
    // out the file. The buffer holds seconds × rate samples, so 2 s at 48 kHz gives 96000.
    auto file = juce::File::createTempFile (".wav");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
    juce::AudioBuffer<float> buffer (2, (int) (seconds * rate));
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), left, buffer.getNumSamples());
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), right, buffer.getNumSamples());
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

struct TransportRack : ::testing::Test, test::RackFixture
{
    // A 48 kHz rack with 64-sample blocks and four output channels unless another count is given.
    explicit TransportRack (int outputs = 4) : RackFixture ({ 2, outputs, 48000.0, 64 }) {}
    PlaybackProcessor& transport() { return *rack.getTransport(); }
};

struct StereoDevice : TransportRack
{
    // Only two output channels, so there is no pair 3-4 to send anything to.
    StereoDevice() : TransportRack (2) {}
};
} // namespace

TEST_F (TransportRack, TheClickGoesToItsOwnOutputPair)
{
    struct Case { int clickOutput; int loudPair; };
    for (auto c : { Case { 2, 2 }, Case { 0, 0 } })
    {
        SCOPED_TRACE (c.clickOutput);
        rack.setClickOutput (c.clickOutput);
        transport().rewind();
        transport().play();
        auto out = renderMs (200);
        transport().stop();
        renderMs (20);

        // The quiet pair mirrors the loud one: a click on 2 leaves pair 0 silent, and a click on 0
        // leaves pair 2 silent.
        const int quietPair = 2 - c.loudPair;
        EXPECT_GT (out.getMagnitude (c.loudPair, 0, out.getNumSamples()), 0.5f);
        EXPECT_GT (out.getMagnitude (c.loudPair + 1, 0, out.getNumSamples()), 0.5f);
        EXPECT_EQ (out.getMagnitude (quietPair, 0, out.getNumSamples()), 0.0f);
        EXPECT_EQ (out.getMagnitude (quietPair + 1, 0, out.getNumSamples()), 0.0f);
    }

    // The click level follows its gain without a rewire.
    const int rebuilds = rack.getRebuildCount();
    rack.setClickGainDb (-60.0f);
    renderMs (20); // the click's level glides over 15 ms
    transport().rewind();
    transport().play();
    // -60 dB would be 0.001 of full scale, yet the peak must stay under 1e-6, so this level is
    // expected to silence the click entirely.
    EXPECT_LT (test::peakOf (renderMs (200)), 1.0e-6f);
    EXPECT_EQ (rack.getRebuildCount(), rebuilds);
}

TEST_F (StereoDevice, AClickOnOutputsThreeAndFourIsSilentlyAbsent)
{
    // There is no setClickOutput call here: the click stays on its default output. With only two
    // channels, the rendered output must be exactly zero.
    transport().play();
    auto out = renderMs (200);
    ASSERT_EQ (out.getNumChannels(), 2);
    EXPECT_EQ (test::peakOf (out), 0.0f);
}

TEST_F (TransportRack, ABackingStripPlaysThroughTheMasterAndFollowsTheTransport)
{
    const auto file = writeConstantWav (2.0, 0.25f, -0.5f);
    const int backing = rack.addStrip (StripKind::backing, "Pista");
    EXPECT_EQ (rack.setBackingFile (backing, file.getFullPathName()), "");
    EXPECT_NEAR (rack.backingLength (backing), 2.0, 1.0e-6);
    EXPECT_NEAR (rack.longestActiveBackingLength(), 2.0, 1.0e-6);
    // Keeps the click out of the sample values checked below.
    rack.setClickGainDb (-60.0f);

    auto& player = *rack.backingPlayer (strip (backing));
    // Waits until the player has read ahead, so the first rendered blocks already have file data.
    ASSERT_TRUE (player.getTrackPlayer().waitUntilBuffered (16384));

    // Stopped: nothing.
    EXPECT_EQ (test::peakOf (renderMs (50)), 0.0f);

    transport().play();
    // The first 50 ms after play are discarded. Only the last sample of the next 50 ms is checked
    // against the file's constant levels.
    renderMs (50);
    auto out = renderMs (50);
    EXPECT_NEAR (out.getSample (0, out.getNumSamples() - 1), 0.25f, 1.0e-3f);
    EXPECT_NEAR (out.getSample (1, out.getNumSamples() - 1), -0.5f, 1.0e-3f);

    // Its fader and output apply like any strip's.
    rack.setStripOutput (backing, OutputRoute::outputs34);
    out = renderMs (50);
    EXPECT_NEAR (out.getSample (2, out.getNumSamples() - 1), 0.25f, 1.0e-3f);
    EXPECT_EQ (out.getSample (0, out.getNumSamples() - 1), 0.0f);

    transport().stop();
    renderMs (20);
    EXPECT_EQ (test::peakOf (renderMs (50)), 0.0f);

    // A missing file is reported as text naming the path.
    EXPECT_EQ (rack.setBackingFile (backing, "/nowhere/pista.wav"), "No se encuentra el archivo /nowhere/pista.wav");
    file.deleteFile();
}

TEST (TransportThroughJack, ClickAndBackingReachTheMasterOnARealDevice)
{
    test::JackDummyServer server;
    ASSERT_TRUE (server.isRunning());
    // Made the default before the device manager looks for devices, so that its JACK type reaches
    // this dummy server.
    server.makeDefaultForThisProcess();

    juce::AudioDeviceManager devices;
    // Listing the device types first lets setCurrentAudioDeviceType find "JACK".
    devices.getAvailableDeviceTypes();
    devices.setCurrentAudioDeviceType ("JACK", true);
    // Two inputs and four outputs, no saved state, and a default device if the request fails. An
    // empty string means success.
    ASSERT_EQ (devices.initialise (2, 4, nullptr, true), "");

    const auto file = writeConstantWav (5.0, 0.3f, 0.3f);
    {
        // The rack lives in its own scope so it is destroyed while the device is still open,
        // before closeAudioDevice.
        RackEngine rack (devices);
        const int backing = rack.addStrip (StripKind::backing, "Pista");
        ASSERT_EQ (rack.setBackingFile (backing, file.getFullPathName()), "");
        rack.getTransport()->play();

        // The master's meter and the click node see sound in real time.
        float master = 0.0f, click = 0.0f;
        // Polls with a limit of 10000, keeping the highest level each meter has shown. 0.29 sits
        // just under the file's 0.3, so the loop ends once the backing comes through at full level
        // and the click is heard.
        test::waitUntil ([&]
        {
            master = juce::jmax (master, rack.masterLevel());
            click = juce::jmax (click, rack.gainProcessor (rack.getClickNode())->meterPeak.load());
            return master > 0.29f && click > 0.5f;
        }, 10000);
        EXPECT_NEAR (master, 0.3f, 0.01f);
        EXPECT_GT (click, 0.5f);
        rack.getTransport()->stop();
    }
    devices.closeAudioDevice();
    file.deleteFile();
}
