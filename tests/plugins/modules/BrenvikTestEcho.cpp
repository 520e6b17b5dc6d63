/*
 * Offers one echo effect class, built by makeEchoClass, from this module's factory.
 */
#include "../TestPluginIds.h"
#include "../dsp/TestDsp.h"

const std::vector<brenvik::testkit::PluginClass>& brenvik::testkit::moduleClasses()
{
    static const std::vector<PluginClass> classes { makeEchoClass (testplugins::names::echo) };
    return classes;
}
