// SPDX-License-Identifier: GPL-3.0-or-later
// The floor under every render figure: one block through the device manager
// and the processor player with an empty graph.
#include <benchmark/benchmark.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "support/OfflineAudioDevice.h"

static void BM_EmptyGraphBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    brenvik::test::OfflineDeviceManager devices ({ 2, 4, 48000.0, blockSize });
    juce::AudioProcessorGraph graph;
    juce::AudioProcessorPlayer player;
    player.setProcessor (&graph);
    devices.manager.addAudioCallback (&player);

    for (auto _ : state)
        devices.device().renderBlocks (1);

    state.SetItemsProcessed (state.iterations() * blockSize);
    devices.manager.removeAudioCallback (&player);
    player.setProcessor (nullptr);
}
BENCHMARK (BM_EmptyGraphBlock)->Arg (64)->Arg (512);
