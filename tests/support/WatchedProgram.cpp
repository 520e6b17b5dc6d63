// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/WatchedProgram.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "app/SessionFiles.h"
#include "app/SettingsStore.h"
#include "support/BigRack.h"
#include "support/ProgramOnFolder.h"

namespace brenvik::test
{
namespace
{
// Counts non-overlapping matches by resuming each search just past the previous one; "aaaa" with
// "aa" gives 2. send compares this count before and after writing, so an acknowledgement already
// in the output from an earlier identical line is not taken for the new one.
int occurrences (const juce::String& text, const juce::String& part)
{
    int count = 0;
    for (int at = text.indexOf (part); at >= 0; at = text.indexOf (at + part.length(), part))
        ++count;
    return count;
}
} // namespace

// Returns an empty string on success, otherwise a short reason. The rack is built and saved inside
// an inner scope, so the ProgramOnFolder and BigRack are destroyed before the JACK device below is
// opened.
juce::String writeStagedSession (const juce::File& folder, const JackDummyServer& server, const StagedSession& staged)
{
    if (! folder.createDirectory())
        return "no folder";
    {
        ProgramOnFolder program (folder);
        BigRack rack (program.rack, staged.strips, staged.load);
        if (! rack.complete)
            return "the rack's plug-ins did not all load";
        // Strips from index activeStrips onward are switched off. With 8 strips and activeStrips
        // 3, ids 3 to 7 go off. A negative count is clamped to 0, which switches every strip off;
        // a count at or above the strip count leaves all of them on.
        for (size_t i = (size_t) juce::jmax (0, staged.activeStrips); i < rack.ids.size(); ++i)
            program.rack.setStripActive (rack.ids[i], false);
        if (! program.files.saveSession (true))
            return "the session was not saved";
    }

    // The device state as the program stores it, read from a device opened on the server.
    server.makeDefaultForThisProcess();
    // makeDefaultForThisProcess must come first so JUCE's JACK type connects to this test's
    // server. getAvailableDeviceTypes fills the manager's type list, which must happen before
    // "JACK" can be selected by name.
    juce::AudioDeviceManager devices;
    devices.getAvailableDeviceTypes();
    devices.setCurrentAudioDeviceType ("JACK", true);
    // Asks for 2 inputs and 4 outputs with no saved state, letting the manager pick the default
    // device; a non-empty error means no device opened.
    if (const auto error = devices.initialise (2, 4, nullptr, true); error.isNotEmpty())
        return "JACK: " + error;
    // The manager writes a state only for a device chosen by hand; this is
    // the state it would write for the one it opened.
    const auto setup = devices.getAudioDeviceSetup();
    // The attribute names follow the manager's DEVICESETUP layout, so the program can restore this
    // device from the settings.
    auto state = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    state->setAttribute ("deviceType", devices.getCurrentAudioDeviceType());
    state->setAttribute ("audioOutputDeviceName", setup.outputDeviceName);
    state->setAttribute ("audioInputDeviceName", setup.inputDeviceName);
    state->setAttribute ("audioDeviceRate", setup.sampleRate);
    state->setAttribute ("audioDeviceBufferSize", setup.bufferSize);
    // Closed here, so no client from this process stays on the server once the settings are
    // written.
    devices.closeAudioDevice();

    auto settings = openSettings (folder.getChildFile ("Brenvik.settings"));
    settings->setValue (SettingsKeys::audioDeviceState, state.get());
    // Autosave and theme are written only when the staged session asks for them; otherwise the
    // program uses its own defaults.
    if (staged.autosaveSeconds > 0)
        settings->setValue (SettingsKeys::autosaveSeconds, staged.autosaveSeconds);
    if (staged.theme.isNotEmpty())
        settings->setValue (SettingsKeys::theme, staged.theme);
    return settings->save() ? juce::String() : "the settings were not saved";
}

WatchedProgram::WatchedProgram (const IsolatedHome& home, const juce::String& display, const juce::File& program)
    : run (home, display), pipe (home.getHome().getChildFile ("control.fifo"))
{
    run.program = program;
}

// A program still running gets SIGTERM and up to 20 s to exit before it is killed; the pipe
// descriptor is closed afterwards.
WatchedProgram::~WatchedProgram()
{
    if (process().isRunning())
        stop (20000);
    if (pipeFd >= 0)
        ::close (pipeFd);
}

// If the FIFO already exists from an earlier start, mkfifo fails and open uses the existing one.
// The caller's variables are copied first and the two control variables are set over them, so the
// control variables win on a clash. The program starts only if the pipe opened.
bool WatchedProgram::start (int stallLimitMs, const juce::StringPairArray& environment)
{
    ::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600);
    // Read and write, so opening never waits for the program's end to be open.
    pipeFd = ::open (pipe.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
    run.environment = environment;
    run.environment.set ("BRENVIK_CONTROL_PIPE", pipe.getFullPathName());
    run.environment.set ("BRENVIK_WATCH_MESSAGE_THREAD", juce::String (stallLimitMs));
    return pipeFd >= 0 && run.start();
}

// True only when a new "control hecho: <line>" appears in the output and the program is still
// running. A short write, a time-out or the program exiting gives false; the wait also ends early
// on exit, and the final isRunning check turns that into false.
bool WatchedProgram::send (const juce::String& line, int timeoutMs)
{
    const auto ack = "control hecho: " + line + "\n";
    const int before = occurrences (output(), ack);
    const auto text = line + "\n";
    if (::write (pipeFd, text.toRawUTF8(), text.getNumBytesAsUTF8()) != (ssize_t) text.getNumBytesAsUTF8())
        return false;
    return waitUntil ([&] { return occurrences (output(), ack) > before || ! process().isRunning(); }, timeoutMs)
           && process().isRunning();
}

// Resends "restored" and waits up to 2000 ms each time. Returns true on the first acknowledged
// send, and gives up when the deadline passes or the process stops.
bool WatchedProgram::waitForRestore (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end && process().isRunning())
        if (send ("restored", 2000))
            return true;
    return false;
}

// Reads /proc/<pid>/stat. After the last ")", index 0 is the state (field 3), so fields 14 and 15
// land at indices 11 and 12. Their tick counts are divided by ticks per second: 250 + 50 ticks at
// 100 per second gives 3.0 s. An unreadable or short file gives 0.
double WatchedProgram::cpuSeconds()
{
    const auto stat = juce::File ("/proc/" + juce::String (process().getPid()) + "/stat").loadFileAsString();
    // The fields after the command name, which may hold spaces, start at its closing parenthesis.
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
    // utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
    if (fields.size() < 13)
        return 0.0;
    return (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / (double) ::sysconf (_SC_CLK_TCK);
}

int WatchedProgram::stop (int timeoutMs)
{
    // The exit code is returned only if the program ends within timeoutMs; otherwise it is killed
    // and -1 is returned.
    process().sendSignal (SIGTERM);
    if (process().waitForExit (timeoutMs))
        return process().getExitCode();
    process().kill();
    return -1;
}
} // namespace brenvik::test
