#include "app/SingleInstance.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vor {

int MutexHandle = -1;

namespace {

std::string Joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : "; ") + part;
    return out;
}

std::string LockPath(const std::string& folder) {
    return folder + "/" + MutexName;
}

// Whether a copy holds the lock in a place after ours (`fd`): one that started while our place
// was taken by another user. Nothing is made there, and a place that is ours under another
// name is no other place.
bool HeldLater(const std::vector<file::FolderPlace>& places, std::size_t ours, int fd) {
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) return false;
    for (std::size_t i = ours + 1; i < places.size(); ++i) {
        file::FolderPlace place = places[i];
        place.make = file::FolderPlace::Make::Never;
        if (!file::PrivateFolderFault(place).empty()) continue;
        const std::string path = LockPath(place.path);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 ||
            (st.st_dev == mine.st_dev && st.st_ino == mine.st_ino))
            continue;
        const InstanceLock lock = TryInstanceLock(path, false);
        if (lock.fd >= 0) ::close(lock.fd);
        if (lock.heldByOther) return true;
    }
    return false;
}

} // namespace

std::vector<file::FolderPlace> InstanceLockPlaces() {
    std::vector<file::FolderPlace> places = file::RuntimeFolderPlaces();
    places.push_back({"HOME", file::UserCacheFolder(), file::FolderPlace::Make::WithParents});
    return places;
}

InstanceLock TryInstanceLock(const std::string& path, bool create) {
    InstanceLock lock;
    lock.fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (lock.fd < 0) {
        lock.error = errno;
        return lock;
    }
    struct stat st {};
    if (::fstat(lock.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A fifo or device in the lock's place: not ours to lock.
        ::close(lock.fd);
        lock.fd = -1;
        lock.error = EINVAL;
        return lock;
    }
    int r;
    do {
        r = ::flock(lock.fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0) return lock;
    if (errno == EWOULDBLOCK) {
        lock.heldByOther = true;
        return lock;
    }
    // No lock support on the file system: this place cannot guard.
    lock.error = errno;
    ::close(lock.fd);
    lock.fd = -1;
    return lock;
}

InstanceGuard TakeInstanceLock() {
    const std::vector<file::FolderPlace> places = InstanceLockPlaces();
    const std::size_t runtimePlaces = file::RuntimeFolderPlaces().size();
    std::vector<std::string> faults;
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (std::string fault = file::PrivateFolderFault(places[i]); !fault.empty()) {
            faults.push_back(std::move(fault));
            continue;
        }
        const std::string path = LockPath(places[i].path);
        const InstanceLock lock = TryInstanceLock(path);
        if (lock.fd < 0) {
            faults.push_back(path + " cannot be locked: " + std::strerror(lock.error));
            continue;
        }
        InstanceGuard guard;
        guard.fd = lock.fd;
        guard.folder = places[i].path;
        guard.alreadyRunning = lock.heldByOther || HeldLater(places, i, lock.fd);
        if (i >= runtimePlaces) {
            guard.notice =
                "the single-instance lock is in " + guard.folder + ", since " + Joined(faults);
        }
        return guard;
    }
    // One fault a line: a message box breaks lines only where the text does.
    std::string why;
    for (const std::string& fault : faults)
        why += fault + ".\n";
    throw ENoInstanceLock("No private folder that can hold the single-instance lock:\n" + why +
                          "Without it a second copy could share the settings file.\n"
                          "Set XDG_RUNTIME_DIR to a folder of yours with mode 0700.");
}

bool AlreadyRunning() {
    const InstanceGuard guard = TakeInstanceLock();
    MutexHandle = guard.fd;
    if (!guard.notice.empty()) std::fprintf(stderr, "vorandel: %s\n", guard.notice.c_str());
    return guard.alreadyRunning;
}

} // namespace vor
