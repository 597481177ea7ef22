#pragma once
// A desktop of a test's own for notifications: a private session bus (dbus-daemon, with no
// services to start, so nothing of the machine's answers on it), an X server (Xvfb) and the
// notification daemon dunst on them. dunst runs a script of the test's for each notification
// it shows, which writes it down as a line; dunstctl reads its history. What it starts ends
// with it.
#include "tests/support/TextFiles.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vor::test {

// A notification as dunst showed it.
struct Shown {
    std::string id, app, summary, body, icon, urgency;
};

class NotificationDesktop {
  public:
    // Longest any step may take on a loaded machine; steps end on their events.
    static constexpr auto kStepLimit = std::chrono::seconds(20);

    // withDaemon false: a bus with no notification service on it, until StartDaemon().
    explicit NotificationDesktop(bool withDaemon = true) {
        char tmpl[] = "/tmp/vorandel-notify.XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        WriteFiles();
        busAddress_ = StartReporting(
            {"dbus-daemon", "--nofork", "--config-file=" + dir_ + "/bus.conf", "--print-address=3"},
            bus_);
        std::string display = StartReporting(
            {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24"}, x_);
        if (!display.empty()) display_ = ":" + display;
        if (withDaemon) StartDaemon();
    }
    ~NotificationDesktop() {
        for (pid_t pid : {daemon_, x_, bus_}) {
            if (pid <= 0) continue;
            ::kill(pid, SIGCONT);
            ::kill(pid, SIGTERM);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    NotificationDesktop(const NotificationDesktop&) = delete;
    NotificationDesktop& operator=(const NotificationDesktop&) = delete;

    bool Ready() const { return !busAddress_.empty() && !display_.empty(); }
    const std::string& BusAddress() const { return busAddress_; }
    const std::string& Folder() const { return dir_; }
    std::string Log() const { return ReadText(dir_ + "/desktop.log"); }

    // Starts dunst and waits until it serves notifications; false when it does not.
    bool StartDaemon() {
        const pid_t pid = ::fork();
        if (pid == 0) {
            Quiet();
            ::setenv("DISPLAY", display_.c_str(), 1);
            ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
            ::execlp("dunst", "dunst", "-config", (dir_ + "/dunstrc").c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        daemon_ = pid;
        return WaitFor([&] { return Bus("dunstctl is-paused") == "false\n"; });
    }
    // The session bus goes away, and the daemon with it.
    void StopBus() {
        for (pid_t* pid : {&bus_, &daemon_}) {
            if (*pid <= 0) continue;
            ::kill(*pid, SIGCONT);
            ::kill(*pid, SIGTERM);
            while (::waitpid(*pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            *pid = -1;
        }
    }
    // The daemon stops answering (SIGSTOP), and answers again.
    void Freeze() { ::kill(daemon_, SIGSTOP); }
    void Thaw() { ::kill(daemon_, SIGCONT); }

    // What dunst showed, in the order its scripts wrote it down.
    std::vector<Shown> Notifications() const {
        std::vector<Shown> out;
        std::istringstream in(ReadText(dir_ + "/shown.log"));
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            std::size_t at = 0;
            for (std::size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1)
                f.push_back(line.substr(at, bar - at));
            f.push_back(line.substr(at));
            if (f.size() == 6) out.push_back({f[0], f[1], f[2], f[3], f[4], f[5]});
        }
        return out;
    }
    // Waits until one shown notification has this summary; it, or none.
    std::optional<Shown> WaitForSummary(const std::string& summary) const {
        std::optional<Shown> found;
        WaitFor([&] {
            for (const Shown& s : Notifications())
                if (s.summary == summary) found = s;
            return found.has_value();
        });
        return found;
    }

    // A dunstctl (or other) command run against this desktop's bus; its output.
    std::string Bus(const std::string& command) const {
        const std::string line = "DBUS_SESSION_BUS_ADDRESS='" + busAddress_ + "' " + command +
                                 " 2>>'" + dir_ + "/desktop.log'";
        std::string out;
        if (FILE* p = ::popen(line.c_str(), "r")) {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
                out.append(buf, n);
            ::pclose(p);
        }
        return out;
    }

    static bool WaitFor(const std::function<bool()>& cond) {
        const auto end = std::chrono::steady_clock::now() + kStepLimit;
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

  private:
    void WriteFiles() const {
        // No service directory: a Notify call with no daemon fails at once instead of
        // starting whatever daemon the machine has.
        std::ofstream(dir_ + "/bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir="
            << dir_
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow "
               "send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow "
               "own=\"*\"/></policy></busconfig>\n";
        const std::string script = dir_ + "/record.sh";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s|%s|%s|%s|%s\\n' \"$DUNST_ID\" \"$1\" "
                                 "\"$2\" \"$3\" \"$4\" \"$5\" >>'"
                              << dir_ << "/shown.log'\n";
        ::chmod(script.c_str(), 0755);
        std::ofstream(dir_ + "/dunstrc")
            << "[global]\n    history_length = 100\n"
            << "[record]\n    appname = \"*\"\n    script = " << script << "\n";
    }

    // In a child: standard output to nothing, standard error to the desktop's log.
    void Quiet() const {
        const int null = ::open("/dev/null", O_WRONLY);
        const int log =
            ::open((dir_ + "/desktop.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(null, 1);
        ::dup2(log, 2);
    }

    // Starts a server that writes one line on descriptor 3 once it serves; the line, or ""
    // when it ended first.
    std::string StartReporting(std::vector<std::string> argv, pid_t& pid) const {
        int fds[2];
        if (::pipe(fds) != 0) return {};
        pid = ::fork();
        if (pid == 0) {
            Quiet();
            ::dup2(fds[1], 3);
            std::vector<char*> args;
            for (std::string& a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string line;
        pollfd p{fds[0], POLLIN, 0};
        const auto end = std::chrono::steady_clock::now() + kStepLimit;
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end &&
               ::poll(&p, 1, 100) >= 0) {
            char buf[256];
            if (!(p.revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, std::size_t(n));
        }
        ::close(fds[0]);
        const auto nl = line.find('\n');
        return nl == std::string::npos ? std::string() : line.substr(0, nl);
    }

    std::string dir_, busAddress_, display_;
    pid_t bus_ = -1, x_ = -1, daemon_ = -1;
};

} // namespace vor::test
