#pragma once
// Whole-file reads and safe replacement of a small file: the settings file and the captures.
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

// A place for a private folder of the user's.
struct FolderPlace {
    enum class Make { Never, Folder, WithParents };
    std::string variable; // the environment variable it comes from, for messages; "" for none
    std::string path;     // "" when that variable gives none
    Make make = Make::Never;
};

// Why `place` is no private folder of the effective user's: "" when it is one (a real folder,
// not a link, ours and closed to everyone else), else a phrase that names it, such as
// "/tmp/vorandel-1000 belongs to another user". A missing folder is made first (mode 0700, and
// so are the missing folders on its way with WithParents) where the place allows it. Only such
// a folder keeps others from planting or holding a file in it.
std::string PrivateFolderFault(const FolderPlace& place);

// The places of the user's private runtime folder, in order: $XDG_RUNTIME_DIR, then a
// vorandel-<uid> folder under the temp folder ($TMPDIR or /tmp), made when missing.
std::vector<FolderPlace> RuntimeFolderPlaces();

// The user's private runtime folder, for the engine's socket and the single-instance lock: the
// first of RuntimeFolderPlaces that is private. Empty when none is.
std::string PrivateRuntimeFolder();

// The program's folder in the user's cache: vorandel in $XDG_CACHE_HOME when that is an
// absolute path, else in ~/.cache; "" without either.
std::string UserCacheFolder();

} // namespace vor::file
