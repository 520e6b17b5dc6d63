// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the fuzz targets' seed documents with the program's own writers:
//   brenvik_fuzz_seeds tests/fuzz/corpus
// Plug-in files named in them lie under the fuzzers' safe prefix and do not
// exist, so a fuzzed load fails fast; the built-in "Nivel" loads for real.
#include "FuzzSupport.h"

#include "app/SessionFiles.h"
#include "app/SettingsStore.h"
#include "chains/ChainLibrary.h"
#include "engine/BuiltinPlugins.h"
#include "engine/ChainDocument.h"
#include "engine/DeviceSetup.h"
#include "engine/LevelPlugin.h"
#include "engine/RackEngine.h"
#include "plugins/KnownPluginsStore.h"
#include "plugins/ScanChild.h"
#include "show/MidiLearn.h"
#include "show/Show.h"
#include "support/OfflineAudioDevice.h"
#include "ui/Theme.h"

#if BRENVIK_SEEDS_HAVE_TEST_PLUGINS
 #include "TestPluginPaths.h"
#endif

#include <cstdio>

using namespace brenvik;

namespace
{
// main sets this before any seed is saved. Every seed lands in corpusRoot/<target>/<name>.
juce::File corpusRoot;

// One failed seed stops the whole run with status 1. std::exit still runs static destructors, so
// the private folder is removed as well.
void fail (const juce::String& what)
{
    std::fprintf (stderr, "brenvik_fuzz_seeds: %s\n", what.toRawUTF8());
    std::exit (1);
}

// target names the fuzz target's corpus folder, created on demand. A seed with the same name is
// overwritten, and each write prints its path and size.
void save (const juce::String& target, const juce::String& name, const juce::MemoryBlock& bytes)
{
    auto folder = corpusRoot.getChildFile (target);
    folder.createDirectory();
    if (! folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()))
        fail ("cannot write " + target + "/" + name);
    std::printf ("%s/%s (%d bytes)\n", target.toRawUTF8(), name.toRawUTF8(), (int) bytes.getSize());
}

