// SPDX-License-Identifier: GPL-3.0-or-later
// Every document the program reads, fed hostile content through the
// program's own readers: huge and non-finite numbers, negative positions,
// deep nesting, enormous values and element counts, missing parts and wrong
// roots. Each must end in a clear message or a default, never in a crash or
// a freeze.
#include <gtest/gtest.h>

#include "TestPluginPaths.h"
#include "app/SessionFiles.h"
#include "app/SettingsStore.h"
#include "chains/ChainLibrary.h"
#include "engine/BuiltinPlugins.h"
#include "engine/ChainDocument.h"
#include "engine/DeviceSetup.h"
#include "plugins/KnownPluginsStore.h"
#include "plugins/OutOfProcessScanner.h"
#include "show/MidiLearn.h"
#include "show/Show.h"
#include "support/OfflineAudioDevice.h"
#include "support/ProgramOnFolder.h"
#include "support/StoredSession.h"
#include "support/TestServers.h"
#include "support/Waiting.h"
#include "ui/Theme.h"

using namespace brenvik;
using namespace brenvik::test;
namespace paths = brenvik::testplugins::paths;

namespace
{
// One million, the element count most hostile cases repeat a piece to; the links case halves it
// and the channel-mask and cable-points cases multiply it by five.
constexpr int million = 1000000;

// Builds `piece` concatenated `times` times, so repeated ("ab", 3) gives "ababab"; with times of
// zero the loop never runs and the result is empty.
juce::String repeated (const juce::String& piece, int times)
{
    juce::MemoryOutputStream out;
    // Reserves the whole UTF-8 size plus a little slack before appending, so building the 50 MB
    // value or a million elements does not regrow the stream over and over.
    out.preallocate ((size_t) piece.getNumBytesAsUTF8() * (size_t) times + 16);
    for (int i = 0; i < times; ++i)
        out << piece;
    return out.toUTF8();
}

// `levels` elements inside each other.
juce::String nested (const juce::String& tag, int levels)
{
    // Gives well-formed XML whose depth equals `levels`, for example nested ("A", 2) is
    // "<A><A></A></A>", to test deep recursion rather than broken syntax.
    return repeated ("<" + tag + ">", levels) + repeated ("</" + tag + ">", levels);
}

// An attribute value of 50 MB.
const juce::String& enormousValue()
{
    // A function-local static is built on the first call and shared by every later case, so the
    // 52428800 'x' characters are made only once per run.
    static const juce::String value = repeated ("x", 50 * 1024 * 1024);
    return value;
}

juce::String levelPluginXml()
{
    // Serialises levelPluginDescription() through pluginXml; the chain and scan-result cases wrap
    // this text in EFFECT or SCAN elements.
    return pluginXml (levelPluginDescription());
}

// Byte for byte, no line-ending conversion.
void writeFile (const juce::File& file, const juce::String& text)
{
    // ASSERT_* inside a helper returns from the helper only, so a failed write is reported but the
    // calling case still runs on whatever file exists.
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    // Not as Unicode, no header bytes, and a null line-ending argument, so the bytes on disk are
    // exactly the test's text and the kept-aside size check can compare byte counts.
    ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
}

// Gives each case its own empty folder under a unique temporary path; the destructor removes it
// and everything written into it.
struct Scratch
{
    // Declared before `folder` because members initialise in declaration order and `folder` is
    // taken from this file's path.
    juce::TemporaryFile temp { "hostile" };
    juce::File folder = temp.getFile();
    // The temporary path is only a name until this creates it as a directory.
    Scratch() { folder.createDirectory(); }
    ~Scratch() { folder.deleteRecursively(); }
};

// A settings file holding one value: as an element, the way the framework
// writes XML values, or as escaped text, the way a hand or a tool might.
void writeSettingsValue (const juce::File& folder, const juce::String& key, const juce::String& value, bool asElement)
{
    juce::MemoryOutputStream out;
    // The key goes in unescaped; callers pass settings-key constants or plain names.
    out << "<PROPERTIES><VALUE name=\"" << key << "\"";
    // As an element, the value's XML becomes child elements of VALUE, the layout the framework
    // itself writes for XML values.
    if (asElement)
        out << ">" << value << "</VALUE>";
    else
    {
        // As an attribute, '&', '<' and '"' are escaped, so "<A x=\"1\"/>" is stored as "&lt;A
        // x=&quot;1&quot;/>" and the reader must parse the text back into XML itself.
        out << " val=\"";
        // Walks the value one code point at a time until the terminating null, copying each
        // unescaped character through charToString.
        for (auto p = value.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c == '&')       out << "&amp;";
            else if (c == '<')  out << "&lt;";
            else if (c == '"')  out << "&quot;";
            else                out << juce::String::charToString (c);
        }
        out << "\"/>";
    }
    out << "</PROPERTIES>";
    // Written under the same file name the first test opens with openSettings, which the Start
    // built on this folder reads as its settings.
    writeFile (folder.getChildFile ("Brenvik.settings"), out.toUTF8());
}

