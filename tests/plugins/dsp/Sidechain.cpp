/*
 * Builds a test effect whose stereo output is the main input plus the side-chain input scaled by a
 * gain parameter, and records the side-chain peak in the block's shared counters. Only the first
 * two channels of each bus are touched, and a missing side channel counts as silence, so with the
 * aux bus switched off the output equals the main input and the recorded peak is zero.
 */
#include "TestDsp.h"

#include "../TestPluginIds.h"

#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <algorithm>
#include <cmath>

namespace brenvik::testkit
{
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
class Sidechain final : public Dsp
{
public:
    void prepare (double, int32) override {}
    void reset() override {}

    void process (const Block& block, const ParamValues& params) override
    {
        // Parameter index 0 is the only parameter makeSidechainClass defines, so this reads
        // SideGain in its plain range of 0 to 4.
        const auto sideGain = static_cast<float> (params.plain (0));
        const auto main = block.input (0);
        const auto side = block.input (1);
        const auto out = block.output (0);
        float peak = 0.0f;

        for (int32 c = 0; c < 2; ++c)
        {
            const auto* m = main.channel (c);
            const auto* s = side.channel (c);
            auto* o = out.channel (c);

            for (int32 i = 0; i < block.numSamples; ++i)
            {
                // A null side channel (aux bus inactive) reads as 0, so it adds nothing to the
                // output and leaves the peak at zero.
                const auto sv = s != nullptr ? s[i] : 0.0f;
                // The peak is taken over both side channels and every sample of the block, before
                // the gain is applied.
                peak = std::max (peak, std::fabs (sv));

                // Read before write: the host may process in place.
                const auto mv = m != nullptr ? m[i] : 0.0f;

                if (o != nullptr)
                    o[i] = mv + sideGain * sv;
            }
        }

        auto& counters = *block.counters;
        // lastSidePeak holds only this block's peak, while sidePeak keeps the largest peak seen
        // across blocks.
        counters.lastSidePeak = peak;

        if (peak > counters.sidePeak.load())
            counters.sidePeak = peak;
    }
};
} // namespace

PluginClass makeSidechainClass (const std::string& name)
{
    PluginClass plugin;
    plugin.name = name;
    plugin.subCategories = PlugType::kFxDynamics;
    plugin.audioInputs.push_back ({ "Input", SpeakerArr::kStereo });
    // Like most side-chained plug-ins, the host has to switch the aux bus on.
    plugin.audioInputs.push_back ({ "Sidechain", SpeakerArr::kStereo, kAux, false });
    plugin.audioOutputs.push_back ({ "Output", SpeakerArr::kStereo });

    // Default 1.0 means the side signal is mixed in at unity gain.
    ParamDef sideGain { testplugins::sidechainParam::sideGain, "SideGain", "", 0.0, 4.0, 1.0 };
    sideGain.flags = ParameterInfo::kCanAutomate;
    plugin.params = { sideGain };
    plugin.makeDsp = [] { return std::make_unique<Sidechain>(); };
    return plugin;
}
} // namespace brenvik::testkit
