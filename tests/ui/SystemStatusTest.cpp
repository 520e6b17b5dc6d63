// SPDX-License-Identifier: GPL-3.0-or-later
// The Rack page's status line: memory read from the system, the wording, and
// the warning colour as it is painted.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "X11Probe.h"
#include "support/TestServers.h"
#include "ui/SystemStatus.h"

using namespace brenvik;

namespace
{
// Checks the Rack status line from raw text to painted pixels. parseProcMemory turns a process
// status text and a system memory text into private, free and total bytes, using -1 for any figure
// it cannot read, and readMemoryFigures does the same on the running machine. statusLineText and
// statusLineWarns turn a StatusFigures into the wording and the warning flag, and showStatusLine
// paints a Label in the theme's danger or ink colour. Every table runs under SCOPED_TRACE so a
// failure names its case, and kB and GiB let the expected bytes be written in the texts' own
// units.
constexpr juce::int64 kB = 1024;
constexpr juce::int64 GiB = 1024 * 1024 * 1024;
} // namespace

TEST (SystemStatus, ProcTextsGiveTheFiguresWithTheirFallbacks)
{
    // Both RssAnon and VmRSS are present, and so are MemAvailable and MemFree; the expected 200000
    // kB and 8000000 kB show that RssAnon and MemAvailable win over their fallbacks.
    const juce::String fullStatus ("Name:\tbrenvik\nVmRSS:\t  300000 kB\nRssAnon:\t  200000 kB\nThreads:\t12\n");
    const juce::String fullInfo ("MemTotal:       16000000 kB\nMemFree:         1000000 kB\nMemAvailable:    8000000 kB\n");

    struct Case
    {
        const char* name;
        juce::String status, info;
        juce::int64 privateBytes, freeBytes, totalBytes;
    };
    // Each figure falls back or fails on its own. Without RssAnon the private figure comes from
    // VmRSS, and without MemAvailable the free figure comes from MemFree. A field must match its
    // whole name, so RssAnonymous gives way to VmRSS (7 kB) and MemTotalX leaves the total at -1.
    // A missing number, a unit other than kB or a twenty-digit value gives -1, and a trailing \r
    // still parses.
    const Case cases[] = {
        { "everything there", fullStatus, fullInfo, 200000 * kB, 8000000 * kB, 16000000 * kB },
        { "older kernel: no RssAnon, no MemAvailable", "VmRSS:\t  300000 kB\n", "MemTotal: 16000000 kB\nMemFree: 1000000 kB\n",
          300000 * kB, 1000000 * kB, 16000000 * kB },
        { "nothing readable", "", "", -1, -1, -1 },
        { "a field without a number", "RssAnon:\t kB\n", "MemTotal: lots kB\nMemAvailable: 5 kB\n", -1, 5 * kB, -1 },
        { "a unit that is not kB", "RssAnon: 12 MB\n", "MemTotal: 16 GB\n", -1, -1, -1 },
        { "a number too long to be true", "RssAnon: 99999999999999999999 kB\n", fullInfo, -1, 8000000 * kB, 16000000 * kB },
        { "a name that only starts alike", "RssAnonymous: 5 kB\nVmRSS: 7 kB\n", "MemTotalX: 9 kB\n", 7 * kB, -1, -1 },
        { "windows line ends", "RssAnon:\t 10 kB\r\n", "MemTotal: 20 kB\r\nMemAvailable: 4 kB\r\n", 10 * kB, 4 * kB, 20 * kB },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // parseProcMemory takes the texts rather than reading files, so these cases need nothing
        // from the machine.
        const auto f = parseProcMemory (c.status, c.info);
        EXPECT_EQ (f.privateBytes, c.privateBytes);
        EXPECT_EQ (f.freeBytes, c.freeBytes);
        EXPECT_EQ (f.totalBytes, c.totalBytes);
    }
}

TEST (SystemStatus, ThisMachineReportsItsMemory)
{
    const auto f = readMemoryFigures();
    // ASSERT so the comparisons that use the total do not run when the total is unknown.
    ASSERT_GT (f.totalBytes, 0);
    EXPECT_GT (f.privateBytes, 0);
    EXPECT_LT (f.privateBytes, f.totalBytes);
    EXPECT_GE (f.freeBytes, 0);
    EXPECT_LE (f.freeBytes, f.totalBytes);
}

