// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <string>

namespace brenvik::test::audiothread
{
// Marks the current thread as inside the audio callback for its lifetime.
// Allocations and blocking locks made while marked are recorded (the hooks
// that see them are linked into the test binary only).
class ScopedCallback
{
public:
    ScopedCallback() noexcept;
    ~ScopedCallback();
    ScopedCallback (const ScopedCallback&) = delete;
    ScopedCallback& operator= (const ScopedCallback&) = delete;

private:
    bool previous;
};

bool inside() noexcept;

// Marks or unmarks the current thread, for threads that render parts of a
// block on the audio thread's behalf (the render pool's workers).
void setInside (bool) noexcept;

enum class Kind
{
    allocation,
    deallocation,
    blockingLock
};

// Called by the hooks on every event; does nothing outside the callback.
void record (Kind, const char* what) noexcept;

struct Report
{
    int allocations = 0, deallocations = 0, blockingLocks = 0;
    // Events owned by an allowed framework function, by that function's name.
    std::map<std::string, int> allowed;
    // Each offending site ("kind in owner"): how often, and its first stack.
    std::map<std::string, int> offenceSites;
    std::map<std::string, std::string> offenceStacks;
    std::string firstOffence;

    // Every offending site with its count and stack, for failure messages.
    std::string describe() const;

    int offences() const noexcept { return allocations + deallocations + blockingLocks; }
};

void reset();
Report report();

// True once the hooks are linked and resolved: a test that reads zero from
// an unhooked binary would prove nothing.
bool hooksActive() noexcept;
void setHooksActive() noexcept;
} // namespace brenvik::test::audiothread
