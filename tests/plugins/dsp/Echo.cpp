/*
 * Implements a stereo feedback echo for the test kit and a factory that describes it as a plug-in
 * class. prepare sizes one circular line per channel for the longest delay. process reads each
 * line a delay behind a write position shared by both channels, then writes input plus fed-back
 * signal into it. Bypass passes the dry input but keeps the lines running. tailSamples estimates
 * how long echoes stay above kEchoTailFloor. makeEchoClass lists the parameters in the order the
 * indices here expect.
 */
#include "TestDsp.h"

#include "../TestPluginIds.h"

#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace brenvik::testkit
{
using namespace Steinberg;
using namespace Steinberg::Vst;
namespace ids = testplugins::echoParam;

namespace
{
// Positions in plugin.params as built by makeEchoClass, so both orders must stay in step.
enum : int32 { timeIndex, feedbackIndex, mixIndex, bypassIndex, loadIndex };

// Also the Time parameter's maximum, so any delay fits the line.
constexpr double maxDelaySeconds = 2.0;

// line[n] = in[n] + feedback * line[n - D];  out[n] = in[n] + mix * line[n - D]
// so the k-th echo of an impulse has the height mix * feedback^(k - 1).
class Echo final : public Dsp
{
public:
    void prepare (double newSampleRate, int32) override
    {
        sampleRate = newSampleRate;
        // At 48000 Hz this gives 96002 samples, which is room for the capped delay of 96001.
        const auto length = static_cast<size_t> (std::ceil (maxDelaySeconds * sampleRate)) + 2;

        // Resizes only on a length change; assign zero-fills the new lines.
        for (auto& line : lines)
            if (line.size() != length)
                line.assign (length, 0.0f);
    }

    void reset() override
    {
        for (auto& line : lines)
            std::fill (line.begin(), line.end(), 0.0f);

        writePos = 0;
    }

    void process (const Block& block, const ParamValues& params) override
    {
        // Both lines are always sized together, so one length serves both.
        const auto length = lines[0].size();

        if (length == 0)   // processed without ever being activated
            return;

        // Clamped to 1 through length - 1, so the read index below stays in range.
        const auto delay = delaySamples (params, sampleRate, length);
        const auto feedback = static_cast<float> (params.plain (feedbackIndex));
        const auto mix = static_cast<float> (params.plain (mixIndex));
        const bool bypassed = params.plain (bypassIndex) >= 0.5;
        const auto in = block.input (0);
        const auto out = block.output (0);

        for (int32 c = 0; c < 2; ++c)
        {
            const auto* source = in.channel (c);
            auto* dest = out.channel (c);
            auto& line = lines[(size_t) c];
            // Each channel starts from the same position; the shared one advances once after both.
            auto w = writePos;

            for (int32 i = 0; i < block.numSamples; ++i)
            {
                const auto x = source != nullptr ? source[i] : 0.0f;
                // Wraps backwards, e.g. length 10, w 3, delay 5 reads slot 8.
                const auto y = line[w >= delay ? w - delay : w + length - delay];
                auto fed = x + feedback * y;

                // Let the tail reach true silence instead of crawling through denormals.
                if (std::fabs (fed) < 1.0e-20f)
                    fed = 0.0f;

                line[w] = fed;

                // Bypassed, the line keeps running so switching back is seamless.
                if (dest != nullptr)
                    dest[i] = bypassed ? x : x + mix * y;

                if (++w == length)
                    w = 0;
            }
        }

        // E.g. length 10, writePos 8 and 5 samples give 3.
        writePos = (writePos + (size_t) block.numSamples) % length;
    }

    uint32 tailSamples (const ParamValues& params, double rate) const override
    {
        // Passing the largest size_t means no line-length cap, so this works before prepare.
        const auto delay = (double) delaySamples (params, rate, std::numeric_limits<size_t>::max());
        const auto feedback = params.plain (feedbackIndex);
        // The smallest k with feedback^k at or below the floor. With feedback 0 the tail is one
        // delay plus a sample, e.g. 0.25 s at 48000 Hz gives 12001.
        const auto repeats = feedback > 0.0
                                 ? std::ceil (std::log (testplugins::kEchoTailFloor) / std::log (feedback))
                                 : 0.0;
        // The first echo below the floor, plus the sample it lands on.
        return static_cast<uint32> (std::min (delay * (1.0 + repeats) + 1.0, (double) std::numeric_limits<int32>::max()));
    }

private:
    static size_t delaySamples (const ParamValues& params, double rate, size_t length)
    {
        // At least one sample, e.g. 0.25 s at 44100 Hz gives 11025.
        const auto samples = static_cast<size_t> (std::max (1L, std::lround (params.plain (timeIndex) * rate)));
        return std::min (samples, length - 1);
    }

    double sampleRate = 44100.0;
    std::vector<float> lines[2];
    size_t writePos = 0;
};
} // namespace

PluginClass makeEchoClass (const std::string& name)
{
    PluginClass plugin;
    plugin.name = name;
    plugin.subCategories = PlugType::kFxDelay;
    plugin.audioInputs.push_back ({ "Input", SpeakerArr::kStereo });
    plugin.audioOutputs.push_back ({ "Output", SpeakerArr::kStereo });

    ParamDef time { ids::time, "Time", "s", 0.01, maxDelaySeconds, 0.25 };
    // The 0.99 ceiling keeps the feedback loop decaying and log(feedback) negative in tailSamples.
    ParamDef feedback { ids::feedback, "Feedback", "", 0.0, 0.99, 0.5 };
    ParamDef mix { ids::mix, "Mix", "", 0.0, 1.0, 0.5 };
    ParamDef bypass { ids::bypass, "Bypass", "", 0.0, 1.0, 0.0, 1 };
    ParamDef load { ids::load, "Load", "", 0.0, 1.0, 0.0 };
    time.flags = feedback.flags = mix.flags = load.flags = ParameterInfo::kCanAutomate;
    bypass.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass;
    load.role = ParamRole::load;

    plugin.params = { time, feedback, mix, bypass, load };
    // Each call yields a fresh, unprepared Echo with empty lines.
    plugin.makeDsp = [] { return std::make_unique<Echo>(); };
    return plugin;
}
} // namespace brenvik::testkit
