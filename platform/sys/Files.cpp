#include "platform/sys/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

// The folder, not the file, stands in the way of a replacement: it refused a new name in it
// (EACCES, EPERM), or the disk or the user's quota has no room for a second copy. The file
// itself can still be rewritten in place.
bool FolderInTheWay(int err) {
    return err == EACCES || err == EPERM || err == ENOSPC || err == EDQUOT;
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

// The names of a file's extended attributes (its ACLs among them); false when they cannot be
// listed. A file system without them has none.
bool AttributeNames(int fd, std::vector<std::string>& names) {
    names.clear();
    std::string list;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP;
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) return false; // ERANGE: one was added since the size was asked
    }
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\0', at);
        names.push_back(list.substr(at, end - at));
        at = end == std::string::npos ? list.size() : end + 1;
    }
    return true;
}

// One extended attribute's value, or nothing when the file has none by that name.
bool AttributeValue(int fd, const std::string& name, std::string& value) {
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
}

// Gives `to` exactly the extended attributes of `from`: what `from` has is copied, what only
// `to` has (a folder's default ACL) is removed. False when one cannot be read, set or removed.
bool CopyAttributes(int from, int to) {
    std::vector<std::string> wanted, present;
    if (!AttributeNames(from, wanted) || !AttributeNames(to, present)) return false;
    for (const std::string& name : wanted) {
        std::string value, current;
        if (!AttributeValue(from, name, value)) return false;
        if (AttributeValue(to, name, current) && current == value) continue;
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return false;
    }
    for (const std::string& name : present) {
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
        if (::fremovexattr(to, name.c_str()) != 0) return false;
    }
    return true;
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

    // Makes the temporary file the same as the open file `old` to everyone but a reader of
    // its bytes: owner and group, extended attributes and ACLs, mode. False where one of them
    // cannot be given (only root gives a file to another user).
    bool TakeOver(int old, const struct stat& st) {
        const int fd = fd_.Get();
        // The owner first: a change of owner drops the set-id bits that the mode puts back.
        return ::fchown(fd, st.st_uid, st.st_gid) == 0 && CopyAttributes(old, fd) &&
               ::fchmod(fd, st.st_mode & 07777) == 0;
    }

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

namespace {

// What a replacement by rename cannot do without changing the file to its owner.
constexpr int kKeepTheFile = -1;

// Replaces the existing file at `target` (open as `self`) by a new file renamed over it: 0, the
// errno of the failure, or kKeepTheFile where a new file could not be the same as the old one
// to its owner. The temporary file is gone when this returns, so its room is free again.
int ReplaceByRename(const std::string& target, int self, const struct stat& old,
                    std::string_view bytes) {
    // A second name would keep the old bytes.
    if (old.st_nlink > 1) return kKeepTheFile;
    Temp temp(Folder(target), BaseName(target), 0600);
    if (const int err = temp.Error(); err != 0) return err;
    if (!temp.TakeOver(self, old)) return kKeepTheFile;
    return temp.Commit(target, bytes);
}

} // namespace

int WriteWhole(const std::string& path, std::string_view bytes, mode_t mode) {
    if (path.empty()) return ENOENT;
    const std::string target = Target(path);

    // The file itself first: one that its owner keeps from being written is not replaced
    // through the folder, and one that can be written is the way in when the folder is shut.
    struct stat old {};
    if (::stat(target.c_str(), &old) != 0) {
        Temp temp(Folder(target), BaseName(target), mode);
        return temp.Error() != 0 ? temp.Error() : temp.Commit(target, bytes);
    }
    if (S_ISDIR(old.st_mode)) return EISDIR;
    if (!S_ISREG(old.st_mode)) return EINVAL;
    UniqueFd self(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    if (self.Get() < 0) return errno;

    const int err = ReplaceByRename(target, self.Get(), old, bytes);
    if (err == kKeepTheFile || FolderInTheWay(err)) return WriteInPlace(self, bytes);
    return err;
}

std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    const auto abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.string();
}

namespace {

std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string Cause(int err) {
    return std::strerror(err);
}

// Makes a missing folder, mode 0700; "" or why it could not be made.
std::string Make(const std::string& path, FolderPlace::Make make) {
    if (make == FolderPlace::Make::WithParents) {
        // As mkdir -p makes them; a folder on the way that cannot be made shows at the last.
        for (auto slash = path.find('/', 1); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            ::mkdir(path.substr(0, slash).c_str(), 0700);
    }
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return {};
    return "cannot be made: " + Cause(errno);
}

// What keeps an existing path from being a private folder of ours; "" when nothing does.
std::string Fault(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return errno == ENOENT ? "does not exist" : "cannot be examined: " + Cause(errno);
    }
    if (S_ISLNK(st.st_mode)) return "is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return "is not a folder";
    if (st.st_uid != ::geteuid()) return "belongs to another user";
    if ((st.st_mode & 077) != 0) return "is open to other users (mode " + Octal(st.st_mode) + ")";
    return {};
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::string PrivateFolderFault(const FolderPlace& place) {
    const std::string& path = place.path;
    if (path.empty()) return place.variable + " is not set";
    if (path.front() != '/') return place.variable + " (" + path + ") is not an absolute path";
    struct stat st {};
    if (place.make != FolderPlace::Make::Never && ::lstat(path.c_str(), &st) != 0 &&
        errno == ENOENT) {
        if (std::string fault = Make(path, place.make); !fault.empty()) return path + " " + fault;
    }
    const std::string fault = Fault(path);
    return fault.empty() ? fault : path + " " + fault;
}

std::vector<FolderPlace> RuntimeFolderPlaces() {
    std::string tmp = Environment("TMPDIR");
    if (tmp.empty() || tmp.front() != '/') tmp = "/tmp";
    while (tmp.size() > 1 && tmp.back() == '/')
        tmp.pop_back();
    const std::string own = "/vorandel-" + std::to_string(::geteuid());
    return {
        // The session's runtime folder is private by definition; one that is not (a shared
        // folder named by mistake) would let another user hold our lock or serve our socket.
        {"XDG_RUNTIME_DIR", Environment("XDG_RUNTIME_DIR"), FolderPlace::Make::Never},
        {"TMPDIR", (tmp == "/" ? "" : tmp) + own, FolderPlace::Make::Folder},
    };
}

std::string PrivateRuntimeFolder() {
    for (const FolderPlace& place : RuntimeFolderPlaces()) {
        if (PrivateFolderFault(place).empty()) return place.path;
    }
    return {};
}

std::string UserCacheFolder() {
    const std::string cache = Environment("XDG_CACHE_HOME");
    if (!cache.empty() && cache.front() == '/') return cache + "/vorandel";
    const std::string home = Environment("HOME");
    return home.empty() ? std::string() : home + "/.cache/vorandel";
}

} // namespace vor::file
