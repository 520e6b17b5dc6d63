// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/MidiDevices.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brenvik::test
{
// MIDI input devices that a test plugs in and pulls out, behaving as the
// framework's do on this system: a device plugged in again gets a new
// identifier (a new sequencer client), an open device delivers on a thread
// of its own to the callbacks for it (or for all devices) under a lock that
// removing a callback also takes, and a device that went away stays open
// and silent until it is closed.
class TestMidiDevices : public MidiDevices
{
public:
    // Collects the open identifiers first and closes them after releasing stateLock, because close
    // takes stateLock itself and a std::mutex cannot be locked twice on one thread.
    ~TestMidiDevices() override
    {
        std::vector<juce::String> open;
        {
            const std::lock_guard<std::mutex> l (stateLock);
            for (auto& p : ports)
                open.push_back (p->info.identifier);
        }
        for (auto& id : open)
            close (id);
    }

    // Every call takes the next client number, so the first plug gives "24-0". Plugging the same
    // name again adds a second entry with a new identifier instead of reusing the old one.
    juce::MidiDeviceInfo plug (const juce::String& name)
    {
        const std::lock_guard<std::mutex> l (stateLock);
        juce::MidiDeviceInfo info { name, juce::String (++nextClient) + "-0" };
        plugged.add (info);
        return info;
    }

    // Removes every entry with this name, walking backwards so that a removal does not skip the
    // entry after it. Open ports are left alone, so the device stays open but send no longer
    // reaches it.
    void unplug (const juce::String& name)
    {
        const std::lock_guard<std::mutex> l (stateLock);
        for (int i = plugged.size(); --i >= 0;)
            if (plugged.getReference (i).name == name)
                plugged.remove (i);
    }

    // What the device with this name sends; lost when it is not plugged in
    // or not open. Delivered later, on the device's thread.
    void send (const juce::String& name, const juce::MidiMessage& message)
    {
        // stateLock is always taken before a port's queueLock. Port threads take queueLock and
        // then callbackLock but never stateLock, so these lock orders cannot cross.
        const std::lock_guard<std::mutex> l (stateLock);
        for (auto& p : ports)
            if (p->info.name == name && plugged.contains (p->info))
            {
                const std::lock_guard<std::mutex> q (p->queueLock);
                p->queue.push_back (message);
                p->wake.notify_all();
            }
    }

    // Waits until every open device has delivered what it was sent.
    void waitUntilDelivered()
    {
        // Holding stateLock means no port can be opened or closed while waiting. The predicate
        // also checks delivering, because run pops a message before its callbacks have run.
        const std::lock_guard<std::mutex> l (stateLock);
        for (auto& p : ports)
        {
            std::unique_lock<std::mutex> q (p->queueLock);
            p->wake.wait (q, [&] { return p->queue.empty() && ! p->delivering; });
        }
    }

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override
    {
        const std::lock_guard<std::mutex> l (stateLock);
        return plugged;
    }

    // Lists the open ports, including ones whose device was unplugged but not yet closed.
    juce::Array<juce::MidiDeviceInfo> getEnabledDevices() override
    {
        const std::lock_guard<std::mutex> l (stateLock);
        juce::Array<juce::MidiDeviceInfo> open;
        for (auto& p : ports)
            open.add (p->info);
        return open;
    }

    bool isOpen (const juce::String& identifier) override
    {
        const std::lock_guard<std::mutex> l (stateLock);
        return findPort (identifier) != nullptr;
    }

    bool open (const juce::MidiDeviceInfo& info) override
    {
        const std::lock_guard<std::mutex> l (stateLock);
        // Refuses a device that is not plugged in, compared by name and identifier together, and
        // one that is already open under the same identifier.
        if (! plugged.contains (info) || findPort (info.identifier) != nullptr)
            return false;
        auto port = std::make_unique<Port>();
        port->info = info;
        // The thread keeps a raw pointer to the Port, and the unique_ptr keeps that address fixed
        // when the ports vector grows.
        auto* p = port.get();
        port->thread = std::thread ([this, p] { run (*p); });
        ports.push_back (std::move (port));
        // Counts successful opens only, so opening the same device again after a close adds one
        // more.
        ++opens;
        return true;
    }

    void close (const juce::String& identifier) override
    {
        // Takes the port out of the list under stateLock, then stops and joins its thread without
        // that lock, so a thread still delivering can finish its callbacks. Messages still queued
        // are dropped, because run returns as soon as stopping is set. An unknown identifier does
        // nothing.
        std::unique_ptr<Port> port;
        {
            const std::lock_guard<std::mutex> l (stateLock);
            for (auto it = ports.begin(); it != ports.end(); ++it)
                if ((*it)->info.identifier == identifier)
                {
                    port = std::move (*it);
                    ports.erase (it);
                    break;
                }
        }
        if (port == nullptr)
            return;
        {
            const std::lock_guard<std::mutex> q (port->queueLock);
            port->stopping = true;
            port->wake.notify_all();
        }
        port->thread.join();
    }

    void addCallback (const juce::String& identifier, juce::MidiInputCallback* callback) override
    {
        // An empty identifier registers the callback for every device. The same pair can be added
        // more than once.
        const std::lock_guard<std::mutex> l (callbackLock);
        callbacks.push_back ({ identifier, callback });
    }

    void removeCallback (const juce::String& identifier, juce::MidiInputCallback* callback) override
    {
        // Removes every matching pair. run holds callbackLock for its whole delivery loop, so once
        // this returns, no port thread is still inside the removed callback.
        const std::lock_guard<std::mutex> l (callbackLock);
        callbacks.erase (std::remove_if (callbacks.begin(), callbacks.end(),
                                         [&] (const auto& c) { return c.first == identifier && c.second == callback; }),
                         callbacks.end());
    }

    int openCount() const noexcept { return opens; }

private:
    struct Port
    {
        juce::MidiDeviceInfo info;
        std::thread thread;
        std::mutex queueLock;
        std::condition_variable wake;
        std::deque<juce::MidiMessage> queue;
        // delivering is true from the moment a message leaves the queue until its callbacks have
        // returned.
        bool delivering = false, stopping = false;
    };

    Port* findPort (const juce::String& identifier)
    {
        for (auto& p : ports)
            if (p->info.identifier == identifier)
                return p.get();
        return nullptr;
    }

    void run (Port& port)
    {
        // queueLock is held at all times except while the callbacks run, so send can queue more
        // messages during a delivery. The source passed to each callback is nullptr.
        std::unique_lock<std::mutex> q (port.queueLock);
        for (;;)
        {
            port.wake.wait (q, [&] { return port.stopping || ! port.queue.empty(); });
            if (port.stopping)
                return;
            auto message = port.queue.front();
            port.queue.pop_front();
            port.delivering = true;
            q.unlock();
            {
                const std::lock_guard<std::mutex> l (callbackLock);
                for (auto& c : callbacks)
                    if (c.first.isEmpty() || c.first == port.info.identifier)
                        c.second->handleIncomingMidiMessage (nullptr, message);
            }
            q.lock();
            port.delivering = false;
            // Wakes waitUntilDelivered as well as any other waiter on this port.
            port.wake.notify_all();
        }
    }

    // stateLock guards plugged, ports, nextClient and the writes to opens; callbackLock guards
    // callbacks.
    std::mutex stateLock, callbackLock;
    juce::Array<juce::MidiDeviceInfo> plugged;
    std::vector<std::unique_ptr<Port>> ports;
    std::vector<std::pair<juce::String, juce::MidiInputCallback*>> callbacks;
    int nextClient = 23;
    int opens = 0;
};
} // namespace brenvik::test
