// The classes the test modules are built from.
#pragma once

#include "../kit/VstKit.h"

#include <string>

namespace brenvik::testkit
{
// A sine per held (channel, note) with a linear release and sustain pedal.
PluginClass makeSynthClass (const std::string& name, int32 outputChannels, bool withEditor);

// Stereo feedback delay with a bypass parameter.
PluginClass makeEchoClass (const std::string& name);

// Stereo main input plus a stereo aux (side-chain) input: out = main + gain * side.
PluginClass makeSidechainClass (const std::string& name);
} // namespace brenvik::testkit
