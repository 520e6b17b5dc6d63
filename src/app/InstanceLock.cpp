// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/InstanceLock.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <fcntl.h>
 #include <sys/file.h>
 #include <unistd.h>
#endif

namespace brenvik
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
InstanceLock::~InstanceLock()
{
    if (fd >= 0)
        ::close (fd);
}

bool InstanceLock::acquire (const juce::File& file)
{
    // A second call while the lock is held succeeds without reopening the file.
    if (fd >= 0)
        return true;

    file.getParentDirectory().createDirectory();
    // O_NOFOLLOW refuses a symbolic link at the path, and O_CLOEXEC keeps child processes from
    // inheriting the descriptor and with it the lock.
    fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return true; // an unwritable folder must not keep the musician from playing

    // LOCK_NB makes a lock held by another process fail at once instead of waiting; the lock lasts
    // while fd stays open.
    if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        return true;

    ::close (fd);
    // Reset so the destructor does not close it again and a later acquire can retry.
    fd = -1;
    return false;
}
#else
InstanceLock::~InstanceLock() = default;
// Elsewhere the lock is always reported as held.
bool InstanceLock::acquire (const juce::File&) { return true; }
#endif
} // namespace brenvik
