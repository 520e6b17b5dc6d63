// SPDX-License-Identifier: GPL-3.0-or-later
#include "show/BackingTrackProcessor.h"
#include "show/PlaybackProcessor.h"
#include "show/ReadAheadSource.h"
#include "support/OfflineAudioDevice.h"

#include <gtest/gtest.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace brenvik
{
namespace
{
constexpr double deviceRate = 48000.0;
// 480 samples is 10 ms at 48 kHz; each start and stop fade spans exactly one such block.
constexpr int blockSize = 480;
constexpr double rampScale = 8388608.0; // 2^23, one step of 24-bit audio

// Position-coded audio: left sample i is i / 2^23 exactly (24-bit PCM), right
// is its negative, so every sample that comes out says which file sample it is.
float rampAt (double i)
{
    // Exact in float for every index below 2^24, since a float has a 24-bit significand; the
    // longest ramp here, 40 s at 48 kHz, has 1,920,000 samples.
    return (float) (i / rampScale);
}

juce::int64 decodeRamp (float value)
{
    // Rounds back to the nearest index, so a value off by less than half a 24-bit step still
    // decodes correctly; 0.5, for example, decodes to 4194304.
    return (juce::int64) std::llround ((double) value * rampScale);
}

// Each test gets a temporary folder that did not exist before, deleted with its contents on
// destruction.
class TempFolder
{
public:
    TempFolder()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("brenvik-transport", ""))
    {
        dir.createDirectory();
    }
    ~TempFolder() { dir.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }

private:
    juce::File dir;
};

enum class Content
{
    ramp,
    sine441 // 441 Hz at half scale
};

// Writes `numSamples` stereo frames of `content` with `bits` per sample and quality option 5 of
// `format`. It returns the file even when writing failed, so the caller goes on and fails at the
// load.
juce::File writeAudio (const juce::File& file, juce::AudioFormat& format, double rate,
                       juce::int64 numSamples, Content content, int bits = 24)
{
    // A JUCE file output stream keeps an existing file's content and writes after it, so a file
    // left by an earlier case is deleted first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, 2, bits, {}, 5));
    EXPECT_NE (writer, nullptr) << file.getFullPathName();
    if (writer == nullptr)
        return file;
    stream.release(); // the writer owns it now

    // Frames are written 8192 at a time, so memory does not grow with the file: 132300 frames go
    // as 16 full chunks and one of 1228.
    constexpr int chunk = 8192;
    std::vector<int> left (chunk), right (chunk);
    for (juce::int64 start = 0; start < numSamples; start += chunk)
    {
        const auto n = (int) juce::jmin<juce::int64> (chunk, numSamples - start);
        for (int i = 0; i < n; ++i)
        {
            // At 24 bits the writer keeps the top 24 of the 32 bits, so index << 8 stores the
            // index itself, which reads back as index / 2^23, the value rampAt gives. The sine is
            // scaled to half the 32-bit range.
            const auto index = start + i;
            // Samples are left-justified 32-bit integers.
            const auto value = content == Content::ramp
                                   ? (int) (index << 8)
                                   : (int) std::lround (0.5 * std::sin (juce::MathConstants<double>::twoPi * 441.0 * (double) index / rate) * 2147483647.0);
            // The right channel is the exact negative of the left, which lets the checks tell a
            // swapped, mixed or silenced channel from a correct one.
            left[(size_t) i] = value;
            right[(size_t) i] = -value;
        }
        // The writer takes a null-terminated array of channel pointers.
        const int* channels[] = { left.data(), right.data(), nullptr };
        EXPECT_TRUE (writer->write (channels, n));
    }
    return file;
}

// Frame count rounded to the nearest sample: 3 s at 48 kHz gives 144000 frames, with ramp values 0
// to 143999.
juce::File writeRampWav (const juce::File& file, double rate, double seconds)
{
    juce::WavAudioFormat wav;
    return writeAudio (file, wav, rate, (juce::int64) std::llround (seconds * rate), Content::ramp);
}

// One transport, `numBacking` backing players wired as the rack wires them, in
// a graph driven by the offline device: the Set Up track on outputs 0-1, the
// click on 2-3, backing player k on 4 + 2k and 5 + 2k.
class Rig
{
public:
    // The device has 4 + 2n outputs at 48 kHz in 480-sample blocks: four for the transport and a
    // pair for each backing player.
    explicit Rig (int numBacking)
        : devices ({ 2, 4 + 2 * numBacking, deviceRate, blockSize })
    {
        using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
        const auto output = graph.addNode (std::make_unique<IO> (IO::audioOutputNode))->nodeID;
        const auto transportNode = graph.addNode (std::make_unique<PlaybackProcessor>());
        // The graph owns every processor; the rig keeps plain pointers to call them directly.
        transport = dynamic_cast<PlaybackProcessor*> (transportNode->getProcessor());

        for (int k = 0; k < numBacking; ++k)
        {
            const auto node = graph.addNode (std::make_unique<BackingTrackProcessor> (*transport));
            backingNodes.push_back (node->nodeID);
            backing.push_back (dynamic_cast<BackingTrackProcessor*> (node->getProcessor()));
        }

        // The player runs the graph in each device callback, so rendering the offline device
        // renders the graph.
        player.setProcessor (&graph);
        devices.manager.addAudioCallback (&player);

        // The transport's four channels go straight to outputs 0 to 3: the Set Up pair, then the
        // click pair.
        for (int ch = 0; ch < 4; ++ch)
            connect (transportNode->nodeID, ch, output, ch);
        for (int k = 0; k < numBacking; ++k)
        {
            // The transport's channel 2 feeds each backing player's input, so in the graph every
            // backing player depends on the transport and is rendered after it.
            connect (transportNode->nodeID, 2, backingNodes[(size_t) k], 0);
            connect (backingNodes[(size_t) k], 0, output, 4 + 2 * k);
            connect (backingNodes[(size_t) k], 1, output, 5 + 2 * k);
        }

        // Rewinding the transport rewinds every backing player, as the rack does, and counts the
        // calls, so tests can check how many rewinds a step caused.
        transport->onRewind = [this]
        {
            ++rewindCalls;
            for (auto* b : backing)
                b->rewind();
        };
    }

    // The callback is removed first, so no render runs while the player and the graph are taken
    // apart.
    ~Rig()
    {
        devices.manager.removeAudioCallback (&player);
        player.setProcessor (nullptr);
        for (auto id : backingNodes)
            graph.removeNode (id);
        graph.clear();
    }

    // Renders whole blocks, letting every read-ahead catch up before each, and
    // records what the transport did in each block.
    juce::AudioBuffer<float> render (int numSamples)
    {
        auto& device = devices.device();
        // The request is rounded up to whole blocks: 6000 samples render as 13 blocks, 6240
        // samples.
        const int numBlocks = (numSamples + blockSize - 1) / blockSize;
        juce::AudioBuffer<float> out (device.getTotalOutputChannels(), numBlocks * blockSize);

        for (int b = 0; b < numBlocks; ++b)
        {
            // A player whose read-ahead lags plays silence for the block, as the busy-lock and
            // read-ahead tests show. Waiting first keeps timing out of the checks.
            waitForReadAhead();
            // An empty buffer that renderBlocks fills with one block of every output.
            juce::AudioBuffer<float> one (device.getTotalOutputChannels(), 0);
            device.renderBlocks (1, &one);
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                out.copyFrom (ch, b * blockSize, one, ch, 0, blockSize);
            // The transport's record is taken after the block has rendered, so blocks[k] describes
            // the samples at k * blockSize of the rig's whole run.
            blocks.push_back (transport->getBlock());
        }
        return out;
    }

    // `numSamples` lets a test ask for more than one block to be buffered ahead.
    void waitForReadAhead (int numSamples = blockSize)
    {
        EXPECT_TRUE (transport->getTrackPlayer().waitUntilBuffered (numSamples));
        for (auto* b : backing)
            EXPECT_TRUE (b->getTrackPlayer().waitUntilBuffered (numSamples));
    }

    test::OfflineDeviceManager devices;
    juce::AudioProcessorGraph graph;
    juce::AudioProcessorPlayer player;
    PlaybackProcessor* transport = nullptr;
    std::vector<BackingTrackProcessor*> backing;
    std::vector<juce::AudioProcessorGraph::NodeID> backingNodes;
    std::vector<TransportBlock> blocks; // one per rendered block
    int rewindCalls = 0;

private:
    void connect (juce::AudioProcessorGraph::NodeID from, int fromChannel,
                  juce::AudioProcessorGraph::NodeID to, int toChannel)
    {
        EXPECT_TRUE (graph.addConnection ({ { from, fromChannel }, { to, toChannel } }))
            << "connection " << fromChannel << " -> " << toChannel;
    }
};

// Linear gain across a block, from the level before (wasPlaying) to the level after (playing). At
// sample 240 a start block gives 0.5, and at sample 120 a stop block gives 0.75; other blocks stay
// at a constant 0 or 1.
float fadeGain (const TransportBlock& b, int i)
{
    const float from = b.wasPlaying ? 1.0f : 0.0f;
    const float to = b.playing ? 1.0f : 0.0f;
    return from + (to - from) * (float) i / (float) blockSize;
}

// Checks that a stereo pair played a ramp file in step with the transport over
// the rendered blocks [firstBlock, lastBlock): silent while stopped, the file
// sample of the transport's position at full level, faded over the start and
// stop blocks. `out` holds the rendered blocks from `firstBlock` on.
void expectFollowsTransport (const juce::AudioBuffer<float>& out, int channel,
                             const std::vector<TransportBlock>& blocks, size_t firstBlock)
{
    // Every mismatch is counted, but only the first is described, so one fault does not flood the
    // output.
    int mismatches = 0;
    std::string first;
    // Only whole blocks are checked; a remainder would be ignored.
    const auto numBlocks = (size_t) out.getNumSamples() / blockSize;

    for (size_t b = 0; b < numBlocks; ++b)
    {
        const auto& tb = blocks[firstBlock + b];
        // A block sounds when it plays now or played before, so a stop block still fades out.
        const bool sounding = tb.playing || tb.wasPlaying;

        for (int i = 0; i < blockSize; ++i)
        {
            const auto at = (int) b * blockSize + i;
            const auto left = out.getSample (channel, at);
            const auto right = out.getSample (channel + 1, at);
            const auto wanted = tb.position + i;
            // Holds in every state: even silence must be 0 on both channels.
            bool ok = right == -left;

            // Stopped blocks must be exactly 0, and full-level blocks must decode exactly to the
            // transport's sample. Start and stop blocks must match the ramp times the fade gain
            // within 5e-5, since the faded product is rounded in float.
            if (! sounding)
                ok = ok && left == 0.0f;
            else if (tb.playing && tb.wasPlaying)
                ok = ok && decodeRamp (left) == wanted;
            else
                ok = ok && std::abs (left - rampAt ((double) wanted) * fadeGain (tb, i)) < 5.0e-5f;

            if (! ok && mismatches++ == 0)
                first = "block " + std::to_string (firstBlock + b) + " sample " + std::to_string (i)
                      + ": got " + std::to_string (left) + " (file sample " + std::to_string (decodeRamp (left))
                      + "), transport at " + std::to_string (wanted) + (tb.playing ? " playing" : " stopped")
                      + (tb.wasPlaying ? " after playing" : " after stopped");
        }
    }
    EXPECT_EQ (mismatches, 0) << "first: " << first;
}

// A negative `num` checks from `start` to the end of the buffer.
bool allZero (const juce::AudioBuffer<float>& out, int channel, int start = 0, int num = -1)
{
    const auto end = num < 0 ? out.getNumSamples() : start + num;
    for (int i = start; i < end; ++i)
        if (out.getSample (channel, i) != 0.0f)
            return false;
    return true;
}

juce::AudioBuffer<float> slice (const juce::AudioBuffer<float>& out, int start, int num)
{
    juce::AudioBuffer<float> part (out.getNumChannels(), num);
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        part.copyFrom (ch, 0, out, ch, start, num);
    return part;
}

// Where a click starts: its first sample is sin(0) = 0 and the next is not;
// nothing else in the click channels is exactly 0 before a non-zero sample.
std::vector<int> clickOnsets (const juce::AudioBuffer<float>& out, int channel)
{
    // The loop stops one short of the end because each step also reads the next sample.
    std::vector<int> onsets;
    const auto* d = out.getReadPointer (channel);
    for (int i = 0; i + 1 < out.getNumSamples(); ++i)
        if (d[i] == 0.0f && d[i + 1] != 0.0f)
            onsets.push_back (i);
    return onsets;
}

// Largest difference between the sound at `onset` and a sine of `hz` that
// starts at `level` and decays with a 20 ms time constant.
double clickError (const juce::AudioBuffer<float>& out, int channel, int onset, double hz, double level)
{
    double worst = 0.0;
    // Compares up to 2000 samples, about 42 ms or two time constants, and fewer at the end of the
    // buffer.
    const auto length = juce::jmin (2000, out.getNumSamples() - onset);
    for (int k = 0; k < length; ++k)
    {
        // A 20 ms time constant at 48 kHz is 960 samples, so after k samples the envelope is level
        // * e^(-k/960).
        const auto expected = level * std::exp (-k / (deviceRate * 0.02))
                            * std::sin (juce::MathConstants<double>::twoPi * hz * k / deviceRate);
        worst = juce::jmax (worst, std::abs (out.getSample (channel, onset + k) - expected));
    }
    return worst;
}

// Frequency from the rising zero crossings of a channel over [start, end).
double measuredFrequency (const juce::AudioBuffer<float>& out, int channel, int start, int end)
{
    const auto* d = out.getReadPointer (channel);
    double firstCrossing = -1.0, lastCrossing = -1.0;
    int crossings = 0;
    for (int i = start; i + 1 < end; ++i)
    {
        if (d[i] < 0.0f && d[i + 1] >= 0.0f)
        {
            // Interpolates linearly between the two samples: with -0.1 then 0.3, the crossing lies
            // a quarter of the way, at i + 0.25.
            const auto at = i + (double) -d[i] / (double) (d[i + 1] - d[i]);
            if (firstCrossing < 0.0)
                firstCrossing = at;
            lastCrossing = at;
            ++crossings;
        }
    }
    // The first and last crossings span crossings - 1 periods; with fewer than two crossings there
    // is no period, and 0 is returned.
    return crossings > 1 ? (crossings - 1) * deviceRate / (lastCrossing - firstCrossing) : 0.0;
}

// Holds a player's lock from another thread, as a load on the message thread
// would, until destroyed (or for 20 s, so a render that waited would end with
// sound rather than hang).
class LockHolder
{
public:
    // The thread enters the lock, signals `held`, then waits for `release`. The constructor waits
    // up to 10 s for `held`, so the lock is taken by the time it returns.
    explicit LockHolder (const juce::CriticalSection& l)
        : lock (l), holder ([this]
                            {
                                lock.enter();
                                held.signal();
                                release.wait (20000);
                                lock.exit();
                            })
    {
        held.wait (10000);
    }

    // Tells the thread to leave the lock and waits for it to end, so the lock is free afterwards.
    ~LockHolder()
    {
        release.signal();
        holder.join();
    }

private:
    const juce::CriticalSection& lock;
    juce::WaitableEvent held, release;
    // Declared last, so the lock reference and both events exist before the thread starts using
    // them.
    std::thread holder;
};

//==============================================================================
TEST (TransportProcessors, NamesBusesAndInitialState)
{
    PlaybackProcessor transport;
    BackingTrackProcessor backingPlayer (transport);

    EXPECT_EQ (transport.getName(), "Playback");
    EXPECT_EQ (transport.getBusCount (true), 0);
    ASSERT_EQ (transport.getBusCount (false), 2);
    EXPECT_EQ (transport.getBus (false, 0)->getName(), "Pista");
    EXPECT_EQ (transport.getBus (false, 1)->getName(), "Click");
    EXPECT_EQ (transport.getTotalNumOutputChannels(), 4);

    EXPECT_EQ (backingPlayer.getName(), "Backing track");
    ASSERT_EQ (backingPlayer.getBusCount (true), 1);
    ASSERT_EQ (backingPlayer.getBusCount (false), 1);
    EXPECT_EQ (backingPlayer.getBus (true, 0)->getName(), "Reloj");
    EXPECT_EQ (backingPlayer.getBus (false, 0)->getName(), "Pista");
    EXPECT_EQ (backingPlayer.getTotalNumInputChannels(), 2);
    EXPECT_EQ (backingPlayer.getTotalNumOutputChannels(), 2);

    // A new transport is stopped at 0 in 4/4 at 120 per minute, with the click on and no track or
    // file loaded.
    EXPECT_FALSE (transport.isPlaying());
    EXPECT_EQ (transport.getPosition(), 0);
    EXPECT_EQ (transport.getTempo(), 120.0);
    EXPECT_EQ (transport.getBeatsPerBar(), 4);
    EXPECT_TRUE (transport.isClickEnabled());
    EXPECT_EQ (transport.trackLengthSeconds(), 0.0);
    EXPECT_FALSE (transport.trackFinished());
    EXPECT_EQ (backingPlayer.lengthSeconds(), 0.0);
}

TEST (TransportSettings, OutOfRangeTempoAndMetreAreKeptInRange)
{
    struct Case
    {
        double tempo;
        int beats;
        double wantedTempo;
        int wantedBeats;
    };
    // Tempo is kept within 20 to 400 per minute and beats per bar within 1 to 32; the in-range
    // values, 97.5 and 7, are kept as given.
    const Case cases[] = { { 0.0, 0, 20.0, 1 }, { -5.0, -3, 20.0, 1 }, { 1000.0, 99, 400.0, 32 }, { 97.5, 7, 97.5, 7 } };

    for (const auto& c : cases)
    {
        PlaybackProcessor transport;
        transport.setTempo (c.tempo);
        transport.setBeatsPerBar (c.beats);
        EXPECT_EQ (transport.getTempo(), c.wantedTempo) << c.tempo;
        EXPECT_EQ (transport.getBeatsPerBar(), c.wantedBeats) << c.beats;
    }
}

//==============================================================================
TEST (TransportClick, ClicksOnEveryBeatWithTheDownbeatAccented)
{
    struct Case
    {
        double tempo;
        int beatsPerBar;
        int numSamples;
        std::vector<int> onsets;
        std::vector<int> downbeats; // indices into onsets
    };
    // At 48 kHz a beat lasts 2,880,000 / tempo samples: 24000 at 120, 32000 at 90, 7200 at 400,
    // and 22153.85 at 130, whose clicks land on 22154 and 44308.
    const Case cases[] = {
        { 120.0, 4, 57600, { 0, 24000, 48000 }, { 0 } },                          // 1.2 s
        { 90.0, 3, 192000, { 0, 32000, 64000, 96000, 128000, 160000 }, { 0, 3 } }, // 4 s
        { 130.0, 4, 48000, { 0, 22154, 44308 }, { 0 } },                          // beats between samples
        { 400.0, 2, 28800, { 0, 7200, 14400, 21600 }, { 0, 2 } },                 // each click cut by the next
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.tempo << " bpm, " << c.beatsPerBar << " beats");
        Rig rig (0);
        rig.transport->setTempo (c.tempo);
        rig.transport->setBeatsPerBar (c.beatsPerBar);
        rig.transport->play();
        const auto out = rig.render (c.numSamples);

        // Channel 2 is the left click output; each onset is found by its zero-then-non-zero start.
        EXPECT_EQ (clickOnsets (out, 2), c.onsets);
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (2, i), out.getSample (3, i)) << "sample " << i;

        for (size_t k = 0; k < c.onsets.size(); ++k)
        {
            const bool down = std::find (c.downbeats.begin(), c.downbeats.end(), (int) k) != c.downbeats.end();
            // Each click is compared only up to the next onset, so a click cut short by the next
            // one, as in the 400 per minute case, is judged on what it played.
            const auto length = k + 1 < c.onsets.size() ? c.onsets[k + 1] - c.onsets[k] : out.getNumSamples() - c.onsets[k];
            const auto part = slice (out, c.onsets[k], juce::jmin (length, out.getNumSamples() - c.onsets[k]));
            // Downbeats are 1600 Hz at full level; other beats are 1000 Hz at 0.6.
            EXPECT_LT (clickError (part, 2, 0, down ? 1600.0 : 1000.0, down ? 1.0 : 0.6), 1.0e-3) << "click " << k;
        }

        EXPECT_TRUE (allZero (out, 0) && allZero (out, 1)) << "no Set Up track, no sound on 1-2";
        // The current beat is the last onset's place in its bar: 6 onsets at 3 beats end on beat 5
        // % 3 = 2.
        EXPECT_EQ (rig.transport->currentBeat(), ((int) c.onsets.size() - 1) % c.beatsPerBar);
        // The position counts every rendered sample: 57600 samples are 120 whole blocks.
        EXPECT_EQ (rig.transport->getPosition(), out.getNumSamples());
    }
}

