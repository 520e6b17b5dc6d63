// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <vector>

namespace brenvik
{
// "--self-test-rack SESSION_FILE REPORT_FOLDER SETTINGS_FILE": the whole
// setlist of a session played offline through the real rack, faster than
// real time, part by part as a pedal would step it, with a fixed MIDI
// pattern on every zone a part uses. What a musician would hear go wrong on
// stage is measured per part and written as "report.html" (with two
// pictures) and "summary.txt" in the report folder.
//
// The session file is only read; the program's context is built on a
// scratch folder holding a copy of the settings, whose device state gives
// the rate and block size (48 kHz / 512 without one) and whose known-plugin
// list keeps files that failed a scan out, as in the live program.
class RackRehearsal
{
public:
    // The exit code adds up what was found.
    enum Finding : int
    {
        clipping = 1,         // master or outputs 3-4 reached full scale
        clicks = 2,           // a discontinuity at a part switch
        hangingNotes = 4,     // a strip still sounding long after every key and pedal was released
        cpu = 8,              // blocks rendered slower than real time, again and again
        notLoaded = 16,       // plug-ins of the session that failed to load
        nonFinite = 32,       // NaN or infinity on an output
        unreadable = 64,      // the session could not be read, or it has nothing to play
        reportNotWritten = 128
    };

    struct Options
    {
        juce::File session, reportFolder, settings;
    };

    // The pattern played in each part, in seconds from its switch.
    struct Timeline
    {
        static constexpr double clickWindow = 0.2;      // after (and before) each switch
        static constexpr double chordOn = 0.3;
        static constexpr double releaseCarried = 0.35;  // the note held across the switch
        static constexpr double sustainOn = 0.9;
        static constexpr double chordOff = 1.1;
        static constexpr double sustainOff = 1.7;
        // Everything released this long ago must be silent by now.
        static constexpr double hangingAfter = 3.0;
        static constexpr double hangingCheck = sustainOff + hangingAfter;
        static constexpr double carriedOn = 4.75;
        static constexpr double partLength = 5.0;
    };

    struct PartResult
    {
        juce::String setUp, part;
        double start = 0.0;                   // seconds into the rehearsal
        double maxLoad = 0.0, meanLoad = 0.0; // block render time / block duration
        int blocks = 0, lateBlocks = 0;
        float masterPeak = 0.0f, outs34Peak = 0.0f;
        int masterClipped = 0, outs34Clipped = 0;
        int nonFiniteSamples = 0;
        float clickSize = 0.0f, clickBaseline = 0.0f;
        bool click = false;
        juce::StringArray clickStrips;  // strips switched at that moment
        juce::StringArray hanging;      // strips still sounding
        juce::String heaviestStrip;     // the strip that costs most, when the part is late
        bool cpuProblem = false;
        int findings = 0;
    };

    struct Result
    {
        juce::String sessionName;
        juce::String problem;                 // why nothing could be played
        juce::StringArray failedLoads;        // "strip: plugin: error"
        std::vector<PartResult> parts;
        double sampleRate = 0.0;
        int blockSize = 0;
        double envelopeStep = 0.02;           // seconds per point of masterEnvelope
        std::vector<float> masterEnvelope;    // peak of outputs 1-2 per step
        int code = 0;
    };

    // Starts the rehearsal (message thread); `done` gets the result once it
    // has been played and its files written.
    static void start (Options, std::function<void (const Result&)> done);

    static juce::String summaryText (const Result&);
    static juce::String htmlText (const Result&);
    static juce::Image levelPicture (const Result&);
    static juce::Image cpuPicture (const Result&);

    static constexpr const char* summaryFileName = "summary.txt";
    static constexpr const char* htmlFileName = "report.html";
    static constexpr const char* levelFileName = "master.png";
    static constexpr const char* cpuFileName = "cpu.png";
};

// The mode itself: finishes asynchronously with the exit code.
void startRackRehearsal (const juce::StringArray& args, std::function<void (int)> done);
} // namespace brenvik
