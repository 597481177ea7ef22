#include "app/SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vor {

int MutexHandle = -1;

namespace {

// A folder we may trust with the lock: a real folder (not a link), ours, and closed to
// everyone else, so nobody can plant or hold a lock file in it.
bool IsPrivateFolder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

std::string InstanceLockFolder() {
    // The session's runtime folder is private by definition; one that is not (a shared
    // folder named by mistake) would let another user hold our lock, so it is not used.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && IsPrivateFolder(runtime)) return runtime;

    std::string tmp = "/tmp";
    const char* t = std::getenv("TMPDIR");
    if (t && t[0] == '/') tmp = t;
    while (tmp.size() > 1 && tmp.back() == '/')
        tmp.pop_back();
    std::string folder = tmp + "/vorandel-" + std::to_string(::geteuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return IsPrivateFolder(folder) ? folder : std::string();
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
