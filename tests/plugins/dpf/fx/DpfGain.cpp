// SPDX-License-Identifier: GPL-3.0-or-later
// A gain effect on the DISTRHO Plugin Framework, built as a VST3 test
// plug-in: a Gain parameter and a parameter the framework hands to the host
// as the VST3 bypass. Its state is its parameter values, as the framework
// saves them.
#include "DistrhoPlugin.hpp"

START_NAMESPACE_DISTRHO

class BrenvikDpfGain : public Plugin
{
public:
    BrenvikDpfGain() : Plugin (paramCount, 0, 0) {}

protected:
    const char* getLabel() const override { return "BrenvikTestDpfGain"; }
    const char* getDescription() const override { return "Test effect for the Brenvik host"; }
    const char* getMaker() const override { return "Brenvik Test"; }
    const char* getLicense() const override { return "GPL-3.0-or-later"; }
    uint32_t getVersion() const override { return d_version (1, 0, 0); }
    int64_t getUniqueId() const override { return d_cconst ('B', 'v', 'k', 'G'); }

    void initParameter (uint32_t index, Parameter& parameter) override
    {
        if (index == paramGain)
        {
            parameter.hints = kParameterIsAutomatable;
            parameter.name = "Gain";
            parameter.symbol = "gain";
            parameter.ranges.min = 0.0f;
            parameter.ranges.max = 2.0f;
            parameter.ranges.def = 1.0f;
        }
        else if (index == paramBypass)
        {
            parameter.initDesignation (kParameterDesignationBypass);
        }
    }

    float getParameterValue (uint32_t index) const override
    {
        return index == paramGain ? gain : index == paramBypass ? (bypassed ? 1.0f : 0.0f) : 0.0f;
    }

    void setParameterValue (uint32_t index, float value) override
    {
        if (index == paramGain)
            gain = value;
        else if (index == paramBypass)
            bypassed = value > 0.5f;
    }

    void run (const float** inputs, float** outputs, uint32_t frames) override
    {
        const float g = bypassed ? 1.0f : gain;
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < frames; ++i)
                outputs[c][i] = g * inputs[c][i];
    }

private:
    enum : uint32_t
    {
        paramGain,
        paramBypass,
        paramCount
    };

    float gain = 1.0f;
    bool bypassed = false;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrenvikDpfGain)
};

Plugin* createPlugin()
{
    return new BrenvikDpfGain();
}

END_NAMESPACE_DISTRHO
