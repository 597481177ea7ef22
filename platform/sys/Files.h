#pragma once
// Whole-file reads and safe replacement of a small file: the settings file and the captures.
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace vor::file {

// A file descriptor that is closed when its owner goes; -1 owns nothing.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : FFd(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : FFd(o.Release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            Close();
            FFd = o.Release();
        }
        return *this;
    }
    ~UniqueFd() { Close(); }
    int Get() const { return FFd; }
    int Release() { return std::exchange(FFd, -1); }
    // Closes it now: false, with errno set, when close() reports an error, such as a write-back
    // that failed, which a writer must not take for success.
    bool Close() { return FFd < 0 || ::close(Release()) == 0; }

  private:
    int FFd = -1;
};

enum class ReadResult { Ok, Missing, Failed };

// Missing: no file there (or a folder on the way is missing or not a folder). Failed: something
// is there but cannot be read as a regular file.
ReadResult ReadWhole(const std::string& path, std::string& bytes);

// Makes `bytes` the whole content of the file at `path`. A new file gets `mode` less the umask;
// an existing one stays the same file to its owner, and a symbolic link is followed, not
// replaced.
// - Where the folder takes a new file, the bytes go to a temporary file there, which is flushed
//   to the disk and renamed over `path`: a crash or a full disk leaves the old file or the new
//   one, never a part. The new file takes the old one's owner, group, mode, extended
//   attributes and ACLs first.
// - Where that would change the file to its owner, it is rewritten in place instead: a file
//   that is not the writer's own (a member of its group writes it; only root can give a new
//   file to another user), one with other names (hard links), or one whose attributes cannot
//   be copied. So are files in a folder that refuses a new file or a rename (a protected or
//   sticky folder), and files on a disk or under a quota without room for a second copy. The
//   room for a longer content is taken first, so a full disk fails the write before a byte of
//   the old content is lost.
// - An existing file that cannot be opened for writing is never replaced behind its owner's
//   back, whatever the folder allows.
// Returns 0, or the errno of the failure; a failure leaves no temporary file behind.
int WriteWhole(const std::string& path, std::string_view bytes, mode_t mode);

// `path` made absolute against the working folder, without resolving links.
std::string AbsolutePath(const std::string& path);

// The user's private runtime folder, for the single-instance lock and the engine's socket:
// $XDG_RUNTIME_DIR when it is an absolute path to a folder, else a private per-user folder
// under the temp folder ($TMPDIR or /tmp), created with mode 0700. Either is used only when it
// is ours, a real folder (not a link) and closed to others, so nobody else can plant or hold a
// file in it. Empty when no safe folder exists.
std::string PrivateRuntimeFolder();

} // namespace vor::file
