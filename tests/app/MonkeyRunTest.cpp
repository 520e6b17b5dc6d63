// SPDX-License-Identifier: GPL-3.0-or-later
// Random input over every page of the real program while it plays a session
// of test plug-ins on a JACK server and autosaves every few seconds: clicks,
// drags, wheel and keys through the X server, pages, views and themes
// through its control pipe. It must not crash, its sanitizers (in a
// sanitizer build, see ./monkey) must stay silent, its message thread must
// never stall past half a second, and every session it autosaved must
// restore. A seed reproduces a run; a failure prints it with the last
// hundred actions.
//
//   BRENVIK_MONKEY_SECONDS   length of the run (default 100)
//   BRENVIK_MONKEY_SEED      the seed (default: from the clock)
//   BRENVIK_MONKEY_APP       the program to run (default: this build's)
//   BRENVIK_MONKEY_REPORT    a file that receives the run's figures
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <map>

#include "app/SessionFiles.h"
#include "engine/RackEngine.h"
#include "support/AppProbe.h"
#include "support/ProgramOnFolder.h"
#include "support/Waiting.h"
#include "support/WatchedProgram.h"

using namespace brenvik;
using namespace brenvik::test;

namespace
{
juce::String environmentOr (const char* name, const juce::String& fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr && *text != 0 ? juce::String (text) : fallback;
}

// What sanitizers and the program's watch write when something went wrong.
juce::StringArray reportsIn (const juce::String& output)
{
    juce::StringArray found;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.contains ("ERROR: AddressSanitizer") || line.contains ("ERROR: LeakSanitizer")
            || line.contains ("runtime error:") || line.contains ("Hilo de mensajes"))
            found.add (line);
    return found;
}

// The random hand: one action at a time through xdotool, each written down.
class Monkey
{
public:
    Monkey (juce::int64 seed, const juce::String& d, juce::Rectangle<int> w) : random (seed), display (d), window (w) {}

    static constexpr int remembered = 100;

    // Pages, views and themes come through the pipe; everything else is the mouse and keys.
    juce::String next (WatchedProgram& program, std::map<juce::String, int>& visits)
    {
        const int roll = random.nextInt (100);
        juce::String action;
        // Every twelfth action moves on to the next place, so even a short
        // run on a slow machine sees them all; the rest is chance.
        if (++count % 12 == 0)
        {
            static const char* places[] = { "view rows", "view desk", "view zones", "page Nodos", "page Fx Mixer",
                                            "page Plugins", "page Audio / MIDI", "live" };
            action = places[(count / 12) % (int) std::size (places)];
            place = action;
            ++visits[action];
            program.send (action, 20000);
        }
        else if (roll < 2)
        {
            static const char* themes[] = { "linear", "linear-claro", "vanguard-aurora", "galeria-claro", "galeria-oscuro" };
            action = "theme " + juce::String (themes[random.nextInt ((int) std::size (themes))]);
            program.send (action, 20000);
        }
        else if (roll < 48)
            action = pointer ({ "click", juce::String (random.nextInt (10) < 8 ? 1 : 3) });
        else if (roll < 55)
            action = pointer ({ "click", "--repeat", "2", "1" });
        else if (roll < 70)
        {
            const auto from = point(), to = point();
            action = xdotool ({ "mousemove", juce::String (from.x), juce::String (from.y), "mousedown", "1",
                                "mousemove", juce::String ((from.x + to.x) / 2), juce::String ((from.y + to.y) / 2), "sleep", "0.05",
                                "mousemove", juce::String (to.x), juce::String (to.y), "sleep", "0.05", "mouseup", "1" });
        }
        else if (roll < 80)
            action = pointer ({ "click", "--repeat", juce::String (1 + random.nextInt (5)), random.nextBool() ? "4" : "5" });
        else
        {
            static const char* keys[] = { "Escape", "Return", "Tab", "space", "Left", "Right", "Up", "Down", "BackSpace",
                                          "Delete", "Home", "End", "Page_Up", "Page_Down", "a", "z", "1", "9", "minus",
                                          "plus", "ctrl+z", "ctrl+y", "ctrl+a", "ctrl+c", "ctrl+v", "ctrl+s", "shift+Tab", "F1" };
            action = xdotool ({ "key", keys[random.nextInt ((int) std::size (keys))] });
        }
        remember (action);
        return action;
    }

    juce::String lastAction() const { return last.empty() ? juce::String ("(none)") : last.back(); }
    // Where the window was when the last action came: a report's page, even an hour in.
    juce::String lastPlace() const { return place.isEmpty() ? juce::String ("the start") : place; }

