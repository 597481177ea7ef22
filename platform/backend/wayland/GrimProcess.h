#pragma once
// grim, the screen copy of wlroots compositors, run once to write the whole desktop to a PNG
// file. Started without a shell, found in PATH; watched through a pidfd and its error pipe so
// that the event loop never waits for it.
#include "platform/sys/Files.h"

#include <poll.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace vor::wayland {

class GrimProcess {
  public:
    // Starts `program` writing the desktop to `path`, uncompressed, for it is read back at once.
    GrimProcess(const std::string& program, const std::string& path);
    // Ends a run that is still going and reaps it.
    ~GrimProcess();
    GrimProcess(const GrimProcess&) = delete;
    GrimProcess& operator=(const GrimProcess&) = delete;

    // False when the program could not be started (not installed): nothing runs then.
    bool Started() const { return FPid > 0; }
    void Watch(std::vector<pollfd>& fds) const;
    // Takes in what it said and whether it ended, without waiting; true once it has ended.
    bool Poll();
    bool Succeeded() const { return FEnded && FStatus == 0; }
    // Its first line on standard error, for the user.
    std::string Said() const;

  private:
    void ReadErrors();

    pid_t FPid = -1;
    file::UniqueFd FPidFd;
    file::UniqueFd FErrors;
    std::string FSaid;
    bool FEnded = false;
    int FStatus = -1;
};

} // namespace vor::wayland
