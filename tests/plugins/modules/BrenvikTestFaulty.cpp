// Plug-ins that misbehave on purpose, one fault per bundle (BRENVIK_FAULT
// picks it), so the host's checks can be shown to find each one.
#include "../TestPluginIds.h"
#include "../dsp/TestDsp.h"

#include "pluginterfaces/vst/ivstevents.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

// The SDK's interfaces have no virtual destructors; objects here are never
// deleted through them.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

#ifndef BRENVIK_FAULT
 #error "BRENVIK_FAULT must name the fault"
#endif

namespace brenvik::testkit
{
using namespace Steinberg;
using namespace Steinberg::Vst;
namespace faults = testplugins::faults;

namespace
{
// Lets a wrapped DSP do its work and then spoils one thing.
class Wrapped : public Dsp
{
public:
    // Takes ownership of the wrapped DSP. Every override below forwards to it unchanged, so a
    // subclass only overrides the one step it spoils.
    explicit Wrapped (std::unique_ptr<Dsp> d) : inner (std::move (d)) {}
    // Forwards to the inner DSP so that it can allocate during activation, which the Dsp contract
    // allows in prepare.
    void prepare (double rate, int32 maxBlock) override { sampleRate = rate; inner->prepare (rate, maxBlock); }
    void reset() override { inner->reset(); }
    void process (const Block& block, const ParamValues& params) override { inner->process (block, params); }
    uint32 tailSamples (const ParamValues& params, double rate) const override { return inner->tailSamples (params, rate); }

protected:
    // Owned for the wrapper's whole lifetime. Subclasses call it directly to run the real DSP
    // before their own step, or in place of it.
    std::unique_ptr<Dsp> inner;
    double sampleRate = 44100.0;
};

// Passes its input through unchanged.
class Through final : public Dsp
{
public:
    void prepare (double, int32) override {}
    void reset() override {}
    void process (const Block& block, const ParamValues&) override
    {
        // input() and output() return an empty AudioBus when the index is out of range. A class
        // without buses therefore gets zero channels, and the loop does nothing.
        const auto in = block.input (0);
        const auto out = block.output (0);
        // Output channel c copies input channel c of bus 0. When there is no matching input
        // channel, or its pointer is null, the output channel gets silence. Null output pointers
        // are skipped.
        for (int32 c = 0; c < out.numChannels; ++c)
            if (auto* dest = out.channel (c))
                for (int32 i = 0; i < block.numSamples; ++i)
                    dest[i] = in.channel (c) != nullptr ? in.channel (c)[i] : 0.0f;
    }
};

// Any sound in gives NaN out.
class NanOnSound final : public Wrapped
{
public:
    using Wrapped::Wrapped;
    // Runs the inner DSP first, then turns each nonzero output sample of bus 0 into a quiet NaN.
    // Exact zeros stay zero, so silence in still gives silence out, and only sound produces NaN.
    void process (const Block& block, const ParamValues& params) override
    {
        inner->process (block, params);
        const auto out = block.output (0);
        for (int32 c = 0; c < out.numChannels; ++c)
            if (auto* dest = out.channel (c))
                for (int32 i = 0; i < block.numSamples; ++i)
                    if (dest[i] != 0.0f)
                        dest[i] = std::numeric_limits<float>::quiet_NaN();
    }
};

// Reset keeps every echo in the line.
class ResetKeepsTail final : public Wrapped
{
public:
    using Wrapped::Wrapped;
    // Leaves the inner DSP's state untouched. Echoes held from before an activation therefore keep
    // sounding after it, unlike the reset the Dsp interface describes.
    void reset() override {}
};

// The events of a block without its note-offs.
class KeptEvents final : public IEventList
{
public:
    // Rebuilds the list from the source on each block: it clears the list, then copies events in
    // order. It stops when kept reaches its capacity, so push_back never reallocates on the audio
    // thread. With the 512 slots NoNoteOffs reserves, any further events are dropped.
    void keep (IEventList* source)
    {
        kept.clear();
        // A null event list, which Block permits, gives a count of zero.
        const auto count = source != nullptr ? source->getEventCount() : 0;
        for (int32 i = 0; i < count && kept.size() < kept.capacity(); ++i)
        {
            Event e {};
            // An event the source fails to return is skipped; the loop still goes on to the rest.
            if (source->getEvent (i, e) != kResultOk)
                continue;
            // A note-on with velocity 0 or below counts as a release as well, so both ways of
            // ending a note are filtered out.
            const bool release = e.type == Event::kNoteOffEvent
                                 || (e.type == Event::kNoteOnEvent && e.noteOn.velocity <= 0.0f);
            if (! release)
                kept.push_back (e);
        }
    }

    // Public so that the owner can reserve capacity outside the audio thread. The order of the
    // source events is kept.
    std::vector<Event> kept;

    int32 PLUGIN_API getEventCount() override { return (int32) kept.size(); }
    tresult PLUGIN_API getEvent (int32 index, Event& e) override
    {
        if (index < 0 || index >= (int32) kept.size())
            return kInvalidArgument;
        e = kept[(size_t) index];
        return kResultOk;
    }
    // A read-only view: the DSP cannot add events to it.
    tresult PLUGIN_API addEvent (Event&) override { return kResultFalse; }
    // Never handed out as any other interface.
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    // The reference count is fixed. The object is a member of NoNoteOffs, so its lifetime follows
    // that owner and not the count.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// Drops every note-off before the synth sees it.
class NoNoteOffs final : public Wrapped
{
public:
    using Wrapped::Wrapped;

