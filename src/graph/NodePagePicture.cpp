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
    // Loads are asynchronous; this diagnostic mode waits for them in a local
    // loop, as nothing else of the program runs meanwhile. False when one failed.
    bool loadLevels (RackEngine& rack, int stripId, int count)
    {
        auto pending = std::make_shared<int> (count);
        auto failed = std::make_shared<bool> (false);
        for (int i = 0; i < count; ++i)
            rack.loadPlugin (stripId, false, levelPluginDescription(), {}, [pending, failed] (const juce::String& error)
            {
                --*pending;
                *failed = *failed || error.isNotEmpty();
            });
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (*pending > 0 && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return *pending == 0 && ! *failed;
    }

    // Returns the voice strip's id, 0 when a load failed.
    int buildExampleRack (RackEngine& rack)
    {
        const int voice = rack.addStrip (StripKind::audio, "Voz principal");
        rack.setInput (voice, 0, true);
        const int guitar = rack.addStrip (StripKind::audio, "Guitarra");
        rack.setInput (guitar, 2, false);
        const int kick = rack.addStrip (StripKind::audio, "Bombo");
        rack.setInput (kick, 3, false);
        rack.setStripGain (kick, -4.5f);
        const int track = rack.addStrip (StripKind::backing, "Secuencias");
        if (auto* s = rack.findStrip (track))
            s->backingFile = "/musica/setlist/cancion-1-secuencias.wav";
        rack.setStripMuted (track, true);

        if (! loadLevels (rack, voice, 3) || ! loadLevels (rack, guitar, 1))
            return 0;

        // Two branches in parallel: one through two levels, one through a third.
        auto& fx = rack.findStrip (voice)->effects;
        const int a = fx[0]->id, b = fx[1]->id, c = fx[2]->id;
        rack.setLinks (voice, { { RackEngine::chainSource, a }, { a, b }, { b, RackEngine::chainFader },
                                { RackEngine::chainSource, c }, { c, RackEngine::chainFader } });

        auto buses = rack.busStrips();
        if (buses.size() >= 2)
        {
            rack.setSendDb (voice, buses[0]->id, -9.5f);
            rack.setSendDb (voice, buses[1]->id, -20.0f);
            rack.setSendDb (guitar, buses[0]->id, -14.0f);
        }
        // The kick keys the voice's first level.
        rack.addFreeCable (rack.findStrip (kick)->faderNode.uid, fx[0]->node.uid, true);

        const int voices = rack.addGroup ("Voces", 0xffec407a);
        rack.setStripGroup (voice, voices);
        rack.setStripColour (guitar, 0xff9ccc65);
        return voice;
    }
} // namespace

juce::Array<juce::File> captureNodePageScreens (juce::AudioDeviceManager& devices, const juce::File& folder,
                                                std::function<void (const juce::String&)> applyTheme, int width, int height)
{
    juce::Array<juce::File> written;
    if (! folder.createDirectory() || ! applyTheme)
        return written;

    RackEngine rack (devices);
    const int voiceId = buildExampleRack (rack);
    if (voiceId == 0)
        return written;
    Show show (rack, devices);
    show.renameSong (0, "Cancion de apertura");
    show.addSong();
    show.renameSong (1, "Balada");
    show.selectPart (0, 0);

    // A named send, as a musician would label it.
    const auto voice = rack.findStrip (voiceId)->faderNode.uid;
    if (auto buses = rack.busStrips(); ! buses.empty())
    {
        RackEngine::CableStyle style;
        style.label = "Voz a reverb";
        rack.setCableStyle ({ voice | RackEngine::simpleViewBit, buses[0]->faderNode.uid | RackEngine::simpleViewBit,
                              ViewCableKind::send * 2 }, style);
        rack.setCableStyle ({ voice, buses[0]->sumNode.uid, ViewCableKind::send * 2 }, style);
    }

    {
        NodeGraphPage page (rack, show);
        page.setSize (width, height);
        page.setVisible (true);
        page.refresh();
        page.setStatus ("Cable elegido: envio Voz principal -> Retorno A.");

        const auto originalTheme = currentTheme().id;
        for (auto& theme : themeTable())
        {
            applyTheme (theme.id);
            page.sendLookAndFeelChange();
            applyThemeRecursively (page);
            for (const bool simple : { true, false })
            {
                page.getCanvas().setSimpleView (simple);
                page.refresh();
                page.getCanvas().selectBox (simple ? voice : 0);
                const auto file = folder.getChildFile (theme.id + (simple ? "-nodos-simple.png" : "-nodos-completa.png"));
                if (writeComponentPicture (page, file))
                    written.add (file);
            }
        }
        applyTheme (originalTheme);
    }
    return written;
}
} // namespace brenvik
