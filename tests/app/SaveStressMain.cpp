// SPDX-License-Identifier: GPL-3.0-or-later
// brenvik_save_stress FOLDER FIRST [COUNT]: builds a rack, a setlist and MIDI
// bindings with the program's own classes, then saves the session, three
// chains, the categories and the settings into FOLDER again and again, each
// generation with its number in the names, through the program's writers.
// The fault-injection test kills it at random moments and reads what is left.
//
// Standard output, unbuffered: "describe <rack>", "ready", then "begin N" and
// "end N" around each generation.
#include "SaveStress.h"

#include "app/SessionFiles.h"
#include "app/SettingsStore.h"
#include "chains/ChainLibrary.h"
#include "engine/BuiltinPlugins.h"
#include "engine/DeviceSetup.h"
#include "plugins/KnownPluginsStore.h"
#include "support/OfflineAudioDevice.h"
#include "support/TestServers.h"
#include "support/Waiting.h"

#include <unistd.h>

using namespace brenvik;
using namespace brenvik::savestress;

namespace
{
// Writes the line straight to file descriptor 1 and loops over partial writes. Nothing sits in a
// stdio buffer, so a kill cannot lose a line already said. It gives up silently when `write`
// returns zero or an error.
void say (const juce::String& line)
{
    const auto text = line + "\n";
    const char* data = text.toRawUTF8();
    auto left = (ssize_t) text.getNumBytesAsUTF8();
    while (left > 0)
    {
        const auto written = ::write (1, data, (size_t) left);
        if (written <= 0)
            return;
        data += written;
        left -= written;
    }
}

// Prints the "fail" line the test rejects and exits with 3. Missing arguments exit with 2 instead.
int fail (const juce::String& why)
{
    say ("fail " + why);
    return 3;
}

// Member order matters: `settings` and `devices` are built before the objects that take references
// to them in their initialisers, such as `files`, which takes `*settings`.
struct Rig
{
    explicit Rig (const juce::File& f)
        : folder (f), settings (openSettings (f.getChildFile ("Brenvik.settings"))),
          chains (f.getChildFile (ChainLibrary::folderName))
    {
    }

    const juce::File folder;
    std::unique_ptr<juce::PropertiesFile> settings;
    test::OfflineDeviceManager devices { { 2, 4, 48000.0, 64 } };
    RackEngine rack { devices.manager };
    Show show { rack, devices.manager };
    MidiLearn midiLearn { rack, devices.manager };
    SessionFiles files { *settings, rack, show, midiLearn, folder };
    ChainLibrary chains;

    // Strip ids returned by `addStrip`, in the same order as `stripNames`.
    std::vector<int> strips;
    const juce::StringArray stripNames { "Piano", "Voz", "Bajo", "Reverb" };

    // Succeeds only if the completion arrived and carried an empty message; a timeout or a message
    // counts as a failure.
    bool loadLevel (int stripId)
    {
        const auto result = test::waitForCompletion ([&] (const test::Completion& done)
        {
            rack.loadPlugin (stripId, false, levelPluginDescription(), {}, done);
        });
        return result.has_value() && result->isEmpty();
    }