TEST (SystemStatus, WordingAndWarning)
{
    // Half a GiB private and 8 of 16 GiB free: half the memory is free, far from the one-tenth
    // warning line.
    const MemoryFigures plenty { GiB / 2, 8 * GiB, 16 * GiB };
    struct Case
    {
        const char* name;
        StatusFigures figures;
        const char* text;
        bool warns;
    };
    // Load warns only when strictly above 80 (80.0 is quiet, 80.1 warns). Free memory warns below
    // a tenth of the total, so 1.5 of 16 GiB (about 9.4 %) warns and 2 of 20 GiB does not. A
    // negative dropout count drops the "cortes" part. Any unknown figure prints as "?" and never
    // warns. With no late count given the "tarde" part is absent, but 0 prints it. Strip load
    // 142.6 rounds to 143.
    const Case cases[] = {
        { "at rest", { 12.34, 0, plenty }, "CPU audio 12.3 %   cortes 0   |   RAM 0.5 GB   libre 8.0 de 16 GB", false },
        { "80 % is still fine", { 80.0, 3, plenty }, "CPU audio 80.0 %   cortes 3   |   RAM 0.5 GB   libre 8.0 de 16 GB", false },
        { "above 80 %", { 80.1, 3, plenty }, "CPU audio 80.1 %   cortes 3   |   RAM 0.5 GB   libre 8.0 de 16 GB", true },
        { "free memory under a tenth", { 5.0, 0, { GiB, GiB + GiB / 2, 16 * GiB } },
          "CPU audio 5.0 %   cortes 0   |   RAM 1.0 GB   libre 1.5 de 16 GB", true },
        { "free memory at a tenth exactly", { 5.0, 0, { GiB, 2 * GiB, 20 * GiB } },
          "CPU audio 5.0 %   cortes 0   |   RAM 1.0 GB   libre 2.0 de 20 GB", false },
        { "no dropout count", { 5.0, -1, plenty }, "CPU audio 5.0 %   |   RAM 0.5 GB   libre 8.0 de 16 GB", false },
        { "unknown total never warns", { 5.0, 0, { GiB, 0, -1 } }, "CPU audio 5.0 %   cortes 0   |   RAM 1.0 GB   libre 0.0 de ? GB", false },
        { "unknown free never warns", { 5.0, 0, { -1, -1, 16 * GiB } }, "CPU audio 5.0 %   cortes 0   |   RAM ? GB   libre ? de 16 GB", false },
        { "unknown load never warns", { -1.0, 0, plenty }, "CPU audio ? %   cortes 0   |   RAM 0.5 GB   libre 8.0 de 16 GB", false },
        { "late blocks and the busiest strip", { 95.0, 4, plenty, 17, "Pad", 142.6 },
          "CPU audio 95.0 %   cortes 4   tarde 17   |   mas carga: Pad 143 %   |   RAM 0.5 GB   libre 8.0 de 16 GB", true },
        { "nothing late, no strip busy", { 3.0, 0, plenty, 0 }, "CPU audio 3.0 %   cortes 0   tarde 0   |   RAM 0.5 GB   libre 8.0 de 16 GB", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (statusLineText (c.figures), c.text);
        EXPECT_EQ (statusLineWarns (c.figures), c.warns);
    }
}

TEST (SystemStatus, TheLineIsPaintedInTheDangerColourAbove80PercentInEveryTheme)
{
    // Snapshots need a display, so the test stops here if none can be had. The look and feel it
    // installs is what selectTheme drives below.
    ASSERT_TRUE (test::ensureDisplay());
    testplugins::x11::ScopedErrorTrap trap;
    test::ScopedAppLookAndFeel laf;

    juce::Label line;
    line.setBounds (0, 0, 520, 26);
    line.setFont (juce::Font (16.0f, juce::Font::bold));

    // Pixels of the text in a colour: the text is the only thing drawn.
    auto pixelsIn = [&] (juce::Colour colour)
    {
        // Counts opaque pixels (alpha above 200) whose summed RGB distance to the colour is under
        // 30, so anti-aliased glyph edges are left out.
        const auto image = line.createComponentSnapshot (line.getLocalBounds());
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (p.getAlpha() > 200 && std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                                              + std::abs (p.getBlue() - colour.getBlue()) < 30)
                    ++count;
            }
        return count;
    };

    const MemoryFigures plenty { GiB / 2, 8 * GiB, 16 * GiB };
    for (const auto& theme : themeTable())
    {
        SCOPED_TRACE (theme.id);
        laf.lookAndFeel.selectTheme (theme.id);
        const auto danger = juce::Colour (theme.danger), ink = juce::Colour (theme.ink);

        // 85 % is above the 80 % line. Requiring zero ink pixels proves the whole line changed
        // colour, not just part of it; the 40 % pass checks the reverse.
        showStatusLine (line, { 85.0, 0, plenty });
        EXPECT_GT (pixelsIn (danger), 50);
        EXPECT_EQ (pixelsIn (ink), 0);

        showStatusLine (line, { 40.0, 0, plenty });
        EXPECT_GT (pixelsIn (ink), 50);
        EXPECT_EQ (pixelsIn (danger), 0);
    }
}
