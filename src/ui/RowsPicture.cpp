// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/RowsPicture.h"
#include "engine/RackEngine.h"
#include "plugins/PluginBrowserPage.h"
#include "show/MidiLearn.h"
#include "show/Show.h"
#include "ui/PaintHelpers.h"
#include "ui/RackPage.h"
#include "ui/StripContainer.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeScreens.h"

namespace brenvik
{
namespace
{
// A plug-in as the rows show it: a name and a kind. The example rack never
// plays, so its slots carry descriptions only.
std::unique_ptr<RackEngine::PluginSlot> exampleSlot (int id, const juce::String& name, bool instrument)
{
    // The slot gets an id and a description but no plug-in instance, so nothing in it can process
    // audio. Callers pass ids from one running counter, so no two example slots share an id.
    auto slot = std::make_unique<RackEngine::PluginSlot>();
    slot->id = id;
    slot->description.name = name;
    slot->description.manufacturerName = "Nordvik Audio";
    slot->description.isInstrument = instrument;
    return slot;
}

// A bare rows view for the pictures: a viewport scrolling both ways over a StripContainer, with
// none of the Rack page around it.
struct PictureRows : juce::Component
{
    PictureRows (RackEngine& rack, Show& show, ChainLibrary& chains)
        : container (rack, show, chains, {})
    {
        // `false`: the viewport only shows the container. The struct owns it as a member.
        viewport.setViewedComponent (&container, false);
        viewport.setScrollBarsShown (true, true);
        addAndMakeVisible (viewport);
    }
    void resized() override
    {
        // A 12-pixel margin all round. layoutRows runs after the viewport has its new bounds.
        viewport.setBounds (getLocalBounds().reduced (12));
        container.layoutRows();
    }
    void paint (juce::Graphics& g) override { paintAppBackground (g, *this); }

