// Names and parameter IDs of the test plug-ins, shared by the plug-ins and
// the tests that drive them. Plain C++ so either side can include it.
#pragma once

namespace brenvik::testplugins
{
inline constexpr const char* kVendor = "Brenvik Test";

namespace names
{
inline constexpr const char* synth = "Brenvik Test Synth";
inline constexpr const char* monoSynth = "Brenvik Test Mono Synth";
inline constexpr const char* echo = "Brenvik Test Echo";
inline constexpr const char* sidechain = "Brenvik Test Sidechain";
inline constexpr const char* duoSynth = "Brenvik Duo Synth";
inline constexpr const char* duoFx = "Brenvik Duo Fx";
inline constexpr const char* dpfSynth = "Brenvik Test DPF Synth";
inline constexpr const char* dpfGain = "Brenvik Test DPF Gain";
inline constexpr const char* juceSynth = "Brenvik Test JUCE Synth";
inline constexpr const char* juceEcho = "Brenvik Test JUCE Echo";
} // namespace names

// IDs start at 1: JUCE 7.0.5 routes every MIDI controller of a plug-in
// without IMidiMapping to parameter ID 0.
namespace synthParam
{
enum : unsigned
{
    gain = 1,          // 0..1, default 1
    release = 2,       // 0..5 s, default 0.01 s
    load = 3,          // 0..1, default 0
    sustain = 100,     // hidden, CC 64
    allSoundOff = 101, // hidden, CC 120
    allNotesOff = 102, // hidden, CC 123
};
} // namespace synthParam

namespace echoParam
{
enum : unsigned
{
    time = 1,      // 0.01..2 s, default 0.25 s
    feedback = 2,  // 0..0.99, default 0.5
    mix = 3,       // 0..1, default 0.5
    bypass = 4,    // kIsBypass
    load = 5,      // 0..1, default 0
};
} // namespace echoParam

namespace sidechainParam
{
enum : unsigned
{
    sideGain = 1,  // 0..4, default 1
};
} // namespace sidechainParam

// Plug-ins built from modules/BrenvikTestFaulty.cpp, one fault each.
namespace faults
{
enum : int
{
    nan = 0,      // effect: any sound in gives NaN out
    reset = 1,    // echo whose reset keeps the tail
    latency = 2,  // passes audio straight through but reports claimedLatency
    state = 3,    // echo whose Mix is not saved in its state
    noteOff = 4,  // synth that ignores note-offs
    click = 5,    // synth without release: note-offs cut the wave
    slow = 6,     // synth that spends slowFactor times each block's duration
};
inline constexpr const char* names[] = { "Brenvik Fault NaN",   "Brenvik Fault Reset", "Brenvik Fault Latency",
                                         "Brenvik Fault State", "Brenvik Fault NoteOff", "Brenvik Fault Click",
                                         "Brenvik Fault Slow" };
inline constexpr unsigned claimedLatency = 256;
inline constexpr double slowFactor = 1.5;
} // namespace faults

inline constexpr int kEditorWidth = 420;
inline constexpr int kEditorHeight = 260;

// "Load" = 1 costs this many xorshift rounds per sample frame.
inline constexpr long long kLoadRoundsPerSample = 1000;

// Echo tails end when an echo falls below this fraction of its input.
inline constexpr double kEchoTailFloor = 1.0e-5;
} // namespace brenvik::testplugins