    juce::String lastActions() const
    {
        juce::String text;
        for (const auto& a : last)
            text << "  " << a << "\n";
        return text;
    }

    int pauseMs() { return 30 + random.nextInt (200); }

private:
    juce::Point<int> point()
    {
        return { window.getX() + random.nextInt (window.getWidth()), window.getY() + random.nextInt (window.getHeight()) };
    }

    juce::String pointer (const juce::StringArray& then)
    {
        const auto p = point();
        juce::StringArray args { "mousemove", juce::String (p.x), juce::String (p.y) };
        args.addArray (then);
        return xdotool (args);
    }

    juce::String xdotool (const juce::StringArray& args)
    {
        juce::StringArray command { "env", "DISPLAY=" + display, "xdotool" };
        command.addArray (args);
        juce::ChildProcess child;
        if (child.start (command, 0))
            child.waitForProcessToFinish (10000);
        return "xdotool " + args.joinIntoString (" ");
    }

    void remember (const juce::String& action)
    {
        last.push_back (action);
        if ((int) last.size() > remembered)
            last.pop_front();
    }

    juce::Random random;
    juce::String place;
    int count = 0;
    const juce::String display;
    const juce::Rectangle<int> window;
    std::deque<juce::String> last;
};

juce::Rectangle<int> mainWindowArea (const juce::String& display)
{
    juce::ChildProcess child;
    if (! child.start (juce::StringArray { "env", "DISPLAY=" + display, "xdotool", "search", "--onlyvisible", "--name", "^Brenvik$",
                                           "getwindowgeometry", "--shell" }))
        return {};
    const auto text = child.readAllProcessOutput();
    auto value = [&text] (const char* key)
    {
        return text.fromFirstOccurrenceOf (juce::String ("\n") + key + "=", false, false).upToFirstOccurrenceOf ("\n", false, false).getIntValue();
    };
    return { value ("X"), value ("Y"), value ("WIDTH"), value ("HEIGHT") };
}

// A kept session restores into a fresh program: no damage, no failure, and
// every strip the file names is there.
void expectRestores (const juce::File& copy, const juce::File& scratch)
{
    SCOPED_TRACE (copy.getFileName());
    scratch.deleteRecursively();
    ASSERT_TRUE (scratch.createDirectory());
    ASSERT_TRUE (copy.copyFileTo (scratch.getChildFile (SessionFiles::sessionFileName)));
    const auto document = juce::XmlDocument::parse (copy);
    ASSERT_NE (document, nullptr);
    int strips = 0;
    for (auto* e : document->getChildWithTagNameIterator ("STRIP"))
        strips += e != nullptr ? 1 : 0;

    ProgramOnFolder program (scratch);
    program.program.start();
    ASSERT_TRUE (waitForRestore (program.files));
    EXPECT_FALSE (program.files.wereBothFilesDamaged());
    EXPECT_FALSE (program.program.getLastStatusMessage().startsWith (SessionFiles::restoreFailedPrefix))
        << program.program.getLastStatusMessage();
    EXPECT_FALSE (program.program.getLastStatusMessage().contains (SessionFiles::fromBackupText));
    EXPECT_EQ ((int) program.rack.getStrips().size(), strips);
}
} // namespace

