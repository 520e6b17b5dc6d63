// SPDX-License-Identifier: GPL-3.0-or-later
// Where the rack's signals go, measured on rendered samples.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestPluginPaths.h"
#include "TestPluginProbe.h"
#include "engine/GainProcessor.h"
#include "support/RackFixture.h"

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;

namespace
{
// Device input n carries the constant 0.1 * (n + 1), so every level tells
// which inputs reached an output.
struct Routing : ::testing::Test, test::RackFixture
{
    // The generator ignores the block start, so each input is the same constant in every block and
    // each output level is a sum of known inputs.
    Routing() : RackFixture ({ 4, 4, 48000.0, 64 })
    {
        devices.device().setInputGenerator ([] (juce::AudioBuffer<float>& in, juce::int64)
        {
            for (int ch = 0; ch < in.getNumChannels(); ++ch)
                juce::FloatVectorOperations::fill (in.getWritePointer (ch), 0.1f * (float) (ch + 1), in.getNumSamples());
        });
    }

    // The settled level of each device output after a while.
    std::array<float, 4> outputs()
    {
        // 60 ms rendered; the last sample of each channel is read, after any level changes have
        // settled.
        auto out = renderMs (60);
        std::array<float, 4> levels {};
        for (int ch = 0; ch < 4; ++ch)
            levels[(size_t) ch] = out.getSample (ch, out.getNumSamples() - 1);
        return levels;
    }

    juce::uint32 uid (RackEngine::NodeID id) const { return id.uid; }
};

// Each of the four outputs must lie within 1e-4 of its expected level. On a mismatch, the first
// wrong output is reported, numbered from 1.
MATCHER_P4 (LevelsAre, a, b, c, d, "")
{
    const float expected[] = { (float) a, (float) b, (float) c, (float) d };
    for (size_t i = 0; i < 4; ++i)
        if (std::abs (arg[i] - expected[i]) > 1.0e-4f)
        {
            *result_listener << "output " << i + 1 << " is " << arg[i];
            return false;
        }
    return true;
}
} // namespace

TEST_F (Routing, AudioInputsMonoAndStereo)
{
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    // Input index 2 carries 0.3; a mono input appears at that level on both outputs 1 and 2.
    rack.setInput (voice, 2, false);
    EXPECT_THAT (outputs(), LevelsAre (0.3f, 0.3f, 0.0f, 0.0f));

    // Stereo takes inputs 2 and 3, giving 0.3 left and 0.4 right.
    rack.setInput (voice, 2, true);
    EXPECT_THAT (outputs(), LevelsAre (0.3f, 0.4f, 0.0f, 0.0f));

    // The out-of-range -5 ends up as channel 0, heard as 0.1 on both sides.
    rack.setInput (voice, -5, false);
    EXPECT_EQ (strip (voice).inputChannel, 0);
    EXPECT_THAT (outputs(), LevelsAre (0.1f, 0.1f, 0.0f, 0.0f));
}

