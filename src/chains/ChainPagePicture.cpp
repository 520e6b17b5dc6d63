// SPDX-License-Identifier: GPL-3.0-or-later
#include "chains/ChainPagePicture.h"

#include "chains/ChainCanvas.h"
#include "chains/ChainPage.h"
#include "engine/BuiltinPlugins.h"
#include "engine/ChainDocument.h"
#include "engine/LevelPlugin.h"
#include "show/Show.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeScreens.h"

namespace brenvik
{
namespace
{
// Only the description is built, with the given name, company and category, the VST3 format and a
// path made from the name; nothing in this file loads a plug-in from that path.
juce::PluginDescription examplePlugin (const juce::String& name, const juce::String& company, const juce::String& category)
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = company;
    d.category = category;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/ejemplo/" + name + ".vst3";
    // Both ids come from the name's hash, so every description built with the same name carries
    // the same ids.
    d.uniqueId = d.deprecatedUid = name.hashCode();
    return d;
}

// Builds a version 2 FXCHAIN element with one EFFECT child per description, in the order given,
// each written with false, 0.0f and an empty third argument to the shared effect writers.
std::unique_ptr<juce::XmlElement> exampleChain (const std::vector<juce::PluginDescription>& effects, const juce::String& category)
{
    auto chain = std::make_unique<juce::XmlElement> ("FXCHAIN");
    chain->setAttribute ("version", 2);
    // An empty category leaves the attribute out, as for "Master suave" below.
    if (category.isNotEmpty())
        chain->setAttribute ("category", category);
    for (auto& d : effects)
    {
        auto* e = chain->createNewChildElement ("EFFECT");
        writeEffectAttributes (*e, false, 0.0f);
        writePluginChildren (*e, d, {});
    }
    return chain;
}
} // namespace

// Nothing is written and an empty array comes back when the folder cannot be created or no
// applyTheme callback is given.
juce::Array<juce::File> captureChainPageScreens (juce::AudioDeviceManager& devices, const juce::File& folder,
                                                 std::function<void (const juce::String&)> applyTheme, int width, int height)
{
    juce::Array<juce::File> written;
    if (! folder.createDirectory() || ! applyTheme)
        return written;

    // The scratch object is used only for its unique path; "Cadenas" under it holds the example
    // library, and that path is deleted recursively at the end.
    const juce::TemporaryFile scratch;
    const auto libraryFolder = scratch.getFile().getChildFile ("Cadenas");
    {
        // The rack, show, library and page live in this inner scope, so all of them are destroyed
        // before their library folder is deleted.
        RackEngine rack (devices);
        Show show (rack, devices);
        ChainLibrary library (libraryFolder);
        library.addCategory ("Voces", 0xffec407a);
        library.addCategory ("Guitarras", 0xff26a69a);

        const auto eq = examplePlugin ("EQ Vintage", "Audio Norte", "Fx|EQ");
        const auto comp = examplePlugin ("Compresor Optico", "Audio Norte", "Fx|Dynamics");
        const auto delay = examplePlugin ("Delay de Cinta", "Ecos del Sur", "Fx|Delay");
        const auto reverb = examplePlugin ("Reverb Sala", "Ecos del Sur", "Fx|Reverb");
        const auto drive = examplePlugin ("Saturador", "Taller Rojo", "Fx|Distortion");
        // Each example description is added to the rack's known plug-ins before any chain is
        // stored or edited.
        for (auto* d : { &eq, &comp, &delay, &reverb, &drive })
            rack.getKnownPlugins().addType (*d);
        library.storeChain ("Voz principal", *exampleChain ({ eq, comp, reverb }, "Voces"));
        library.storeChain ("Guitarra limpia", *exampleChain ({ comp, delay }, "Guitarras"));
        library.storeChain ("Crunch", *exampleChain ({ drive, eq }, "Guitarras"));
        library.storeChain ("Master suave", *exampleChain ({ eq, comp }, {}));

        // Makes a LevelPlugin, sets its level parameter to the given decibels and returns its
        // saved state, for example the state for -6 dB.
        auto levelState = [] (float db)
        {
            LevelPlugin level;
            level.levelParameter().setRealValueNotifyingHost (db);
            juce::MemoryBlock state;
            level.getStateInformation (state);
            return state;
        };

        ChainPage page (rack, library, show);
        page.setSize (width, height);
        // Dry path: EQ and compressor in series; two parallel branches, each
        // with its own Level: a delay and a reverb.
        page.addEffectBeforeOutput (eq);
        page.addEffectBeforeOutput (comp);
        page.addParallelBranch();
        page.addParallelBranch();
        const auto& nodes = page.getNodes();
        // After two effects in series, each addParallelBranch appends one node, so nodes[2] and
        // nodes[3] are the branch levels.
        const int delayLevel = nodes[2]->id, reverbLevel = nodes[3]->id;
        // The delay branch's level is set to -6 dB and the reverb branch's to -9 dB.
        nodes[2]->state = levelState (-6.0f);
        nodes[3]->state = levelState (-9.0f);
        // Each effect at its branch's height, so arranging keeps the branches in rows.
        page.insertOnCable (delay, { ChainPage::inputId, delayLevel }, { 230, page.findNode (delayLevel)->y });
        page.insertOnCable (reverb, { ChainPage::inputId, reverbLevel }, { 230, page.findNode (reverbLevel)->y });
        // arrangeNodes does not call chainChanged, so the page is refreshed and marked dirty at
        // the call after the name and category are set.
        page.arrangeNodes();
        page.getNameField().setText ("Voz con ramas", juce::dontSendNotification);
        page.getCategoryBox().setSelectedId (2, juce::dontSendNotification);
        page.chainChanged (true);
        page.setSelectedNode (reverbLevel);
        page.setStatus ("Rama nueva de Entrada a Salida con su Nivel. Arrastra efectos sobre su cable para agregarlos a la rama.");
        page.setVisible (true);

        // The theme in use now, put back after the loop.
        const auto originalTheme = currentTheme().id;
        for (auto& theme : themeTable())
        {
            applyTheme (theme.id);
            page.sendLookAndFeelChange();
            applyThemeRecursively (page);
            // chainChanged (false) redraws the chain for the new theme without marking it dirty.
            page.chainChanged (false);
            page.getGainMixer().refreshChannels();
            const auto file = folder.getChildFile (theme.id + "-cadenas.png");
            // Only pictures that were written are returned.
            if (writeComponentPicture (page, file))
                written.add (file);
        }
        applyTheme (originalTheme);
    }
    libraryFolder.getParentDirectory().deleteRecursively();
    return written;
}
} // namespace brenvik
