// SPDX-License-Identifier: GPL-3.0-or-later
// A first show, built and played through the window of the real program as a
// new user would: empty home, a private display, a JACK server of its own.
// Everything is done with mouse and keys sent to the X server (xdotool); what
// the test knows of the screen comes from the program's window map (the
// screen bounds and texts of what is on screen), screenshots, the log, the
// saved session and the program's JACK outputs, recorded by a client of the
// test. MIDI goes in through the program's raw MIDI pipe: this machine has no
// MIDI sequencer, so the framework's MIDI inputs open nothing.
#include <gtest/gtest.h>

#include <jack/jack.h>

#include "ScreenGrab.h"
#include "TestPluginIds.h"
#include "TestPluginPaths.h"
#include "app/SessionFiles.h"
#include "diagnostics/MidiPipeInput.h"
#include "diagnostics/WindowMap.h"
#include "show/Show.h"
#include "support/AppProbe.h"

#include <array>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace brenvik;
using namespace brenvik::test;
namespace names = brenvik::testplugins::names;
namespace paths = brenvik::testplugins::paths;

namespace
{
constexpr int sampleRate = 48000;
constexpr int period = 256;
constexpr int blocksPerSecond = sampleRate / period;
// Quieter than this counts as silence (-60 dB).
constexpr float silence = 0.001f;

//==============================================================================
// One thing on screen, as the program's window map describes it.
struct Seen
{
    juce::Rectangle<int> bounds;
    juce::String type, name, id, text, tooltip, title, learn;
    bool on = false;

    juce::Point<int> centre() const { return bounds.getCentre(); }
    bool isInside (const Seen& outer) const { return outer.bounds.contains (bounds.getCentre()); }
};

using Look = std::vector<Seen>;
using Wanted = std::function<bool (const Seen&)>;

Wanted withText (const juce::String& t)    { return [t] (const Seen& s) { return s.text == t; }; }
Wanted withTooltip (const juce::String& t) { return [t] (const Seen& s) { return s.tooltip == t; }; }
Wanted withTitle (const juce::String& t)   { return [t] (const Seen& s) { return s.title == t; }; }
Wanted withLearn (const juce::String& t)   { return [t] (const Seen& s) { return s.learn == t; }; }
Wanted ofType (const juce::String& t)      { return [t] (const Seen& s) { return s.type.contains (t); }; }
Wanted both (Wanted a, Wanted b)           { return [a, b] (const Seen& s) { return a (s) && b (s); }; }
Wanted inside (const Seen& outer, Wanted w) { return [outer, w] (const Seen& s) { return s.isInside (outer) && w (s); }; }

std::vector<Seen> allOf (const Look& look, const Wanted& wanted)
{
    std::vector<Seen> found;
    for (const auto& s : look)
        if (wanted (s))
            found.push_back (s);
    std::sort (found.begin(), found.end(), [] (const Seen& a, const Seen& b) { return a.bounds.getY() < b.bounds.getY(); });
    return found;
}

// The person at the screen: sees through the program's window map and
// screenshots, acts with the mouse and keys of the X server.
class ScreenUser
{
public:
    ScreenUser (juce::String displayName, juce::File mapFile)
        : display (std::move (displayName)), map (std::move (mapFile)) {}

    Look look() const
    {
        const auto request = map.getSiblingFile (map.getFileName() + ".request");
        map.deleteFile();
        request.create();
        if (! waitUntil ([this] { return map.existsAsFile(); }, 10000))
            return {};
        Look seen;
        for (const auto& line : juce::StringArray::fromLines (map.loadFileAsString()))
        {
            const auto f = juce::StringArray::fromTokens (line, "\t", {});
            if (f.size() < 9)
                continue;
            const auto xywh = juce::StringArray::fromTokens (f[0], " ", {});
            Seen s;
            s.bounds = { xywh[0].getIntValue(), xywh[1].getIntValue(), xywh[2].getIntValue(), xywh[3].getIntValue() };
            s.type = f[1]; s.name = f[2]; s.id = f[3]; s.text = f[4]; s.tooltip = f[5]; s.title = f[6]; s.learn = f[7];
            s.on = f[8] == "on";
            seen.push_back (s);
        }
        return seen;
    }

    // The first (topmost on screen) of what is wanted, once it shows.
    std::optional<Seen> waitFor (const Wanted& wanted, int timeoutMs = 10000) const
    {
        std::optional<Seen> found;
        waitUntil ([&]
        {
            auto all = allOf (look(), wanted);
            if (! all.empty())
                found = all.front();
            return found.has_value();
        }, timeoutMs);
        return found;
    }

    bool waitUntilGone (const Wanted& wanted, int timeoutMs = 10000) const
    {
        return waitUntil ([&] { return allOf (look(), wanted).empty(); }, timeoutMs);
    }

