// SPDX-License-Identifier: GPL-3.0-or-later
#include "graph/NodePagePicture.h"

#include "engine/BuiltinPlugins.h"
#include "engine/RackEngine.h"
#include "graph/NodeCanvas.h"
#include "graph/NodeGraphPage.h"
#include "show/Show.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeScreens.h"

namespace brenvik
{
namespace
{
    // Holds the example rack built on the caller's device manager, the ids addStrips gives its
    // three audio strips, the number of plug-in loads not yet reported, and whether any of them
    // reported an error.
    struct ExampleRack
    {
        explicit ExampleRack (juce::AudioDeviceManager& devices) : rack (devices) {}

        RackEngine rack;
        int voice = 0, guitar = 0, kick = 0;
        int pending = 0;
        bool failed = false;
    };

    // Three audio strips on their own inputs, the kick's gain lowered, and a backing strip given a
    // file and muted; no plug-ins yet, so the loads can start right after.
    void addStrips (ExampleRack& example)
    {
        auto& rack = example.rack;
        example.voice = rack.addStrip (StripKind::audio, "Voz principal");
        rack.setInput (example.voice, 0, true);
        example.guitar = rack.addStrip (StripKind::audio, "Guitarra");
        rack.setInput (example.guitar, 2, false);
        example.kick = rack.addStrip (StripKind::audio, "Bombo");
        rack.setInput (example.kick, 3, false);
        rack.setStripGain (example.kick, -4.5f);
        const int track = rack.addStrip (StripKind::backing, "Secuencias");
        if (auto* s = rack.findStrip (track))
            s->backingFile = "/musica/setlist/cancion-1-secuencias.wav";
        rack.setStripMuted (track, true);
    }

    // With the plug-ins in place: the chain, sends, side-chain, group and colours.
    void wire (ExampleRack& example)
    {
        auto& rack = example.rack;
        const int voice = example.voice;

        // Two branches in parallel: one through two levels, one through a third.
        auto& fx = rack.findStrip (voice)->effects;
        // Needs the three level plug-ins the voice's loads put in place: fx[2] is read without a
        // check.
        const int a = fx[0]->id, b = fx[1]->id, c = fx[2]->id;
        rack.setLinks (voice, { { RackEngine::chainSource, a }, { a, b }, { b, RackEngine::chainFader },
                                { RackEngine::chainSource, c }, { c, RackEngine::chainFader } });
        // On the grid the third level shares the row with the other branch;
        // moved into the free place below it, as a musician would drag it.
        rack.setNodePosition (fx[2]->node.uid, { 3 * 214 + 24, 92 + 24 });

        auto buses = rack.busStrips();
        // With fewer than two bus strips the pictures show no sends and no named cable.
        if (buses.size() >= 2)
        {
            rack.setSendDb (voice, buses[0]->id, -9.5f);
            rack.setSendDb (voice, buses[1]->id, -20.0f);
            rack.setSendDb (example.guitar, buses[0]->id, -14.0f);

            // A named send, as a musician would label it, in both views.
            RackEngine::CableStyle style;
            style.label = "Voz a reverb";
            const auto from = rack.findStrip (voice)->faderNode.uid;
            // The same label is set on two cable keys: one with both ends marked by simpleViewBit
            // for the simple view, and one ending at the bus's sum node for the full view.
            rack.setCableStyle ({ from | RackEngine::simpleViewBit, buses[0]->faderNode.uid | RackEngine::simpleViewBit,
                                  ViewCableKind::send * 2 }, style);
            rack.setCableStyle ({ from, buses[0]->sumNode.uid, ViewCableKind::send * 2 }, style);
        }
        // The kick keys the voice's first level.
        rack.addFreeCable (rack.findStrip (example.kick)->faderNode.uid, fx[0]->node.uid, true);

        const int voices = rack.addGroup ("Voces", 0xffec407a);
        rack.setStripGroup (voice, voices);
        rack.setStripColour (example.guitar, 0xff9ccc65);
    }

