// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SystemStatus.h"
#include "ui/Theme.h"

#if JUCE_WINDOWS
 #include <windows.h>
 #include <psapi.h>
 #if defined (_MSC_VER)
  #pragma comment (lib, "psapi.lib")
 #endif
#endif

namespace brenvik
{
namespace
{
// Divisor that turns bytes into GiB for gib(): 8589934592 bytes gives 8.0.
constexpr double bytesPerGiB = 1024.0 * 1024.0 * 1024.0;

// The number after "<field>:" on its own line, in kB as /proc gives it; -1
// when the line is missing or does not hold a plain number of a sane size.
juce::int64 procField (const juce::String& text, const juce::String& field)
{
    // The colon keeps a field from matching a longer name that only starts with it.
    const auto key = field + ":";
    // The first line with the key wins; any later line with the same key is never read.
    for (auto line : juce::StringArray::fromLines (text))
    {
        if (! line.startsWith (key))
            continue;

        // For "VmRSS:    123456 kB", rest is "123456 kB", digits "123456" and unit "kB", so the
        // result is 126418944 bytes.
        auto rest = line.substring (key.length()).trim();
        const auto digits = rest.initialSectionContainingOnly ("0123456789");
        const auto unit = rest.substring (digits.length()).trim();
        // 15 digits of kB is far beyond any machine and keeps the product in range.
        if (digits.isEmpty() || digits.length() > 15 || (unit.isNotEmpty() && unit != "kB"))
            return -1;
        // Treats kB as 1024 bytes: 2048 kB gives 2097152.
        return digits.getLargeIntValue() * 1024;
    }
    // No line starts with the key, so the figure stays unknown.
    return -1;
}

#if JUCE_LINUX || JUCE_BSD
// /proc files report no size; read what is there, at most a little.
juce::String readSmallFile (const char* path)
{
    // Without the file, such as with no /proc mounted, the empty text parses to all -1.
    juce::FileInputStream in { juce::File (path) };
    if (! in.openedOk())
        return {};

    juce::MemoryOutputStream out;
    char buffer[4096];
    // Stops once 64 KiB or more has been gathered, so a longer file is cut and any field past the
    // cut reads as missing.
    for (size_t total = 0; total < 64 * 1024;)
    {
        const auto got = in.read (buffer, (int) sizeof (buffer));
        // Zero means end of file, a negative count a read error; either ends the text as it
        // stands.
        if (got <= 0)
            break;
        out.write (buffer, (size_t) got);
        total += (size_t) got;
    }
    return out.toString();
}
#endif

juce::String gib (juce::int64 bytes, int decimals)
{
    // Unknown figures (-1) print as "?" rather than a negative size.
    if (bytes < 0)
        return "?";
    const auto value = (double) bytes / bytesPerGiB;
    // With 0 decimals the value is rounded whole, so 16.4 GiB shows "16"; with 1 it shows "16.4".
    return decimals > 0 ? juce::String (value, decimals) : juce::String (juce::roundToInt (value));
}
} // namespace

MemoryFigures parseProcMemory (const juce::String& selfStatus, const juce::String& memInfo)
{
    MemoryFigures f;
    // Falls back to VmRSS only when RssAnon is absent or malformed.
    f.privateBytes = procField (selfStatus, "RssAnon");
    if (f.privateBytes < 0)
        f.privateBytes = procField (selfStatus, "VmRSS");
    // MemAvailable is preferred; MemFree is used only when it cannot be read.
    f.freeBytes = procField (memInfo, "MemAvailable");
    if (f.freeBytes < 0)
        f.freeBytes = procField (memInfo, "MemFree");
    // The total has no fallback; a bad MemTotal also turns the memory warning off.
    f.totalBytes = procField (memInfo, "MemTotal");
    return f;
}

MemoryFigures readMemoryFigures()
{
#if JUCE_LINUX || JUCE_BSD
    // Both files are read afresh on each call.
    return parseProcMemory (readSmallFile ("/proc/self/status"), readSmallFile ("/proc/meminfo"));
#elif JUCE_WINDOWS
    MemoryFigures f;
    PROCESS_MEMORY_COUNTERS_EX counters {};
    // The size field must be set before the query; the cast is needed because the call is declared
    // with the smaller base struct.
    counters.cb = sizeof (counters);
    if (GetProcessMemoryInfo (GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*> (&counters), sizeof (counters)))
        f.privateBytes = (juce::int64) counters.PrivateUsage;

    MEMORYSTATUSEX status {};
    // dwLength must hold the struct size before GlobalMemoryStatusEx is called.
    status.dwLength = sizeof (status);
    if (GlobalMemoryStatusEx (&status))
    {
        f.freeBytes = (juce::int64) status.ullAvailPhys;
        f.totalBytes = (juce::int64) status.ullTotalPhys;
    }
    return f;
#else
    // Other platforms report every memory figure as unknown.
    return {};
#endif
}

StatusFigures gatherStatusFigures (juce::AudioDeviceManager& deviceManager)
{
    StatusFigures f;
    // The load arrives as a fraction, so 0.123 becomes 12.3 %.
    f.cpuPercent = deviceManager.getCpuUsage() * 100.0;
    f.xruns = deviceManager.getXRunCount();
    // lateBlocks and busiestStrip keep their defaults here, so the line omits them unless a caller
    // fills them in.
    f.memory = readMemoryFigures();
    return f;
}

juce::String statusLineText (const StatusFigures& f)
{
    juce::String text ("CPU audio ");
    text << (f.cpuPercent >= 0.0 ? juce::String (f.cpuPercent, 1) : juce::String ("?")) << " %";
    // A negative dropout count drops the whole "cortes" part instead of printing "?".
    if (f.xruns >= 0)
        text << "   cortes " << f.xruns;
    if (f.lateBlocks >= 0)
        text << "   tarde " << f.lateBlocks;
    if (f.busiestStrip.isNotEmpty())
        text << "   |   mas carga: " << f.busiestStrip << " " << juce::roundToInt (f.busiestPercent) << " %";
    text << "   |   RAM " << gib (f.memory.privateBytes, 1) << " GB   libre " << gib (f.memory.freeBytes, 1)
         << " de " << gib (f.memory.totalBytes, 0) << " GB";
    return text;
}

bool statusLineWarns (const StatusFigures& f)
{
    const auto& m = f.memory;
    // With 16 GiB total and 1.5 GiB free, 1.5 < 1.6 warns; 2 GiB free does not.
    const bool memoryLow = m.totalBytes > 0 && m.freeBytes >= 0 && (double) m.freeBytes < 0.1 * (double) m.totalBytes;
    // Strictly above 80: exactly 80.0 does not warn, and an unknown -1 never does.
    return memoryLow || f.cpuPercent > 80.0;
}

void showStatusLine (juce::Label& label, const StatusFigures& f)
{
    const auto& theme = currentTheme();
    label.setText (statusLineText (f), juce::dontSendNotification);
    // Text and colour are both set on each call, so the warning colour clears once the figures
    // recover.
    label.setColour (juce::Label::textColourId, juce::Colour (statusLineWarns (f) ? theme.danger : theme.ink));
}
} // namespace brenvik
