// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/HangWatchdog.h"

#include "app/EventLog.h"
#include "app/ThreadChecks.h"
#include "app/XmlFile.h"

namespace brenvik
{
namespace
{
    // Interval between checks of the block beat, so a hang is noticed between limitMs and about
    // limitMs + pollMs after the last movement.
    constexpr int pollMs = 100;
    // Upper size passed to XmlFile::read for a record file.
    constexpr juce::int64 largestRecord = 64 * 1024;
} // namespace

//==============================================================================
bool HangRecord::write (const juce::File& file) const
{
    // The tag and the attributes here are the ones read checks and reads back.
    juce::XmlElement xml ("PLUGIN-SIN-RESPUESTA");
    xml.setAttribute ("version", 1);
    xml.setAttribute ("strip", stripName);
    xml.setAttribute ("plugin", pluginName);
    xml.setAttribute ("time", when.toISO8601 (true));
    return XmlFile::write (xml, file);
}

// A missing file returns nothing and leaves problem empty, while an unreadable or incomplete
// record sets problem; this lets a caller tell "no record" apart from "damaged record". Names are
// cut to 200 characters. An unparseable time does not reject the record.
std::optional<HangRecord> HangRecord::read (const juce::File& file, juce::String& problem)
{
    problem.clear();
    if (! file.exists())
        return {};

    XmlFile::Problem why {};
    const auto xml = XmlFile::read (file, largestRecord, why);
    if (xml == nullptr || ! xml->hasTagName ("PLUGIN-SIN-RESPUESTA"))
    {
        problem = "El aviso de plugin sin respuesta esta danado y se descarta: " + file.getFullPathName();
        return {};
    }

    HangRecord record;
    record.stripName = xml->getStringAttribute ("strip").substring (0, 200);
    record.pluginName = xml->getStringAttribute ("plugin").substring (0, 200);
    record.when = juce::Time::fromISO8601 (xml->getStringAttribute ("time"));
    if (record.stripName.isEmpty() || record.pluginName.isEmpty())
    {
        problem = "El aviso de plugin sin respuesta no dice que plugin era y se descarta: " + file.getFullPathName();
        return {};
    }
    return record;
}

juce::String HangRecord::offerTitle() const
{
    return "Plugin sin respuesta";
}

juce::String HangRecord::offerText() const
{
    return "En la ultima sesion \"" + pluginName + "\" de la tira \"" + stripName
           + "\" dejo de responder y el audio se detuvo.\n\n"
             "Cargar esa tira con el plugin en bypass? Podra quitar el bypass cuando quiera.";
}

// The record file is deleted whichever answer is given, so the offer is made once. Only keepOut
// asks the rack to load that plug-in in bypass.
void answerHangOffer (const juce::File& recordFile, const HangRecord& record, bool keepOut, RackEngine& rack)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (keepOut)
        rack.keepOutOnLoad (record.stripName, record.pluginName);
    if (! recordFile.deleteFile())
        logLine ("No se pudo borrar el aviso de plugin sin respuesta: " + recordFile.getFullPathName());
    logLine (keepOut ? "Inicio con \"" + record.pluginName + "\" de \"" + record.stripName + "\" en bypass"
                     : "Inicio normal pese al aviso de plugin sin respuesta");
}

//==============================================================================
HangWatchdog::HangWatchdog (RackEngine& r, juce::File file, int limit)
    : juce::Thread ("Vigia del audio"), rack (r), recordFile (std::move (file)), limitMs (limit)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    weakSelf = this;
    // Names are filled before the thread starts, so a hang seen on its first poll can already be
    // named.
    refreshNames();
    rack.addListener (this);
    startThread();
}

HangWatchdog::~HangWatchdog()
{
    // The listener is removed first, so no refresh runs while the thread stops. stopThread waits
    // up to 2000 ms.
    rack.removeListener (this);
    stopThread (2000);
}

juce::String HangWatchdog::hangText (const HangRecord& record)
{
    return "El plugin \"" + record.pluginName + "\" de la tira \"" + record.stripName
           + "\" dejo de responder: el audio esta detenido. Reinicie el programa; al abrir ofrecera cargar esa tira con el plugin en bypass.";
}

// Entries are keyed by node uid, and slots with uid 0 are left out. The time stays empty until a
// hang is reported.
std::map<juce::uint32, HangRecord> HangWatchdog::namesOf (const RackEngine::Strip& strip)
{
    std::map<juce::uint32, HangRecord> found;
    for (auto* slot : RackEngine::slotsOf (strip))
        if (slot != nullptr && slot->node.uid != 0)
            found[slot->node.uid] = { strip.name, slot->description.name, {} };
    return found;
}