TEST (TransportClick, ClickOffWritesNothingButTheTransportRuns)
{
    Rig rig (0);
    rig.transport->setClickEnabled (false);
    rig.transport->play();
    // 1.2 s at 120 per minute passes beats at 0, 0.5 and 1.0 s, so the beat is 2 even though
    // nothing was written.
    const auto out = rig.render (57600);

    for (int ch = 0; ch < 4; ++ch)
        EXPECT_TRUE (allZero (out, ch)) << "channel " << ch;
    EXPECT_EQ (rig.transport->getPosition(), 57600);
    EXPECT_EQ (rig.transport->currentBeat(), 2);

    // Switched back on mid-bar, the next beat clicks.
    rig.transport->setClickEnabled (true);
    // The next beat after 57600 falls at 72000, which is 14400 samples into this render.
    const auto more = rig.render (24000);
    EXPECT_EQ (clickOnsets (more, 2), std::vector<int> { 72000 - 57600 });
}

TEST (TransportClick, ResumingOnABeatClicksAtOnceAndMidBeatWaitsForTheNext)
{
    struct Case
    {
        int blocksBeforeStop;
        juce::int64 resumeAt; // after the stop's fade-out block
        int firstOnset;       // relative to the resume
        double hz;
        double level;
    };
    // A stop counts its fade-out block, so the position is the blocks played plus one. 49 blocks
    // are 23520 samples, and the fade makes 24000, exactly beat 1. 40 blocks and the fade make
    // 19680, 4320 short of beat 1. 199 blocks and the fade make 96000, the downbeat of bar 2.
    const Case cases[] = {
        { 49, 24000, 0, 1000.0, 0.6 },    // exactly on beat 1
        { 40, 19680, 4320, 1000.0, 0.6 }, // mid-beat: waits for beat 1
        { 199, 96000, 0, 1600.0, 1.0 },   // on the next bar's downbeat
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "resume at " << c.resumeAt);
        Rig rig (0);
        rig.transport->play();
        rig.render (c.blocksBeforeStop * blockSize);
        rig.transport->stop();
        // The stop block fades, and the two blocks after it are silent and not counted.
        rig.render (3 * blockSize);
        ASSERT_EQ (rig.transport->getPosition(), c.resumeAt);

        rig.transport->play();
        const auto out = rig.render (6000);
        const auto onsets = clickOnsets (out, 2);
        ASSERT_FALSE (onsets.empty());
        EXPECT_EQ (onsets.front(), c.firstOnset);
        // Nothing may sound before the first onset, not even the tail of a click from before the
        // stop.
        EXPECT_TRUE (allZero (out, 2, 0, c.firstOnset)) << "no leftover of an earlier click";
        EXPECT_LT (clickError (out, 2, onsets.front(), c.hz, c.level), 1.0e-3);
    }
}