    juce::Viewport viewport;
    StripContainer container;
};

// Builds the example strips straight through the engine's setters. Slot ids start from 9000 and
// are pre-incremented, so the first slot gets 9001.
void buildExampleRack (RackEngine& rack)
{
    int slotId = 9000;
    const int piano = rack.addStrip (StripKind::instrument, "Piano y capas");
    if (auto* s = rack.findStrip (piano))
    {
        s->instrument = exampleSlot (++slotId, "Aurelia Grand", true);
        // Each addLayer result is looked up with findLayer. A layer that cannot be found is
        // skipped instead of being filled.
        for (auto name : { "Basalt Bass", "Velvet Pad" })
            if (auto* layer = s->findLayer (rack.addLayer (piano)))
                layer->instrument = exampleSlot (++slotId, name, true);
        s->effects.push_back (exampleSlot (++slotId, "Sala Grande", false));
        s->effects.push_back (exampleSlot (++slotId, "Eco Cinta", false));
        s->effects.back()->sidechainFrom = 1;
    }
    rack.setZone (piano, 0, 0, 48, 127, 0);
    rack.setZone (piano, 1, 2, 0, 47, -12);
    // One layer is switched off and the layers are unfolded, so the picture shows both an enabled
    // and a disabled layer.
    rack.setLayerEnabled (piano, 2, false);
    rack.setLayersExpanded (piano, true);
    rack.setStripPan (piano, -0.12f);

    const int synth = rack.addStrip (StripKind::instrument, "Sintes");
    if (auto* s = rack.findStrip (synth))
        s->instrument = exampleSlot (++slotId, "Prisma Poly", true);
    // A folded row with a lowered gain, to show the collapsed look next to the expanded piano.
    rack.setStripCollapsed (synth, true);
    rack.setStripGain (synth, -8.5f);

    const int voice = rack.addStrip (StripKind::audio, "Voz principal");
    rack.setInput (voice, 0, true);
    if (auto* s = rack.findStrip (voice))
    {
        s->effects.push_back (exampleSlot (++slotId, "Canal Vocal", false));
        s->effects.push_back (exampleSlot (++slotId, "Placa Brillante", false));
        s->effects.push_back (exampleSlot (++slotId, "De-esser", false));
        s->effects.back()->bypassed = true;
    }
    // The strip's own colour takes the place of its kind colour. The mix panel uses `s->colour`
    // whenever it is not 0.
    rack.setStripColour (voice, 0xffec407a);
    // One strip soloed and one muted (guitar, below), so both states appear in the same picture.
    rack.setStripSolo (voice, true);
    rack.setStripGain (voice, -3.0f);

    const int guitar = rack.addStrip (StripKind::audio, "Guitarra");
    rack.setInput (guitar, 2, false);
    rack.setStripMuted (guitar, true);
    rack.setStripPan (guitar, 0.35f);

    const int track = rack.addStrip (StripKind::backing, "Secuencias");
    // A file that is not there (the row says so) without logging a load error.
    if (auto* s = rack.findStrip (track))
        s->backingFile = "/musica/setlist/cancion-1-secuencias.wav";
    rack.setStripTails (track, false);

    // No buses are added here; the sends use whatever bus strips the engine already has. With
    // fewer than two buses, no send is set.
    auto buses = rack.busStrips();
    if (buses.size() >= 2)
    {
        rack.setSendDb (piano, buses[0]->id, -14.0f);
        rack.setSendDb (voice, buses[0]->id, -9.5f);
        rack.setSendDb (voice, buses[1]->id, -20.0f);
    }
}

// Controllers learned for a few controls of the example rack, as a stored
// session would bring them, and the lead voice's fader waiting for one.
void learnExampleControls (RackEngine& rack, MidiLearn& learn)
{
    // Returns the id of the first strip with that name, or 0 when none matches. The names used
    // below are unique in buildExampleRack.
    auto idOf = [&rack] (const juce::String& name)
    {
        for (auto& s : rack.getStrips())
            if (s->name == name)
                return s->id;
        return 0;
    };
    using Kind = MidiLearnTarget::Kind;
    struct Map { int cc; MidiLearnTarget target; };
    const auto buses = rack.busStrips();
    // The send's bus falls back to 0 when the rack has no bus strips.
    const Map maps[] = {
        { 7, { Kind::gain, idOf ("Piano y capas"), 0 } },
        { 10, { Kind::pan, idOf ("Piano y capas"), 0 } },
        { 91, { Kind::send, idOf ("Piano y capas"), buses.empty() ? 0 : buses.front()->id } },
        { 8, { Kind::gain, idOf ("Sintes"), 0 } },
        { 64, { Kind::mute, idOf ("Guitarra"), 0 } },
    };
    // The maps are written as the XML a stored session would hold, so they go through MidiLearn's
    // own loading path.
    juce::XmlElement element ("MIDILEARN");
    for (auto& m : maps)
    {
        // Documents name strips by their place in the rack.
        auto stored = m.target;
        stored.strip = rack.indexOfStrip (m.target.strip);
        // Only send targets carry a bus; every other kind stores 0 there.
        stored.bus = m.target.kind == Kind::send ? rack.indexOfStrip (m.target.bus) : 0;
        auto* map = element.createNewChildElement ("MAP");
        // Every example map listens on MIDI channel 1.
        map->setAttribute ("channel", 1);
        map->setAttribute ("cc", m.cc);
        map->setAttribute ("target", stored.toText());
    }
    learn.loadFromXml (element);
    // Arming comes after loading, so the lead voice's fader waits for a controller on top of the
    // five bound ones.
    learn.armLearning ({ Kind::gain, idOf ("Voz principal"), 0 });
}
} // namespace

juce::Array<juce::File> captureRowsScreens (juce::AudioDeviceManager& devices, ChainLibrary& chains, const juce::File& folder,
                                            std::function<void (const juce::String&)> applyTheme, int width, int height)
{
    juce::Array<juce::File> written;
    // Nothing is written, and the list comes back empty, when the folder cannot be created or no
    // theme switcher is given.
    if (! folder.createDirectory() || ! applyTheme)
        return written;

    RackEngine rack (devices);
    buildExampleRack (rack);
    Show show (rack, devices);
    // The show is made only after the example rack is built, and its current part is captured from
    // that rack.
    show.captureCurrentPart();

    {
        PictureRows picture (rack, show, chains);
        picture.setSize (width, height);
        picture.container.rebuild();
        // Meters caught mid-song.
        const float levels[] = { 0.5f, 0.2f, 0.85f, 0.0f, 1.0f };
        int i = 0;
        for (auto& row : picture.container.getRows())
            row->setMeterLevel (levels[i++ % 5]);

        // Remembered so the theme in use before the pictures is put back after the loop.
        const auto originalTheme = currentTheme().id;
        for (auto& theme : themeTable())
        {
            applyTheme (theme.id);
            // The theme is switched first, then the tree is told, so the components repaint with
            // the new colours.
            picture.sendLookAndFeelChange();
            applyThemeRecursively (picture);
            const auto file = folder.getChildFile (theme.id + "-filas.png");
            // A file joins the list only when it was written.
            if (writeComponentPicture (picture, file))
                written.add (file);
        }
        applyTheme (originalTheme);
    }
    return written;
}

juce::Array<juce::File> captureRackPageScreens (juce::AudioDeviceManager& devices, ChainLibrary& chains, const juce::File& folder,
                                                std::function<void (const juce::String&)> applyTheme, int width, int height)
{
    juce::Array<juce::File> written;
    if (! folder.createDirectory() || ! applyTheme)
        return written;

    RackEngine rack (devices);
    buildExampleRack (rack);
    // The palette gets example plug-in descriptions through the rack's known-plug-in list.
    for (auto& d : PluginBrowserPage::pictureExamples())
        rack.getKnownPlugins().addType (d);
    Show show (rack, devices);
    // Song 0 is renamed, given a second part (index 1) named "Estribillo", then a second song
    // "Balada" is added. `selectPart (0, 1)` makes that chorus current before it is captured.
    show.renameSong (0, "Cancion de apertura");
    show.addPart();
    show.renamePart (0, 1, "Estribillo");
    show.addSong();
    show.renameSong (1, "Balada");
    show.selectPart (0, 1);
    show.captureCurrentPart();

    {
        // Declared before the page, so the page that refers to it is destroyed first.
        MidiLearn learn (rack, devices);
        RackPage page (rack, show, devices, chains, learn);
        page.setSize (width, height);
        page.setVisible (true);
        page.getRows().rebuild();
        // `i` is never reset, so the rows, the Set Up mix channels and the desk channels keep
        // cycling through the same five levels.
        const float levels[] = { 0.5f, 0.2f, 0.85f, 0.0f, 1.0f };
        int i = 0;
        for (auto& row : page.getRows().getRows())
            row->setMeterLevel (levels[i++ % 5]);
        auto& mix = page.getSetUpMix();
        // Builds the channels now instead of waiting for the panel's async update, which refresh
        // cancels.
        mix.refresh();
        for (auto& channel : mix.getChannels())
            channel->setMeterLevel (levels[i++ % 5]);
        mix.getMasterChannel().setMeterLevel (0.7f);
        page.setStatus ("Sesion guardada.");

        const auto originalTheme = currentTheme().id;
        for (auto& theme : themeTable())
        {
            applyTheme (theme.id);
            page.sendLookAndFeelChange();
            applyThemeRecursively (page);
            // Figures of a show under way, the same in every picture.
            page.showStatusFigures ({ 23.4, 0, { 612ll << 20, 9ll << 30, 16ll << 30 } });
            const auto file = folder.getChildFile (theme.id + "-pagina-rack.png");
            if (writeComponentPicture (page, file))
                written.add (file);

            // The key zones of the part, with the on-screen keyboard over them.
            page.setZonesShown (true);
            // The synchronous notification makes the button's handlers run before the picture is
            // taken.
            page.keyboardButton().setToggleState (true, juce::sendNotificationSync);
            const auto zonesFile = folder.getChildFile (theme.id + "-zonas.png");
            if (writeComponentPicture (page, zonesFile))
                written.add (zonesFile);
            // Both switches are undone so the next view, and the next theme, start from the rows.
            page.keyboardButton().setToggleState (false, juce::sendNotificationSync);
            page.setZonesShown (false);

            // The same rack on the mixing desk, its meters caught mid-song.
            page.setMixerShown (true);
            auto& desk = page.getMixer();
            // Strip channels first, then bus channels; `i` carries on from the Set Up mix.
            for (auto* channels : { &desk.getStripChannels(), &desk.getBusChannels() })
                for (auto& channel : *channels)
                    channel->setMeterLevel (levels[i++ % 5]);
            // The desk may have no master channel; then only the other channels get levels.
            if (auto* master = desk.getMasterChannel())
                master->setMeterLevel (0.7f);
            const auto deskFile = folder.getChildFile (theme.id + "-mesa.png");
            if (writeComponentPicture (page, deskFile))
                written.add (deskFile);
            page.setMixerShown (false);
        }

        // The same page while learning.
        learnExampleControls (rack, learn);
        // The controls are learned once and learn mode stays on for every theme in this loop.
        page.setMidiLearnMode (true);
        for (auto& theme : themeTable())
        {
            applyTheme (theme.id);
            page.sendLookAndFeelChange();
            applyThemeRecursively (page);
            const auto file = folder.getChildFile (theme.id + "-midi-learn.png");
            if (writeComponentPicture (page, file))
                written.add (file);
        }
        // Restored once, after the learn pictures, since those ran under the last theme of the
        // table.
        applyTheme (originalTheme);
    }
    return written;
}
} // namespace brenvik
