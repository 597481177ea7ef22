#pragma once
// The single-instance guard: a lock file held with flock for the life of the process.
// The kernel drops the lock when the process ends, however it ends.
#include "platform/sys/Files.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace vor {

inline constexpr const char* MutexName = "VORANDEL_APPLICATION_MUTEX";

// The lock file's descriptor: the one of a running copy's lock when another copy runs, or
// ours while we hold it. Never closed: it goes with the process.
extern int MutexHandle;

// No place for the lock could be had: the program does not start, since a second copy could
// not be kept out and two panels would share one settings file.
class ENoInstanceLock : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The places of the lock, in order: the user's private runtime folder
// (file::RuntimeFolderPlaces, which the engine's socket shares), then the program's folder in
// the user's cache, for when another user took the runtime folder's place first.
std::vector<file::FolderPlace> InstanceLockPlaces();

struct InstanceGuard {
    bool alreadyRunning = false;
    int fd = -1;        // ours, or the running copy's lock
    std::string folder; // where that lock is
    std::string notice; // why it is not in the runtime folder; "" when it is
};

// Takes the lock in the first place that is private and where a lock can be had. Another copy
// runs when that lock is held, or the lock in a later place, where a copy started while the
// earlier places were taken keeps it. Throws ENoInstanceLock when no place serves.
InstanceGuard TakeInstanceLock();

// True exactly when another copy holds the lock. Sets MutexHandle, and says on standard error
// where the lock is when it is not in the runtime folder. Throws ENoInstanceLock.
bool AlreadyRunning();

// The step behind TakeInstanceLock, on a given path: opens (creating, mode 0600, unless
// `create` is false; never following a link) and tries the lock. fd is -1 when the lock could
// not be had, and error then says why.
struct InstanceLock {
    int fd = -1;
    bool heldByOther = false;
    int error = 0;
};
InstanceLock TryInstanceLock(const std::string& path, bool create = true);

} // namespace vor
