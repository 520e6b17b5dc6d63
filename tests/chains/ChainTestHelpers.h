// SPDX-License-Identifier: GPL-3.0-or-later
// Small fixtures shared by the chain tests.
#pragma once

#include "chains/ChainLibrary.h"
#include "app/XmlFile.h"
#include "engine/ChainDocument.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace brenvik::test
{
// A scratch folder removed afterwards; the library lives in its "Cadenas".
struct ScratchFolder
{
    ScratchFolder()
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("brenvik-chains", "", false))
    {
        root.createDirectory();
    }
    ~ScratchFolder() { root.deleteRecursively(); }

    juce::File chains() const { return root.getChildFile ("Cadenas"); }

    const juce::File root;
};

inline juce::PluginDescription fakePlugin (const juce::String& name, const juce::String& category = {})
{
    juce::PluginDescription d;
    d.name = name;
    d.category = category;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/nowhere/" + name + ".vst3";
    return d;
}

// An FXCHAIN of effects (description each) and LINK pairs by position.
inline std::unique_ptr<juce::XmlElement> makeChain (const std::vector<juce::PluginDescription>& effects,
                                                    const std::vector<std::pair<int, int>>& links = {})
{
    auto chain = std::make_unique<juce::XmlElement> ("FXCHAIN");
    chain->setAttribute ("version", 2);
    for (auto& d : effects)
    {
        auto* e = chain->createNewChildElement ("EFFECT");
        writeEffectAttributes (*e, false, 0.0f);
        writePluginChildren (*e, d, {});
    }
    for (auto [from, to] : links)
    {
        auto* l = chain->createNewChildElement ("LINK");
        l->setAttribute ("from", from);
        l->setAttribute ("to", to);
    }
    return chain;
}

// An EFFECT that no reader can turn into a plug-in: its PLUGIN is missing.
inline void addDamagedEffect (juce::XmlElement& chain, int atIndex)
{
    auto* damaged = new juce::XmlElement ("EFFECT");
    damaged->setAttribute ("bypassed", 0);
    chain.insertChildElement (damaged, atIndex);
}

inline juce::StringArray pluginNamesOf (const juce::XmlElement& chain)
{
    juce::StringArray names;
    for (auto& entry : readChainContent (chain).entries)
        names.add (entry.plugin.description.name);
    return names;
}

// Every file under a folder with its bytes, to show that nothing changed.
inline std::map<juce::String, juce::MemoryBlock> snapshot (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
    {
        // Pipes would block a read; big files are known by their size.
        if (! XmlFile::isRegularFile (entry.getFile()))
            continue;
        juce::MemoryBlock bytes;
        if (entry.getFile().getSize() < 1024 * 1024)
            entry.getFile().loadFileAsData (bytes);
        else
        {
            const auto size = entry.getFileSize();
            bytes.append (&size, sizeof (size));
        }
        files[entry.getFile().getRelativePathFrom (folder)] = bytes;
    }
    return files;
}

inline std::vector<std::string> strings (const juce::StringArray& a)
{
    std::vector<std::string> result;
    for (auto& s : a)
        result.push_back (s.toStdString());
    return result;
}

struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (ChainLibrary& l) : library (l) { library.addChangeListener (this); }
    ~ChangeCounter() override { library.removeChangeListener (this); }

    // Delivers what is pending and tells how many arrived since the last call.
    int take()
    {
        library.dispatchPendingMessages();
        return std::exchange (count, 0);
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    ChainLibrary& library;
    int count = 0;
};
} // namespace brenvik::test
