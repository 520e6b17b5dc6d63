// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/AudioThreadGuard.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <execinfo.h>
#include <mutex>
#include <vector>

namespace brenvik::test::audiothread
{
namespace
{
thread_local bool insideCallback = false;
std::atomic<bool> hooked { false };

constexpr int locks = 1 << (int) Kind::blockingLock;
constexpr int heap = (1 << (int) Kind::allocation) | (1 << (int) Kind::deallocation);

// Framework functions that allocate or lock on the audio thread in JUCE
// 7.0.5 whatever the host does. An event is excused only when `owner` is the
// nearest frame that is not plumbing (see isPlumbing), its caller is `via`
// (when given) and the event is of an allowed kind.
struct Allowed
{
    const char* owner;
    const char* via;
    int kinds;
};

const Allowed allowList[] = {
    // AudioDeviceManager serialises callbacks against add/removeAudioCallback
    // with its own CriticalSection around every block, before any of our code.
    { "juce::AudioDeviceManager::audioDeviceIOCallbackInt", nullptr, locks },
    // The VST3 wrapper's MidiEventList is an Array<Event, CriticalSection>:
    // filling it (inlined into processAudio), reading it back and every call
    // the plug-in makes on it through IEventList lock that array.
    { "juce::VST3PluginInstance::processAudio<float>", nullptr, locks },
    { "juce::MidiEventList::toMidiBuffer", nullptr, locks },
    { "juce::MidiEventList::getEventCount", nullptr, locks },
    { "juce::MidiEventList::getEvent", nullptr, locks },
    // HostBufferMapper::prepare leaves each bus's pointer vector empty; the
    // first block after every prepare grows it with push_back.
    { "std::vector<float*, std::allocator<float*> >::_M_realloc_insert<float*>",
      "juce::VST3PluginInstance::processAudio<float>", heap },
    // Parameter changes a plug-in reports are passed to the parameter's
    // listeners right in processAudio, under the listener lock, and
    // VST3Parameter::setValue asks which thread it is on (a mutex in 7.0.5).
    { "juce::AudioProcessorParameter::sendValueChangedMessageToListeners",
      "juce::VST3PluginInstance::processAudio<float>", locks },
    { "juce::MessageManager::isThisTheMessageThread",
      "juce::VST3PluginInstance::VST3Parameter::setValue", locks },
    // AudioTransportSource and its ResamplingAudioSource lock their own
    // CriticalSections on every call. TrackPlayer only touches its transport
    // on the message thread under its own lock, which the audio thread only
    // try-locks, so these are never contended.
    { "juce::AudioTransportSource::getNextAudioBlock", "brenvik::TrackPlayer::render", locks },
    { "juce::ResamplingAudioSource::getNextAudioBlock", "juce::AudioTransportSource::getNextAudioBlock", locks },
    { "juce::ResamplingAudioSource::flushBuffers", "brenvik::TrackPlayer::applyPendingMove", locks },
    { "juce::AudioTransportSource::setNextReadPosition", "brenvik::TrackPlayer::applyPendingMove", locks },
    { "juce::AudioTransportSource::start", "brenvik::TrackPlayer::applyPendingMove", locks },
};

// Frames between the event and the function that caused it: lock and
// container primitives, our hooks, the C/C++ runtime.
bool isPlumbing (const std::string& name)
{
    static const char* const prefixes[] = {
        "brenvik::test::audiothread::", "operator new", "operator delete",
        "pthread_", "sem_wait", "juce::CriticalSection::", "juce::HeapBlock<",
        "juce::ArrayBase<", "juce::GenericScopedLock<", "std::", "__gnu_cxx::",
        "malloc", "free", "realloc",
    };
    // Whoever grows a vector on the audio thread is worth naming.
    if (name.rfind ("std::vector<", 0) == 0)
        return false;
    for (auto* p : prefixes)
        if (name.rfind (p, 0) == 0)
            return true;
    return false;
}

// "binary(_ZN...+0x12) [0x...]" -> demangled name without parameters.
std::string frameName (const char* line)
{
    const char* open = std::strchr (line, '(');
    const char* plus = open != nullptr ? std::strpbrk (open, "+)") : nullptr;
    if (open == nullptr || plus == nullptr || plus == open + 1)
        return {};
    std::string mangled (open + 1, plus);
    int status = 0;
    char* demangled = abi::__cxa_demangle (mangled.c_str(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
    std::free (demangled);
    // Function templates demangle with their return type first.
    if (name.rfind ("void ", 0) == 0)
        name.erase (0, 5);
    // Cut the parameter list: the first '(' outside template brackets.
    int depth = 0;
    for (size_t i = 0; i < name.size(); ++i)
    {
        if (name[i] == '<') ++depth;
        else if (name[i] == '>') --depth;
        else if (name[i] == '(' && depth == 0 && i > 0 && name.compare (0, 8, "operator") != 0)
            return name.substr (0, i);
    }
    return name;
}

struct State
{
    std::mutex lock;
    Report report;
    // By stack: the allowed owner's name, or the offending site's.
    struct Verdict
    {
        bool allowed = false;
        std::string site;
    };
    std::map<std::pair<int, std::vector<void*>>, Verdict> verdicts;
};

State& state()
{
    static State s;
    return s;
}

const char* kindText (Kind k)
{
    switch (k)
    {
        case Kind::allocation: return "allocation";
        case Kind::deallocation: return "deallocation";
        case Kind::blockingLock: return "blocking lock";
    }
    return "?";
}
} // namespace

ScopedCallback::ScopedCallback() noexcept : previous (insideCallback) { insideCallback = true; }
ScopedCallback::~ScopedCallback() { insideCallback = previous; }

bool inside() noexcept { return insideCallback; }
void setInside (bool isInside) noexcept { insideCallback = isInside; }
bool hooksActive() noexcept { return hooked.load(); }
void setHooksActive() noexcept { hooked = true; }

namespace
{
void classify (Kind kind, const char* what)
{
    void* frames[64];
    const int n = backtrace (frames, 64);
    std::vector<void*> key (frames + 1, frames + std::min (n, 16));

    auto& s = state();
    std::lock_guard<std::mutex> guard (s.lock);
    auto mapKey = std::make_pair ((int) kind, std::move (key));
    auto known = s.verdicts.find (mapKey);
    if (known == s.verdicts.end())
    {
        std::string verdict, owner = "(unnamed frame)", caller, stack;
        int found = 0; // 1: owner found, 2: its caller too
        if (char** lines = backtrace_symbols (frames, n))
        {
            for (int i = 1; i < n; ++i)
            {
                const auto name = frameName (lines[i]);
                const auto shown = name.empty() ? std::string (lines[i]) : name;
                stack += "  " + shown + "\n";
                if (found == 2 || (found == 0 && ! name.empty() && isPlumbing (name)))
                    continue;
                (found++ == 0 ? owner : caller) = shown;
            }
            std::free (lines);
        }
        for (auto& a : allowList)
            if (owner == a.owner && (a.via == nullptr || caller == a.via) && (a.kinds & (1 << (int) kind)) != 0)
                verdict = a.owner;
        State::Verdict v { ! verdict.empty(), verdict };
        if (verdict.empty())
        {
            v.site = std::string (kindText (kind)) + " (" + what + ") in " + owner;
            s.report.offenceStacks.emplace (v.site, stack);
            if (s.report.firstOffence.empty())
                s.report.firstOffence = v.site + "\n" + stack;
        }
        known = s.verdicts.emplace (std::move (mapKey), std::move (v)).first;
    }

    if (known->second.allowed)
    {
        ++s.report.allowed[known->second.site];
        return;
    }
    ++s.report.offenceSites[known->second.site];
    if (kind == Kind::allocation)
        ++s.report.allocations;
    else if (kind == Kind::deallocation)
        ++s.report.deallocations;
    else
        ++s.report.blockingLocks;
}
} // namespace

void record (Kind kind, const char* what) noexcept
{
    if (! insideCallback)
        return;
    // Classifying allocates and locks: not the audio path's doing.
    insideCallback = false;
    classify (kind, what);
    insideCallback = true;
}

void reset()
{
    auto& s = state();
    std::lock_guard<std::mutex> guard (s.lock);
    s.report = {};
    // Forgotten too, so each report carries the stacks of its own sites.
    s.verdicts.clear();
}

std::string Report::describe() const
{
    std::string text;
    for (auto& [site, count] : offenceSites)
    {
        text += std::to_string (count) + " x " + site + "\n";
        if (auto it = offenceStacks.find (site); it != offenceStacks.end())
            text += it->second;
    }
    return text;
}

Report report()
{
    auto& s = state();
    std::lock_guard<std::mutex> guard (s.lock);
    return s.report;
}
} // namespace brenvik::test::audiothread
