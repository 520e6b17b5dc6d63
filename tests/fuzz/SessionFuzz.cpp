// SPDX-License-Identifier: GPL-3.0-or-later
// "session.xml" restored as at start: the SESSION element into the rack,
// then its SETLIST and MIDILEARN, through the session files' own reading.
// One rack serves every input and is emptied before each.
#include "FuzzSupport.h"

#include "app/SessionFiles.h"
#include "app/SettingsStore.h"
#include "engine/RackEngine.h"
#include "show/MidiLearn.h"
#include "show/Show.h"
#include "support/ProgramOnFolder.h"

namespace
{
struct World
{
    juce::File folder = brenvik::fuzz::privateFolder().getChildFile ("sesion");
    brenvik::ProgramContext program { brenvik::test::ProgramOnFolder::optionsFor (folder) };
    brenvik::RackEngine& rack = program.getRack();
    brenvik::Show& show = program.getShow();
    brenvik::MidiLearn& midiLearn = program.getMidiLearn();
    juce::PropertiesFile* settings = &program.getSettings();

    void empty()
    {
        bool done = false;
        rack.readSession (juce::XmlElement ("SESSION"), [&done] (const juce::String&) { done = true; });
        if (! brenvik::fuzz::dispatchMessages ([&done] { return done; }))
            std::abort();
        show.loadFromXml (nullptr);
        midiLearn.loadFromXml (juce::XmlElement ("MIDILEARN"));
        brenvik::fuzz::dispatchMessages();
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace brenvik;
    fuzz::initialiseFramework();
    // Never deleted: see initialiseFramework.
    static auto& world = *new World();

    world.folder.createDirectory();
    SessionFiles files (*world.settings, world.rack, world.show, world.midiLearn, world.folder);
    files.getBackupFile().deleteFile();
    fuzz::writeFile (files.getSessionFile(), data, size);

    // Loading reaches plug-in and audio files: only documents naming none
    // outside the private folder.
    if (! fuzz::namesOnlySafePaths (files.getSessionFile()))
        return 0;

    static const bool verbose = std::getenv ("BRENVIK_FUZZ_VERBOSE") != nullptr;
    if (verbose)
        files.onMessage = [] (const juce::String& text) { std::fprintf (stderr, "  %s\n", text.toRawUTF8()); };

    files.restoreSession();
    if (! fuzz::dispatchMessages ([&files] { return ! files.isRestoreInProgress(); }))
        std::abort(); // a restore that never finishes keeps the session from being saved again

    // A document that is read replaces the whole rack, setlist and bindings;
    // a damaged one leaves them as they were, so they must not be the last input's.
    static bool rackFromLastInput = false;
    const bool restored = ! files.wereBothFilesDamaged();
    if (rackFromLastInput && ! restored)
        world.empty();
    rackFromLastInput = restored;

    if (verbose)
    {
        size_t effects = 0;
        for (auto& s : world.rack.getStrips())
            effects += s->effects.size();
        std::fprintf (stderr, "  %d strips, %d effects, %d Set Ups, %d MIDI-learn bindings\n",
                      (int) world.rack.getStrips().size(), (int) effects,
                      (int) world.show.getSongs().size(), (int) world.midiLearn.bindings().size());
    }

    // What the program does next with the restored rack: play it, show it, save it.
    brenvik::test::offlineDeviceOf (world.program.getDeviceManager()).renderBlocks (1);
    world.show.selectPart (0, 0);
    (void) world.show.toXml();
    (void) world.midiLearn.toXml();
    (void) world.rack.writeSession (false);
    (void) files.saveAtClose();
    fuzz::dispatchMessages();
    return 0;
}
