// Two classes in one factory: a scan of this one file finds two plug-ins.
#include "../TestPluginIds.h"
#include "../dsp/TestDsp.h"

const std::vector<brenvik::testkit::PluginClass>& brenvik::testkit::moduleClasses()
{
    static const std::vector<PluginClass> classes { makeSynthClass (testplugins::names::duoSynth, 2, false),
                                                   makeEchoClass (testplugins::names::duoFx) };
    return classes;
}
