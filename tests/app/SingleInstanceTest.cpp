// The single-instance guard on real files: who holds the lock, where it lives, and that
// nothing unsafe in its place is followed or trusted.
#include "app/SingleInstance.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using vor::TryInstanceLock;

namespace {

class TempDir {
  public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "vorandel-guard-XXXXXX").string();
        Path = ::mkdtemp(t.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(Path, fs::perms::owner_all, ec);
        fs::remove_all(Path, ec);
    }
    std::string Path;
};

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : FName(name) {
        if (const char* old = std::getenv(name)) FOld = old, FHad = true;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (FHad)
            ::setenv(FName, FOld.c_str(), 1);
        else
            ::unsetenv(FName);
    }

  private:
    const char* FName;
    std::string FOld;
    bool FHad = false;
};

// The folder the guard takes its lock in; the lock is let go again.
std::string LockFolder() {
    const vor::InstanceGuard guard = vor::TakeInstanceLock();
    ::close(guard.fd);
    return guard.folder;
}

} // namespace

TEST(SingleInstance, LockIsExclusiveAndFileIsPrivate) {
    TempDir dir;
    std::string path = dir.Path + "/VORANDEL_APPLICATION_MUTEX";
    auto first = TryInstanceLock(path);
    ASSERT_GE(first.fd, 0);
    EXPECT_FALSE(first.heldByOther);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // flock locks belong to the open file: a second open in this process competes as another
    // copy would.
    auto second = TryInstanceLock(path);
    ASSERT_GE(second.fd, 0);
    EXPECT_TRUE(second.heldByOther);
    ::close(second.fd);

    ::close(first.fd);
    auto third = TryInstanceLock(path);
    EXPECT_FALSE(third.heldByOther);
    ::close(third.fd);
}

TEST(SingleInstance, KilledHolderReleasesTheLock) {
    TempDir dir;
    std::string path = dir.Path + "/VORANDEL_APPLICATION_MUTEX";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto lock = TryInstanceLock(path);
        char c = lock.heldByOther ? 'n' : 'y';
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    auto whileHeld = TryInstanceLock(path);
    EXPECT_TRUE(whileHeld.heldByOther);
    ::close(whileHeld.fd);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    auto after = TryInstanceLock(path);
    EXPECT_FALSE(after.heldByOther);
    ::close(after.fd);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(SingleInstance, ProgramsStartedByTheHolderDoNotKeepTheLock) {
    // A helper the panel starts must not inherit the lock and block a later start.
    TempDir dir;
    std::string path = dir.Path + "/VORANDEL_APPLICATION_MUTEX";
    auto lock = TryInstanceLock(path);
    ASSERT_FALSE(lock.heldByOther);
    pid_t pid = 0;
    char sh[] = "/bin/sh", dash_c[] = "-c", cmd[] = "sleep 5";
    char* argv[] = {sh, dash_c, cmd, nullptr};
    ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ), 0);
    ::close(lock.fd);
    auto next = TryInstanceLock(path);
    EXPECT_FALSE(next.heldByOther);
    ::close(next.fd);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

TEST(SingleInstance, LinkInPlaceOfTheLockIsNotFollowed) {
    TempDir dir;
    std::string target = dir.Path + "/victim";
    std::string path = dir.Path + "/VORANDEL_APPLICATION_MUTEX";
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    auto lock = TryInstanceLock(path);
    EXPECT_EQ(lock.fd, -1);
    EXPECT_FALSE(lock.heldByOther);
    EXPECT_FALSE(fs::exists(target));
}