TEST (TransportClick, ARingingClickFadesOutWithTheStopBlock)
{
    Rig rig (0);
    rig.transport->play();
    // 10 blocks are 100 ms, five time constants after the downbeat, so the click is still above
    // 1e-3 near the end.
    const auto before = rig.render (10 * blockSize); // the downbeat click still rings
    rig.transport->stop();
    const auto after = rig.render (2 * blockSize);

    // The per-sample decay factor as a float; raised to the power k, it follows the rendered tail
    // to within 1e-4 over this block.
    const auto decay = (double) (float) std::exp (-1.0 / (deviceRate * 0.02));
    for (int i = 0; i < blockSize; ++i)
    {
        const int k = 10 * blockSize + i;
        const auto ringing = std::pow (decay, k) * std::sin (juce::MathConstants<double>::twoPi * 1600.0 * k / deviceRate);
        // In the stop block, the ringing 1600 Hz downbeat is multiplied by a gain falling from 1
        // to 0 across the block.
        ASSERT_NEAR (after.getSample (2, i), ringing * (1.0 - (double) i / blockSize), 1.0e-4) << "sample " << i;
    }
    float lastPeriod = 0.0f;
    for (int i = before.getNumSamples() - 30; i < before.getNumSamples(); ++i)
        lastPeriod = juce::jmax (lastPeriod, std::abs (before.getSample (2, i)));
    EXPECT_GT (lastPeriod, 1.0e-3f) << "still ringing at the stop";
    // The block after the stop block is silent on both click channels.
    EXPECT_TRUE (allZero (after, 2, blockSize, blockSize));
    EXPECT_TRUE (allZero (after, 3, blockSize, blockSize));
}

