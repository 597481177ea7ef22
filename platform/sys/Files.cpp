#include "platform/sys/Files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vor::file {

namespace {

// 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Flushes a file to the disk; a file system that cannot (EINVAL) has nothing to flush.
int Sync(int fd) {
    return ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
}

// The folder said no to a new name in it, as opposed to a full disk or a missing folder.
bool Refused(int err) {
    return err == EACCES || err == EPERM;
}

// The file a path names: a symbolic link is followed so the link itself survives the rename.
std::string Target(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
    // A dangling link: write where it points.
    char link[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    if (n <= 0) return path;
    const std::string dest(link, static_cast<std::size_t>(n));
    if (dest.front() == '/') return dest;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? dest : path.substr(0, slash + 1) + dest;
}

std::string Folder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A temporary file beside the target, removed again unless it was renamed over the target.
class Temp {
  public:
    Temp(std::string folder, const std::string& base, mode_t mode) : folder_(std::move(folder)) {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100 && error_ == EEXIST; ++attempt) {
            path_ = folder_ + "/." + base + "." + std::to_string(::getpid()) + "." +
                    std::to_string(counter++) + ".tmp";
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            error_ = fd >= 0 ? 0 : errno;
            fd_ = UniqueFd(fd);
        }
        if (fd_.Get() < 0) path_.clear();
    }
    ~Temp() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    Temp(const Temp&) = delete;
    Temp& operator=(const Temp&) = delete;

    // 0 once the file is there, else why the folder gave none.
    int Error() const { return error_; }
    int Fd() const { return fd_.Get(); }

    // Writes the bytes, flushes them and renames the file over `target`: 0 or the errno.
    int Commit(const std::string& target, std::string_view bytes) {
        int err = WriteAll(fd_.Get(), bytes);
        if (err == 0) err = Sync(fd_.Get());
        if (!fd_.Close() && err == 0) err = errno;
        if (err != 0) return err;
        if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
        path_.clear();
        // Make the rename itself durable.
        const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return 0;
    }

  private:
    std::string folder_;
    std::string path_;
    UniqueFd fd_;
    int error_ = EEXIST;
};

// Rewrites an open file from its start. Room for longer content is taken first, so that a full
// disk fails the write before a byte of the old content is lost.
int WriteInPlace(UniqueFd& fd, std::string_view bytes) {
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return errno;
    const auto size = static_cast<off_t>(bytes.size());
    if (size > st.st_size) {
        if (const int err = ::posix_fallocate(fd.Get(), 0, size); err != 0) return err;
    }
    if (const int err = WriteAll(fd.Get(), bytes); err != 0) return err;
    if (::ftruncate(fd.Get(), size) != 0) return errno;
    if (const int err = Sync(fd.Get()); err != 0) return err;
    return fd.Close() ? 0 : errno;
}

} // namespace

ReadResult ReadWhole(const std::string& path, std::string& bytes) {
    bytes.clear();
    // O_NONBLOCK: a FIFO planted at the path must not hang the reader.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0) {
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadResult::Failed;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            bytes.clear();
            return ReadResult::Failed;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    return ReadResult::Ok;
}

int WriteWhole(const std::string& path, std::string_view bytes, mode_t mode) {
    if (path.empty()) return ENOENT;
    const std::string target = Target(path);

    // The file itself first: one that its owner keeps from being written is not replaced
    // through the folder, and one that can be written is the way in when the folder is shut.
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed && S_ISDIR(old.st_mode)) return EISDIR;
    if (existed && !S_ISREG(old.st_mode)) return EINVAL;
    UniqueFd self(existed ? ::open(target.c_str(), O_WRONLY | O_CLOEXEC) : -1);
    if (existed && self.Get() < 0) return errno;

    Temp temp(Folder(target), BaseName(target), mode);
    int err = temp.Error();
    if (err == 0 && existed) {
        // The umask cut the mode that open() gave; the replacement takes the old one whole.
        if (::fchmod(temp.Fd(), old.st_mode & 07777) != 0) err = errno;
        // Only root may keep another's owner; a plain user owns what it writes, so a refusal
        // here is no failure.
        [[maybe_unused]] const int owned = ::fchown(temp.Fd(), old.st_uid, old.st_gid);
    }
    if (err == 0) err = temp.Commit(target, bytes);
    // The folder refused the temporary file or the rename over the file (a sticky folder):
    // the file itself can still be written.
    if (existed && Refused(err)) return WriteInPlace(self, bytes);
    return err;
}

std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    const auto abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.string();
}

namespace {

bool IsPrivateFolder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

std::string PrivateRuntimeFolder() {
    // The session's runtime folder is private by definition; one that is not (a shared
    // folder named by mistake) would let another user hold our lock or serve our socket.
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

} // namespace vor::file