    // Reserves room for events at activation, where allocating is allowed, so that keep never
    // allocates during process.
    void prepare (double rate, int32 maxBlock) override
    {
        events.kept.reserve (512);
        Wrapped::prepare (rate, maxBlock);
    }

    // Passes the synth a copy of the block whose events point at the filtered member list.
    // Buffers, timed points and counters go through unchanged, so notes still start but are never
    // released.
    void process (const Block& block, const ParamValues& params) override
    {
        events.keep (block.events);
        auto filtered = block;
        filtered.events = &events;
        inner->process (filtered, params);
    }

private:
    KeptEvents events;
};

// Spends several times the block's real duration on every block.
class Slow final : public Wrapped
{
public:
    using Wrapped::Wrapped;
    // The deadline is fixed before the inner DSP runs, so each block takes slowFactor times its
    // real duration however long the synth itself needed. For example, 512 samples at 48000 Hz
    // last about 10.7 ms; if slowFactor were 4, the block would take about 42.7 ms.
    void process (const Block& block, const ParamValues& params) override
    {
        const auto until = std::chrono::steady_clock::now()
                           + std::chrono::duration<double> (faults::slowFactor * block.numSamples / block.sampleRate);
        inner->process (block, params);
        // Spins instead of sleeping, so the thread stays busy as real DSP work would keep it.
        while (std::chrono::steady_clock::now() < until) {}
    }
};

// Plain pass-through has nothing to bypass: no bypass parameter that would lie.
PluginClass withoutBypass (PluginClass c)
{
    // Erase-remove drops every parameter carrying the echo's bypass id. The class is taken by
    // value, so only this copy changes.
    c.params.erase (std::remove_if (c.params.begin(), c.params.end(),
                                    [] (const ParamDef& p) { return p.id == testplugins::echoParam::bypass; }),
                    c.params.end());
    return c;
}

// Builds this bundle's single class from the compile-time BRENVIK_FAULT. Each case starts from the
// normal echo class or synth class and changes one thing.
PluginClass makeFaultyClass()
{
    switch (BRENVIK_FAULT)
    {
        case faults::nan:
        {
            // Through replaces the echo, so any nonzero input sample comes straight out as NaN.
            auto c = withoutBypass (makeEchoClass (faults::names[faults::nan]));
            c.makeDsp = [] { return std::make_unique<NanOnSound> (std::make_unique<Through>()); };
            return c;
        }
        case faults::reset:
        {
            auto c = makeEchoClass (faults::names[faults::reset]);
            // Copies the echo's factory before makeDsp is replaced, so the new lambda wraps that
            // factory rather than calling itself.
            auto echo = c.makeDsp;
            c.makeDsp = [echo] { return std::make_unique<ResetKeepsTail> (echo()); };
            return c;
        }
        case faults::latency:
        {
            // getLatencySamples reports faults::claimedLatency while Through delays nothing, so
            // the reported latency and the real latency differ.
            auto c = withoutBypass (makeEchoClass (faults::names[faults::latency]));
            c.latencySamples = faults::claimedLatency;
            c.makeDsp = [] { return std::make_unique<Through>(); };
            return c;
        }
        case faults::state:
        {
            // The mix is heard but never saved.
            auto c = makeEchoClass (faults::names[faults::state]);
            // Only the mix loses persistent, so every other echo parameter is still written to and
            // read back from the component state.
            for (auto& p : c.params)
                if (p.id == testplugins::echoParam::mix)
                    p.persistent = false;
            return c;
        }
        case faults::noteOff:
        {
            // Built with the same arguments as the duo module's synth. NoNoteOffs then hides every
            // release from it.
            auto c = makeSynthClass (faults::names[faults::noteOff], 2, false);
            auto synth = c.makeDsp;
            c.makeDsp = [synth] { return std::make_unique<NoNoteOffs> (synth()); };
            return c;
        }
        case faults::click:
        {
            // No release at all: a note-off cuts the wave wherever it stands.
            auto c = makeSynthClass (faults::names[faults::click], 2, false);
            // Only the default is zeroed; the parameter and its range stay. The cut therefore
            // shows with the plug-in's initial values.
            for (auto& p : c.params)
                if (p.id == testplugins::synthParam::release)
                    p.defaultPlain = 0.0;
            return c;
        }
        case faults::slow:
        // An unknown BRENVIK_FAULT value also falls into this case and builds the slow synth.
        default:
        {
            auto c = makeSynthClass (faults::names[faults::slow], 2, false);
            auto synth = c.makeDsp;
            c.makeDsp = [synth] { return std::make_unique<Slow> (synth()); };
            return c;
        }
    }
}
} // namespace

// The function-local static builds the class once, on the first call. The vector holds the one
// class built by makeFaultyClass.
const std::vector<PluginClass>& moduleClasses()
{
    static const std::vector<PluginClass> classes { makeFaultyClass() };
    return classes;
}
} // namespace brenvik::testkit