std::map<juce::uint32, HangRecord> HangWatchdog::namesOf (RackEngine& rack)
{
    std::map<juce::uint32, HangRecord> found;
    for (const auto& strip : rack.getStrips())
        found.merge (namesOf (*strip));
    return found;
}

// Locked because the watchdog thread reads names while the message thread replaces them. Node 0
// never matches.
std::optional<HangRecord> HangWatchdog::nameOf (juce::uint32 node) const
{
    const std::lock_guard<std::mutex> l (namesLock);
    if (const auto found = names.find (node); node != 0 && found != names.end())
        return found->second;
    return {};
}

// The new map is built outside the lock and swapped in under it, so the lock is held only for the
// swap. On a duplicate uid the later strip wins here.
void HangWatchdog::refreshNames()
{
    std::map<juce::uint32, HangRecord> fresh;
    stripOfNode.clear();
    for (const auto& strip : rack.getStrips())
        for (auto& [node, record] : namesOf (*strip))
        {
            stripOfNode[node] = strip->id;
            fresh[node] = std::move (record);
        }
    const std::lock_guard<std::mutex> l (namesLock);
    names.swap (fresh);
}

void HangWatchdog::refreshStrip (int id)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    // Only this strip's names are made again. A node that moved here from
    // another strip is taken over; one that left is kept only if another
    // strip has claimed it since.
    std::map<juce::uint32, HangRecord> fresh;
    if (const auto* strip = rack.findStrip (id))
        fresh = namesOf (*strip);
    std::vector<juce::uint32> gone;
    // Drops this strip's nodes that are gone. Example: strip 3 had nodes 10 and 11 and now has 11
    // and 12; 10 is removed, and 12 is added below.
    for (auto it = stripOfNode.begin(); it != stripOfNode.end();)
    {
        if (it->second == id && fresh.count (it->first) == 0)
        {
            gone.push_back (it->first);
            it = stripOfNode.erase (it);
        }
        else
        {
            ++it;
        }
    }
    for (const auto& entry : fresh)
        stripOfNode[entry.first] = id;

    const std::lock_guard<std::mutex> l (namesLock);
    for (const auto node : gone)
        names.erase (node);
    for (auto& [node, record] : fresh)
        names[node] = std::move (record);
}

void HangWatchdog::run()
{
    auto& graph = rack.getRackGraph();
    auto lastBeat = graph.getBlockBeat();
    auto since = juce::Time::getMillisecondCounterHiRes();
    bool reported = false;

    while (! threadShouldExit())
    {
        wait (pollMs);
        const auto beat = graph.getBlockBeat();
        const auto now = juce::Time::getMillisecondCounterHiRes();
        // An odd beat that has not changed means a block has started and not finished. Any change,
        // or an even value, restarts the timer.
        if (beat != lastBeat || (beat & 1) == 0)
        {
            // Moving, or between blocks (a stopped device is no hang).
            if (reported && beat != lastBeat)
            {
                // Measured from the last movement before the stall, not from the moment it was
                // reported.
                const auto seconds = (now - since) / 1000.0;
                logLine ("El audio volvio a responder tras " + juce::String (seconds, 1) + " s");
                juce::MessageManager::callAsync ([weak = weakSelf, seconds]
                {
                    if (weak != nullptr && weak->onAnsweringAgain)
                        weak->onAnsweringAgain (seconds);
                });
            }
            lastBeat = beat;
            since = now;
            reported = false;
            continue;
        }
        // Reported once per stall; `reported` is cleared only when the beat moves again.
        if (! reported && now - since > limitMs)
        {
            reported = true;
            reportHang();
        }
    }
}

void HangWatchdog::reportHang()
{
    // The node being processed when the stall is seen; a node not found in names yields no record.
    const auto node = rack.getRackGraph().getNodeInProcess();
    auto record = nameOf (node);

    if (! record)
    {
        // Stalled outside any hosted plug-in: nothing to offer to bypass.
        logLine ("El audio dejo de responder fuera de los plugins");
        return;
    }

    record->when = juce::Time::getCurrentTime();
    // First the file: if the program is killed right now, the next start still knows.
    if (! record->write (recordFile))
        logLine ("No se pudo guardar el aviso de plugin sin respuesta en " + recordFile.getFullPathName());
    logLine (hangText (*record));

    // The record is copied into the call, so onHang runs on the message thread with its own copy.
    juce::MessageManager::callAsync ([weak = weakSelf, hang = *record]
    {
        if (weak != nullptr && weak->onHang)
            weak->onHang (hang);
    });
}
} // namespace brenvik