//==============================================================================
class TransportPlayback : public ::testing::Test
{
protected:
    TempFolder temp;
};

TEST_F (TransportPlayback, StoppedIsSilentAndNothingMoves)
{
    Rig rig (1);
    ASSERT_EQ (rig.transport->loadTrack (writeRampWav (temp.file ("pista.wav"), deviceRate, 3.0).getFullPathName()), "");
    ASSERT_EQ (rig.backing[0]->loadFile (writeRampWav (temp.file ("backing.wav"), deviceRate, 3.0).getFullPathName()), "");

    // A second of rendering while stopped moves neither the transport nor the beat.
    const auto out = rig.render (48000);
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        EXPECT_TRUE (allZero (out, ch)) << "channel " << ch;
    EXPECT_EQ (rig.transport->getPosition(), 0);
    EXPECT_EQ (rig.transport->currentBeat(), 0);

    // Nothing moved meanwhile: both start from their first sample.
    rig.transport->play();
    // Channels 0 and 4 are the Set Up track and the backing player; both must start from file
    // sample 0.
    const auto first = rig.blocks.size();
    const auto played = rig.render (4 * blockSize);
    expectFollowsTransport (played, 0, rig.blocks, first);
    expectFollowsTransport (played, 4, rig.blocks, first);
    EXPECT_EQ (rig.blocks[first].position, 0);
}

