// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chains/ChainCategories.h"
#include "engine/ChainDocument.h"
#include "engine/RackEngine.h"

#include <juce_events/juce_events.h>

#include <map>
#include <memory>
#include <utility>

namespace brenvik
{
// The saved effect chains: one ".qmrchain" file (root FXCHAIN) per chain in
// the folder "Cadenas", plus the chain categories and effect-type colours of
// "categorias.xml" in the same folder. Nothing about the chains is kept in
// memory: every query reads the folder, so files added or removed outside
// the program show up at the next listing.
//
// Chain names are compared as the file system compares file names: on Linux
// "Voz" and "voz" are two different chains.
//
// Message thread only. Every change sends a change message.
class ChainLibrary : public juce::ChangeBroadcaster
{
public:
    static constexpr const char* folderName = "Cadenas";
    static constexpr const char* fileExtension = ".qmrchain";
    static constexpr const char* categoriesFileName = "categorias.xml";

    // Larger files are reported as damaged rather than read.
    static constexpr juce::int64 maxChainFileBytes = 64 * 1024 * 1024;
    static constexpr juce::int64 maxCategoriesFileBytes = 1024 * 1024;

    // Creates the folder when missing, then loads the categories.
    explicit ChainLibrary (const juce::File& chainFolder);
    ~ChainLibrary() override;

    // AppPaths::appFolder() + "Cadenas".
    static juce::File defaultFolder();
    const juce::File& getFolder() const noexcept { return folder; }

    //==============================================================================
    // Chains

    // Every regular file directly in the folder whose name ends in ".qmrchain",
    // without the extension, in natural order (case ignored, digit runs by
    // value). Damaged files are listed too: they are still there.
    juce::StringArray getChainNames() const;

    // The name trimmed, made legal for a file name, plus ".qmrchain". A listed
    // name always gives the file it was listed from.
    juce::File getChainFile (const juce::String& name) const;

    // The trimmed name is not empty and its chain file exists.
    bool chainExists (const juce::String& name) const;

    // The root of the chain file when it is an FXCHAIN; nullptr otherwise.
    std::unique_ptr<juce::XmlElement> loadChain (const juce::String& name) const;
    // The same, with the reason in Spanish when it cannot be read.
    std::unique_ptr<juce::XmlElement> loadChain (const juce::String& name, juce::String& problem) const;

    // Why a name cannot name a chain file (empty, or nothing left once the
    // characters a file name cannot hold are removed); empty when it can.
    static juce::String checkChainName (const juce::String& name);

    // Writes a copy of the element with "name" set to the trimmed name,
    // replacing any chain of that name. Refuses a name that checkChainName
    // rejects and a root that is not FXCHAIN. A failed write leaves any
    // previous file intact and sends nothing.
    bool storeChain (const juce::String& name, const juce::XmlElement& chain);

    bool removeChain (const juce::String& name);

    // Moves a chain to a new name (its "name" follows). Returns a message,
    // empty when done. Never replaces another chain; a chain that cannot be
    // read is moved as it is.
    juce::String renameChain (const juce::String& oldName, const juce::String& newName);

    // Stores a copy under suggestFreeName (name + " copia"). Returns a
    // message, empty when done; the copy's name goes to copyName.
    juce::String duplicateChain (const juce::String& name, juce::String* copyName = nullptr);

    // The chain's "category" attribute (empty when it has none or cannot be read).
    juce::String getChainCategory (const juce::String& name) const;
    // Sets or, with an empty category, removes it. Returns a message, empty when done.
    juce::String setChainCategory (const juce::String& name, const juce::String& category);

    // One Spanish line per chain file that cannot be read, for a page's status.
    juce::StringArray findUnreadableChains() const;

    // base, or base + " 2", " 3", ... : the first name no chain has.
    juce::String suggestFreeName (const juce::String& base) const;

    // "vacia", or "2 efectos: Echo, Comp" (effects with a PLUGIN only).
    static juce::String describeChain (const juce::XmlElement& chain);

    //==============================================================================
    // Categories and effect types

    const std::vector<ChainCategory>& getCategories() const noexcept { return settings.categories; }
    juce::uint32 categoryColour (const juce::String& name) const;
    bool addCategory (const juce::String& name, juce::uint32 colour);
    void renameCategory (const juce::String& oldName, const juce::String& newName);
    void removeCategory (const juce::String& name);
    void setCategoryColour (const juce::String& name, juce::uint32 colour);

    static const juce::StringArray& effectTypeNames() { return brenvik::effectTypeNames(); }
    static juce::String effectTypeOf (const juce::PluginDescription& d) { return brenvik::effectTypeOf (d); }
    juce::uint32 effectTypeColour (const juce::String& typeName) const;
    void setEffectTypeColour (const juce::String& typeName, juce::uint32 colour);
    bool getColourByEffectType() const noexcept { return settings.colourByEffectType; }
    void setColourByEffectType (bool);

    // Rewrites the "category" of every readable chain whose category is
    // exactly oldName (removed when newName is empty). Sends nothing.
    void retagChains (const juce::String& oldName, const juce::String& newName);

    // Writes "categorias.xml" and sends a change message.
    bool saveCategories();

private:
    juce::File normalisedChainFile (const juce::String& name) const;
    std::vector<std::pair<juce::String, juce::File>> listChainFiles() const;
    bool writeChain (const juce::XmlElement&, const juce::File&);

    juce::File folder;
    CategorySettings settings;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ChainLibrary)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainLibrary)
};

//==============================================================================
// The FXCHAIN "cableStyles" attribute: "F>T=name#colour#x,y;x,y|..." with
// F and T as in LINK and the name escaped as a URL parameter.
using ChainCableStyles = std::map<std::pair<int, int>, RackEngine::CableStyle>;

// Only styles that hold something are written.
juce::String cableStylesToText (const ChainCableStyles&);
// Keys as written (positions among the EFFECT elements).
ChainCableStyles cableStylesFromText (const juce::String&);
// The chain's styles with their ends moved as readChainContent moves the
// effects (unreadable EFFECT elements dropped), kept only for cables that a
// LINK of the content describes.
ChainCableStyles readChainCableStyles (const juce::XmlElement& chain, const ChainContent&);
} // namespace brenvik
