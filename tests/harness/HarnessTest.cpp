// SPDX-License-Identifier: GPL-3.0-or-later
// The machinery later tests stand on: the offline device through the real
// device manager and processor player, and a JACK dummy server as a real device.
#include <gtest/gtest.h>

#include <juce_audio_utils/juce_audio_utils.h>

#include "engine/InternalProcessor.h"
#include "support/OfflineAudioDevice.h"
#include "support/TestServers.h"

using namespace brenvik::test;

namespace
{
// Output channel c carries input channel (c % inputs) times (c + 1).
struct ScalingProcessor : brenvik::InternalProcessor
{
    // The input bus is stereo and the output has four discrete channels, so the player hands
    // processBlock one buffer of four channels whose first two hold the input samples.
    ScalingProcessor()
        : brenvik::InternalProcessor (BusesProperties()
                                    .withInput ("In", juce::AudioChannelSet::stereo())
                                    .withOutput ("Out", juce::AudioChannelSet::discreteChannels (4)))
    {
    }

    using brenvik::InternalProcessor::processBlock;
    // The two inputs are copied aside first because writing output channels 0 and 1 in place would
    // overwrite them before channels 2 and 3 read them. With inputs x and -x, the outputs become
    // x, -2x, 3x and -4x.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // The count is atomic because the JACK test reads it from the test thread while the
        // device's audio thread increments it.
        ++blocks;
        juce::AudioBuffer<float> in (2, buffer.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            in.copyFrom (ch, 0, buffer, ch, 0, buffer.getNumSamples());
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            buffer.copyFrom (ch, 0, in, ch % 2, 0, buffer.getNumSamples());
            buffer.applyGain (ch, 0, buffer.getNumSamples(), (float) (ch + 1));
        }
    }

    // Rate and block size are kept so the tests can check that what the device reports is what
    // actually reaches the processor.
    void prepareToPlay (double rate, int block) override { preparedRate = rate; preparedBlock = block; }
    const juce::String getName() const override { return "Scaling"; }

    std::atomic<int> blocks { 0 };
    double preparedRate = 0;
    int preparedBlock = 0;
};
} // namespace

TEST (OfflineDevice, RendersSampleExactThroughTheDeviceManagerAndPlayer)
{
    struct Case { double rate; int block; };
    // Two rate and block pairs are used so the render has to stay sample-exact across different
    // block boundaries.
    for (auto c : { Case { 48000.0, 64 }, Case { 44100.0, 128 } })
    {
        SCOPED_TRACE (c.block);
        // The rate and block size given here are what the device must report back just below.
        OfflineDeviceManager devices ({ 2, 4, c.rate, c.block });
        auto& device = devices.device();
        EXPECT_DOUBLE_EQ (device.getCurrentSampleRate(), c.rate);
        EXPECT_EQ (device.getCurrentBufferSizeSamples(), c.block);

        // Input 1 is the running sample index, input 2 its negative.
        device.setInputGenerator ([] (juce::AudioBuffer<float>& in, juce::int64 first)
        {
            for (int i = 0; i < in.getNumSamples(); ++i)
            {
                // The generator is given the absolute index of each block's first sample, so the
                // ramp continues across blocks. The 1e-4 scale keeps it in range: 1280 samples ×
                // 1e-4 × 4 for channel 3 is 0.512.
                in.setSample (0, i, (float) (first + i) * 1.0e-4f);
                in.setSample (1, i, -(float) (first + i) * 1.0e-4f);
            }
        });

        ScalingProcessor processor;
        juce::AudioProcessorPlayer player;
        player.setProcessor (&processor);
        devices.manager.addAudioCallback (&player);

        // Ten blocks of output mean the player runs the processor exactly ten times, which is why
        // blocks must equal 10.
        auto out = device.render (10 * c.block);
        ASSERT_EQ (out.getNumChannels(), 4);
        ASSERT_EQ (out.getNumSamples(), 10 * c.block);
        EXPECT_EQ (processor.blocks.load(), 10);
        EXPECT_DOUBLE_EQ (processor.preparedRate, c.rate);
        EXPECT_EQ (processor.preparedBlock, c.block);

        // A step of 37 does not divide 64 or 128, so the checks land at changing offsets within
        // blocks. For example, i = 74 on channel 3 expects -(0.0074 × 4) = -0.0296.
        for (int i = 0; i < out.getNumSamples(); i += 37)
            for (int ch = 0; ch < 4; ++ch)
                ASSERT_FLOAT_EQ (out.getSample (ch, i), (ch % 2 == 0 ? 1.0f : -1.0f) * (float) i * 1.0e-4f * (float) (ch + 1))
                    << "channel " << ch << " sample " << i;

        // The callback is removed before the processor is cleared, so the device never calls a
        // player that points at a processor destroyed at the end of this iteration.
        devices.manager.removeAudioCallback (&player);
        player.setProcessor (nullptr);
    }
}

// The player is detached before rendering, so the device has no callback. The processor must never
// run, and the output stays silent even though the input is not.
TEST (OfflineDevice, StoppedDeviceRendersSilence)
{
    OfflineDeviceManager devices;
    ScalingProcessor processor;
    juce::AudioProcessorPlayer player;
    player.setProcessor (&processor);
    devices.manager.addAudioCallback (&player);
    // The input is zeroed apart from a single 1.0, so a passthrough of any kind would show up in
    // the magnitude check.
    devices.device().setInputGenerator ([] (juce::AudioBuffer<float>& in, juce::int64) { in.applyGain (0.0f); in.setSample (0, 0, 1.0f); });
    devices.manager.removeAudioCallback (&player);

    auto out = devices.device().render (256);
    // getMagnitude here spans every channel over the whole render.
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
    EXPECT_EQ (processor.blocks.load(), 0);
    player.setProcessor (nullptr);
}

// The dummy JACK server is opened through the ordinary device manager, with no offline shortcuts.
TEST (JackDummy, IsARealDeviceWithFourOutputs)
{
    JackDummyServer server;
    ASSERT_TRUE (server.isRunning());
    // The dummy server is made the default for this process, so the manager's JACK client connects
    // to it and not to some other server.
    server.makeDefaultForThisProcess();

    juce::AudioDeviceManager manager;
    manager.getAvailableDeviceTypes(); // creates ALSA and JACK
    manager.setCurrentAudioDeviceType ("JACK", true);
    ASSERT_EQ (manager.getCurrentAudioDeviceType(), "JACK");
    // Two inputs and four outputs are requested with no saved state. An empty string means the
    // device opened; otherwise the error text is printed.
    const auto error = manager.initialise (2, 4, nullptr, true);
    ASSERT_TRUE (error.isEmpty()) << error;

    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getOutputChannelNames().size(), 4);
    // All four outputs must be active, not just listed, for the four-channel processor to be heard
    // on every one.
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 4);
    // The device must report the dummy server's 48000 Hz.
    EXPECT_DOUBLE_EQ (device->getCurrentSampleRate(), 48000.0);

    ScalingProcessor processor;
    juce::AudioProcessorPlayer player;
    player.setProcessor (&processor);
    manager.addAudioCallback (&player);

    // The dummy backend runs in real time: blocks keep arriving.
    EXPECT_TRUE (waitUntil ([&] { return processor.blocks.load() > 20; }, 10000));

    // The callback is removed before the processor leaves scope, and then the device is closed.
    manager.removeAudioCallback (&player);
    player.setProcessor (nullptr);
    manager.closeAudioDevice();
}