TEST (MonkeyRun, RandomInputOverEveryPageLeavesNoReportNoStallAndSessionsThatRestore)
{
    const auto seconds = environmentOr ("BRENVIK_MONKEY_SECONDS", "100").getIntValue();
    const auto seed = environmentOr ("BRENVIK_MONKEY_SEED", juce::String (juce::Time::currentTimeMillis() % 1000000)).getLargeIntValue();
    const juce::File app (environmentOr ("BRENVIK_MONKEY_APP", AppRun::executable().getFullPathName()));
    std::printf ("monkey: seed %lld, %d s, %s\n", (long long) seed, seconds, app.getFullPathName().toRawUTF8());
    std::fflush (stdout);
    SCOPED_TRACE ("seed " + juce::String (seed) + " (BRENVIK_MONKEY_SEED reproduces the run)");

    XvfbServer display (1920, 1080);
    JackDummyServer server ({ 48000, 256, 4, 2 });
    ASSERT_TRUE (display.isRunning());
    ASSERT_TRUE (server.isRunning());
    IsolatedHome home;
    StagedSession staged;
    staged.strips = 6;
    staged.autosaveSeconds = 3;
    ASSERT_EQ (writeStagedSession (home.getAppFolder(), server, staged), "");

    WatchedProgram program (home, display.getDisplay(), app);
    // A lower limit than the stage's half second finds what comes close to it.
    ASSERT_TRUE (program.start (environmentOr ("BRENVIK_MONKEY_STALL_MS", "500").getIntValue()));
    ASSERT_TRUE (waitForMainWindow (display.getDisplay(), 120000)) << program.output();
    ASSERT_TRUE (program.waitForRestore (180000)) << program.output();
    const auto window = mainWindowArea (display.getDisplay());
    ASSERT_FALSE (window.isEmpty()) << "no main window found";

    // Each autosave that wrote something new is kept to be restored afterwards.
    const auto sessionFile = home.getAppFolder().getChildFile (SessionFiles::sessionFileName);
    const auto kept = home.getHome().getChildFile ("kept-sessions");
    ASSERT_TRUE (kept.createDirectory());
    juce::MemoryBlock lastKept;
    int keptCount = 0;
    auto keepSession = [&]
    {
        juce::MemoryBlock bytes;
        if (sessionFile.loadFileAsData (bytes) && bytes.getSize() > 0 && bytes != lastKept)
        {
            lastKept = bytes;
            kept.getChildFile ("session-" + juce::String (++keptCount).paddedLeft ('0', 5) + ".xml").replaceWithData (bytes.getData(), bytes.getSize());
        }
    };

    Monkey monkey (seed, display.getDisplay(), window);
    std::map<juce::String, int> visits;
    int actions = 0;
    juce::StringArray reports;
    juce::String actionsBeforeFirstReport;
    juce::StringArray placed;
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    auto lastKeep = 0.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        monkey.next (program, visits);
        ++actions;
        juce::Thread::sleep (monkey.pauseMs());
        if (juce::Time::getMillisecondCounterHiRes() - lastKeep > 1000.0)
        {
            lastKeep = juce::Time::getMillisecondCounterHiRes();
            keepSession();
            reports = reportsIn (program.output());
            // Each report is written down with the action that came before
            // it, to tell which page or gesture it follows.
            for (int i = placed.size(); i < reports.size(); ++i)
                placed.add (reports[i] + "    [after " + juce::String (actions) + ": " + monkey.lastAction() + ", on " + monkey.lastPlace() + "]");
            // A long run goes on past a report (UBSan and the stall watch do
            // not stop the program) so it shows every one, but the actions
            // that led to the first are the ones worth printing.
            if (! reports.isEmpty() && actionsBeforeFirstReport.isEmpty())
                actionsBeforeFirstReport = monkey.lastActions();
        }
        if (! program.process().isRunning())
            break;
    }
    const bool ranToTheEnd = program.process().isRunning();
    const int exitCode = ranToTheEnd ? program.stop() : program.process().getExitCode();
    keepSession();
    reports = reportsIn (program.output());

    juce::String pages;
    for (const auto& [place, count] : visits)
        pages << place << " x" << count << "; ";
    const auto figures = juce::String::formatted ("seed %lld, %d s, %d actions, %d sessions kept, exit %d, reports %d\n",
                                                  (long long) seed, seconds, actions, keptCount, exitCode, reports.size())
                         + "visited: " + pages + "\n";
    std::printf ("monkey: %s", figures.toRawUTF8());
    if (const auto reportFile = environmentOr ("BRENVIK_MONKEY_REPORT", {}); reportFile.isNotEmpty())
    {
        for (int i = placed.size(); i < reports.size(); ++i)
            placed.add (reports[i] + "    [after the run]");
        juce::File (reportFile).replaceWithText (figures + placed.joinIntoString ("\n"));
    }

    const auto onFailure = "seed " + juce::String (seed) + ", last actions"
                           + (actionsBeforeFirstReport.isEmpty() ? ":\n" + monkey.lastActions()
                                                                 : " before the first report:\n" + actionsBeforeFirstReport)
                           + "program output (end):\n" + program.output().getLastCharacters (20000);
    EXPECT_TRUE (ranToTheEnd) << onFailure;
    EXPECT_EQ (exitCode, 0) << onFailure;
    EXPECT_TRUE (reports.isEmpty()) << reports.joinIntoString ("\n") << "\n" << onFailure;
    EXPECT_GE (visits.size(), 8u) << "the run did not get through every page; " << pages;

    EXPECT_GT (keptCount, 0);
    for (const auto& copy : kept.findChildFiles (juce::File::findFiles, false, "session-*.xml"))
        expectRestores (copy, home.getHome().getChildFile ("restore-check"));
}
