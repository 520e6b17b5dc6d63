// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ThreadChecks.h"

#include "app/EventLog.h"

#include <atomic>

namespace brenvik
{
namespace
{
void logWrongThread (const char* where)
{
    // A loop calling from the wrong thread must not flood the log.
    static std::atomic<int> reported { 0 };
    if (reported.fetch_add (1) < 20)
        logLine (juce::String ("Llamada desde un hilo que no es el de mensajes: ") + where);
    jassertfalse;
}

std::atomic<WrongThreadHandler> handler { &logWrongThread };
} // namespace

WrongThreadHandler setWrongThreadHandler (WrongThreadHandler h) noexcept
{
    return handler.exchange (h != nullptr ? h : &logWrongThread);
}

void reportWrongThread (const char* where) noexcept
{
    handler.load() (where);
}
} // namespace brenvik