TEST_F (TransportPlayback, StopIsAPauseWithOneFadingBlock)
{
    Rig rig (1);
    ASSERT_EQ (rig.transport->loadTrack (writeRampWav (temp.file ("pista.wav"), deviceRate, 3.0).getFullPathName()), "");
    ASSERT_EQ (rig.backing[0]->loadFile (writeRampWav (temp.file ("backing.wav"), deviceRate, 3.0).getFullPathName()), "");
    rig.transport->setClickEnabled (false);

    rig.transport->play();
    // The first block after play fades in: sample i is the ramp value i times i / 480.
    const auto start = rig.render (blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        const auto faded = rampAt (i) * (float) i / (float) blockSize;
        ASSERT_NEAR (start.getSample (0, i), faded, 1.0e-6f) << "fade-in, sample " << i;
        ASSERT_NEAR (start.getSample (4, i), faded, 1.0e-6f) << "fade-in, sample " << i;
    }

    rig.render (20 * blockSize);
    const auto stoppedAt = rig.transport->getPosition();
    // 21 blocks played: 10080 samples.
    ASSERT_EQ (stoppedAt, 21 * blockSize);

    rig.transport->stop();
    // stop() changes isPlaying at once, while the sound fades over the next block.
    EXPECT_FALSE (rig.transport->isPlaying());
    const auto fade = rig.render (blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        // The fade-out plays on from where the transport stopped, with a gain falling from full to
        // zero.
        const auto faded = rampAt ((double) (stoppedAt + i)) * (1.0f - (float) i / (float) blockSize);
        ASSERT_NEAR (fade.getSample (0, i), faded, 1.0e-5f) << "fade-out, sample " << i;
        ASSERT_NEAR (fade.getSample (4, i), faded, 1.0e-5f) << "fade-out, sample " << i;
    }
    EXPECT_EQ (rig.transport->getPosition(), stoppedAt + blockSize) << "the fade-out block is counted";

    const auto silence = rig.render (10 * blockSize);
    for (int ch = 0; ch < silence.getNumChannels(); ++ch)
        EXPECT_TRUE (allZero (silence, ch)) << "channel " << ch;
    EXPECT_EQ (rig.transport->getPosition(), stoppedAt + blockSize);

    // Playing again goes on from where the fade-out left both.
    rig.transport->play();
    const auto first = rig.blocks.size();
    const auto resumed = rig.render (3 * blockSize);
    // Play resumes from 10560, the position after the fade-out block.
    EXPECT_EQ (rig.blocks[first].position, stoppedAt + blockSize);
    expectFollowsTransport (resumed, 0, rig.blocks, first);
    expectFollowsTransport (resumed, 4, rig.blocks, first);
}

TEST_F (TransportPlayback, BackingPlayersStayInStepOverALongRunWithStopsAndStarts)
{
    Rig rig (2);
    rig.transport->setClickEnabled (false);
    ASSERT_EQ (rig.transport->loadTrack (writeRampWav (temp.file ("pista.wav"), deviceRate, 40.0).getFullPathName()), "");
    ASSERT_EQ (rig.backing[0]->loadFile (writeRampWav (temp.file ("a48.wav"), deviceRate, 40.0).getFullPathName()), "");
    ASSERT_EQ (rig.backing[1]->loadFile (writeRampWav (temp.file ("b44.wav"), 44100.0, 40.0).getFullPathName()), "");

    // About 30 s in runs of 1 to 300 blocks, alternately playing and stopped.
    juce::Random random (20240611);
    // The fixed seed gives the same run lengths every time, and the runs start with playing.
    bool play = true;
    juce::AudioBuffer<float> out (8, 0);
    while (out.getNumSamples() < 30 * (int) deviceRate)
    {
        play ? rig.transport->play() : rig.transport->stop();
        const auto run = rig.render ((1 + random.nextInt (300)) * blockSize);
        const auto at = out.getNumSamples();
        // Grows the buffer while keeping what it holds, then appends the run on all eight
        // channels.
        out.setSize (8, at + run.getNumSamples(), true);
        for (int ch = 0; ch < 8; ++ch)
            out.copyFrom (ch, at, run, ch, 0, run.getNumSamples());
        play = ! play;
    }

    // Both 48 kHz files must follow the transport exactly through every start and stop.
    expectFollowsTransport (out, 0, rig.blocks, 0);
    expectFollowsTransport (out, 4, rig.blocks, 0);

    // The 44.1 kHz file, resampled, plays the file sample of the same moment.
    int worst = 0;
    for (size_t b = 0; b < rig.blocks.size(); ++b)
        if (rig.blocks[b].playing && rig.blocks[b].wasPlaying)
            for (int i = 0; i < blockSize; i += 37)
            {
                // The 44.1 kHz file sample at the transport's moment: position 48000, which is 1
                // s, is file sample 44100. Every 37th sample is checked, so the checked places
                // within a block vary.
                const auto moment = (double) (rig.blocks[b].position + i) * 44100.0 / deviceRate;
                const auto heard = decodeRamp (out.getSample (6, (int) b * blockSize + i));
                worst = juce::jmax (worst, (int) std::abs ((double) heard - moment));
            }
    // Resampling may put the heard sample up to 3 file samples off the ideal moment.
    EXPECT_LE (worst, 3) << "samples between the 44.1 kHz file and the transport";
    // About half the runs play, so the transport must have passed 10 s.
    EXPECT_GT (rig.transport->getPosition(), 10 * (juce::int64) deviceRate);
}

TEST_F (TransportPlayback, RewindRestartsEveryPlayerFromTheTop)
{
    // The rewind is tried both after a stop has finished fading and while playing.
    for (const bool stopFirst : { true, false })
    {
        SCOPED_TRACE (stopFirst ? "stopped, then rewound" : "rewound while playing");
        Rig rig (2);
        ASSERT_EQ (rig.transport->loadTrack (writeRampWav (temp.file ("pista.wav"), deviceRate, 5.0).getFullPathName()), "");
        for (size_t k = 0; k < 2; ++k)
            ASSERT_EQ (rig.backing[k]->loadFile (writeRampWav (temp.file ("b" + juce::String ((int) k) + ".wav"), deviceRate, 5.0).getFullPathName()), "");
        const auto rewindsBefore = rig.rewindCalls;

        rig.transport->play();
        // 200 blocks are 96000 samples, 2 s into the 5 s files.
        rig.render (200 * blockSize);
        if (stopFirst)
        {
            rig.transport->stop();
            rig.render (2 * blockSize);
        }
        const auto playedTo = rig.transport->getPosition();

        // rewind() stops, sets the position to 0 and fires onRewind once, all before any further
        // block renders.
        rig.transport->rewind();
        EXPECT_FALSE (rig.transport->isPlaying());
        EXPECT_EQ (rig.transport->getPosition(), 0);
        EXPECT_EQ (rig.rewindCalls, rewindsBefore + 1);

        // The next block is not counted. After a stop it is silent; while playing, it fades out at
        // the old position on the Set Up track and on both backing players (channels 0, 4 and 6).
        const auto next = rig.render (blockSize);
        EXPECT_EQ (rig.transport->getPosition(), 0) << "the block after a rewind is not counted";
        for (const int ch : { 0, 4, 6 })
            for (int i = 0; i < blockSize; ++i)
            {
                // Playing, it fades out where it was; stopped, it stays silent.
                const auto wanted = stopFirst ? 0.0f : rampAt ((double) (playedTo + i)) * (1.0f - (float) i / (float) blockSize);
                ASSERT_NEAR (next.getSample (ch, i), wanted, 1.0e-5f) << "channel " << ch << " sample " << i;
            }

        rig.render (2 * blockSize);
        EXPECT_EQ (rig.transport->getPosition(), 0);

        // From the top, all three start at sample 0 with a fade-in, and the downbeat clicks at the
        // very first sample.
        rig.transport->play();
        const auto first = rig.blocks.size();
        const auto out = rig.render (4 * blockSize);
        EXPECT_EQ (rig.blocks[first].position, 0);
        expectFollowsTransport (out, 0, rig.blocks, first);
        expectFollowsTransport (out, 4, rig.blocks, first);
        expectFollowsTransport (out, 6, rig.blocks, first);
        const auto onsets = clickOnsets (out, 2);
        ASSERT_FALSE (onsets.empty());
        EXPECT_EQ (onsets.front(), 0) << "the downbeat clicks again";
        EXPECT_LT (clickError (out, 2, 0, 1600.0, 1.0), 1.0e-3);
    }
}

