// SPDX-License-Identifier: GPL-3.0-or-later
// Base-64 plug-in states: the STATE text as sessions and chain files hold it,
// read beside a PLUGIN description, and the decoded bytes given to the
// program's own plug-in as its state.
#include "app/XmlFile.h"
#include "FuzzSupport.h"

#include "engine/BuiltinPlugins.h"
#include "engine/ChainDocument.h"

#include <juce_audio_processors/juce_audio_processors.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace brenvik;
    fuzz::initialiseFramework();

    // Decoded as the document readers decode the files the text comes from.
    const auto text = brenvik::XmlFile::textFromBytes (data, (size_t) size);

    juce::MemoryBlock decoded;
    const bool ok = decodeState (text, decoded);

    // As the session and chain readers meet it.
    juce::XmlElement effect ("EFFECT");
    writePluginChildren (effect, levelPluginDescription(), {});
    effect.createNewChildElement ("STATE")->addTextElement (text);
    StoredPlugin stored;
    if (! readPluginChildren (effect, stored))
        std::abort();
    if (stored.stateDamaged == ok || (ok && stored.state != decoded))
        std::abort();

    // A state that decodes must survive the way back.
    if (ok && decoded.getSize() > 0)
    {
        juce::MemoryBlock again;
        if (! decodeState (encodeState (decoded), again) || again != decoded)
            std::abort();
    }

    // The built-in plug-in reads whatever the STATE held, and raw bytes too.
    static auto plugin = createBuiltinPlugin (levelPluginDescription(), 48000.0, 64);
    if (ok)
        plugin->setStateInformation (decoded.getData(), (int) decoded.getSize());
    plugin->setStateInformation (data, (int) size);
    // Whatever it kept, its own state reads back the same.
    juce::MemoryBlock out, again;
    plugin->getStateInformation (out);
    static auto fresh = createBuiltinPlugin (levelPluginDescription(), 48000.0, 64);
    fresh->setStateInformation (out.getData(), (int) out.getSize());
    fresh->getStateInformation (again);
    if (again != out)
        std::abort();
    return 0;
}
