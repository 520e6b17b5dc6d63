// SPDX-License-Identifier: GPL-3.0-or-later
#include "graph/MixerPicture.h"
#include "engine/RackEngine.h"
#include "graph/FxMixerSpecs.h"
#include "graph/VolumeMixer.h"
#include "ui/CollapsiblePanel.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeScreens.h"

namespace brenvik
{
namespace
{
// Paints the app background and places the folding panel 12 px in from the sides, top and bottom,
// with the volume mixer inside it.
struct MixerPicture : juce::Component
{
    // `mixer` is declared before `panel`, so it is built first and already exists when the panel
    // takes it, and it outlives the panel on destruction.
    MixerPicture() : panel ("Volumenes de las cadenas a la vista", mixer, CollapsiblePanel::bottom, 220)
    {
        addAndMakeVisible (panel);
    }
    void resized() override { panel.setBounds (getLocalBounds().reduced (12, 0).withTrimmedTop (12).withTrimmedBottom (12)); }
    void paint (juce::Graphics& g) override { paintAppBackground (g, *this); }

    VolumeMixer mixer;
    CollapsiblePanel panel;
};
} // namespace

juce::Array<juce::File> captureFxMixerScreens (juce::AudioDeviceManager& devices, const juce::File& folder,
                                               std::function<void (const juce::String&)> applyTheme, int width, int height)
{
    juce::Array<juce::File> written;
    // Nothing is written, and an empty array comes back, when the folder cannot be made or no
    // theme switcher was given.
    if (! folder.createDirectory() || ! applyTheme)
        return written;

    // A local rack on the given device manager, filled with example strips and dropped when the
    // function returns.
    RackEngine rack (devices);
    const int piano = rack.addStrip (StripKind::instrument, "Piano de cola");
    const int voice = rack.addStrip (StripKind::audio, "Voz principal");
    const int pad = rack.addStrip (StripKind::instrument, "Colchon");
    rack.setStripColour (voice, 0xffec407a);
    rack.setStripGain (piano, -4.5f);
    rack.setStripGain (voice, 2.0f);
    // At -60 and switched off, this strip shows how an inactive channel looks.
    rack.setStripGain (pad, -60.0f);
    rack.setStripActive (pad, false);
    // Only the first bus gets a gain; with no buses this step is skipped.
    const auto buses = rack.busStrips();
    if (! buses.empty())
        rack.setStripGain (buses.front()->id, -9.0f);

    std::vector<int> ids;
    for (auto& s : rack.getStrips())
        ids.push_back (s->id);
    auto specs = fxMixerSpecsFor (rack, ids);

    // The example never plays: meters show fixed levels of a song under way.
    const float levels[] = { 0.45f, 1.05f, 0.0f, 0.3f, 0.08f, 0.7f };
    size_t i = 0;
    for (auto* list : { &specs.strips, &specs.buses })
        for (auto& channelSpec : *list)
        {
            // One running index over strips then buses, wrapping round the six levels: the seventh
            // channel gets 0.45 again.
            const auto level = levels[i++ % std::size (levels)];
            // Each meter reads a constant captured by value.
            channelSpec.level = [level] { return level; };
        }

    {
        // The picture lives only in this block, so it is destroyed before `rack`, which was
        // declared earlier.
        MixerPicture picture;
        picture.setSize (width, height);
        picture.mixer.setChannels (std::move (specs.strips), std::move (specs.buses), "No hay tiras a la vista en el grafo.");
        // Channels are selected by "s" followed by the strip id.
        picture.mixer.selectChannel ("s" + juce::String (voice));
        picture.mixer.setHeader ("SET UP EN EDICION", "1. Cancion de apertura",
                                 { "Parte: Estribillo  (2 de 3)", "120.0 BPM   4/4   metronomo", "3 tiras   2 buses", "Set Up 1 de 4" });
        // Peaks held as after a few ticks.
        for (int tick = 0; tick < 3; ++tick)
            picture.mixer.refreshChannels();

        // Kept so the user's theme can be put back after the loop.
        const auto originalTheme = currentTheme().id;
        for (auto& theme : themeTable())
        {
            applyTheme (theme.id);
            picture.sendLookAndFeelChange();
            applyThemeRecursively (picture);
            picture.mixer.refreshChannels();
            const auto file = folder.getChildFile (theme.id + "-mezclador-fx.png");
            // Only files that were actually written are returned.
            if (writeComponentPicture (picture, file))
                written.add (file);
        }
        applyTheme (originalTheme);
    }
    return written;
}
} // namespace brenvik