// Stores the UTF-8 bytes without the terminating null.
void save (const juce::String& target, const juce::String& name, const juce::String& text)
{
    save (target, name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

// Copies a file that the program's own writer produced, byte for byte. It fails if that writer
// left no file.
void saveFile (const juce::String& target, const juce::String& name, const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        fail ("cannot read " + file.getFullPathName());
    save (target, name, bytes);
}

// A VST3 description as a scan would give it, for a file that does not exist.
juce::PluginDescription missingVst3 (const juce::String& name, bool instrument)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.pluginFormatName = "VST3";
    d.category = instrument ? "Instrument|Synth" : "Fx|Delay";
    d.manufacturerName = "Brenvik Tests";
    d.version = "1.0.0";
    // The path lies under safePathPrefix followed by "-plugins/", which is the form isSafePath
    // accepts, and no file is ever created there.
    d.fileOrIdentifier = juce::String (fuzz::safePathPrefix) + "-plugins/" + name + ".vst3";
    // Packs four characters into an int, so the instrument and the effect get different ids.
    d.uniqueId = (int) juce::ByteOrder::bigEndianInt (instrument ? "BTsy" : "BTec");
    d.deprecatedUid = d.uniqueId;
    d.isInstrument = instrument;
    // The instrument takes no input, while the effect is stereo in and out.
    d.numInputChannels = instrument ? 0 : 2;
    d.numOutputChannels = 2;
    d.hasSharedContainer = false;
    // Fixed times keep the seed identical from one run to the next.
    d.lastFileModTime = juce::Time (2024, 4, 1, 12, 0);
    d.lastInfoUpdateTime = juce::Time (2024, 4, 1, 12, 0);
    return d;
}

// loadPlugin reports through the callback with an error string, and an empty string means success.
// Messages are dispatched until that report arrives. If the queue runs dry, or the dispatch limit
// passes first, the seeds stop.
juce::String loadNow (RackEngine& rack, int stripId, bool asInstrument, const juce::PluginDescription& d,
                      const juce::MemoryBlock& state = {})
{
    std::optional<juce::String> result;
    rack.loadPlugin (stripId, asInstrument, d, state, [&result] (const juce::String& e) { result = e; });
    fuzz::dispatchMessages ([&result] { return result.has_value(); });
    if (! result.has_value())
        fail ("load did not finish");
    return *result;
}

// A standalone LevelPlugin is used only to capture state bytes for the given level and pan.
juce::MemoryBlock levelState (float levelDb, float pan)
{
    LevelPlugin plugin;
    plugin.levelParameter().setRealValueNotifyingHost (levelDb);
    plugin.panParameter().setRealValueNotifyingHost (pan);
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

// Replaces the PLUGIN of the first EFFECT with a description of a missing VST3.
void nameMissingPlugin (juce::XmlElement& parent)
{
    // The return inside the loop means only the first EFFECT is changed. A parent with no EFFECT
    // is left as it is.
    for (auto* effect : parent.getChildWithTagNameIterator ("EFFECT"))
    {
        // true deletes the old element as it is removed.
        if (auto* plugin = effect->getChildByName ("PLUGIN"))
            effect->removeChildElement (plugin, true);
        // Prepending makes the new PLUGIN the first child. Ownership of the released element
        // passes to effect.
        effect->prependChildElement (missingVst3 ("Eco", false).createXml().release());
        return;
    }
}

//==============================================================================
void settingsAndLists (juce::KnownPluginList& known)
{
    // Three types, plus a blacklist entry for a path that is never added as a type.
    known.addType (levelPluginDescription());
    known.addType (missingVst3 ("Sinte", true));
    known.addType (missingVst3 ("Eco", false));
    known.addToBlacklist (juce::String (fuzz::safePathPrefix) + "-plugins/Roto.vst3");

    save ("KnownPluginsFuzz", "lista.xml", known.createXml()->toString());

    // An empty list gives the smallest seed this target reads.
    juce::KnownPluginList empty;
    save ("KnownPluginsFuzz", "vacia.xml", empty.createXml()->toString());

    // The device state the Audio / MIDI page stores.
    {
        // Scoped, so this manager is gone before the settings file below builds its own.
        test::OfflineDeviceManager devices;
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        devices.manager.getAudioDeviceSetup (setup);
        // As chosen on the Audio / MIDI page: only then is there a state to store.
        setup.bufferSize = 128;
        devices.manager.setAudioDeviceSetup (setup, true);
        auto state = devices.manager.createStateXml();
        if (state == nullptr)
            fail ("no device state");
        save ("AudioDeviceStateFuzz", "offline.xml", state->toString());

        // The second seed picks explicit channels instead of the defaults: input bit 0 only, and
        // output bits 2 and 3, because setRange (2, 2) starts at 2 and covers two bits. It also
        // sets its own rate and buffer size.
        setup.useDefaultInputChannels = false;
        setup.inputChannels.clear();
        setup.inputChannels.setRange (0, 1, true);
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.clear();
        setup.outputChannels.setRange (2, 2, true);
        setup.sampleRate = 44100.0;
        setup.bufferSize = 256;
        devices.manager.setAudioDeviceSetup (setup, true);
        save ("AudioDeviceStateFuzz", "offline-canales.xml", devices.manager.createStateXml()->toString());
    }

    // A full settings file as the program leaves it.
    const auto file = fuzz::privateFolder().getChildFile ("Brenvik.settings");
    // Starting from no file means the seed holds only the keys set below.
    file.deleteFile();
    {
        auto settings = openSettings (file);
        // The last theme in the table, rather than the default one.
        storeThemeId (*settings, themeTable().back().id);
        storeZoom (*settings, 1.25f);
        settings->setValue (SettingsKeys::pluginListStyle, "tree");
        settings->setValue (SettingsKeys::restoringSession, false);
        storeKnownPlugins (known, *settings);

        test::OfflineDeviceManager devices;
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        devices.manager.getAudioDeviceSetup (setup);
        setup.bufferSize = 256;
        devices.manager.setAudioDeviceSetup (setup, true);
        // The device state goes in through the same call the program uses, so this key matches
        // what AudioDeviceStateFuzz receives inside a full file.
        storeDeviceState (devices.manager, *settings);
        settings->save();
    }
    // The settings object has already left scope, so the file on disk is complete.
    saveFile ("SettingsFileFuzz", "ajustes.settings", file);

    file.deleteFile();
    {
        // No save is called here. The copy at 561 therefore depends on the file being written as
        // the settings leave scope, since saveFile fails when the file is absent.
        auto settings = openSettings (file);
        storeZoom (*settings, 0.8f);
    }
    saveFile ("SettingsFileFuzz", "ajustes-zoom.settings", file);
}

//==============================================================================
void states()
{
    // A level state with non-default values, and one with the defaults.
    save ("PluginStateFuzz", "nivel.txt", encodeState (levelState (-6.0f, 0.25f)));
    save ("PluginStateFuzz", "nivel-defecto.txt", encodeState (levelState (0.0f, 0.0f)));

    juce::MemoryBlock bytes;
    // One byte from each i, giving 37 arbitrary bytes that are not a plug-in state.
    for (int i = 0; i < 37; ++i)
        bytes.append (&i, 1);
    save ("PluginStateFuzz", "bytes.txt", encodeState (bytes));
    save ("PluginStateFuzz", "vacio.txt", encodeState ({}));
}

//==============================================================================
void scanResults()
{
    // One output path, reused by every scan below.
    const auto result = fuzz::privateFolder().getChildFile ("scan.strandelscan");

#if BRENVIK_SEEDS_HAVE_TEST_PLUGINS
    const std::pair<const char*, const char*> scanned[] = {
        { "duo.xml", testplugins::paths::duo },
        { "eco.xml", testplugins::paths::echo },
    };
    for (auto& [name, path] : scanned)
    {
        // Deleted before each scan, so a stale file cannot be saved for a scan that wrote nothing;
        // saveFile then fails instead.
        result.deleteFile();
        if (runScanChild ({ "--scan-plugin", "VST3", path, result.getFullPathName() }) != 0)
            fail (juce::String ("scan failed: ") + path);
        saveFile ("ScanResultFuzz", name, result);
    }
#endif

    // A file that holds no plug-in: what the child writes for an empty bundle.
    result.deleteFile();
    // Scanning a path that does not exist must still exit with 0 and leave a result file that
    // holds no plug-in.
    if (runScanChild ({ "--scan-plugin", "VST3", juce::String (fuzz::safePathPrefix) + "-plugins/Nada.vst3",
                        result.getFullPathName() }) != 0)
        fail ("scan of a missing file failed");
    saveFile ("ScanResultFuzz", "vacio.xml", result);

    // Written directly by XmlElement rather than by the scan child, so this seed holds two
    // descriptions at once.
    juce::XmlElement scan ("SCAN");
    scan.addChildElement (missingVst3 ("Sinte", true).createXml().release());
    scan.addChildElement (missingVst3 ("Eco", false).createXml().release());
    if (! scan.writeTo (result))
        fail ("cannot write a scan result");
    saveFile ("ScanResultFuzz", "dos.xml", result);
}

//==============================================================================
// An audio strip with three "Nivel" effects, two in parallel.
int chainStrip (RackEngine& rack)
{
    // i runs 0, 1, 2, so the three Nivel effects get levels 0, -3 and -6 dB and pans 0, 0.1 and
    // 0.2.
    const int strip = rack.addStrip (StripKind::audio, "Guitarra");
    for (int i = 0; i < 3; ++i)
        if (auto error = loadNow (rack, strip, false, levelPluginDescription(), levelState (-3.0f * (float) i, 0.1f * (float) i));
            error.isNotEmpty())
            fail ("Nivel: " + error);

    auto& s = *rack.findStrip (strip);
    // Ids of the three effects, in load order.
    const int a = s.effects[0]->id, b = s.effects[1]->id, c = s.effects[2]->id;
    // Source to a, then a to both b and c, and b and c both to the fader. This puts b and c in
    // parallel after a.
    rack.setLinks (strip, { { RackEngine::chainSource, a }, { a, b }, { a, c }, { b, RackEngine::chainFader }, { c, RackEngine::chainFader } });
    // One effect bypassed and another with a gain offset, so the chain carries per-effect values
    // that are not defaults.
    rack.setEffectBypassed (strip, 1, true);
    rack.setEffectGainDb (strip, 2, -4.5f);
    return strip;
}

void chainsAndCategories (RackEngine& rack)
{
    // Cleared first, so only the chains stored below are in the library.
    const auto folder = fuzz::privateFolder().getChildFile ("seeds-cadenas");
    folder.deleteRecursively();
    ChainLibrary library (folder);

    const int strip = chainStrip (rack);
    auto chain = rack.chainOfStrip (strip, true);
    // Matches the category added at 654, so this chain's category exists in the categories seed.
    chain->setAttribute ("category", "Guitarras");
    if (! library.storeChain ("Paralelo", *chain))
        fail ("cannot store a chain");
    saveFile ("ChainFileFuzz", "paralelo.qmrchain", library.getChainFile ("Paralelo"));

    // A one-effect strip whose PLUGIN is replaced by a description of a VST3 file that does not
    // exist.
    const int plain = rack.addStrip (StripKind::audio, "Voz");
    loadNow (rack, plain, false, levelPluginDescription());
    auto single = rack.chainOfStrip (plain, true);
    nameMissingPlugin (*single);
    if (! library.storeChain ("Eco ausente", *single))
        fail ("cannot store a chain");
    saveFile ("ChainFileFuzz", "eco-ausente.qmrchain", library.getChainFile ("Eco ausente"));

    // A new strip with no effects gives an empty chain.
    if (! library.storeChain ("Vacia", *rack.chainOfStrip (rack.addStrip (StripKind::audio, "Bajo"), false)))
        fail ("cannot store a chain");
    saveFile ("ChainFileFuzz", "vacia.qmrchain", library.getChainFile ("Vacia"));

    // Every value here differs from what a new library would hold, so the seed from the default
    // library at 662 is a different document.
    library.addCategory ("Guitarras", 0xff2e7d32);
    library.addCategory ("Voces", 0xffc62828);
    library.setEffectTypeColour ("Reverb", 0xff1565c0);
    library.setColourByEffectType (false);
    if (! library.saveCategories())
        fail ("cannot save the categories");
    saveFile ("CategoriesFuzz", "categorias.xml", folder.getChildFile (ChainLibrary::categoriesFileName));

    // This folder is new in the private folder, so saveCategories writes only the defaults.
    ChainLibrary fresh (fuzz::privateFolder().getChildFile ("seeds-cadenas-2"));
    if (! fresh.saveCategories())
        fail ("cannot save the categories");
    saveFile ("CategoriesFuzz", "por-defecto.xml", fresh.getFolder().getChildFile (ChainLibrary::categoriesFileName));
}

//==============================================================================
void sessions()
{
    // The rack, show and MIDI learn that SessionFiles reads from when it saves into folder.
    test::OfflineDeviceManager devices;
    RackEngine rack (devices.manager);
    Show show (rack, devices.manager);
    MidiLearn midiLearn (rack, devices.manager);
    const auto folder = fuzz::privateFolder().getChildFile ("seeds-sesion");
    folder.deleteRecursively();
    auto settings = openSettings (folder.getChildFile ("Brenvik.settings"));
    SessionFiles files (*settings, rack, show, midiLearn, folder);

    // Saves through SessionFiles and copies its session file into the corpus.
    auto saveSession = [&] (const juce::String& name)
    {
        if (! files.saveSession (true))
            fail ("cannot save the session");
        saveFile ("SessionFuzz", name, files.getSessionFile());
    };

    saveSession ("vacia.xml");

    // Resets the rack by reading an empty SESSION and waiting for its callback. It then clears the
    // show and MIDI learn, so each small seed holds only its own feature.
    auto fresh = [&]
    {
        bool done = false;
        rack.readSession (juce::XmlElement ("SESSION"), [&done] (const juce::String&) { done = true; });
        fuzz::dispatchMessages ([&done] { return done; });
        show.loadFromXml (nullptr);
        midiLearn.loadFromXml (juce::XmlElement ("MIDILEARN"));
        fuzz::dispatchMessages();
    };

    // Small documents, one feature each: the fuzzer runs them fastest.
    {
        const int synth = rack.addStrip (StripKind::instrument, "Sinte");
        loadNow (rack, synth, false, levelPluginDescription(), levelState (-2.0f, 0.0f));
        rack.setZone (synth, 0, 3, 48, 72, 0);
        const int layer = rack.addLayer (synth);
        rack.setZone (synth, layer, 4, 0, 47, 24);
        show.addPart();
        rack.setStripGain (synth, -12.0f);
        show.captureCurrentPart();
        // The program change is learned as the panic action. Messages are dispatched so the
        // learned binding is in place before the save.
        show.startLearningAction (Show::panic);
        show.handleIncomingMidiMessage (nullptr, juce::MidiMessage::programChange (5, 9));
        fuzz::dispatchMessages();
        // Pan of the synth strip is learned from CC 10 on channel 16.
        midiLearn.armLearning ({ MidiLearnTarget::Kind::pan, synth });
        midiLearn.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (16, 10, 0));
        fuzz::dispatchMessages();
        saveSession ("instrumento.xml");
    }
    fresh();
    {
        const int guitar = chainStrip (rack);
        const auto& g = *rack.findStrip (guitar);
        // A free cable to the output node's uid with outputs34Bit set.
        rack.addFreeCable (g.effects[1]->node.uid, rack.getAudioOutputNode().uid | RackEngine::outputs34Bit, false);
        rack.setNodePosition (g.effects[2]->node.uid, { -20, 15 });
        rack.setNodeColour (g.faderNode.uid, 0xff123456);
        RackEngine::CableStyle style;
        style.points.add ({ 5, 5 });
        rack.setCableStyle ({ g.effects[0]->node.uid, g.effects[2]->node.uid, 1 }, style);
        saveSession ("cadena.xml");
    }
    fresh();
    {
        const int backing = rack.addStrip (StripKind::backing, "Pista");
        // A backing file under safePathPrefix with "-audio/". It never exists.
        rack.setBackingFile (backing, juce::String (fuzz::safePathPrefix) + "-audio/pista.flac");
        const int second = rack.addStrip (StripKind::songmaster, "Master 2");
        show.addSong();
        rack.setActiveSongMaster (second);
        // The return bus is created inline, so the send's target is a new strip.
        rack.setSendDb (backing, rack.addStrip (StripKind::returnBus, rack.nextBusName()), -6.0f);
        saveSession ("backing.xml");
    }
    fresh();

    // Instruments with layers, an audio strip with a parallel chain, buses
    // with sends, a backing track, a Set Up master, groups and layout.
    const int piano = rack.addStrip (StripKind::instrument, "Piano");
    rack.setZone (piano, 0, 1, 36, 84, 12);
    const int layer = rack.addLayer (piano);
    rack.setZone (piano, layer, 2, 60, 127, -12);
    rack.setLayerEnabled (piano, layer, false);
    rack.setLayersExpanded (piano, true);
    const int pad = rack.addStrip (StripKind::instrument, "Pad");
    rack.setStripActive (pad, false);
    const int guitar = chainStrip (rack);
    rack.setInput (guitar, 1, true);
    // Two return buses, and only the first gets a Nivel. The guitar sends to the first and the
    // piano to the second.
    const int reverb = rack.addStrip (StripKind::returnBus, rack.nextBusName());
    loadNow (rack, reverb, false, levelPluginDescription());
    const int delay = rack.addStrip (StripKind::returnBus, rack.nextBusName());
    rack.setSendDb (guitar, reverb, -12.0f);
    rack.setSendDb (piano, delay, -20.0f);
    const int backing = rack.addStrip (StripKind::backing, "Pista");
    rack.setBackingFile (backing, juce::String (fuzz::safePathPrefix) + "-audio/pista.wav");
    rack.setStripGlobal (backing, true);
    const int songMaster = rack.addStrip (StripKind::songmaster, "Master 1");
    rack.setActiveSongMaster (songMaster);
    rack.setStripGain (piano, -3.0f);
    rack.setStripPan (pad, -0.5f);
    rack.setStripMuted (pad, true);
    rack.setStripOutput (guitar, OutputRoute::outputs34);
    rack.setStripColour (guitar, 0xff6a1b9a);
    rack.setStripCollapsed (pad, true);
    rack.setMidiIn (pad, false);
    const int group = rack.addGroup ("Teclados", 0xff00838f);
    rack.setStripGroup (piano, group);
    rack.setStripGroup (pad, group);
    rack.setMasterGainDb (-1.5f);
    rack.setClickGainDb (-6.0f);
    rack.setClickOutput (3);

    const auto& g = *rack.findStrip (guitar);
    const auto fader = rack.findStrip (guitar)->faderNode.uid;
    rack.addFreeCable (g.effects[2]->node.uid, rack.getAudioOutputNode().uid, false);
    rack.setNodePosition (fader, { 120, 340 });
    // A position stored for the uid with simpleViewBit set, separate from the plain uid's
    // position.
    rack.setNodePosition (g.effects[0]->node.uid | RackEngine::simpleViewBit, { 40, 80 });
    rack.setNodeColour (g.effects[1]->node.uid, 0xffef6c00);
    RackEngine::CableStyle style;
    style.points.add ({ 10, 20 });
    style.points.add ({ 30, -40 });
    // The ampersand must be escaped when the session is written as XML.
    style.label = "Lateral & co";
    style.colour = 0xff9e9d24;
    rack.setCableStyle ({ g.effects[0]->node.uid, g.effects[1]->node.uid, 0 }, style);

    // Two Set Ups, parts that differ, performance actions and MIDI learn.
    show.loadFromXml (nullptr);
    show.renameSong (0, "Primera");
    show.setTempo (96.0);
    show.setBeatsPerBar (3);
    show.setTrackFile (juce::String (fuzz::safePathPrefix) + "-audio/clic.wav");
    show.addPart();
    show.renamePart (0, 1, "Estribillo");
    rack.setStripActive (pad, true);
    rack.setStripGain (piano, -9.0f);
    show.captureCurrentPart();
    show.addSong();
    show.renameSong (1, "Segunda");
    show.setClick (false);
    show.setTrackGainDb (-3.0f);
    // Selecting song 0, part 0 fixes which part is current at the save.
    show.selectPart (0, 0);

    // Two actions learned from different messages: CC 64 at 127 on channel 1, and note 36 on
    // channel 10.
    show.startLearningAction (Show::nextPart);
    show.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 64, 127));
    fuzz::dispatchMessages();
    show.startLearningAction (Show::previousSong);
    show.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100));
    fuzz::dispatchMessages();

    using Kind = MidiLearnTarget::Kind;
    // Three targets, each learned from its own CC on channel 2 at value 64.
    for (auto [target, cc] : { std::pair<MidiLearnTarget, int> { { Kind::gain, piano }, 7 },
                               { { Kind::send, guitar, reverb }, 12 },
                               { { Kind::active, pad }, 80 } })
    {
        midiLearn.armLearning (target);
        midiLearn.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (2, cc, 64));
        fuzz::dispatchMessages();
    }
    // Stops the run if any of the three learns did not take, so completa.xml always has three
    // bindings.
    if (midiLearn.bindings().size() != 3)
        fail ("MIDI learn did not learn");

    saveSession ("completa.xml");

    // The same rack with a plug-in that is no longer installed.
    auto document = rack.writeSession (true);
    // Only the strip named Guitarra gets its first EFFECT swapped for the missing VST3.
    for (auto* strip : document->getChildWithTagNameIterator ("STRIP"))
        if (strip->getStringAttribute ("name") == "Guitarra")
            nameMissingPlugin (*strip);
    // The show and MIDI learn elements are added to the rack's document by hand, because this seed
    // is not saved through SessionFiles.
    document->addChildElement (show.toXml().release());
    document->addChildElement (midiLearn.toXml().release());
    save ("SessionFuzz", "plugin-ausente.xml", document->toString());

    // A file of an older version: one plug-in per SLOT.
    juce::XmlElement older ("SESSION");
    // Version 1, with each SLOT holding a plug-in's description and state. The second SLOT has an
    // empty state.
    older.setAttribute ("version", 1);
    older.setAttribute ("masterGainDb", -2.0);
    writePluginChildren (*older.createNewChildElement ("SLOT"), levelPluginDescription(), levelState (-1.0f, 0.0f));
    writePluginChildren (*older.createNewChildElement ("SLOT"), missingVst3 ("Sinte", true), {});
    save ("SessionFuzz", "antigua.xml", older.toString());
}
} // namespace

int main (int argc, char** argv)
{
    // Exactly one argument: the corpus folder.
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s corpus-folder\n", argv[0]);
        return 2;
    }
    // Resolved before initialiseFramework at the next line. That call makes the private folder the
    // working directory, and a relative argument resolved afterwards would point inside it.
    corpusRoot = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    fuzz::initialiseFramework();

    juce::KnownPluginList known;
    settingsAndLists (known);
    states();
    scanResults();
    {
        // Scoped, so this rack and its devices are gone before sessions() builds its own.
        test::OfflineDeviceManager devices;
        RackEngine rack (devices.manager);
        chainsAndCategories (rack);
    }
    sessions();
    // Delivers anything still posted before main returns.
    fuzz::dispatchMessages();
    return 0;
}
