// The private runtime folder that the engine's socket lives in, on real folders: the session's
// runtime folder when it is private, else the user's own folder in the temp folder, never a
// folder that someone else could hold. The panel finds its single-instance lock by its own copy
// of the rule, so each case also checks that both find the same folder.
#include "engine/base/RuntimeFolder.h"
#include "platform/sys/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vor::engine {
namespace {

namespace fs = std::filesystem;

class TempDir {
  public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "vorandel-runtime-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

// Sets an environment variable for one case and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

struct Case {
    const char* name;
    // Sets XDG_RUNTIME_DIR ("" unsets it) and prepares the user's folder in the temp folder,
    // given the runtime folder and the temp folder of the case.
    std::function<std::string(const std::string& runtime, const std::string& own)> prepare;
    bool ownFolder; // the user's folder in the temp folder is found, else nothing is
};

TEST(RuntimeFolder, IsTheSessionsWhenPrivateElseTheUsersOwnInTheTempFolderElseNone) {
    const Case cases[] = {
        {"a private runtime folder", [](const std::string& r, const std::string&) { return r; },
         false},
        {"no runtime folder", [](const std::string&, const std::string&) { return ""; }, true},
        {"a relative runtime folder", [](const std::string&, const std::string&) { return "run"; },
         true},
        {"a missing runtime folder",
         [](const std::string& r, const std::string&) { return r + "/nope"; }, true},
        {"a runtime folder open to others",
         [](const std::string& r, const std::string&) {
             fs::permissions(r, fs::perms::all, fs::perm_options::replace);
             return r;
         },
         true},
        {"a link as the runtime folder",
         [](const std::string& r, const std::string&) {
             fs::create_directory_symlink(r, r + "-link");
             return r + "-link";
         },
         true},
        {"a link in the temp folder",
         [](const std::string&, const std::string& own) {
             fs::create_directory(own + "-elsewhere");
             fs::permissions(own + "-elsewhere", fs::perms::owner_all, fs::perm_options::replace);
             fs::create_directory_symlink(own + "-elsewhere", own);
             return "";
         },
         false},
        {"a plain file in the temp folder",
         [](const std::string&, const std::string& own) {
             ::close(::open(own.c_str(), O_CREAT | O_WRONLY, 0600));
             return "";
         },
         false},
        {"a folder open to others in the temp folder",
         [](const std::string&, const std::string& own) {
             fs::create_directory(own);
             fs::permissions(own, fs::perms::all, fs::perm_options::replace);
             return "";
         },
         false},
        {"another user's folder in the temp folder",
         [](const std::string&, const std::string& own) {
             fs::create_directory(own);
             fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace);
             // Only root can give a folder away; as anyone else this case proves nothing.
             if (::geteuid() == 0) (void)!::chown(own.c_str(), 12345, 12345);
             return "";
         },
         ::geteuid() != 0},
    };
    for (const Case& c : cases) {
        TempDir runtime, tmp;
        fs::permissions(runtime.path, fs::perms::owner_all, fs::perm_options::replace);
        const std::string own = tmp.path + "/vorandel-" + std::to_string(::geteuid());
        const std::string runtimeDir = c.prepare(runtime.path, own);
        ScopedEnv t("TMPDIR", tmp.path.c_str());
        ScopedEnv x("XDG_RUNTIME_DIR", runtimeDir.empty() ? nullptr : runtimeDir.c_str());
        const std::string expected = c.ownFolder                  ? own
                                     : runtimeDir == runtime.path ? runtimeDir
                                                                  : "";
        const std::string found = privateRuntimeFolder();
        EXPECT_EQ(found, expected) << c.name;
        EXPECT_EQ(found, file::PrivateRuntimeFolder()) << c.name << ": the panel finds another";
        if (c.ownFolder) {
            struct stat st {};
            ASSERT_EQ(::lstat(own.c_str(), &st), 0) << c.name;
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name;
            EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name;
        }
    }
}

} // namespace
} // namespace vor::engine