TEST_F (TransportPlayback, RewindThenPlayAtOnceFadesOutFirstAndStartsFromTheTop)
{
    Rig rig (1);
    rig.transport->setClickEnabled (false);
    ASSERT_EQ (rig.backing[0]->loadFile (writeRampWav (temp.file ("b.wav"), deviceRate, 5.0).getFullPathName()), "");
    rig.transport->play();
    rig.render (100 * blockSize);
    // 100 blocks: 48000 samples.
    const auto playedTo = rig.transport->getPosition();

    // With rewind and play called together, the next block still fades out at the old position and
    // is not counted.
    rig.transport->rewind();
    rig.transport->play();
    const auto first = rig.blocks.size();
    const auto fade = rig.render (blockSize);
    for (int i = 0; i < blockSize; ++i)
        ASSERT_NEAR (fade.getSample (4, i), rampAt ((double) (playedTo + i)) * (1.0f - (float) i / (float) blockSize), 1.0e-5f);
    EXPECT_FALSE (rig.blocks[first].counted);

    const auto second = rig.blocks.size();
    const auto out = rig.render (10 * blockSize);
    // The block after that starts from 0 and fades in, as after any stop.
    EXPECT_EQ (rig.blocks[second].position, 0);
    EXPECT_FALSE (rig.blocks[second].wasPlaying) << "starts with a fade-in";
    expectFollowsTransport (out, 4, rig.blocks, second);
}

TEST_F (TransportPlayback, ABackingFileLoadedAtTenSecondsPlaysFromTenSeconds)
{
    struct Case
    {
        double fileRate;
        int tolerance; // file samples
    };
    // A 48 kHz file must match exactly; a 44.1 kHz one may be off by up to 3 file samples from
    // resampling.
    for (const auto& c : { Case { deviceRate, 0 }, Case { 44100.0, 3 } })
    {
        SCOPED_TRACE (testing::Message() << c.fileRate << " Hz file");
        Rig rig (1);
        rig.transport->setClickEnabled (false);
        rig.transport->play();
        // 999 blocks plus the counted fade-out block are 480000 samples, exactly 10 s.
        rig.render (999 * blockSize);
        rig.transport->stop();
        rig.render (2 * blockSize);
        ASSERT_EQ (rig.transport->getPosition(), 480000);
        const auto rewinds = rig.rewindCalls;

        // Loading a backing file while stopped neither moves the transport nor calls onRewind.
        ASSERT_EQ (rig.backing[0]->loadFile (writeRampWav (temp.file ("late.wav"), c.fileRate, 20.0).getFullPathName()), "");
        EXPECT_EQ (rig.transport->getPosition(), 480000) << "loading does not rewind";
        EXPECT_EQ (rig.rewindCalls, rewinds);
        // The length is given in seconds whatever the file's rate: 20 s at either rate.
        EXPECT_NEAR (rig.backing[0]->lengthSeconds(), 20.0, 1.0e-9);

        rig.transport->play();
        const auto out = rig.render (4 * blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            // The first rendered block fades in, so the check uses the second block, at transport
            // sample 480480 + i converted to the file's rate; the extra 0.5 allows for decoding.
            const auto moment = (double) (480000 + blockSize + i) * c.fileRate / deviceRate;
            ASSERT_LE (std::abs ((double) decodeRamp (out.getSample (4, blockSize + i)) - moment), c.tolerance + 0.5) << "sample " << i;
        }
    }
}

TEST_F (TransportPlayback, ABackingFileLoadedWhilePlayingJoinsAtTheTransportPosition)
{
    Rig rig (1);
    rig.transport->setClickEnabled (false);
    rig.transport->play();
    // 333 blocks: 159840 samples.
    rig.render (333 * blockSize);

    ASSERT_EQ (rig.backing[0]->loadFile (writeRampWav (temp.file ("b.wav"), deviceRate, 20.0).getFullPathName()), "");
    EXPECT_TRUE (rig.transport->isPlaying());
    const auto first = rig.blocks.size();
    const auto out = rig.render (10 * blockSize);
    // The first block after the load already plays the file at full level from the transport's
    // position, 159840.
    EXPECT_EQ (rig.blocks[first].position, 333 * blockSize);
    expectFollowsTransport (out, 4, rig.blocks, first);
}

TEST_F (TransportPlayback, SetUpTrackLengthEndAndUnload)
{
    Rig rig (1);
    rig.transport->setClickEnabled (false);
    // A 0.5 s Set Up track: 24000 samples, 50 blocks.
    const auto path = writeRampWav (temp.file ("corta.wav"), deviceRate, 0.5).getFullPathName();

    rig.transport->play();
    rig.render (10 * blockSize);
    const auto rewinds = rig.rewindCalls;
    // Loading the Set Up track while playing stops and rewinds, so onRewind runs once.
    ASSERT_EQ (rig.transport->loadTrack (path), "");
    EXPECT_FALSE (rig.transport->isPlaying()) << "loading the Set Up track stops and rewinds";
    EXPECT_EQ (rig.transport->getPosition(), 0);
    EXPECT_EQ (rig.rewindCalls, rewinds + 1);
    EXPECT_EQ (rig.transport->getTrackPath(), path);
    EXPECT_NEAR (rig.transport->trackLengthSeconds(), 0.5, 1.0e-9);

    const auto fadeBlock = rig.render (blockSize); // fades out what played before
    EXPECT_TRUE (allZero (fadeBlock, 0) && allZero (fadeBlock, 1)) << "a new track has nothing to fade out";
    rig.transport->play();
    const auto first = rig.blocks.size();
    const auto out = rig.render (40 * blockSize); // 0.4 s
    expectFollowsTransport (out, 0, rig.blocks, first);
    EXPECT_FALSE (rig.transport->trackFinished());

    const auto end = rig.render (30 * blockSize); // on to 0.7 s
    // The second render starts at transport sample 19200. The track ends at 24000, 4800 samples
    // into it, and silence follows.
    const int endStart = 40 * blockSize;
    EXPECT_TRUE (rig.transport->trackFinished());
    expectFollowsTransport (slice (end, 0, 24000 - endStart), 0, rig.blocks, first + 40);
    EXPECT_TRUE (allZero (end, 0, 24000 - endStart, end.getNumSamples() - (24000 - endStart))) << "silence after the end";

    rig.transport->rewind();
    // A rewind clears the finished state.
    EXPECT_FALSE (rig.transport->trackFinished());

    rig.transport->play();
    rig.render (10 * blockSize);
    // Unloading stops and rewinds as loading does. That makes three rewinds since the count was
    // taken: the load, the rewind and the unload.
    rig.transport->unloadTrack();
    EXPECT_FALSE (rig.transport->isPlaying());
    EXPECT_EQ (rig.transport->getPosition(), 0);
    EXPECT_EQ (rig.rewindCalls, rewinds + 3);
    EXPECT_EQ (rig.transport->getTrackPath(), "");
    EXPECT_EQ (rig.transport->trackLengthSeconds(), 0.0);
    EXPECT_FALSE (rig.transport->trackFinished());

    // With no track loaded, playing leaves the Set Up outputs silent.
    rig.transport->play();
    const auto after = rig.render (10 * blockSize);
    EXPECT_TRUE (allZero (after, 0) && allZero (after, 1));
}