// The objects a start builds on a folder, with a scratch device.
struct Start : ProgramOnFolder
{
    using ProgramOnFolder::ProgramOnFolder;
    // Every message the session files report during a restore, in order, for the damaged-text
    // check and for failure output.
    juce::StringArray messages;

    void restore()
    {
        // The hook is set before restoreSession so messages issued while the restore runs are
        // captured too.
        files.onMessage = [this] (const juce::String& m) { messages.add (m); };
        files.restoreSession();
        // A failed wait is fatal for this call only; callers wrap restore in
        // ASSERT_NO_FATAL_FAILURE to stop the case there.
        ASSERT_TRUE (waitForRestore (files, 240000));
    }

    // Counts the rack's strips whose kind equals `kind` by adding one per match.
    int stripsOfKind (StripKind kind) const
    {
        int n = 0;
        for (auto& s : rack.getStrips())
            n += s->kind == kind ? 1 : 0;
        return n;
    }
};
} // namespace

//==============================================================================
// The settings file and the values in it.

TEST (HostileSettings, DamagedFilesAreKeptAsideAndValuesFallBackToDefaults)
{
    // A settings file with a single uiZoom value; each zoom case swaps the "%" placeholder for its
    // hostile number.
    const juce::String zoomOnly = "<PROPERTIES><VALUE name=\"uiZoom\" val=\"%\"/></PROPERTIES>";
    struct Case
    {
        const char* what;
        juce::String text;
        // True when the file cannot be read as settings at all and must be moved aside, false when
        // it parses and only its values need defaults.
        bool keptAside;
    };
    const Case cases[] = {
        { "wrong root", "<SESSION><VALUE name=\"uiZoom\" val=\"2\"/></SESSION>", true },
        { "not XML", "PROPERTIES uiZoom=2", true },
        { "cut short", "<PROPERTIES><VALUE name=\"uiZoom\" val=\"2\"/>", true },
        { "nested 100000 deep", "<PROPERTIES>" + nested ("VALUE", 100000) + "</PROPERTIES>", true },
        { "a million keys", "<PROPERTIES>" + repeated ("<VALUE name=\"k\" val=\"1\"/>", 1) + [] {
              // Built in a lambda called in place so the million distinct keys k0 to k999999
              // follow the single "k" entry that repeated adds.
              juce::MemoryOutputStream out;
              for (int i = 0; i < million; ++i)
                  out << "<VALUE name=\"k" << i << "\" val=\"1\"/>";
              return out.toUTF8();
          }() + "</PROPERTIES>", true },
        { "an element with long attributes after text inside a value",
          "<PROPERTIES><VALUE name=\"knownPlugins\"><KNOWNPLUGINS>x<PLUGIN name=\"Eco\" format=\"VST3\" "
          "category=\"Fx\" manufacturer=\"Someone\" version=\"1.0\"/></KNOWNPLUGINS></VALUE></PROPERTIES>", true },
        { "zoom 1e308", zoomOnly.replace ("%", "1e308"), false },
        { "zoom 99999999999", zoomOnly.replace ("%", "99999999999"), false },
        { "zoom -2147483649", zoomOnly.replace ("%", "-2147483649"), false },
        { "zoom nan", zoomOnly.replace ("%", "nan"), false },
        { "zoom inf", zoomOnly.replace ("%", "inf"), false },
        { "enormous theme", "<PROPERTIES><VALUE name=\"uiThemeLinear\" val=\"" + enormousValue() + "\"/></PROPERTIES>", false },
        { "values without names", "<PROPERTIES><VALUE val=\"2\"/><VALUE/></PROPERTIES>", false },
        { "empty root", "<PROPERTIES/>", false },
    };

    // Each case gets a fresh folder, so a kept-aside file from one case cannot satisfy the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Scratch scratch;
        const auto file = scratch.folder.getChildFile ("Brenvik.settings");
        writeFile (file, c.text);

        // Even for a damaged file, opening must yield a settings object holding defaults rather
        // than a null.
        auto settings = openSettings (file);
        ASSERT_NE (settings, nullptr);
        const auto aside = file.getSiblingFile ("Brenvik.settings.danado");
        // The aside copy must exist exactly for the unreadable files; a parseable file with odd
        // values stays where it is.
        EXPECT_EQ (aside.existsAsFile(), c.keptAside);
        if (c.keptAside)
            EXPECT_EQ (aside.getSize(), (juce::int64) c.text.getNumBytesAsUTF8());

        const auto zoom = readStoredZoom (*settings);
        // Whatever was stored, 1e308, nan, inf or an int overflow, the zoom read back must be one
        // of the allowed steps; the failure message prints the value.
        EXPECT_TRUE (std::find (zoomSteps().begin(), zoomSteps().end(), zoom) != zoomSteps().end()) << zoom;
        const auto theme = readStoredThemeId (*settings);
        // Looking the id up and reading the table entry back must round-trip, so the theme read,
        // even from a 50 MB value, is always an id present in the table.
        EXPECT_EQ (themeTable()[(size_t) themeIndexForId (theme)].id, theme);
    }
}

