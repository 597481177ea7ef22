// The user's private folders, on real folders: what keeps a folder from being one, and the
// private runtime folder that the engine's socket lives in, the session's runtime folder when it
// is private, else the user's own folder in the temp folder, never a folder that someone else
// could hold. The panel keeps its own copy of the rule for its single-instance lock, so each
// case also checks that both copies give the same answer.
#include "engine/base/PrivateFolder.h"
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

TEST(PrivateFolder, SaysWhatKeepsAFolderFromBeingPrivateAsThePanelsCopyDoes) {
    struct FaultCase {
        const char* name;
        // Prepares `path` (in a private folder of the case's) and returns the folder to test.
        std::function<std::string(const std::string& path)> prepare;
        MakeMissing make;
        std::string fault; // after the folder's path and a space; "" for none
    };
    const std::string mode = "is open to other users (mode 0755)";
    const FaultCase cases[] = {
        {"a private folder",
         [](const std::string& p) {
             fs::create_directory(p);
             fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
             return p;
         },
         MakeMissing::Nothing, ""},
        {"a missing folder", [](const std::string& p) { return p; }, MakeMissing::Nothing,
         "does not exist"},
        {"a missing folder, made", [](const std::string& p) { return p; }, MakeMissing::Folder, ""},
        {"a folder missing with its parent", [](const std::string& p) { return p + "/in"; },
         MakeMissing::Folder, "cannot be made: No such file or directory"},
        {"a folder made with its parents", [](const std::string& p) { return p + "/in/here"; },
         MakeMissing::WithParents, ""},
        {"a link",
         [](const std::string& p) {
             fs::create_directory(p + "-target");
             fs::permissions(p + "-target", fs::perms::owner_all, fs::perm_options::replace);
             fs::create_directory_symlink(p + "-target", p);
             return p;
         },
         MakeMissing::Folder, "is a symbolic link"},
        {"a plain file",
         [](const std::string& p) {
             ::close(::open(p.c_str(), O_CREAT | O_WRONLY, 0600));
             return p;
         },
         MakeMissing::Folder, "is not a folder"},
        {"a folder open to others",
         [](const std::string& p) {
             fs::create_directory(p);
             fs::permissions(p,
                             fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec,
                             fs::perm_options::replace);
             return p;
         },
         MakeMissing::Nothing, mode},
    };
    const auto panelsMake = [](MakeMissing make) {
        switch (make) {
        case MakeMissing::Nothing:
            return file::FolderPlace::Make::Never;
        case MakeMissing::Folder:
            return file::FolderPlace::Make::Folder;
        case MakeMissing::WithParents:
            return file::FolderPlace::Make::WithParents;
        }
        return file::FolderPlace::Make::Never;
    };
    for (const FaultCase& c : cases) {
        for (bool panels : {false, true}) {
            TempDir dir;
            fs::permissions(dir.path, fs::perms::owner_all, fs::perm_options::replace);
            const std::string folder = c.prepare(dir.path + "/folder");
            const std::string fault =
                panels ? file::PrivateFolderFault({"FOLDER", folder, panelsMake(c.make)})
                       : privateFolderFault(folder, c.make);
            EXPECT_EQ(fault, c.fault.empty() ? "" : folder + " " + c.fault)
                << c.name << (panels ? ", by the panel's copy" : "");
            if (c.fault.empty()) {
                struct stat st {};
                ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << c.name;
                EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name;
            }
        }
    }
}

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