TEST_F (TransportPlayback, A441HertzFileAt44100LastsItsLengthAndKeepsItsPitch)
{
    struct Case
    {
        const char* name;
        std::function<juce::File (const juce::File& wav)> make; // from a 16-bit WAV of the sine
        double lengthTolerance;                                 // seconds
    };
    // Each case makes a 3 s, 441 Hz file at 44.1 kHz in one format. The lossy formats allow more
    // error in the length: 1 ms for Ogg and 0.1 s for MP3.
    const Case cases[] = {
        { "wav", [] (const juce::File& wav) { return wav; }, 1.0e-9 },
        { "flac", [] (const juce::File& wav)
          {
              juce::FlacAudioFormat flac;
              return writeAudio (wav.withFileExtension ("flac"), flac, 44100.0, 132300, Content::sine441, 16);
          },
          1.0e-9 },
        { "ogg", [] (const juce::File& wav)
          {
              juce::OggVorbisAudioFormat ogg;
              return writeAudio (wav.withFileExtension ("ogg"), ogg, 44100.0, 132300, Content::sine441, 16);
          },
          1.0e-3 },
        { "mp3", [] (const juce::File& wav)
          {
              // JUCE writes no MP3; the Debian package "lame" does.
              // A loaded machine has once seen it end without a file: it gets
              // three tries, and a last failure says what lame said.
              const auto mp3 = wav.withFileExtension ("mp3");
              juce::String said;
              // Tries lame at most three times, stopping as soon as the MP3 exists; `said` keeps
              // what the last try reported.
              for (int attempt = 0; attempt < 3 && ! mp3.existsAsFile(); ++attempt)
              {
                  juce::ChildProcess lame;
                  if (! lame.start (juce::StringArray { "lame", "--quiet", "-b", "192", wav.getFullPathName(), mp3.getFullPathName() }))
                  {
                      said = "lame did not start";
                      continue;
                  }
                  // readAllProcessOutput reads until the process closes its output; the wait then
                  // gives it up to 60 s to exit before the exit code is read.
                  said = lame.readAllProcessOutput();
                  lame.waitForProcessToFinish (60000);
                  said << " (exit " << (int) lame.getExitCode() << ")";
              }
              if (! mp3.existsAsFile())
                  ADD_FAILURE() << "lame made no MP3: " << said;
              return mp3;
          },
          0.1 },
    };

    juce::WavAudioFormat wavFormat;
    // 132300 frames are 3 s at 44.1 kHz, in 16 bits; this file is the source for every case.
    const auto wav = writeAudio (temp.file ("la.wav"), wavFormat, 44100.0, 132300, Content::sine441, 16);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = c.make (wav);
        // A missing MP3 has already been reported as a failure, so that case is skipped rather
        // than failing again at the load.
        if (std::string (c.name) == "mp3" && ! file.existsAsFile())
        {
            continue;   // said above
        }

        Rig rig (1);
        rig.transport->setClickEnabled (false);
        ASSERT_EQ (rig.backing[0]->loadFile (file.getFullPathName()), "");
        EXPECT_NEAR (rig.backing[0]->lengthSeconds(), 3.0, c.lengthTolerance);

        rig.transport->play();
        const auto out = rig.render (168000); // 3.5 s at 48 kHz

        // Measured between 0.5 and 2.5 s, away from the fade-in and the end. 441 Hz within 0.5 Hz
        // shows that the 44.1 kHz file plays at the device rate with its pitch unchanged.
        EXPECT_NEAR (measuredFrequency (out, 4, 24000, 120000), 441.0, 0.5);
        EXPECT_NEAR (measuredFrequency (out, 5, 24000, 120000), 441.0, 0.5);

        // The last sample above 0.05 marks where the half-scale sine ends; in device time this
        // must be 3 s, within the case's tolerance plus 2 ms.
        int lastLoud = -1;
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (4, i)) > 0.05f)
                lastLoud = i;
        EXPECT_NEAR (lastLoud / deviceRate, 3.0, c.lengthTolerance + 0.002);
    }
}

//==============================================================================
TEST (TransportLoadErrors, MissingAndUnreadableFilesGiveTheirTexts)
{
    TempFolder temp;
    // A readable file that both players keep through every failed load.
    const auto good = writeRampWav (temp.file ("buena.wav"), deviceRate, 2.0).getFullPathName();
    temp.file ("notas.txt").replaceWithText ("esto no es audio\n");
    // A text file with a .wav name: the extension alone does not make it audio.
    temp.file ("falso.wav").replaceWithText ("RIFF? no, solo texto\n");

    struct Case
    {
        juce::String path;
        juce::String error;
    };
    const auto missing = temp.file ("no-existe.wav").getFullPathName();
    // A missing file's message names its full path; an unreadable file's message names only the
    // file name.
    const Case cases[] = {
        { missing, "No se encuentra el archivo " + missing },
        { temp.file ("notas.txt").getFullPathName(), "Formato de audio no reconocido: notas.txt" },
        { temp.file ("falso.wav").getFullPathName(), "Formato de audio no reconocido: falso.wav" },
    };

    Rig rig (1);
    ASSERT_EQ (rig.transport->loadTrack (good), "");
    ASSERT_EQ (rig.backing[0]->loadFile (good), "");
    rig.transport->play();
    rig.render (10 * blockSize);
    const auto rewinds = rig.rewindCalls;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto position = rig.transport->getPosition();
        // Both players give the same text for the same path.
        EXPECT_EQ (rig.transport->loadTrack (c.path), c.error);
        EXPECT_EQ (rig.backing[0]->loadFile (c.path), c.error);

        // A failed load changes nothing: same files, still playing in step.
        EXPECT_TRUE (rig.transport->isPlaying());
        EXPECT_EQ (rig.transport->getPosition(), position);
        EXPECT_EQ (rig.rewindCalls, rewinds);
        EXPECT_EQ (rig.transport->getTrackPath(), good);
        EXPECT_EQ (rig.backing[0]->getFilePath(), good);
        EXPECT_NEAR (rig.backing[0]->lengthSeconds(), 2.0, 1.0e-9);
        const auto first = rig.blocks.size();
        const auto out = rig.render (5 * blockSize);
        expectFollowsTransport (out, 0, rig.blocks, first);
        expectFollowsTransport (out, 4, rig.blocks, first);
    }
}

