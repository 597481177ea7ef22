#include "engine/base/RuntimeFolder.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace vor::engine {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A real folder, not a link, the effective user's own and closed to everyone else.
bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && path.front() == '/' && ::lstat(path.c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

std::string privateRuntimeFolder() {
    // The session's runtime folder is private by definition; one that is not (a shared folder
    // named by mistake) would let another user serve our socket.
    if (std::string runtime = environment("XDG_RUNTIME_DIR"); isPrivateFolder(runtime))
        return runtime;
    std::string tmp = environment("TMPDIR");
    if (tmp.empty() || tmp.front() != '/') tmp = "/tmp";
    while (tmp.size() > 1 && tmp.back() == '/')
        tmp.pop_back();
    const std::string own = (tmp == "/" ? "" : tmp) + "/vorandel-" + std::to_string(::geteuid());
    // Whatever was there first, made by us or not, must pass the test.
    ::mkdir(own.c_str(), 0700);
    return isPrivateFolder(own) ? own : std::string();
}

} // namespace vor::engine