    void click (juce::Point<int> at) const       { xdo ({ "mousemove", juce::String (at.x), juce::String (at.y), "sleep", "0.05", "click", "1" }); }
    void click (const Seen& s) const             { click (s.centre()); }
    void hover (juce::Point<int> at) const       { xdo ({ "mousemove", juce::String (at.x), juce::String (at.y) }); }
    // A menu ignores a release in its first 250 ms (the end of the click that
    // opened it), and opens a submenu after 100 ms over its item: a hand
    // rests on the item a moment before it clicks, as people do.
    void chooseMenuItem (const Seen& item) const
    {
        xdo ({ "mousemove", juce::String (item.centre().x), juce::String (item.centre().y), "sleep", "0.3", "click", "1" });
    }
    void key (const juce::String& name) const    { xdo ({ "key", name }); }

    // Press, move in small steps as a hand does, release.
    void drag (juce::Point<int> from, juce::Point<int> to) const
    {
        juce::StringArray args { "mousemove", juce::String (from.x), juce::String (from.y), "mousedown", "1" };
        constexpr int steps = 12;
        for (int i = 1; i <= steps; ++i)
        {
            const auto p = from + (to - from) * i / steps;
            args.addArray ({ "sleep", "0.03", "mousemove", juce::String (p.x), juce::String (p.y) });
        }
        args.addArray ({ "sleep", "0.2", "mouseup", "1" });
        xdo (args);
    }

    // Moves every window whose name matches the pattern to a place, as a
    // hand drags a window aside (there is no window manager to close it with).
    void moveWindowsAside (const juce::String& namePattern, juce::Point<int> to) const
    {
        xdo ({ "search", "--name", namePattern, "windowmove", "%@", juce::String (to.x), juce::String (to.y) });
    }

    juce::Image screenshot() const { return grabScreen (display); }

private:
    void xdo (const juce::StringArray& args) const
    {
        ChildProcessLauncher xdotool;
        ChildProcessLauncher::Options options;
        options.environment.set ("DISPLAY", display);
        juce::StringArray all { "/usr/bin/xdotool" };
        all.addArray (args);
        ASSERT_TRUE (xdotool.start (all, options)) << "xdotool is missing";
        ASSERT_TRUE (xdotool.waitForExit (10000));
    }

    juce::String display;
    juce::File map;
};

//==============================================================================
// A client of the test on the program's JACK server, listening to outputs
// 1-2 as a front-of-house desk would: the peak of every block, from its start.
//
// Hand-over: JACK's process thread writes the peak of block n into peaks[n]
// and only then publishes n + 1 in `blocks` (release); the test thread reads
// `blocks` (acquire) and only the peaks below it, which the process thread
// never writes again. The array is made before the client starts and never
// resized, so the process thread allocates nothing and waits on nothing.
class JackEar
{
public:
    static constexpr int capacity = 180 * blocksPerSecond;

