#include "app/SingleInstance.h"

#include "platform/sys/Files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vor {

int MutexHandle = -1;

std::string InstanceLockFolder() {
    return file::PrivateRuntimeFolder();
}

InstanceLock TryInstanceLock(const std::string& path) {
    InstanceLock lock;
    lock.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock.fd < 0) return lock;
    struct stat st {};
    if (::fstat(lock.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A fifo or device in the lock's place: not ours to lock.
        ::close(lock.fd);
        lock.fd = -1;
        return lock;
    }
    int r;
    do {
        r = ::flock(lock.fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    // Only a lock that someone else holds means another copy; any other failure
    // (no lock support on the file system) counts as none.
    lock.heldByOther = r != 0 && errno == EWOULDBLOCK;
    return lock;
}

bool AlreadyRunning() {
    std::string folder = InstanceLockFolder();
    if (folder.empty()) {
        MutexHandle = -1;
        return false;
    }
    InstanceLock lock = TryInstanceLock(folder + "/" + MutexName);
    MutexHandle = lock.fd;
    return lock.heldByOther;
}

} // namespace vor