TEST (HostileSettings, KnownPluginsValueGivesAListOrNothing)
{
    // Describes the test synth as the VST3 format finds it; if nothing is found an empty
    // description is used, which still serialises.
    const auto synthDescription = [] {
        juce::VST3PluginFormat vst3;
        juce::OwnedArray<juce::PluginDescription> found;
        vst3.findAllTypesForFile (found, paths::synth);
        return found.isEmpty() ? juce::PluginDescription() : *found[0];
    }();
    const auto synth = pluginXml (synthDescription);
    // Each copy gets its own name and a uniqueId of i + 1, so no two entries collide and a count
    // over the cap can only be cut by the cap itself.
    auto numbered = [&synthDescription] (int count)
    {
        juce::MemoryOutputStream out;
        out << "<KNOWNPLUGINS>";
        auto d = synthDescription;
        for (int i = 0; i < count; ++i)
        {
            d.name = "Synth " + juce::String (i);
            d.uniqueId = i + 1;
            out << pluginXml (d);
        }
        out << "</KNOWNPLUGINS>";
        return out.toUTF8();
    };

    struct Case
    {
        const char* what;
        juce::String value;
        // The accepted range for the known-plugin count, since some hostile inputs may keep one
        // entry or drop it.
        int lowest, highest;   // known plug-ins after the restore
        // Defaults to element form; cases with false go through the escaped-attribute path of
        // writeSettingsValue.
        bool asElement = true;
    };
    const Case cases[] = {
        { "one plug-in", "<KNOWNPLUGINS>" + synth + "</KNOWNPLUGINS>", 1, 1 },
        { "one plug-in as text", "<KNOWNPLUGINS>" + synth + "</KNOWNPLUGINS>", 1, 1, false },
        { "wrong root", "<SESSION>" + synth + "</SESSION>", 0, 1 },
        { "not XML", "KNOWNPLUGINS", 0, 0, false },
        { "nested 100000 deep", "<KNOWNPLUGINS>" + nested ("PLUGIN", 100000) + "</KNOWNPLUGINS>", 0, 0 },
        { "nested 100000 deep as text", "<KNOWNPLUGINS>" + nested ("PLUGIN", 100000) + "</KNOWNPLUGINS>", 0, 0, false },
        { "huge numbers", "<KNOWNPLUGINS>" + synth.replace ("numInputs=\"0\"", "numInputs=\"99999999999\"")
                                                  .replace ("uniqueId=\"", "uniqueId=\"-2147483649")
                                                  .replace ("fileTime=\"", "fileTime=\"1e308") + "</KNOWNPLUGINS>", 0, 1 },
        { "enormous name", "<KNOWNPLUGINS>" + synth.replace ("Brenvik Test Synth", enormousValue()) + "</KNOWNPLUGINS>", 0, 1 },
        { "more plug-ins than a list may hold", numbered (100000), maxStoredPluginEntries, maxStoredPluginEntries },
        { "a million blacklisted files", "<KNOWNPLUGINS>" + [] {
              // A million distinct blacklisted paths, to check that the blacklist kept after the
              // restore stays bounded.
              juce::MemoryOutputStream out;
              for (int i = 0; i < million; ++i)
                  out << "<BLACKLISTED id=\"/nowhere/" << i << ".vst3\"/>";
              return out.toUTF8();
          }() + "</KNOWNPLUGINS>", 0, 0 },
        { "plug-ins without attributes", "<KNOWNPLUGINS><PLUGIN/><PLUGIN name=\"x\"/></KNOWNPLUGINS>", 0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Scratch scratch;
        // The hostile value goes under the real known-plugins key so the start reads it through
        // its normal path.
        writeSettingsValue (scratch.folder, SettingsKeys::knownPlugins, c.value, c.asElement);
        Start start (scratch.folder);
        restoreKnownPlugins (start.rack, *start.settings);
        const int known = start.rack.getKnownPlugins().getNumTypes();
        EXPECT_GE (known, c.lowest);
        EXPECT_LE (known, c.highest);
        // Applies to every case, not only the blacklist one: no input may leave more than 100000
        // blacklisted files.
        EXPECT_LE (start.rack.getKnownPlugins().getBlacklistedFiles().size(), 100000);
    }
}

TEST (HostileSettings, AudioDeviceStateOpensADeviceOrSaysWhy)
{
    // An Offline device setup whose "%" placeholder is replaced by one hostile attribute per case.
    const juce::String setup = "<DEVICESETUP deviceType=\"Offline\" audioOutputDeviceName=\"Offline device\" audioInputDeviceName=\"Offline device\" %/>";
    struct Case
    {
        const char* what;
        juce::String value;
        bool asElement = true;
    };
    const Case cases[] = {
        { "nested 100000 deep as text", "<DEVICESETUP>" + nested ("MIDIINPUT", 100000) + "</DEVICESETUP>", false },
        { "rate 1e308", setup.replace ("%", "audioDeviceRate=\"1e308\"") },
        { "rate nan", setup.replace ("%", "audioDeviceRate=\"nan\"") },
        { "rate -inf", setup.replace ("%", "audioDeviceRate=\"-inf\"") },
        { "buffer 99999999999", setup.replace ("%", "audioDeviceBufferSize=\"99999999999\"") },
        { "buffer -2147483649", setup.replace ("%", "audioDeviceBufferSize=\"-2147483649\"") },
        { "enormous channel mask", setup.replace ("%", "audioDeviceOutChans=\"" + repeated ("1", 5 * million) + "\"") },
        { "enormous device name", setup.replace ("Offline device\" audioInputDeviceName", enormousValue() + "\" audioInputDeviceName") },
        { "a million MIDI inputs", "<DEVICESETUP>" + repeated ("<MIDIINPUT name=\"x\" identifier=\"y\"/>", million) + "</DEVICESETUP>" },
        { "nested 100000 deep", "<DEVICESETUP>" + nested ("MIDIINPUT", 100000) + "</DEVICESETUP>" },
        { "wrong root", "<SESSION/>" },
        { "no attributes", "<DEVICESETUP/>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Scratch scratch;
        writeSettingsValue (scratch.folder, SettingsKeys::audioDeviceState, c.value, c.asElement);
        Start start (scratch.folder);
        // Closes the device the start opened, so any device present afterwards was opened from the
        // hostile stored state.
        start.devices.manager.closeAudioDevice();
        initialiseDeviceManager (start.devices.manager, *start.settings);
        // Either a device with sane settings or none; never a crash.
        if (auto* device = start.devices.manager.getCurrentAudioDevice())
        {
            // A device that opens must report a finite rate and a buffer size from 1 to 65536
            // samples (1 << 16), whatever rate or size was stored.
            EXPECT_TRUE (std::isfinite (device->getCurrentSampleRate()));
            EXPECT_GT (device->getCurrentBufferSizeSamples(), 0);
            EXPECT_LE (device->getCurrentBufferSizeSamples(), 1 << 16);
        }
    }
}

//==============================================================================
// Sessions: SESSION with SETLIST and MIDILEARN, restored as a start does.

namespace
{
struct SessionCase
{
    const char* what;
    juce::String text;
    // True when the restore must report both session files damaged and show the bothDamaged text.
    bool damaged;
};

// Every case's document sits under a version 3 SESSION root unless the case is about the root
// itself.
juce::String sessionOf (const juce::String& children) { return "<SESSION version=\"3\">" + children + "</SESSION>"; }
juce::String setlistOf (const juce::String& children) { return "<SETLIST>" + children + "</SETLIST>"; }
// An audio strip named "Voz" with the caller's attributes and children spliced in unchecked, which
// lets cases inject hostile values.
juce::String audioStrip (const juce::String& attributes, const juce::String& children = {})
{
    return "<STRIP kind=\"audio\" name=\"Voz\" " + attributes + ">" + children + "</STRIP>";
}
// One song with one part, repeated by cases that need many songs or two songs for position
// clamping.
const juce::String oneSong = "<SONG name=\"Cancion\"><PART name=\"Parte\"/></SONG>";

// Restores each document the way a start does, then checks damage reporting, bounds on every
// restored collection and value, and that a clean restore saves and reads back.
void restoreEach (const std::vector<SessionCase>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Scratch scratch;
        writeFile (scratch.folder.getChildFile (SessionFiles::sessionFileName), c.text);

        Start start (scratch.folder);
        ASSERT_NO_FATAL_FAILURE (start.restore());
        // The collected messages are printed on failure so a wrong damage verdict shows what the
        // restore said.
        EXPECT_EQ (start.files.wereBothFilesDamaged(), c.damaged) << start.messages.joinIntoString ("\n");
        if (c.damaged)
            EXPECT_TRUE (start.messages.contains (SessionFiles::bothDamagedText));

        // Whatever was read stays within what the program can hold.
        EXPECT_LE (start.rack.getStrips().size(), 300u);
        for (auto& s : start.rack.getStrips())
        {
            EXPECT_LE (s->effects.size(), 1000u);
            EXPECT_LE (s->layers.size(), 1000u);
            EXPECT_TRUE (std::isfinite (s->gainDb) && std::isfinite (s->pan));
            EXPECT_TRUE (s->midiChannel >= 0 && s->midiChannel <= 16);
            EXPECT_TRUE (s->lowNote >= 0 && s->highNote <= 127);
        }
        EXPECT_LE (start.show.getSongs().size(), 1000u);
        for (auto& song : start.show.getSongs())
        {
            EXPECT_TRUE (std::isfinite (song.tempo));
            EXPECT_LE (song.parts.size(), 10000u);
        }
        // isPositiveAndBelow also fails when there are no songs, so even "missing everything" must
        // restore with at least one song and a current index inside the list.
        EXPECT_TRUE (juce::isPositiveAndBelow (start.show.getCurrentSongIndex(), (int) start.show.getSongs().size()));
        EXPECT_LE (start.midiLearn.bindings().size(), 10000u);

        // The program still saves what it holds, and reads it back.
        if (! c.damaged)
        {
            // After an undamaged restore the program must be able to save, and a second start on
            // the same folder must read that save without reporting damage.
            EXPECT_TRUE (start.files.saveSession (false));
            Start again (scratch.folder);
            ASSERT_NO_FATAL_FAILURE (again.restore());
            EXPECT_FALSE (again.files.wereBothFilesDamaged());
        }
    }
}

} // namespace

TEST (HostileSession, DamagedDocumentsAndHostileValuesRestoreToDefaults)
{
    // Local names for the helpers keep the case list close to the document it builds.
    const auto strip = [] (const juce::String& attributes, const juce::String& children = {}) { return audioStrip (attributes, children); };
    // Function pointers to the helpers above, called like the lambda.
    const auto session = sessionOf;
    const auto setlist = setlistOf;
    restoreEach ({
        { "wrong root", "<FXCHAIN>" + strip ({}) + "</FXCHAIN>", true },
        { "not XML", "SESSION", true },
        { "nested 100000 deep", session (nested ("STRIP", 100000)), true },
        { "nested 100000 deep inside a setlist", session (setlist (nested ("SONG", 100000))), true },
        { "missing everything", session ({}), false },
        { "strips without attributes", session ("<STRIP/><STRIP><EFFECT/><LAYER/><SEND/></STRIP>"), false },
        { "huge numbers", session (strip ("gainDb=\"1e308\" pan=\"nan\" output=\"99999999999\" inputChannel=\"-2147483649\" "
                                          "group=\"99999999999\" midiChannel=\"inf\" lowNote=\"-inf\" transpose=\"1e308\"",
                                          "<SEND bus=\"-2147483649\" db=\"inf\"/>")
                                   + "<CABLE from=\"0:src\" to=\"out\" outputFirstChannel=\"99999999999\"/>"
                                   + "<NODEPOS node=\"0:fader\" x=\"1e308\" y=\"-2147483649\"/>"
                                   + setlist ("<SONG name=\"a\" tempo=\"1e308\" beatsPerBar=\"99999999999\" trackGainDb=\"inf\" master=\"-2147483649\">"
                                              "<PART name=\"b\"><STRIP index=\"-1\"/><STRIP index=\"0\" gainDb=\"1e308\" pan=\"nan\" "
                                              "midiChannel=\"99999999999\" lowNote=\"-2147483649\"><LAYER id=\"99999999999\"/></STRIP></PART></SONG>"
                                              "<ACTION index=\"-1\" binding=\"99999999999\"/><ACTION index=\"99999999999\"/>")
                                   + "<MIDILEARN><MAP channel=\"99999999999\" cc=\"-1\" target=\"gain:-5\"/>"
                                     "<MAP channel=\"1\" cc=\"7\" target=\"gain:99999999999\"/></MIDILEARN>"), false },
        { "current positions out of range", session (strip ({}) + "<SETLIST currentSong=\"99999999999\" currentPart=\"-2147483649\">"
                                                     + oneSong + oneSong + "</SETLIST>"), false },
        { "enormous strip name", session ("<STRIP kind=\"audio\" name=\"" + enormousValue() + "\"/>"), false },
        { "enormous cable points", session (strip ({}) + "<CABLESTYLE from=\"0:src\" to=\"0:fader\" points=\""
                                            + repeated ("1,2;", 5 * million) + "\"/>"), false },
    });
}

// Every case here is readable but oversized; the bounds in restoreEach decide that the rack and
// show stay limited.
TEST (HostileSession, EnormousElementCountsRestoreToABoundedRack)
{
    // Built once and reused so a million effects do not each reserialise the plug-in.
    const auto level = levelPluginXml();
    const auto strip = [] (const juce::String& attributes, const juce::String& children = {}) { return audioStrip (attributes, children); };
    const auto session = sessionOf;
    const auto setlist = setlistOf;
    restoreEach ({
        { "a million strips", session (repeated (strip ({}), million)), false },
        { "a million layers", session ("<STRIP kind=\"instrument\" name=\"Piano\">" + repeated ("<LAYER/>", million) + "</STRIP>"), false },
        { "a million effects", session (strip ({}, repeated ("<EFFECT>" + level + "</EFFECT>", million))), false },
        { "a million links", session (strip ({}, "<EFFECT>" + level + "</EFFECT>" + repeated ("<LINK from=\"0\" to=\"-2\"/><LINK from=\"-1\" to=\"0\"/>", million / 2))), false },
        { "a million cables", session (repeated (strip ({}), 4) + [] {
              // Cables cycle over the four strips, 0 to 1, 1 to 2, 2 to 3 and 3 to 0, with output
              // channels 0 to 199, so most of the million repeat a connection.
              juce::MemoryOutputStream out;
              for (int i = 0; i < million; ++i)
                  out << "<CABLE from=\"" << (i % 4) << ":fader\" to=\"" << ((i + 1) % 4) << ":src\" outputFirstChannel=\"" << (i % 200) << "\"/>";
              return out.toUTF8();
          }()), false },
        { "a million groups", session (repeated ("<GROUP name=\"g\" colour=\"ff0000ff\"/>", million) + strip ("group=\"999999\"")), false },
        { "a million cable styles", session (strip ({}) + [] {
              juce::MemoryOutputStream out;
              for (int i = 0; i < million; ++i)
                  out << "<CABLESTYLE from=\"0:src\" to=\"0:fader\" variant=\"" << i << "\" name=\"c\"/>";
              return out.toUTF8();
          }()), false },
        { "a million node positions", session (strip ({}) + repeated ("<NODEPOS node=\"0:fader\" x=\"1\" y=\"2\"/>", million)), false },
        { "a million Set Ups", session (strip ({}) + setlist (repeated (oneSong, million))), false },
        { "a million parts", session (strip ({}) + setlist ("<SONG name=\"a\">" + repeated ("<PART name=\"p\"><STRIP index=\"0\"/></PART>", million) + "</SONG>")), false },
        { "a million part strips", session (strip ({}) + setlist ("<SONG name=\"a\"><PART name=\"p\">" + repeated ("<STRIP index=\"0\"/>", million) + "</PART></SONG>")), false },
        { "a million actions", session (setlist (repeated ("<ACTION index=\"0\" binding=\"1\"/>", million) + oneSong)), false },
        { "a million MIDI bindings", session (strip ({}) + "<MIDILEARN>" + repeated ("<MAP channel=\"1\" cc=\"7\" target=\"gain:0\"/>", million) + "</MIDILEARN>"), false },
    });
}

//==============================================================================
// Chain files and "categorias.xml".

TEST (HostileChains, ChainFilesGiveAMessageOrABoundedChain)
{
    // One effect element wrapping the level plug-in, repeated by the size cases.
    const auto effect = "<EFFECT>" + levelPluginXml() + "</EFFECT>";
    // Version 2 FXCHAIN root around the given children.
    const auto chain = [] (const juce::String& children) { return "<FXCHAIN version=\"2\">" + children + "</FXCHAIN>"; };

    struct Case
    {
        const char* what;
        juce::String text;
        // Whether loadChain should return a chain; refused files must instead explain in
        // `problem`.
        bool readable;
    };
    const Case cases[] = {
        { "wrong root", "<SESSION>" + effect + "</SESSION>", false },
        { "not XML", "FXCHAIN", false },
        { "nested 100000 deep", chain (nested ("EFFECT", 100000)), false },
        { "larger than a chain file may be", chain (repeated (effect, 70 * 1024 * 1024 / effect.length())), false },
        { "empty chain", chain ({}), true },
        { "effects without attributes", chain ("<EFFECT/><EFFECT><PLUGIN/></EFFECT><LINK/>"), true },
        { "huge numbers", chain (effect.replace ("<EFFECT>", "<EFFECT x=\"1e308\" y=\"-2147483649\" gainDb=\"nan\" colour=\"99999999999\">")
                                 + "<LINK from=\"99999999999\" to=\"-2147483649\"/><LINK from=\"-1\" to=\"inf\"/>"), true },
        { "enormous name", "<FXCHAIN name=\"" + enormousValue() + "\">" + effect + "</FXCHAIN>", true },
        { "enormous cable styles", "<FXCHAIN cableStyles=\"" + repeated ("0>1=a#ff#1,2;3,4|", 2 * million) + "\">" + effect + "</FXCHAIN>", true },
        { "as many effects as fit", chain (repeated (effect, 60 * 1024 * 1024 / effect.length())), true },
        { "a million links", chain (effect + effect + repeated ("<LINK from=\"0\" to=\"1\"/>", million)), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Scratch scratch;
        // The library is rooted in the scratch folder, so getChainFile ("Hostil") points inside
        // it.
        ChainLibrary library (scratch.folder);
        writeFile (library.getChainFile ("Hostil"), c.text);

        juce::String problem;
        // Returns null and fills `problem` when the file is refused.
        auto loaded = library.loadChain ("Hostil", problem);
        EXPECT_EQ (loaded != nullptr, c.readable) << problem;
        if (loaded == nullptr)
        {
            // A refusal must name the chain so the message is useful to the user.
            EXPECT_TRUE (problem.contains ("Hostil")) << problem;
            continue;
        }
        // The results are discarded; these readers only have to finish on hostile content without
        // crashing or hanging.
        ChainLibrary::describeChain (*loaded);
        const auto content = readChainContent (*loaded);
        readChainCableStyles (*loaded, content);

        // Applied to a strip as the chain menu would.
        OfflineDeviceManager devices { { 2, 4, 48000.0, 64 } };
        RackEngine rack (devices.manager);
        const int id = rack.addStrip (StripKind::audio, "Voz");
        // The chain is applied through the rack's asynchronous path; the wait passes a completion
        // to loadChainIntoStrip and returns once it is called or the wait ends.
        const auto result = waitForCompletion ([&] (const Completion& done)
        {
            rack.loadChainIntoStrip (id, *loaded, true, done);
        }, 240000);
        // An empty result means the load never completed within the wait, which counts as the
        // freeze this test guards against.
        ASSERT_TRUE (result.has_value());
        // Even 60 MiB of effects or a million links must be cut to at most 1000 effects and 10000
        // links on the strip.
        EXPECT_LE (rack.findStrip (id)->effects.size(), 1000u);
        EXPECT_LE (rack.findStrip (id)->links.size(), 10000u);
    }
}

TEST (HostileChains, CategoriesFileGivesDefaultsOrABoundedList)
{
    struct Case
    {
        const char* what;
        juce::String text;
        // The exact count of categories the library must hold after reading the file.
        size_t categories;
    };
    const Case cases[] = {
        { "wrong root", "<FXCHAIN><CATEGORY name=\"a\" colour=\"ff00ff00\"/></FXCHAIN>", 1 },
        { "not XML", "CATEGORIES", 0 },
        { "nested 100000 deep", "<CATEGORIES>" + nested ("CATEGORY", 100000) + "</CATEGORIES>", 0 },
        { "larger than the file may be", "<CATEGORIES name=\"" + enormousValue() + "\"/>", 0 },
        { "huge numbers", "<CATEGORIES colourByEffectType=\"99999999999\"><CATEGORY name=\"a\" colour=\"99999999999999999999\"/>"
                          "<EFFECTTYPE name=\"Reverb\" colour=\"-2147483649\"/></CATEGORIES>", 1 },
        { "as many categories as fit", "<CATEGORIES>" + repeated ("<CATEGORY name=\"a\"/>", 1000 * 1000 / 20) + "</CATEGORIES>",
          (size_t) CategorySettings::maxCategories },
        { "missing attributes", "<CATEGORIES><CATEGORY/><EFFECTTYPE/></CATEGORIES>", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Scratch scratch;
        // Written before the library is constructed, so the categories file is read as the library
        // starts.
        writeFile (scratch.folder.getChildFile (ChainLibrary::categoriesFileName), c.text);
        ChainLibrary library (scratch.folder);
        // For "as many categories as fit" the 50000 elements, 1000 * 1000 / 20, must be cut to
        // exactly maxCategories.
        EXPECT_EQ (library.getCategories().size(), c.categories);
        // Looks up every effect type's colour after the hostile file and discards the results,
        // which must come back without a crash.
        for (auto& type : ChainLibrary::effectTypeNames())
            library.effectTypeColour (type);
    }
}

//==============================================================================
// The scan child's result file.

TEST (HostileScanResult, ResultFilesGiveBoundedDescriptions)
{
    const auto level = levelPluginXml();
    struct Case
    {
        const char* what;
        juce::String text;
        // Inclusive bounds on how many descriptions readResults may return.
        int lowest, highest;
    };
    const Case cases[] = {
        { "one plug-in", "<SCAN>" + level + "</SCAN>", 1, 1 },
        { "wrong root", "<SESSION>" + level + "</SESSION>", 0, 0 },
        { "not XML", "SCAN", 0, 0 },
        { "cut short", "<SCAN>" + level, 0, 0 },
        { "nested 100000 deep", "<SCAN>" + nested ("PLUGIN", 100000) + "</SCAN>", 0, 0 },
        { "huge numbers", "<SCAN>" + level.replace ("numInputs=\"", "numInputs=\"99999999999")
                                          .replace ("uniqueId=\"", "uniqueId=\"-2147483649") + "</SCAN>", 1, 1 },
        { "enormous name", "<SCAN>" + level.replace ("Nivel", enormousValue()) + "</SCAN>", 0, 1 },
        { "larger than a result file may be", "<SCAN>" + repeated (level, 400000) + "</SCAN>", 0, 0 },
        { "more types than a file may hold", "<SCAN>" + repeated (level, 2 * OutOfProcessScanner::maxTypesPerFile) + "</SCAN>",
          OutOfProcessScanner::maxTypesPerFile, OutOfProcessScanner::maxTypesPerFile },
        { "missing attributes", "<SCAN><PLUGIN/></SCAN>", 0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Scratch scratch;
        const auto file = scratch.folder.getChildFile ("result.xml");
        writeFile (file, c.text);
        juce::OwnedArray<juce::PluginDescription> results;
        // Appends whatever descriptions it accepts from the file to `results`.
        OutOfProcessScanner::readResults (file, results);
        EXPECT_GE (results.size(), c.lowest);
        EXPECT_LE (results.size(), c.highest);
    }
}

//==============================================================================
// Base-64 plug-in states.

TEST (HostileStates, StateTextsDecodeOrAreRefused)
{
    struct Case
    {
        const char* what;
        juce::String text;
        // Whether decodeState should accept the text, in the form count, dot, base-64 characters.
        bool decoded;
        // The byte size expected when decoded; ignored for refused texts.
        size_t size;
    };
    const Case cases[] = {
        { "empty", "", true, 0 },
        { "a real state", encodeState (juce::MemoryBlock ("abc", 3)), true, 3 },
        { "count 99999999999", "99999999999.YWJj", false, 0 },
        { "count 1e308", "1e308.YWJj", false, 0 },
        { "count -2147483649", "-2147483649.YWJj", false, 0 },
        { "count nan", "nan.YWJj", false, 0 },
        { "count inf", "inf.YWJj", false, 0 },
        { "count beyond the characters", "4000000000.YWJj", false, 0 },
        { "no count", ".YWJj", false, 0 },
        { "no dot", "YWJj", false, 0 },
        { "50 MB of text", "37748736." + enormousValue().substring (0, 50331648), true, 37748736 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryBlock result;
        // Refusal covers counts that overflow, are non-finite, exceed what the characters can
        // carry, or are missing, as well as a missing dot.
        EXPECT_EQ (decodeState (c.text, result), c.decoded);
        if (c.decoded)
            EXPECT_EQ (result.getSize(), c.size);
    }
}