    // Wires the loaded rack, builds a two-song show on it, and for each theme pictures the page in
    // the simple view, then the full one; it returns only the files actually written.
    juce::Array<juce::File> takePictures (ExampleRack& example, juce::AudioDeviceManager& devices, const juce::File& folder,
                                          const std::function<void (const juce::String&)>& applyTheme, int width, int height)
    {
        juce::Array<juce::File> written;
        auto& rack = example.rack;
        wire (example);

        Show show (rack, devices);
        show.renameSong (0, "Cancion de apertura");
        show.addSong();
        show.renameSong (1, "Balada");
        show.selectPart (0, 0);

        const auto voice = rack.findStrip (example.voice)->faderNode.uid;
        NodeGraphPage page (rack, show);
        page.setSize (width, height);
        page.setVisible (true);
        page.refresh();
        page.setStatus ("Cable elegido: envio Voz principal -> Retorno A.");

        // Kept so the theme current before is put back after the last picture.
        const auto originalTheme = currentTheme().id;
        for (auto& theme : themeTable())
        {
            applyTheme (theme.id);
            page.sendLookAndFeelChange();
            applyThemeRecursively (page);
            for (const bool simple : { true, false })
            {
                page.setSimpleView (simple);
                page.refresh();
                // In the simple view the voice's fader box is selected so its path shows; the full
                // view passes 0.
                page.getCanvas().selectBox (simple ? voice : 0);
                // Once more, so the levels panel marks the chosen strip.
                page.refresh();
                const auto file = folder.getChildFile (theme.id + (simple ? "-nodos-simple.png" : "-nodos-completa.png"));
                if (writeComponentPicture (page, file))
                    written.add (file);
            }
        }
        applyTheme (originalTheme);
        return written;
    }
} // namespace

void captureNodePageScreens (juce::AudioDeviceManager& devices, const juce::File& folder,
                             std::function<void (const juce::String&)> applyTheme,
                             std::function<void (const juce::Array<juce::File>&)> done, int width, int height)
{
    // An unusable folder or no theme setter: done gets an empty list at once and no rack is built.
    if (! folder.createDirectory() || ! applyTheme)
    {
        if (done)
            done ({});
        return;
    }

    // Owned here until the last load reports; the loads hold only a weak
    // reference to its rack.
    auto* example = new ExampleRack (devices);
    // Raw on purpose: ownership passes to the unique_ptr in the deferred call, which deletes it
    // after the last load has reported.
    addStrips (*example);
    // A load callback that arrives after the rack is gone sees a null reference and returns
    // without touching example.
    juce::WeakReference<RackEngine> weakRack (&example->rack);

    // devices is captured by reference, so the device manager must outlive the deferred call.
    auto finish = [example, &devices, folder, applyTheme, done, width, height]
    {
        // Not inside the rack's own load callback: the rack goes at the end.
        juce::MessageManager::callAsync ([example, &devices, folder, applyTheme, done, width, height]
        {
            std::unique_ptr<ExampleRack> owned (example);
            juce::Array<juce::File> written;
            if (! owned->failed)
                written = takePictures (*owned, devices, folder, applyTheme, width, height);
            // The rack is deleted before done runs, so done never sees it alive.
            owned.reset();
            if (done)
                done (written);
        });
    };

    // Three level loads on the voice (the fx[0..2] wire uses) and one on the guitar: pending
    // becomes 3 + 1 = 4.
    const std::pair<int, int> loads[] = { { example->voice, 3 }, { example->guitar, 1 } };
    // Every count is added before the first load starts, so a load that reports at once cannot
    // bring pending to zero early.
    for (auto [stripId, count] : loads)
        example->pending += count;
    for (auto [stripId, count] : loads)
        for (int i = 0; i < count; ++i)
            example->rack.loadPlugin (stripId, false, levelPluginDescription(), {}, [weakRack, example, finish] (const juce::String& error)
            {
                if (weakRack == nullptr)
                    return;
                // Once any load reports an error, failed stays set and no pictures are taken.
                example->failed = example->failed || error.isNotEmpty();
                // Only the report that takes pending from 1 to 0 calls finish, so it runs once.
                if (--example->pending == 0)
                    finish();
            });
}
} // namespace brenvik