TEST_F (Routing, StripOutputsAndTheMasterOutput)
{
    const int voice = rack.addStrip (StripKind::audio, "Voz");

    struct Case { OutputRoute strip; OutputRoute master; std::array<float, 4> expected; };
    // The strip's direct routes to outputs 1-2 or 3-4 sound whatever the master does, so outputs12
    // with a silent master still gives 0.1. Through the master the signal lands wherever the
    // master routes it, and nowhere when the master has none.
    const Case cases[] = {
        { OutputRoute::toMaster, OutputRoute::toMaster, { 0.1f, 0.1f, 0, 0 } },
        { OutputRoute::outputs12, OutputRoute::none, { 0.1f, 0.1f, 0, 0 } },
        { OutputRoute::outputs34, OutputRoute::toMaster, { 0, 0, 0.1f, 0.1f } },
        { OutputRoute::none, OutputRoute::toMaster, { 0, 0, 0, 0 } },
        { OutputRoute::toMaster, OutputRoute::outputs34, { 0, 0, 0.1f, 0.1f } },
        { OutputRoute::toMaster, OutputRoute::outputs12, { 0.1f, 0.1f, 0, 0 } },
        { OutputRoute::toMaster, OutputRoute::none, { 0, 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        // Both routes are folded into one number so a failing case can be told apart.
        SCOPED_TRACE ((int) c.strip * 10 + (int) c.master);
        rack.setStripOutput (voice, c.strip);
        rack.setStripOutput (rack.getMasterId(), c.master);
        EXPECT_THAT (outputs(), LevelsAre (c.expected[0], c.expected[1], c.expected[2], c.expected[3]));
    }
}

TEST_F (Routing, SongmastersStandBetweenStripsAndTheMaster)
{
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    const int first = rack.addStrip (StripKind::songmaster, "Master - 1");
    rack.setStripGain (first, -6.0f);
    // -6 dB is a factor of 10^(-6/20), about 0.501, so the 0.1 input becomes about 0.0501.
    const float atMinus6 = 0.1f * std::pow (10.0f, -6.0f / 20.0f);
    EXPECT_THAT (outputs(), LevelsAre (atMinus6, atMinus6, 0, 0));

    // Both songmasters are wired; only the open one passes.
    const int second = rack.addStrip (StripKind::songmaster, "Master - 2");
    renderMs (50);
    EXPECT_THAT (outputs(), LevelsAre (atMinus6, atMinus6, 0, 0));
    rack.setActiveSongMaster (second);
    renderMs (50);
    EXPECT_THAT (outputs(), LevelsAre (0.1f, 0.1f, 0, 0));

    // Outputs 1-2 bypass every master.
    rack.setStripOutput (voice, OutputRoute::outputs12);
    // The master at -60 dB would leave about 0.0001, so the 0.1 heard on outputs 1-2 can only come
    // from the direct route.
    rack.setStripGain (rack.getMasterId(), -60.0f);
    rack.setActiveSongMaster (first);
    renderMs (50);
    EXPECT_THAT (outputs(), LevelsAre (0.1f, 0.1f, 0, 0));
}

TEST_F (Routing, SendsArePostFaderIntoTheirBus)
{
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    // The rack is expected to start with at least one bus. The voice has no output of its own, so
    // anything on outputs 3-4 comes through the send.
    auto* bus = rack.busStrips()[0];
    rack.setStripOutput (voice, OutputRoute::none);
    rack.setStripOutput (bus->id, OutputRoute::outputs34);
    EXPECT_THAT (outputs(), LevelsAre (0, 0, 0, 0));

    rack.setSendDb (voice, bus->id, 0.0f);
    EXPECT_THAT (outputs(), LevelsAre (0, 0, 0.1f, 0.1f));

    // Post-fader: the fader and the mute act on the send.
    rack.setStripGain (voice, -6.0f);
    const float atMinus6 = 0.1f * std::pow (10.0f, -6.0f / 20.0f);
    EXPECT_THAT (outputs(), LevelsAre (0, 0, atMinus6, atMinus6));
    rack.setStripMuted (voice, true);
    EXPECT_THAT (outputs(), LevelsAre (0, 0, 0, 0));
}

TEST_F (Routing, SoloLeavesOnlyTheSoloedStripAudible)
{
    const int a = rack.addStrip (StripKind::audio, "A");
    const int b = rack.addStrip (StripKind::audio, "B");
    // A keeps input 0 (0.1) and B takes input 1 (0.2), so the master sum is 0.3. Soloing B leaves
    // 0.2, and soloing both brings back 0.3.
    rack.setInput (b, 1, false);
    EXPECT_THAT (outputs(), LevelsAre (0.3f, 0.3f, 0, 0));
    rack.setStripSolo (b, true);
    EXPECT_THAT (outputs(), LevelsAre (0.2f, 0.2f, 0, 0));
    rack.setStripSolo (a, true);
    EXPECT_THAT (outputs(), LevelsAre (0.3f, 0.3f, 0, 0));
}

TEST_F (Routing, AMonoInstrumentFeedsBothSidesOfItsEffect)
{
    const int keys = rack.addStrip (StripKind::instrument, "Mono");
    ASSERT_TRUE (load (keys, true, describe (paths::monoSynth)).isEmpty());
    ASSERT_TRUE (load (keys, false, describe (paths::sidechain)).isEmpty());
    // The input generator is cleared so only the synth sounds. The window of 4800 samples from
    // sample 4800 spans 0.1 to 0.2 s at 48 kHz, and both channels must match the peak within 1e-4.
    devices.device().setInputGenerator ({});

    noteOn (69);
    auto out = renderMs (200);
    const float left = test::peakOf (out, 4800, 4800);
    EXPECT_GT (left, 0.1f);
    EXPECT_NEAR (out.getMagnitude (1, 4800, 4800), left, 1.0e-4f);
    EXPECT_NEAR (out.getMagnitude (0, 4800, 4800), left, 1.0e-4f);
}

TEST_F (Routing, MidiReachesAnInstrumentOnlyWithMidiIn)
{
    const int keys = rack.addStrip (StripKind::instrument, "Piano");
    ASSERT_TRUE (load (keys, true, describe (paths::synth)).isEmpty());
    devices.device().setInputGenerator ({});

    rack.setMidiIn (keys, false);
    noteOn (60);
    EXPECT_LT (test::peakOf (renderMs (50)), 1.0e-6f);
    // The probe shows the note never reached the plug-in, so the silence is not only a muted
    // output.
    EXPECT_EQ (testplugins::readProbe (*instance (*strip (keys).instrument))->noteOns, 0);

    rack.setMidiIn (keys, true);
    noteOn (60);
    EXPECT_GT (test::peakOf (renderMs (50)), 0.05f);
}

TEST_F (Routing, ASideChainReachesTheSecondBusOfItsEffect)
{
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    const int kick = rack.addStrip (StripKind::audio, "Bombo");
    // The kick takes input 3 (0.4) and has no output, so its level can reach the outputs only
    // through the side-chain.
    rack.setInput (kick, 3, false);
    rack.setStripOutput (kick, OutputRoute::none);
    ASSERT_TRUE (load (voice, false, describe (paths::sidechain)).isEmpty());
    auto& effect = *strip (voice).effects[0];
    ASSERT_TRUE (effect.sidechainCapable);

    EXPECT_THAT (outputs(), LevelsAre (0.1f, 0.1f, 0, 0));

    rack.setSidechainSource (voice, 0, kick);
    // Main input plus the side-chain: 0.1 + 0.4.
    EXPECT_THAT (outputs(), LevelsAre (0.5f, 0.5f, 0, 0));
    EXPECT_NEAR (testplugins::readProbe (*instance (effect))->lastSidePeak, 0.4, 1.0e-4);

    // Its own strip can never feed it.
    rack.setSidechainSource (voice, 0, voice);
    // A self side-chain is stored as 0, and the output falls back to the voice's 0.1 alone.
    EXPECT_EQ (effect.sidechainFrom, 0);
    EXPECT_THAT (outputs(), LevelsAre (0.1f, 0.1f, 0, 0));
}

TEST_F (Routing, ASideChainFromAStripThatTheEffectItselfFeedsIsLeftOut)
{
    // The voice's effect reaches the bus through the voice's send, so the bus
    // cannot also feed that effect's side-chain.
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    auto* bus = rack.busStrips()[0];
    ASSERT_TRUE (load (voice, false, describe (paths::sidechain)).isEmpty());
    auto& effect = *strip (voice).effects[0];

    rack.setSidechainSource (voice, 0, bus->id);
    // The bus id is kept as the side-chain setting, but no connection from the bus's sum node to
    // the effect is made, and the output stays at the voice's 0.1.
    EXPECT_EQ (effect.sidechainFrom, bus->id);
    for (auto& c : rack.getGraph().getConnections())
        EXPECT_FALSE (c.source.nodeID == bus->sumNode && c.destination.nodeID == effect.node);
    EXPECT_THAT (outputs(), LevelsAre (0.1f, 0.1f, 0, 0));
}

TEST_F (Routing, CablesDrawnInTheNodeViewAndTheirRefusals)
{
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    auto* bus = rack.busStrips()[0];
    const auto fader = strip (voice).faderNode.uid;
    const auto output = rack.getAudioOutputNode().uid;

    // A send opened by drawing a cable, then refused the second time.
    EXPECT_EQ (rack.connectNodes (fader, bus->sumNode.uid, false), "");
    EXPECT_EQ (rack.getSendDb (voice, bus->id), 0.0f);
    EXPECT_EQ (rack.connectNodes (fader, bus->sumNode.uid, false), "Ese envio ya esta abierto");

    // Outputs: to 3-4, then the same again.
    EXPECT_EQ (rack.connectNodes (fader, output | RackEngine::outputs34Bit, false), "");
    EXPECT_EQ (strip (voice).output, OutputRoute::outputs34);
    EXPECT_EQ (rack.connectNodes (fader, output | RackEngine::outputs34Bit, false), "Ese cable ya existe");

    // Free cables: unknown ends, loops, duplicates.
    EXPECT_EQ (rack.addFreeCable (999999, output, false), "Ese cable no se puede tender");
    EXPECT_EQ (rack.addFreeCable (bus->faderNode.uid, bus->sumNode.uid, false),
               "Ese cable cerraria un bucle: el destino ya alimenta al origen");
    EXPECT_EQ (rack.addFreeCable (bus->faderNode.uid, output, false), "");
    EXPECT_EQ (rack.addFreeCable (bus->faderNode.uid, output, false), "Ese cable ya existe");
    ASSERT_EQ (rack.getFreeCables().size(), 1u);
    EXPECT_EQ (rack.getFreeCables()[0].outputFirstChannel, 0);

    // A free cable from the voice's fader into outputs 1-2 sounds there.
    rack.setSendDb (voice, bus->id, -60.0f);
    EXPECT_EQ (rack.addFreeCable (fader, output, false), "");
    EXPECT_THAT (outputs(), LevelsAre (0.1f, 0.1f, 0.1f, 0.1f));
    rack.removeFreeCable (1);
    EXPECT_THAT (outputs(), LevelsAre (0, 0, 0.1f, 0.1f));
}

TEST_F (Routing, LinksDrawnInsideAChain)
{
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    ASSERT_TRUE (load (voice, false, describe (paths::echo)).isEmpty());
    ASSERT_TRUE (load (voice, false, describe (paths::sidechain)).isEmpty());
    auto& s = strip (voice);
    const auto source = s.inputGainNode.uid;
    const auto echo = s.effects[0]->node.uid;
    const auto side = s.effects[1]->node.uid;
    const int echoId = s.effects[0]->id, sideId = s.effects[1]->id;

    // The plain series drawn again: nothing changes.
    EXPECT_EQ (rack.connectNodes (source, echo, false), "Ese cable ya existe");
    EXPECT_TRUE (s.links.empty());

    // A parallel branch turns the chain explicit.
    EXPECT_EQ (rack.connectNodes (source, side, false), "");
    using L = RackEngine::Link;
    // In the explicit list, -1 stands for the chain's source and -2 for its fader; the parallel
    // branch is added beside the series written out link by link.
    EXPECT_EQ (s.links, (std::vector<L> { { -1, echoId }, { echoId, sideId }, { sideId, -2 }, { -1, sideId } }));

    // A cable back into the echo from the effect it feeds would loop.
    EXPECT_EQ (rack.connectNodes (side, echo, false), "Ese cable cerraria un bucle: el destino ya alimenta al origen");

    // Removing the side-chain effect bridges its inputs to its outputs: the
    // dry branch now goes straight to the fader beside the echo.
    rack.removeEffect (voice, 1);
    // Removing the side-chain effect joins each of its incoming links to each of its outgoing
    // ones: echo→side→fader becomes echo→fader, and source→side→fader becomes source→fader.
    EXPECT_EQ (s.links, (std::vector<L> { { -1, echoId }, { echoId, -2 }, { -1, -2 } }));

    // Deleting that dry branch leaves the plain series, which collapses.
    rack.setLinks (voice, { { -1, echoId }, { echoId, -2 }, { -1, -2 } });
    ASSERT_EQ (rack.connectNodes (source, s.faderNode.uid, false), "Ese cable ya existe");
    EXPECT_FALSE (s.links.empty());
}

TEST_F (Routing, LevelChangesNeverRewire)
{
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    ASSERT_TRUE (load (voice, false, describe (paths::echo)).isEmpty());
    // Gain, pan, mute, solo, sends, bypass, effect gain, switching on and off, and an unchanged
    // route must all leave the rebuild count as it was; only a real route change adds exactly one.
    const int rebuilds = rack.getRebuildCount();

    rack.setStripGain (voice, -3.0f);
    rack.setStripPan (voice, 0.5f);
    rack.setStripMuted (voice, true);
    rack.setStripSolo (voice, true);
    rack.setSendDb (voice, rack.busStrips()[0]->id, -10.0f);
    rack.setEffectBypassed (voice, 0, true);
    rack.setEffectGainDb (voice, 0, -3.0f);
    rack.setStripActive (voice, false);
    rack.setStripActive (voice, true);
    rack.setStripOutput (voice, OutputRoute::toMaster); // unchanged
    EXPECT_EQ (rack.getRebuildCount(), rebuilds);

    rack.setStripOutput (voice, OutputRoute::outputs34);
    EXPECT_EQ (rack.getRebuildCount(), rebuilds + 1);
}

TEST_F (Routing, BypassPassesTheInputUnchanged)
{
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    ASSERT_TRUE (load (voice, false, describe (paths::echo)).isEmpty());
    auto& echo = *instance (*strip (voice).effects[0]);
    // The Mix parameter is found by name. 500 ms of rendering fills the echo so the output sum
    // exceeds the dry 0.1; once bypassed, exactly the input's 0.1 comes through.
    ASSERT_TRUE (setParameter (echo, "Mix", 1.0f));
    renderMs (500);
    EXPECT_GT (outputs()[0], 0.15f); // input plus its echoes

    rack.setEffectBypassed (voice, 0, true);
    EXPECT_TRUE (strip (voice).effects[0]->bypassed);
    renderMs (50);
    EXPECT_THAT (outputs(), LevelsAre (0.1f, 0.1f, 0, 0));
}