    explicit JackEar (const juce::String& server)
    {
        jack_status_t status {};
        client = jack_client_open ("brenvik-first-show-ear", (jack_options_t) (JackNoStartServer | JackServerName), &status,
                                   server.toRawUTF8());
        if (client == nullptr)
            return;
        for (int i = 0; i < 2; ++i)
            ports[(size_t) i] = jack_port_register (client, ("in_" + juce::String (i + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback (client, process, this);
        if (jack_activate (client) != 0)
        {
            jack_client_close (client);
            client = nullptr;
        }
    }

    ~JackEar()
    {
        if (client != nullptr)
            jack_client_close (client);
    }

    bool isOpen() const noexcept { return client != nullptr; }

    // Listens to the program's outputs 1-2 once its client has them.
    bool connectToProgram()
    {
        int connected = 0;
        for (int i = 0; i < 2; ++i)
        {
            const juce::String from = "JUCEJack:out_" + juce::String (i + 1);
            const auto to = jack_port_name (ports[(size_t) i]);
            if (jack_port_by_name (client, from.toRawUTF8()) == nullptr)
                return false;
            const int r = jack_connect (client, from.toRawUTF8(), to);
            connected += (r == 0 || r == EEXIST) ? 1 : 0;
        }
        return connected == 2;
    }

    int now() const noexcept { return blocks.load (std::memory_order_acquire); }

    // The loudest block in [from, to).
    float peakBetween (int from, int to) const
    {
        float peak = 0.0f;
        for (int b = juce::jmax (0, from); b < juce::jmin (to, now()); ++b)
            peak = juce::jmax (peak, peaks[(size_t) b]);
        return peak;
    }

    // Peaks per tenth of a second over [from, to), for failure messages.
    juce::String timeline (int from, int to) const
    {
        juce::String out;
        for (int b = from; b < juce::jmin (to, now()); b += blocksPerSecond / 10)
            out << juce::String (peakBetween (b, b + blocksPerSecond / 10), 4) << ' ';
        return out;
    }

    // Waits until `count` more blocks have been heard; returns the block then.
    int listen (double seconds) const
    {
        const int until = now() + (int) (seconds * blocksPerSecond);
        waitUntil ([&] { return now() >= until; }, (int) (seconds * 1000.0) + 10000);
        return now();
    }

    // Waits until the last `quietBlocks` were all silent; false on time-out.
    bool waitForSilence (int timeoutMs, int quietBlocks = blocksPerSecond / 4) const
    {
        return waitUntil ([&] { const int n = now(); return n > quietBlocks && peakBetween (n - quietBlocks, n) < silence; }, timeoutMs);
    }

private:
    static int process (jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<JackEar*> (arg);
        const int block = self.blocks.load (std::memory_order_relaxed);
        if (block >= capacity)
            return 0;
        float peak = 0.0f;
        for (auto* port : self.ports)
        {
            const auto* data = static_cast<const float*> (jack_port_get_buffer (port, frames));
            for (jack_nframes_t i = 0; i < frames; ++i)
                peak = std::max (peak, std::abs (data[i]));
        }
        self.peaks[(size_t) block] = peak;
        self.blocks.store (block + 1, std::memory_order_release);
        return 0;
    }

    jack_client_t* client = nullptr;
    std::array<jack_port_t*, 2> ports {};
    std::vector<float> peaks = std::vector<float> ((size_t) capacity, 0.0f);
    std::atomic<int> blocks { 0 };
};

//==============================================================================
// The writing end of the program's raw MIDI pipe: a keyboard and a pedal.
class MidiCable
{
public:
    explicit MidiCable (const juce::File& pipe)
    {
        // The program keeps the pipe open for reading while it runs.
        fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~MidiCable() { if (fd >= 0) ::close (fd); }

    bool isOpen() const noexcept { return fd >= 0; }

    void send (const juce::MidiMessage& m) const
    {
        ASSERT_EQ (::write (fd, m.getRawData(), (size_t) m.getRawDataSize()), (ssize_t) m.getRawDataSize());
    }
    void noteOn (int note) const  { send (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100)); }
    void noteOff (int note) const { send (juce::MidiMessage::noteOff (1, note)); }
    // A pedal press and release on one controller.
    void press (int controller) const
    {
        send (juce::MidiMessage::controllerEvent (1, controller, 127));
        send (juce::MidiMessage::controllerEvent (1, controller, 0));
    }

private:
    int fd = -1;
};

//==============================================================================
struct EndToEnd : ::testing::Test
{
    static constexpr int pedalController = 80;
    static constexpr int note = 60;

    XvfbServer display;
    IsolatedHome home;
    JackDummyServer jack { JackDummyServer::Setup { sampleRate, period, 4, 2 } };
    juce::File mapFile = home.getHome().getChildFile ("pantalla.txt");
    juce::File pipe = home.getHome().getChildFile ("midi-in");
    ScreenUser user { display.getDisplay(), mapFile };
    std::unique_ptr<AppRun> run;

    juce::File appFolder() const   { return home.getAppFolder(); }
    juce::String log() const       { return appFolder().getChildFile ("registro.txt").loadFileAsString(); }
    juce::File sessionFile() const { return appFolder().getChildFile (SessionFiles::sessionFileName); }

    void SetUp() override
    {
        ASSERT_TRUE (display.isRunning());
        ASSERT_TRUE (jack.isRunning());
        ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
        // A write to the pipe of a program that has gone fails instead of ending the test.
        std::signal (SIGPIPE, SIG_IGN);
    }

    void TearDown() override
    {
        // What the screen showed when it went wrong, and what the program said.
        if (HasFailure())
        {
            const auto shot = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brenvik-first-show-failure.png");
            juce::FileOutputStream out (shot);
            juce::PNGImageFormat png;
            if (out.openedOk() && out.truncate().wasOk() && png.writeImageToStream (user.screenshot(), out))
                std::cout << "screen at the failure: " << shot.getFullPathName() << "\nlog:\n" << log() << std::endl;
        }
        if (run != nullptr && run->process().isRunning())
            run->process().kill();
    }

    // The plug-ins a user has put in the usual VST3 folder, ~/.vst3.
    void installPlugins()
    {
        const auto vst3 = home.getHome().getChildFile (".vst3");
        for (const auto* bundle : { paths::synth, paths::echo })
        {
            const juce::File from (bundle);
            ASSERT_TRUE (from.copyDirectoryTo (vst3.getChildFile (from.getFileName())));
        }
    }

    void startProgram()
    {
        run = std::make_unique<AppRun> (home, display.getDisplay());
        run->setEnvironment ("JACK_DEFAULT_SERVER", jack.getName());
        run->setEnvironment ("JACK_NO_START_SERVER", "1");
        run->setEnvironment (WindowMap::environmentVariable, mapFile.getFullPathName());
        run->setEnvironment (MidiPipeInput::environmentVariable, pipe.getFullPathName());
        ASSERT_TRUE (run->start());
        ASSERT_TRUE (waitForMainWindow (display.getDisplay())) << run->getOutputFile().loadFileAsString();
        ASSERT_TRUE (user.waitFor (withText ("LIVE")).has_value()) << "no window map";
    }

    void quitProgram()
    {
        // The desktop's quit request (there is no window manager to close with).
        run->process().sendSignal (SIGTERM);
        ASSERT_TRUE (run->process().waitForExit (30000));
        EXPECT_FALSE (run->process().endedBySignal());
        EXPECT_EQ (run->process().getExitCode(), 0);
    }

    // Clicks what is wanted once it shows.
    Seen clickOn (const Wanted& wanted, const char* what)
    {
        auto found = user.waitFor (wanted);
        EXPECT_TRUE (found.has_value()) << "not on screen: " << what;
        if (! found.has_value())
            return {};
        user.click (*found);
        return *found;
    }

    // Clicks what is wanted until `tookEffect` says so. On a loaded machine
    // a click can miss: the target moved between the look and the press,
    // or the program was still laying out. It clicks again, on a fresh
    // look, only when nothing came of the last click after the program has
    // answered the window map twice since (each answer is a turn of its
    // message loop, so the press and what it posted have been handled): a
    // click that did arrive is never repeated, and nothing is made twice.
    bool clickUntil (const Wanted& wanted, const char* what, const std::function<bool()>& tookEffect)
    {
        constexpr int attempts = 3;
        for (int attempt = 1; attempt <= attempts; ++attempt)
        {
            const auto found = user.waitFor (wanted);
            if (! found.has_value())
            {
                ADD_FAILURE() << "not on screen: " << what;
                return false;
            }
            user.click (*found);
            if (waitUntil (tookEffect, 4000))
                return true;
            user.look();
            user.look();
            if (tookEffect())
                return true;
            std::printf ("click on \"%s\" came to nothing (attempt %d of %d)\n", what, attempt, attempts);
        }
        ADD_FAILURE() << "nothing came of " << attempts << " clicks on " << what;
        return false;
    }

    bool isOnScreen (const Wanted& wanted) const { return ! allOf (user.look(), wanted).empty(); }

    void openTab (const juce::String& name)
    {
        const auto tab = both (ofType ("TabBarButton"), withText (name));
        clickUntil (tab, name.toRawUTF8(), [&] { return isOnScreen (both (tab, [] (const Seen& s) { return s.on; })); });
    }

    // Plugins page: the scan view, the framework's options menu, the
    // default folders (~/.vst3 among them), Return for "Scan".
    void scanPlugins (int expected)
    {
        openTab ("Plugins");
        clickUntil (withText ("Escanear y lista negra..."), "scan view", [&] { return isOnScreen (withText ("Options...")); });
        const auto scanItemWanted = both (ofType ("ItemComponent"), withTitle ("Scan for new or updated VST3 plug-ins"));
        clickUntil (withText ("Options..."), "options", [&] { return isOnScreen (scanItemWanted); });
        const auto scanItem = user.waitFor (scanItemWanted);
        ASSERT_TRUE (scanItem.has_value());
        user.chooseMenuItem (*scanItem);
        ASSERT_TRUE (user.waitFor (withText ("Scan")).has_value());
        user.key ("Return");
        const auto line = "Lista de plugins actualizada: " + juce::String (expected) + " conocidos";
        ASSERT_TRUE (waitUntil ([&] { return log().contains (line); }, 60000)) << log();
        ASSERT_TRUE (user.waitUntilGone (withText ("Scan")));
        // The browser counts both.
        const auto counted = withText (juce::String (expected) + " de " + juce::String (expected) + " plugins");
        clickUntil (withText ("< Volver al navegador"), "back to the browser", [&] { return isOnScreen (counted); });
    }

    // A load opens the plug-in's window ("strip - plug-in") over the rack;
    // once it shows, a hand drags it aside.
    void moveEditorAside (const juce::String& plugin)
    {
        const auto shown = [&]
        {
            for (const auto& n : windowNames (display.getDisplay()))
                if (n.endsWith (" - " + plugin))
                    return true;
            return false;
        };
        EXPECT_TRUE (waitUntil (shown, 10000)) << "no window for " << plugin;
        user.moveWindowsAside (" - " + plugin + "$", { 1760, 1000 });
    }

    std::optional<Seen> stripRow (const juce::String& name)
    {
        const auto look = user.look();
        for (const auto& row : allOf (look, ofType ("StripComponent")))
            if (! allOf (look, inside (row, withText (name))).empty())
                return row;
        return {};
    }

    // The id the program gave the strip, from its learnable volume.
    int stripId (const juce::String& name)
    {
        const auto row = stripRow (name);
        if (! row.has_value())
            return 0;
        for (const auto& s : allOf (user.look(), inside (*row, [] (const Seen& x) { return x.learn.startsWith ("gain:"); })))
            return s.learn.fromFirstOccurrenceOf (":", false, false).getIntValue();
        return 0;
    }

    // Rack page toolbar: the instrument menu by company, the plug-in.
    void addInstrumentStrip (const juce::String& plugin)
    {
        const auto companyWanted = both (ofType ("ItemComponent"), withTitle (testplugins::kVendor));
        clickUntil (withTooltip ("Agregar una tira de instrumento"), "add instrument", [&] { return isOnScreen (companyWanted); });
        const auto company = user.waitFor (companyWanted);
        ASSERT_TRUE (company.has_value());
        user.hover (company->centre());
        const auto item = user.waitFor (both (withTitle (plugin), ofType ("ItemComponent")));
        ASSERT_TRUE (item.has_value());
        user.chooseMenuItem (*item);
        ASSERT_TRUE (waitUntil ([&] { return log().contains ("Cargado bien: '" + plugin + "'"); }, 30000)) << log();
        moveEditorAside (plugin);
        ASSERT_TRUE (waitUntil ([&] { return stripRow (plugin).has_value(); }, 10000));
    }

    // From the palette on the right onto the strip's row.
    void dropEffectOnStrip (const juce::String& effect, const juce::String& strip)
    {
        const auto source = user.waitFor (both (ofType ("RowComponent"), withTitle (effect)));
        ASSERT_TRUE (source.has_value()) << "not in the palette: " << effect;
        const auto row = stripRow (strip);
        ASSERT_TRUE (row.has_value());
        user.drag (source->centre(), row->centre());
        ASSERT_TRUE (waitUntil ([&] { return log().contains ("Cargado bien: '" + effect + "'"); }, 30000)) << log();
        moveEditorAside (effect);
        const auto after = stripRow (strip);
        ASSERT_TRUE (after.has_value());
        EXPECT_TRUE (user.waitFor (inside (*after, withText (effect))).has_value()) << "no effect button on the row";
    }

    void addAudioStrip()
    {
        ASSERT_TRUE (clickUntil (withTooltip ("Agregar un canal de audio (microfono, guitarra, bajo...)"), "add audio",
                                 [&] { return stripRow ("Audio").has_value(); }));
    }

    // The row's "Colas" button, on.
    void letTailsRingOut (const juce::String& strip)
    {
        const auto row = stripRow (strip);
        ASSERT_TRUE (row.has_value());
        const auto tails = inside (*row, withText ("Colas"));
        const auto tailsOn = [&] { return isOnScreen (both (tails, [] (const Seen& s) { return s.on; })); };
        if (! tailsOn())
            EXPECT_TRUE (clickUntil (tails, "Colas", tailsOn));
    }

    // The row's send knob to a bus, turned up by a drag.
    void setSend (const juce::String& strip, const juce::String& bus)
    {
        const auto row = stripRow (strip);
        ASSERT_TRUE (row.has_value());
        const auto knob = user.waitFor (inside (*row, withTooltip ("Envio hacia el bus " + bus)));
        ASSERT_TRUE (knob.has_value());
        user.drag (knob->centre(), knob->centre() + juce::Point<int> (0, -60));
    }

    // The mixing desk's "Activa" toggle of a strip, in the part on screen.
    void setStripActive (int id, bool active)
    {
        const auto toggle = withLearn ("active:" + juce::String (id));
        ASSERT_TRUE (clickUntil (withTooltip ("Vista de mesa de mezcla"), "desk view", [&] { return isOnScreen (toggle); }));
        const auto asWanted = [&] { return isOnScreen (both (toggle, [active] (const Seen& s) { return s.on == active; })); };
        if (! asWanted())
            EXPECT_TRUE (clickUntil (toggle, "Activa", asWanted));
        clickUntil (withTooltip ("Vista de filas"), "rows view", [&] { return isOnScreen (ofType ("StripComponent")); });
    }

    // A row of the setlist panel: the n-th (from 0) with that name.
    void selectInSetlist (const juce::String& name, int occurrence)
    {
        std::vector<Seen> rows;
        waitUntil ([&] { rows = allOf (user.look(), both (ofType ("RowComponent"), withTooltip (name))); return (int) rows.size() > occurrence; }, 10000);
        ASSERT_GT ((int) rows.size(), occurrence) << name;
        // The Set Up mix below the rows names the Set Up and part in edit.
        const auto setUpTitle = both (ofType ("Label"), [n = occurrence + 1] (const Seen& s) { return s.text.startsWith (juce::String (n) + ". "); });
        const auto partLine = both (ofType ("Label"), [name] (const Seen& s) { return s.text.startsWith ("Parte: " + name + " "); });
        const auto row = rows[(size_t) occurrence].bounds;
        EXPECT_TRUE (clickUntil ([row] (const Seen& s) { return s.bounds == row; }, name.toRawUTF8(),
                                 [&] { const auto look = user.look(); return ! allOf (look, setUpTitle).empty() && ! allOf (look, partLine).empty(); }));
    }

    int countInSetlist (const juce::String& name)
    {
        return (int) allOf (user.look(), both (ofType ("RowComponent"), withTooltip (name))).size();
    }

    void addSetUp()
    {
        const int before = countInSetlist ("Parte 1");
        ASSERT_TRUE (clickUntil (withText ("+ Set Up"), "+ Set Up", [&] { return countInSetlist ("Parte 1") > before; }));
        EXPECT_EQ (countInSetlist ("Parte 1"), before + 1);
    }

    void addPart()
    {
        const int before = countInSetlist ("Parte 2");
        ASSERT_TRUE (clickUntil (withText ("+ Parte"), "+ Parte", [&] { return countInSetlist ("Parte 2") > before; }));
        EXPECT_EQ (countInSetlist ("Parte 2"), before + 1);
    }

    // The setlist's MIDI actions: "Aprender" on the action's row, then the pedal.
    void learnAction (const juce::String& action, const MidiCable& pedal, int controller)
    {
        const auto actionLabel = both (ofType ("Label"), withText (action));
        clickUntil (withTooltip ("Control MIDI: asignar pedales y botones a las acciones"), "MIDI actions",
                    [&] { return isOnScreen (actionLabel); });
        const auto label = user.waitFor (actionLabel);
        ASSERT_TRUE (label.has_value());
        const auto sameRow = [y = label->centre().y] (const Seen& s) { return std::abs (s.centre().y - y) < 8; };
        ASSERT_TRUE (clickUntil (both (withText ("Aprender"), sameRow), "learn",
                                 [&] { return isOnScreen (both (withText ("Esperando mensaje MIDI..."), sameRow)); }));
        pedal.press (controller);
        const auto bound = user.waitFor (both (ofType ("Label"), both (sameRow, [&] (const Seen& s)
        {
            return s.text.isNotEmpty() && s.text != action && s.text != "Sin asignar" && s.text != "Esperando mensaje MIDI...";
        })));
        ASSERT_TRUE (bound.has_value());
        EXPECT_TRUE (bound->text.contains (juce::String (controller))) << bound->text;
        user.key ("Escape");
        ASSERT_TRUE (user.waitUntilGone (withText ("Aprender")));
    }

    // Waits until the screen inside `area` differs from `before` in more
    // than one in a hundred sampled pixels: a new part's title and list
    // highlight, say; the LIVE view at rest changes nothing there.
    bool waitForScreenChange (const juce::Image& before, juce::Rectangle<int> area, int timeoutMs = 10000)
    {
        return waitUntil ([&]
        {
            const auto now = user.screenshot();
            if (! now.isValid() || ! before.isValid())
                return false;
            int changed = 0, sampled = 0;
            for (int y = area.getY(); y < area.getBottom(); y += 3)
                for (int x = area.getX(); x < area.getRight(); x += 3, ++sampled)
                    changed += now.getPixelAt (x, y) != before.getPixelAt (x, y) ? 1 : 0;
            return changed * 100 > sampled;
        }, timeoutMs);
    }

    void saveSession()
    {
        const auto before = sessionFile().getLastModificationTime();
        ASSERT_TRUE (clickUntil (withTooltip ("Guardar la sesion"), "save",
                                 [&] { return sessionFile().getLastModificationTime() > before; }));
    }
};

// Where a part leaves a strip: its STRIP inside the PART, by rack position.
const juce::XmlElement* partStrip (const juce::XmlElement& setlist, int song, int part, int position)
{
    int s = 0;
    for (auto* songElement : setlist.getChildWithTagNameIterator ("SONG"))
        if (s++ == song)
        {
            int p = 0;
            for (auto* partElement : songElement->getChildWithTagNameIterator ("PART"))
                if (p++ == part)
                    for (auto* st : partElement->getChildWithTagNameIterator ("STRIP"))
                        if (st->getIntAttribute ("index", -1) == position)
                            return st;
        }
    return nullptr;
}
} // namespace

TEST_F (EndToEnd, AFirstShow)
{
    ASSERT_NO_FATAL_FAILURE (installPlugins());
    ASSERT_NO_FATAL_FAILURE (startProgram());
    MidiCable midi (pipe);
    ASSERT_TRUE (midi.isOpen());

    //== Building it ==========================================================
    ASSERT_NO_FATAL_FAILURE (scanPlugins (2));
    openTab ("Rack");
    ASSERT_NO_FATAL_FAILURE (addInstrumentStrip (names::synth));
    ASSERT_NO_FATAL_FAILURE (dropEffectOnStrip (names::echo, names::synth));
    ASSERT_NO_FATAL_FAILURE (addAudioStrip());
    ASSERT_NO_FATAL_FAILURE (letTailsRingOut (names::synth));
    ASSERT_NO_FATAL_FAILURE (setSend (names::synth, "Retorno A"));
    const int synth = stripId (names::synth);
    ASSERT_GT (synth, 0);

    // Set Up 1: the synth plays in its first part, is off in its second;
    // Set Up 2, made while it plays, has it in both. (A Set Up shows only
    // the strips one of its parts uses.)
    ASSERT_NO_FATAL_FAILURE (addSetUp());
    ASSERT_NO_FATAL_FAILURE (addPart());
    ASSERT_NO_FATAL_FAILURE (selectInSetlist ("Parte 1", 0));
    ASSERT_NO_FATAL_FAILURE (addPart());
    ASSERT_NO_FATAL_FAILURE (selectInSetlist ("Parte 2", 0));
    ASSERT_NO_FATAL_FAILURE (setStripActive (synth, false));
    ASSERT_NO_FATAL_FAILURE (learnAction ("Parte siguiente", midi, pedalController));
    ASSERT_NO_FATAL_FAILURE (selectInSetlist ("Parte 1", 0));
    ASSERT_NO_FATAL_FAILURE (saveSession());
    ASSERT_NO_FATAL_FAILURE (quitProgram());

    //== What was saved =======================================================
    {
        const auto session = juce::parseXML (sessionFile());
        ASSERT_NE (session, nullptr);
        std::vector<const juce::XmlElement*> strips;
        for (auto* s : session->getChildWithTagNameIterator ("STRIP"))
            strips.push_back (s);
        ASSERT_GE (strips.size(), 2u);
        const auto& first = *strips[0];
        EXPECT_EQ (first.getStringAttribute ("kind"), "instrument");
        EXPECT_EQ (first.getStringAttribute ("name"), names::synth);
        EXPECT_TRUE (first.getBoolAttribute ("tails"));
        ASSERT_NE (first.getChildByName ("EFFECT"), nullptr);
        EXPECT_EQ (first.getChildByName ("EFFECT")->getChildByName ("PLUGIN")->getStringAttribute ("name"), names::echo);
        EXPECT_EQ (strips[1]->getStringAttribute ("kind"), "audio");

        // The send went up to a return bus.
        float loudestSend = -100.0f;
        for (auto* send : first.getChildWithTagNameIterator ("SEND"))
            loudestSend = juce::jmax (loudestSend, (float) send->getDoubleAttribute ("db", -100.0));
        EXPECT_GT (loudestSend, -60.0f);

        const auto* setlist = session->getChildByName ("SETLIST");
        ASSERT_NE (setlist, nullptr);
        int songs = 0;
        for (auto* song : setlist->getChildWithTagNameIterator ("SONG"))
        {
            ++songs;
            int parts = 0;
            for (auto* p : song->getChildWithTagNameIterator ("PART"))
                parts += p != nullptr ? 1 : 0;
            EXPECT_EQ (parts, 2) << song->getStringAttribute ("name");
        }
        EXPECT_EQ (songs, 2);
        struct Case { int song, part; bool active; };
        for (const auto c : { Case { 0, 0, true }, Case { 0, 1, false }, Case { 1, 0, true }, Case { 1, 1, true } })
        {
            SCOPED_TRACE ("Set Up " + juce::String (c.song + 1) + ", part " + juce::String (c.part + 1));
            const auto* st = partStrip (*setlist, c.song, c.part, 0);
            ASSERT_NE (st, nullptr);
            EXPECT_EQ (st->getBoolAttribute ("active"), c.active);
        }
        bool learned = false;
        for (auto* a : setlist->getChildWithTagNameIterator ("ACTION"))
            learned = learned || (a->getIntAttribute ("index", -1) == (int) Show::nextPart && a->getIntAttribute ("binding") != 0);
        EXPECT_TRUE (learned);
    }

    //== The next start finds it all ==========================================
    ASSERT_NO_FATAL_FAILURE (startProgram());
    MidiCable keys (pipe);
    ASSERT_TRUE (keys.isOpen());
    // Each load of the restore is logged again (the log of the first run was kept aside).
    for (const auto* name : { names::synth, names::echo })
        ASSERT_TRUE (waitUntil ([&] { return log().contains ("Cargado bien: '" + juce::String (name) + "'"); }, 30000)) << log();
    EXPECT_TRUE (waitUntil ([&] { return stripRow (names::synth).has_value() && stripRow ("Audio").has_value(); }, 10000));
    EXPECT_EQ (countInSetlist ("Parte 1"), 2);
    EXPECT_EQ (countInSetlist ("Parte 2"), 2);
    EXPECT_TRUE (user.waitFor (both (ofType ("RowComponent"), withTitle (names::echo))).has_value()) << "the palette forgot the scan";

    //== Playing it from the LIVE view ========================================
    JackEar ear (jack.getName());
    ASSERT_TRUE (ear.isOpen());
    ASSERT_TRUE (waitUntil ([&] { return ear.connectToProgram(); }, 10000));

    const auto rackPicture = user.screenshot();
    clickUntil (withText ("LIVE"), "LIVE", [&] { return isOnScreen (ofType ("LiveView")); });
    const auto live = user.waitFor (ofType ("LiveView"));
    ASSERT_TRUE (live.has_value());
    const auto stage = live->bounds;
    EXPECT_TRUE (waitForScreenChange (rackPicture, stage)) << "the LIVE view never showed";
    ASSERT_TRUE (ear.waitForSilence (10000));

    // Set Up 1, part 1: the synth sounds.
    int from = ear.now();
    keys.noteOn (note);
    ear.listen (0.4);
    keys.noteOff (note);
    const float partOne = ear.peakBetween (from, ear.listen (0.1));
    EXPECT_GT (partOne, 0.05f);
    ASSERT_TRUE (ear.waitForSilence (15000)) << "the first note never ended";

    // Part 2 by the arrow key while a note is held: the synth goes off with
    // tails, so what was playing rings out through the echo and dies away.
    keys.noteOn (note);
    ear.listen (0.3);
    const auto partOnePicture = user.screenshot();
    user.key ("Right");
    const int switched = ear.now();
    ear.listen (0.1);
    keys.noteOff (note);
    const int released = ear.listen (0.05);
    ear.listen (0.6);
    const float ringing = ear.peakBetween (released, released + blocksPerSecond / 2);
    EXPECT_GT (ringing, 0.01f) << "no tail after the part change; peaks from 0.5 s before the switch, every 0.1 s: "
                               << ear.timeline (switched - blocksPerSecond / 2, ear.now());
    EXPECT_GT (ear.peakBetween (switched, released), 0.05f) << "the held note was cut at the part change";
    EXPECT_TRUE (waitForScreenChange (partOnePicture, stage)) << "the arrow key did not show the next part";
    ASSERT_TRUE (ear.waitForSilence (15000)) << "the tail never died away";
    // Decaying: each half second quieter than the one before, until silence.
    {
        const float early = ear.peakBetween (released + blocksPerSecond / 2, released + blocksPerSecond);
        const float later = ear.peakBetween (released + blocksPerSecond, released + 3 * blocksPerSecond / 2);
        EXPECT_LT (later, early);
    }

    // A new note in part 2 is not heard.
    from = ear.now();
    keys.noteOn (note);
    ear.listen (0.4);
    keys.noteOff (note);
    EXPECT_LT (ear.peakBetween (from, ear.listen (0.3)), silence) << "the switched-off synth still plays";

    // The learned pedal: next part, Set Up 2, where the synth plays again.
    const auto partTwoPicture = user.screenshot();
    keys.press (pedalController);
    EXPECT_TRUE (waitForScreenChange (partTwoPicture, stage)) << "the pedal did not show the next part";
    from = ear.now();
    const bool heardAgain = waitUntil ([&]
    {
        keys.noteOn (note);
        ear.listen (0.2);
        keys.noteOff (note);
        return ear.peakBetween (from, ear.now()) > 0.05f;
    }, 8000);
    EXPECT_TRUE (heardAgain) << "the pedal did not bring the next part";

    // Nothing hangs: all silent at the end, and the program still answers.
    EXPECT_TRUE (ear.waitForSilence (15000, blocksPerSecond)) << "a note hangs";
    user.key ("Escape");
    EXPECT_TRUE (user.waitUntilGone (ofType ("LiveView")));
    ASSERT_NO_FATAL_FAILURE (quitProgram());
    EXPECT_TRUE (log().contains ("Cierre de la aplicacion"));
}
