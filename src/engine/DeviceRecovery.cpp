// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/DeviceRecovery.h"

#include "app/ThreadChecks.h"

namespace brenvik
{
namespace
{
    bool isRunning (juce::AudioDeviceManager& manager)
    {
        auto* device = manager.getCurrentAudioDevice();
        return device != nullptr && device->isOpen() && device->isPlaying();
    }
} // namespace

DeviceRecovery::DeviceRecovery (juce::AudioDeviceManager& m)
    : manager (m)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    manager.addChangeListener (this);
    check();
}

DeviceRecovery::~DeviceRecovery()
{
    stopTimer();
    manager.removeChangeListener (this);
}

juce::String DeviceRecovery::getDeviceName() const
{
    return wantedSetup.outputDeviceName.isNotEmpty() ? wantedSetup.outputDeviceName : wantedSetup.inputDeviceName;
}

bool DeviceRecovery::isWanted (const juce::String& type, const juce::AudioDeviceManager::AudioDeviceSetup& setup) const
{
    return haveWanted && type == wantedType
        && setup.outputDeviceName == wantedSetup.outputDeviceName
        && setup.inputDeviceName == wantedSetup.inputDeviceName;
}

void DeviceRecovery::check()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (reopening)
        return;

    const auto type = manager.getCurrentAudioDeviceType();
    const auto setup = manager.getAudioDeviceSetup();

    if (isRunning (manager))
    {
        const bool same = isWanted (type, setup);
        wantedType = type;
        wantedSetup = setup;
        haveWanted = true;
        if (lost)
        {
            // Either the framework reopened it, or the musician picked a
            // device while this one was gone: both end the wait.
            lost = false;
            stopTimer();
            if (same && onResumed)
                onResumed (getDeviceName());
        }
        return;
    }

    if (! isWanted (type, setup))
    {
        // Not the setup that was playing: the musician chose another device
        // or none. Never fight that choice.
        if (lost)
        {
            lost = false;
            stopTimer();
        }
        return;
    }

    // Only a device object that stopped under us is lost; a missing one was
    // dropped by the manager itself (a setup that failed to open).
    if (! lost && manager.getCurrentAudioDevice() != nullptr)
    {
        lost = true;
        startTimer (pollIntervalMs);
        if (onLost)
            onLost (getDeviceName());
    }
}

void DeviceRecovery::timerCallback()
{
    // Only a device object that stopped under us is lost; a missing one was
    // dropped by the manager itself (a setup that failed to open).
    if (! lost && manager.getCurrentAudioDevice() != nullptr)
    {
        stopTimer();
        return;
    }
    if (tryReopen())
    {
        lost = false;
        stopTimer();
        if (onResumed)
            onResumed (getDeviceName());
    }
}

bool DeviceRecovery::tryReopen()
{
    juce::AudioIODeviceType* type = nullptr;
    for (auto* t : manager.getAvailableDeviceTypes())
        if (t->getTypeName() == wantedType)
            type = t;
    if (type == nullptr)
        return false;

    type->scanForDevices();
    for (const auto isInput : { false, true })
    {
        const auto& name = isInput ? wantedSetup.inputDeviceName : wantedSetup.outputDeviceName;
        if (name.isNotEmpty() && ! type->getDeviceNames (isInput).contains (name))
            return false;
    }

    // The manager keeps the dead device object and would only try to start it
    // again; a new one must be made. The stored state is left alone (the
    // setup is the same one), and a failure leaves the wait going.
    const juce::ScopedValueSetter<bool> guard (reopening, true);
    manager.closeAudioDevice();
    const auto error = manager.setAudioDeviceSetup (wantedSetup, false);
    return error.isEmpty() && isRunning (manager);
}
} // namespace brenvik
