// SPDX-License-Identifier: GPL-3.0-or-later
// Model entry points say which thread they belong to, in the build the
// tests run: a call from another thread is reported, one from the message
// thread is not.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "app/ThreadChecks.h"
#include "chains/ChainLibrary.h"

namespace
{
std::atomic<int> reports { 0 };
std::string lastWhere;   // written by the reporting thread, read after join

void countReport (const char* where)
{
    lastWhere = where;
    ++reports;
}
} // namespace

TEST (ThreadChecks, AModelCalledFromAnotherThreadIsReportedAndFromTheMessageThreadIsNot)
{
    const juce::TemporaryFile folder;
    brenvik::ChainLibrary library (folder.getFile());

    reports = 0;
    const auto previous = brenvik::setWrongThreadHandler (&countReport);
    library.getChainNames();
    EXPECT_EQ (reports.load(), 0);

    std::thread other ([&library] { library.getChainNames(); });
    other.join();
    brenvik::setWrongThreadHandler (previous);

    EXPECT_EQ (reports.load(), 1);
    EXPECT_EQ (lastWhere, "getChainNames");
}
