#pragma once
// The single-instance guard: a lock file held with flock for the life of the process.
// The kernel drops the lock when the process ends, however it ends.
#include <string>

namespace vor {

inline constexpr const char* MutexName = "VORANDEL_APPLICATION_MUTEX";

// The lock file's descriptor: the one of a running copy's lock when another copy runs, or
// ours while we hold it; -1 when no lock file could be opened. Never closed: it goes with
// the process.
extern int MutexHandle;

// The folder of the lock: the user's private runtime folder (file::PrivateRuntimeFolder), which
// the engine's socket shares. Empty when no safe folder exists.
std::string InstanceLockFolder();

// True exactly when another copy holds the lock. Sets MutexHandle. When no lock file can be
// made (no safe folder, a link in the lock's place) this copy runs without the guard.
bool AlreadyRunning();

// The step behind AlreadyRunning, on a given path: opens (creating, mode 0600, never
// following a link) and tries the lock. fd is -1 when the file could not be opened.
struct InstanceLock {
    int fd = -1;
    bool heldByOther = false;
};
InstanceLock TryInstanceLock(const std::string& path);

} // namespace vor
