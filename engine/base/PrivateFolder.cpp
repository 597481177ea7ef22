#include "engine/base/PrivateFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vor::engine {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Makes a missing folder; "" or why it could not be made.
std::string make(const std::string& path, MakeMissing what) {
    if (what == MakeMissing::WithParents) {
        // A folder on the way that cannot be made shows at the last.
        for (auto slash = path.find('/', 1); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            ::mkdir(path.substr(0, slash).c_str(), 0700);
    }
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return {};
    return std::string("cannot be made: ") + std::strerror(errno);
}

// What keeps an existing path from being a private folder of the user's; "" when nothing does.
std::string fault(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return errno == ENOENT ? "does not exist"
                               : std::string("cannot be examined: ") + std::strerror(errno);
    }
    if (S_ISLNK(st.st_mode)) return "is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return "is not a folder";
    if (st.st_uid != ::geteuid()) return "belongs to another user";
    if ((st.st_mode & 077) != 0) return "is open to other users (mode " + octal(st.st_mode) + ")";
    return {};
}

} // namespace

std::string privateFolderFault(const std::string& path, MakeMissing what) {
    if (path.empty() || path.front() != '/') return "\"" + path + "\" is not an absolute path";
    struct stat st {};
    if (what != MakeMissing::Nothing && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        if (std::string why = make(path, what); !why.empty()) return path + " " + why;
    }
    const std::string why = fault(path);
    return why.empty() ? why : path + " " + why;
}

std::string privateRuntimeFolder() {
    // The session's runtime folder is private by definition; one that is not (a shared folder
    // named by mistake) would let another user serve our socket.
    if (std::string runtime = environment("XDG_RUNTIME_DIR");
        privateFolderFault(runtime, MakeMissing::Nothing).empty())
        return runtime;
    std::string tmp = environment("TMPDIR");
    if (tmp.empty() || tmp.front() != '/') tmp = "/tmp";
    while (tmp.size() > 1 && tmp.back() == '/')
        tmp.pop_back();
    const std::string own = (tmp == "/" ? "" : tmp) + "/vorandel-" + std::to_string(::geteuid());
    // Whatever was there first, made by us or not, must pass the test.
    return privateFolderFault(own, MakeMissing::Folder).empty() ? own : std::string();
}

} // namespace vor::engine