TEST(SingleInstance, FolderComesFromTheRuntimeDirWhenUsable) {
    TempDir runtime, shared, tmp;
    fs::permissions(shared.Path, fs::perms::all, fs::perm_options::replace);
    ScopedEnv t("TMPDIR", tmp.Path.c_str());
    const std::string fallback = tmp.Path + "/vorandel-" + std::to_string(::geteuid());
    struct Case {
        const char* name;
        std::string runtimeDir; // "" unsets it
        std::string expected;
    } cases[] = {
        {"absolute folder", runtime.Path, runtime.Path},
        {"unset", "", fallback},
        {"relative", "relative/dir", fallback},
        {"missing", runtime.Path + "/nope", fallback},
        {"open to others", shared.Path, fallback},
    };
    for (const Case& c : cases) {
        ScopedEnv x("XDG_RUNTIME_DIR", c.runtimeDir.empty() ? nullptr : c.runtimeDir.c_str());
        EXPECT_EQ(LockFolder(), c.expected) << c.name;
    }
    struct stat st {};
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// An unsafe folder in the temp folder's place is not trusted: the lock goes to the program's
// folder in the user's cache, and the start-up says so; without that either, the program
// refuses to start rather than run unguarded.
TEST(SingleInstance, UnsafeFallbackFolderIsRefused) {
    struct Case {
        const char* name;
        const char* fault;
        void (*prepare)(const std::string& folder, const std::string& scratch);
    } cases[] = {
        {"a link to a folder", "is a symbolic link",
         [](const std::string& f, const std::string& s) {
             fs::create_directory(s + "/elsewhere");
             fs::permissions(s + "/elsewhere", fs::perms::owner_all, fs::perm_options::replace);
             fs::create_directory_symlink(s + "/elsewhere", f);
         }},
        {"a plain file", "is not a folder",
         [](const std::string& f, const std::string&) {
             int fd = ::open(f.c_str(), O_CREAT | O_WRONLY, 0600);
             ::close(fd);
         }},
        {"open to others", "is open to other users (mode 0777)",
         [](const std::string& f, const std::string&) {
             fs::create_directory(f);
             fs::permissions(f, fs::perms::all, fs::perm_options::replace);
         }},
        {"owned by someone else", "belongs to another user",
         [](const std::string& f, const std::string&) {
             fs::create_directory(f);
             fs::permissions(f, fs::perms::owner_all, fs::perm_options::replace);
             // Only root can give a folder away; as anyone else this case proves nothing.
             if (::geteuid() == 0) (void)!::chown(f.c_str(), 12345, 12345);
         }},
    };
    for (const Case& c : cases) {
        if (std::string(c.name) == "owned by someone else" && ::geteuid() != 0) continue;
        TempDir tmp, home;
        ScopedEnv t("TMPDIR", tmp.Path.c_str());
        ScopedEnv x("XDG_RUNTIME_DIR", nullptr);
        ScopedEnv cache("XDG_CACHE_HOME", nullptr);
        const std::string folder = tmp.Path + "/vorandel-" + std::to_string(::geteuid());
        c.prepare(folder, tmp.Path);
        const std::string fault = folder + " " + c.fault;
        {
            ScopedEnv h("HOME", home.Path.c_str());
            const vor::InstanceGuard guard = vor::TakeInstanceLock();
            ::close(guard.fd);
            EXPECT_EQ(guard.folder, home.Path + "/.cache/vorandel") << c.name;
            EXPECT_FALSE(guard.alreadyRunning) << c.name;
            EXPECT_EQ(guard.notice, "the single-instance lock is in " + guard.folder +
                                        ", since XDG_RUNTIME_DIR is not set; " + fault)
                << c.name;
        }
        ScopedEnv h("HOME", nullptr);
        try {
            vor::AlreadyRunning();
            ADD_FAILURE() << "started without a lock: " << c.name;
        } catch (const vor::ENoInstanceLock& e) {
            EXPECT_EQ(std::string(e.what()),
                      "No private folder that can hold the single-instance lock:\n"
                      "XDG_RUNTIME_DIR is not set.\n" +
                          fault +
                          ".\nHOME is not set.\n"
                          "Without it a second copy could share the settings file.\n"
                          "Set XDG_RUNTIME_DIR to a folder of yours with mode 0700.")
                << c.name;
        }
    }
}

TEST(SingleInstance, AlreadyRunningSeesAnotherHolder) {
    TempDir runtime;
    ScopedEnv x("XDG_RUNTIME_DIR", runtime.Path.c_str());
    auto other = TryInstanceLock(runtime.Path + "/VORANDEL_APPLICATION_MUTEX");
    ASSERT_FALSE(other.heldByOther);
    EXPECT_TRUE(vor::AlreadyRunning());
    EXPECT_GE(vor::MutexHandle, 0);
    ::close(vor::MutexHandle);
    ::close(other.fd);
    EXPECT_FALSE(vor::AlreadyRunning());
    ::close(vor::MutexHandle);
    vor::MutexHandle = -1;
}

// Another local user made our folder in the temp folder first. The lock moves to a folder of our
// own, and the guard still keeps a second copy out.
TEST(SingleInstance, AFolderTakenByAnotherUserMovesTheLockToOurOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to have another user make the folder";
    TempDir tmp, home;
    fs::permissions(tmp.Path, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    const std::string taken = tmp.Path + "/vorandel-" + std::to_string(::geteuid());
    ASSERT_EQ(vor::test::RunUnprivileged([&] { return ::mkdir(taken.c_str(), 0700); }), 0);
    ScopedEnv t("TMPDIR", tmp.Path.c_str());
    ScopedEnv x("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv c("XDG_CACHE_HOME", nullptr);
    ScopedEnv h("HOME", home.Path.c_str());

    EXPECT_FALSE(vor::AlreadyRunning());
    const int first = vor::MutexHandle;
    EXPECT_GE(first, 0);
    EXPECT_TRUE(fs::exists(home.Path + "/.cache/vorandel/VORANDEL_APPLICATION_MUTEX"));
    EXPECT_TRUE(vor::AlreadyRunning()) << "a second copy was let in";
    ::close(vor::MutexHandle);
    ::close(first);
    vor::MutexHandle = -1;
}

// A copy that keeps its lock in the cache folder, since the temp folder's place was taken when
// it started, is seen by a copy that finds that place free again; a place that is the same
// folder under two names is no other copy.
TEST(SingleInstance, ALockInALaterPlaceCounts) {
    TempDir tmp, home;
    ScopedEnv t("TMPDIR", tmp.Path.c_str());
    ScopedEnv x("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv c("XDG_CACHE_HOME", nullptr);
    ScopedEnv h("HOME", home.Path.c_str());
    const std::string cache = home.Path + "/.cache/vorandel";
    fs::create_directories(cache);
    fs::permissions(cache, fs::perms::owner_all, fs::perm_options::replace);
    auto other = TryInstanceLock(cache + "/VORANDEL_APPLICATION_MUTEX");
    ASSERT_FALSE(other.heldByOther);

    vor::InstanceGuard guard = vor::TakeInstanceLock();
    EXPECT_EQ(guard.folder, tmp.Path + "/vorandel-" + std::to_string(::geteuid()));
    EXPECT_TRUE(guard.alreadyRunning);
    EXPECT_EQ(guard.notice, "");
    ::close(guard.fd);
    ::close(other.fd);

    // The runtime folder is the cache folder: our own lock is no other copy's.
    ScopedEnv same("XDG_RUNTIME_DIR", cache.c_str());
    guard = vor::TakeInstanceLock();
    EXPECT_EQ(guard.folder, cache);
    EXPECT_FALSE(guard.alreadyRunning);
    ::close(guard.fd);
}