    // Builds four strips: Piano with two added layers, Voz with six level plug-ins and Bajo with
    // two. It stops at the first load that fails.
    bool build()
    {
        strips.push_back (rack.addStrip (StripKind::instrument, stripNames[0]));
        strips.push_back (rack.addStrip (StripKind::audio, stripNames[1]));
        strips.push_back (rack.addStrip (StripKind::audio, stripNames[2]));
        strips.push_back (rack.addStrip (StripKind::returnBus, stripNames[3]));

        rack.addLayer (strips[0]);
        rack.addLayer (strips[0]);
        for (int i = 0; i < 6; ++i)
            if (! loadLevel (strips[1]))
                return false;
        for (int i = 0; i < 2; ++i)
            if (! loadLevel (strips[2]))
                return false;

        // A setlist big enough that a save takes a while.
        while (show.getSongs().size() < 8)
            show.addSong();
        for (int song = 0; song < 8; ++song)
        {
            // `addPart` takes no song, so the song is selected first; the inner loop ends only if
            // each call adds to that song. The result is 8 songs of 5 parts, 40 parts in all.
            show.selectPart (song, 0);
            while (show.getSongs()[(size_t) song].parts.size() < 5)
                show.addPart();
        }
        show.selectPart (0, 0);

        juce::XmlElement learn ("MIDILEARN");
        // Targets name strips by id; `describe` rewrites these as positions so the two sides can
        // compare them.
        const char* maps[][3] = { { "1", "7", "gain:1" }, { "2", "20", "mute:2" }, { "16", "127", "gain:3" } };
        for (auto& m : maps)
        {
            auto* e = learn.createNewChildElement ("MAP");
            e->setAttribute ("channel", m[0]);
            e->setAttribute ("cc", m[1]);
            e->setAttribute ("target", m[2]);
        }
        midiLearn.loadFromXml (learn);

        // Skipped when the fixed category already exists, so every later run on the same folder
        // keeps the same two categories instead of adding them again.
        if (chains.categoryColour (fixedCategory) == 0)
        {
            chains.addCategory (fixedCategory, colourOfGeneration (0));
            chains.addCategory ("Otra", 0xff123456);
        }

        // Only the first run writes these keys. Later runs leave them untouched, so the test can
        // check that repeated saves never drop them.
        if (! settings->containsKey ("stressFixed"))
        {
            settings->setValue ("uiThemeLinear", "noche");
            settings->setValue ("uiZoom", 1.25);
            settings->setValue ("pluginListStyle", "detallada");
            juce::KnownPluginList known;
            known.addType (levelPluginDescription());
            storeKnownPlugins (known, *settings);
            settings->setValue ("stressFixed", juce::String::repeatedString ("0123456789", 10000));
            if (! settings->saveIfNeeded())
                return false;
        }
        return true;
    }

    // Every strip, song and part gets " #g". For example, g = 12 turns part 3 into "Parte 3 #12".
    void nameGeneration (juce::int64 g)
    {
        for (int i = 0; i < stripNames.size(); ++i)
            rack.renameStrip (strips[(size_t) i], withGeneration (stripNames[i], g));
        for (int song = 0; song < (int) show.getSongs().size(); ++song)
        {
            show.renameSong (song, withGeneration ("Cancion " + juce::String (song + 1), g));
            for (int part = 0; part < (int) show.getSongs()[(size_t) song].parts.size(); ++part)
                show.renamePart (song, part, withGeneration ("Parte " + juce::String (part + 1), g));
        }
    }

    bool writeGeneration (juce::int64 g)
    {
        nameGeneration (g);

        // Both savers: the command (fresh plug-in states) and the minute timer.
        if (! (g % 3 == 0 ? files.autosave() : files.saveOnRequest()))
            return false;

        for (auto& name : chainNames())
        {
            // The second argument alternates with the generation's parity, so both forms of the
            // chain get stored.
            auto chain = rack.chainOfStrip (strips[1], g % 2 == 0);
            chain->setAttribute ("nota", withGeneration ("nota", g));
            chain->setAttribute ("category", fixedCategory);
            if (! chains.storeChain (name, *chain))
                return false;
        }

        // Only the low 24 bits of `g` reach the colour, which the test rebuilds from `begun`.
        chains.setCategoryColour (fixedCategory, colourOfGeneration (g));

        settings->setValue (generationKey, juce::String (g));
        storeDeviceState (devices.manager, *settings);
        // The generation key is saved last, after the session, the chains and the colour.
        return settings->saveIfNeeded();
    }
};
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 3)
        return 2;

    // The JUCE GUI initialiser lives for the whole of `main`, around everything the rig builds.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::String::fromUTF8 (argv[1]));
    const auto first = juce::String (argv[2]).getLargeIntValue();
    const auto count = argc > 3 ? juce::String (argv[3]).getLargeIntValue() : -1;

    if (! folder.createDirectory().wasOk())
        return fail ("folder");

    Rig rig (folder);
    if (! rig.build())
        return fail ("build");

    // Names are set to `first` so that the description matches what generation `first` saves.
    rig.nameGeneration (first);
    // The description is joined into one line so that it cannot interleave with the later lines.
    say ("describe " + describe (rig.rack, rig.show, rig.midiLearn).replace ("\n", " | "));
    say ("ready");

    // A negative count loops until the process is killed. For example, first 0 with count 1 writes
    // only generation 0.
    for (juce::int64 g = first; count < 0 || g < first + count; ++g)
    {
        say ("begin " + juce::String (g));
        if (! rig.writeGeneration (g))
            return fail ("generation " + juce::String (g));
        say ("end " + juce::String (g));
    }
    return 0;
}