//==============================================================================
TEST (BackingTrackPlayer, ABusyLockLeavesTheBlockSilentAndThePlayerCatchesUp)
{
    TempFolder temp;
    const auto path = writeRampWav (temp.file ("b.wav"), deviceRate, 10.0).getFullPathName();

    struct Case
    {
        const char* name;
        int busyChannel;  // the player whose lock is held
        int otherChannel; // keeps playing meanwhile
    };
    for (const auto& c : { Case { "backing player", 4, 0 }, Case { "Set Up track", 0, 4 } })
    {
        SCOPED_TRACE (c.name);
        Rig rig (1);
        rig.transport->setClickEnabled (false);
        ASSERT_EQ (rig.transport->loadTrack (path), "");
        ASSERT_EQ (rig.backing[0]->loadFile (path), "");
        rig.transport->play();
        rig.render (10 * blockSize);

        // Channel 4 selects the backing player's lock; otherwise the Set Up track's lock is held.
        auto& busy = c.busyChannel == 4 ? rig.backing[0]->getTrackPlayer() : rig.transport->getTrackPlayer();
        const auto busyBlock = rig.blocks.size();
        juce::AudioBuffer<float> during;
        // Four blocks are buffered ahead first, so after the missed block is skipped there is
        // still data for the next one.
        rig.waitForReadAhead (4 * blockSize); // the catch-up skips the block it missed
        {
            // While the holder has the lock, one block is rendered straight from the device,
            // without render()'s read-ahead wait, and its transport record is pushed by hand.
            LockHolder holder (busy.getLock());
            rig.devices.device().renderBlocks (1, &during);
            rig.blocks.push_back (rig.transport->getBlock());
        }

        // The busy player writes silence for the block rather than waiting for the lock.
        EXPECT_TRUE (allZero (during, c.busyChannel) && allZero (during, c.busyChannel + 1)) << "silent, not waited for";
        // Meanwhile the other player plays its block in step.
        expectFollowsTransport (slice (during, 0, blockSize), c.otherChannel, rig.blocks, busyBlock);
        // The transport still counts the block: 11 blocks in all.
        EXPECT_EQ (rig.transport->getPosition(), 11 * blockSize) << "the transport went on";

        const auto first = rig.blocks.size();
        // Afterwards both players are back at the transport's position.
        const auto after = rig.render (10 * blockSize);
        expectFollowsTransport (after, 0, rig.blocks, first);
        expectFollowsTransport (after, 4, rig.blocks, first);
    }
}

TEST (BackingTrackPlayer, UnloadingSilencesThePlayerAndLengthFollowsTheFile)
{
    TempFolder temp;
    Rig rig (1);
    ASSERT_EQ (rig.backing[0]->loadFile (writeRampWav (temp.file ("uno.wav"), deviceRate, 2.5).getFullPathName()), "");
    EXPECT_NEAR (rig.backing[0]->lengthSeconds(), 2.5, 1.0e-9);
    // A second load replaces the first file, and the length follows the new file: 4 s, even at
    // 44.1 kHz.
    ASSERT_EQ (rig.backing[0]->loadFile (writeRampWav (temp.file ("dos.wav"), 44100.0, 4.0).getFullPathName()), "");
    EXPECT_NEAR (rig.backing[0]->lengthSeconds(), 4.0, 1.0e-9);
    EXPECT_EQ (rig.backing[0]->getFilePath(), temp.file ("dos.wav").getFullPathName());

    rig.transport->play();
    rig.render (5 * blockSize);
    // Unloading while playing silences the player without stopping the transport.
    rig.backing[0]->unloadFile();
    EXPECT_EQ (rig.backing[0]->lengthSeconds(), 0.0);
    EXPECT_EQ (rig.backing[0]->getFilePath(), "");
    const auto out = rig.render (5 * blockSize);
    EXPECT_TRUE (allZero (out, 4) && allZero (out, 5));
    EXPECT_TRUE (rig.transport->isPlaying());
}

//==============================================================================
// The read-ahead on its own: a reader that has not run yet leaves the player
// silent but not late; backward seeks drop what was read, forward ones keep it.
TEST (BackingReadAhead, UnbufferedBlocksAreSilentButTimeMovesOn)
{
    constexpr int length = 100000;
    // A ramp on the left and its negative on the right, 100000 samples, like the ramp files above.
    juce::AudioBuffer<float> content (2, length);
    for (int i = 0; i < length; ++i)
    {
        content.setSample (0, i, rampAt (i));
        content.setSample (1, i, -rampAt (i));
    }

    juce::TimeSliceThread thread ("test read-ahead");
    // The thread has not started yet, so nothing has been read ahead.
    ReadAheadSource source (std::make_unique<juce::MemoryAudioSource> (content, false), thread, 32768, 2);
    source.prepareToPlay (blockSize, deviceRate);
    EXPECT_EQ (source.getTotalLength(), length);

    juce::AudioBuffer<float> block (2, blockSize);
    auto next = [&]
    {
        // Every sample is set to 1.0 first, so any sample the source fails to write shows up.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 1.0f, blockSize); // must be overwritten
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
    };
    auto expectRampFrom = [&] (juce::int64 start, int num)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // The first `num` samples must be the ramp from `start`, and the rest zero.
            const auto wanted = i < num ? rampAt ((double) (start + i)) : 0.0f;
            ASSERT_EQ (block.getSample (0, i), wanted) << "sample " << i << " from " << start;
            ASSERT_EQ (block.getSample (1, i), -wanted) << "sample " << i << " from " << start;
        }
    };

    // With no reading done yet, each block is silent, but the read position still advances a block
    // each time: 3 blocks leave it at 1440.
    for (int b = 0; b < 3; ++b)
    {
        next();
        expectRampFrom (0, 0);
    }
    EXPECT_EQ (source.getNextReadPosition(), 3 * blockSize);
    EXPECT_EQ (source.getNumReadyAhead(), 0);

    thread.startThread();
    // Once the thread runs, the block at 1440 plays the ramp from there.
    ASSERT_TRUE (source.waitUntilReady (8192, 5000));
    next();
    expectRampFrom (3 * blockSize, blockSize);

    // 5000 lies ahead of 1920, inside what was buffered, so the data is kept and more than a block
    // is ready at once.
    source.setNextReadPosition (5000); // forward, inside what is buffered
    EXPECT_GT (source.getNumReadyAhead(), blockSize);
    next();
    expectRampFrom (5000, blockSize);

    // Once the ring has wrapped, the slots of the early samples hold later ones:
    // a backward seek must read again rather than play them.
    ASSERT_TRUE (source.waitUntilReady (40000, 5000));
    source.setNextReadPosition (100);
    ASSERT_TRUE (source.waitUntilReady (blockSize, 5000));
    next();
    expectRampFrom (100, blockSize);

    // 100 samples before the end, the block holds those 100 samples and then zeros, and the read
    // position still moves a full block, to 100380.
    source.setNextReadPosition (length - 100); // past the end is silence, and counts as ready
    ASSERT_TRUE (source.waitUntilReady (blockSize, 5000));
    next();
    expectRampFrom (length - 100, 100);
    EXPECT_EQ (source.getNextReadPosition(), length - 100 + blockSize);

    source.releaseResources();
}
} // namespace
} // namespace brenvik
