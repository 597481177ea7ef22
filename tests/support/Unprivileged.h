#pragma once
// File permissions in tests. Root passes every permission check, and the tests often run as
// root; RunUnprivileged runs a piece of a test in a child process as the user nobody then, so
// that a write-protected file or folder refuses it as it refuses a user. Run as a plain user,
// the child keeps that user, whom the permissions bind already. RunAs runs it as any account
// (two users sharing a group, say), which only root can do.
#include <cerrno>
#include <cstdio>
#include <exception>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vor::test {

// The child's exit status when it could not drop root.
constexpr int kCannotDrop = 125;

// The user nobody, looked up before a fork: the child of a process with threads may call
// only what is safe in a signal handler, which the lookup is not.
struct Nobody {
    uid_t uid;
    gid_t gid;
};

inline Nobody FindNobody() {
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? Nobody{nobody->pw_uid, nobody->pw_gid} : Nobody{65534, 65534};
}

// In the forked child of a process run as root: becomes nobody, groups and all; false when
// it could not.
inline bool BecomeNobody(const Nobody& nobody) {
    const uid_t uid = nobody.uid;
    const gid_t gid = nobody.gid;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
           ::setresuid(uid, uid, uid) == 0;
}

// A user to run as, with at most one supplementary group (none when `group` is `gid`).
struct Account {
    uid_t uid;
    gid_t gid;
    gid_t group;
};

namespace detail {

// Forks, lets the child `become` its user (false: it exits kCannotDrop) and run `body`.
inline int RunInChild(const std::function<bool()>& become, const std::function<int()>& body) {
    std::fflush(nullptr); // buffered output would be written twice
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int rc = 0;
        if (!become()) ::_exit(kCannotDrop);
        try {
            rc = body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "unprivileged part raised: %s\n", e.what());
            rc = 126;
        } catch (...) {
            rc = 126;
        }
        std::fflush(nullptr);
        ::_exit(rc); // no destructors, no test framework: they belong to the parent
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace detail

// Runs `body` in a child process and returns its result (0 to 124) as the exit status; an
// exception out of `body` gives 126. Nothing the child changes in memory reaches the caller:
// it reports through its result and what it leaves on disk.
inline int RunUnprivileged(const std::function<int()>& body) {
    const Nobody nobody = FindNobody();
    return detail::RunInChild([&] { return ::geteuid() != 0 || BecomeNobody(nobody); }, body);
}

// The same as `account`; kCannotDrop where the caller is not root.
inline int RunAs(const Account& account, const std::function<int()>& body) {
    return detail::RunInChild(
        [&] {
            const gid_t group = account.group;
            return ::geteuid() == 0 &&
                   ::setgroups(account.group == account.gid ? 0 : 1, &group) == 0 &&
                   ::setresgid(account.gid, account.gid, account.gid) == 0 &&
                   ::setresuid(account.uid, account.uid, account.uid) == 0;
        },
        body);
}

} // namespace vor::test
