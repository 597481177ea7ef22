#include "engine/base/SafeFile.h"

#include "engine/base/UniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vor::engine {
namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// The temporary file, removed unless it became the file.
class Temporary {
  public:
    explicit Temporary(const std::string& path) : name_(path + ".XXXXXX") {
        // mkostemp makes it with mode 0600 and never opens a file that was already there.
        fd_ = UniqueFd(::mkostemp(name_.data(), O_CLOEXEC));
        if (fd_.get() < 0) name_.clear();
    }
    ~Temporary() {
        if (!name_.empty()) ::unlink(name_.c_str());
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    int fd() const { return fd_.get(); }
    // Closes it, reporting a write-back that failed: a writer must not take that for success.
    int close() { return ::close(fd_.release()) == 0 ? 0 : errno; }
    int renameOver(const std::string& path) {
        if (::rename(name_.c_str(), path.c_str()) != 0) return errno;
        name_.clear();
        return 0;
    }

  private:
    std::string name_;
    UniqueFd fd_;
};

} // namespace

ReadResult readWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    // O_NONBLOCK: a FIFO put in the file's place must not hang the reader.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadResult::Failed;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            bytes.clear();
            return ReadResult::Failed;
        }
        if (n == 0) return ReadResult::Ok;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
}

int writeFileSafely(const std::string& path, std::string_view bytes) {
    if (path.empty()) return ENOENT;
    Temporary temp(path);
    if (temp.fd() < 0) return errno;
    if (const int err = writeAll(temp.fd(), bytes)) return err;
    if (::fsync(temp.fd()) != 0) return errno;
    if (const int err = temp.close()) return err;
    if (const int err = temp.renameOver(path)) return err;
    // The new name is in the folder's own data, which the rename does not flush. A file system
    // that cannot flush a folder (EINVAL) keeps its names by itself.
    UniqueFd folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return errno;
    if (::fsync(folder.get()) != 0 && errno != EINVAL) return errno;
    return 0;
}

} // namespace vor::engine
