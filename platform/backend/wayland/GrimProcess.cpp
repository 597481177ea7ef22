/*
 * Runs grim once with posix_spawnp and follows it without blocking: the child gets /dev/null for
 * input and output and a nonblocking pipe for its errors, and a pidfd is opened for it. Watch
 * hands both descriptors to the event loop, Poll drains the pipe and reaps with WNOHANG, and Said
 * reports the first error line or the exit code; the destructor kills and reaps a child still
 * running.
 */
#include "platform/backend/wayland/GrimProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace vor::wayland {

namespace {

// What a child's standard input and output are: nothing.
constexpr const char* kNowhere = "/dev/null";

} // namespace

GrimProcess::GrimProcess(const std::string& program, const std::string& path) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    FErrors = file::UniqueFd(pipe[0]);
    // The parent's write end closes when the constructor returns, so the read end reaches end of
    // file once the child is done with it.
    const file::UniqueFd errorsEnd(pipe[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, kNowhere, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, kNowhere, O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorsEnd.Get(), 2);
    // Uncompressed: the file is read back at once, and compressing a screen costs more than
    // writing it.
    const char* argv[] = {program.c_str(), "-l", "0", path.c_str(), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr,
                                  const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        FErrors = {};
        return;
    }
    FPid = pid;
    FPidFd = file::UniqueFd(int(::syscall(SYS_pidfd_open, pid, 0)));
}

GrimProcess::~GrimProcess() {
    if (FPid <= 0 || FEnded) return;
    ::kill(FPid, SIGKILL);
    // Retries on EINTR so that a signal does not leave the killed child unreaped.
    while (::waitpid(FPid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void GrimProcess::Watch(std::vector<pollfd>& fds) const {
    if (FEnded) return;
    if (FPidFd.Get() >= 0) fds.push_back({FPidFd.Get(), POLLIN, 0});
    if (FErrors.Get() >= 0) fds.push_back({FErrors.Get(), POLLIN, 0});
}

bool GrimProcess::Poll() {
    if (FPid <= 0 || FEnded) return FEnded;
    ReadErrors();
    int status = 0;
    if (::waitpid(FPid, &status, WNOHANG) != FPid) return false;
    FEnded = true;
    // Death by a signal maps to 128 plus its number, as a shell reports it: SIGKILL, 9, gives 137.
    FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ReadErrors(); // what it said just before it ended
    return true;
}

void GrimProcess::ReadErrors() {
    char buf[256];
    for (;;) {
        const ssize_t n = ::read(FErrors.Get(), buf, sizeof buf);
        if (n > 0) {
            // Appending stops once 4096 bytes are held, but the loop still drains the pipe.
            if (FSaid.size() < 4096) FSaid.append(buf, std::size_t(n));
        } else if (n == 0 || errno != EINTR) {
            return; // nothing more for now, or the end
        }
    }
}

std::string GrimProcess::Said() const {
    std::string line = FSaid.substr(0, FSaid.find('\n'));
    if (line.empty() && FStatus != 0) line = "ended with code " + std::to_string(FStatus);
    return line;
}

} // namespace vor::wayland
