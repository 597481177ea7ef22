// The panel's poll while the engine tells the desktop of refused commands: the slowest poll
// must stay what it is with notifications off, whatever the notification service does. Each
// poll, every 10 ms, sends a command the engine refuses (a Modify with nothing selected: one
// refusal, one notification to post) and then asks what the panel's timer asks. The engine is
// the in-process one, or vorandel-paper through the bridge, which sends each refusal back as
// an error for the bridge's thread to tell.
// Run by hand: build/bench_notify [seconds per case, default 3]. It starts its own session
// bus, Xvfb and notification daemon (dunst), and runs each case in a process of its own, since
// the library reads its environment once.
#include "engine/LibraryFuncs.h"
#include "tests/support/NotificationDesktop.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One poll of the panel's timer: a refused command, then the counts, the tickets and Digits.
void poll() {
    _ResetAction();
    _SetStopLoss(1.0);
    _SetTakeProfit(0.0);
    _SetModify(1);
    const std::int32_t positions = _TotalPositions();
    const std::int32_t orders = _TotalOrders();
    for (std::int32_t i = 1; i <= positions; ++i)
        (void)_PositionTicket(i);
    for (std::int32_t i = 1; i <= orders; ++i)
        (void)_OrderTicket(i);
    (void)_Shared();
    (void)_Digits();
}

// In the child: polls for `seconds` and prints "<polls> <median> <p99> <max>" in microseconds.
int runPolls(double seconds) {
    poll(); // the engine starts at the first call, the one slower call of a run
    // Through the bridge, the polls count once the engine process is followed.
    const auto ready = Clock::now() + std::chrono::seconds(20);
    while (!_Shared() && Clock::now() < ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<double> us;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    auto next = Clock::now();
    while (Clock::now() < end) {
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
        const auto t0 = Clock::now();
        poll();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    std::printf("%zu %.1f %.1f %.1f\n", us.size(), us[us.size() / 2], us[us.size() * 99 / 100],
                us.back());
    std::fflush(stdout); // before the library's teardown, whatever it meets
    return 0;
}

std::string runCase(const std::string& self, double seconds, const std::vector<std::string>& env) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::unsetenv("DISPLAY");
        ::setenv("VORANDEL_ENGINE_LATENCY_MS", "0", 1);
        ::setenv("VORANDEL_ENGINE_JOURNAL", "/dev/null", 1);
        for (const std::string& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        const std::string secs = std::to_string(seconds);
        ::execl(self.c_str(), self.c_str(), "--poll", secs.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) text += "ended by signal " + std::to_string(WTERMSIG(status)) + "\n";
    return text;
}

// vorandel-paper serving `socket`, with no latency and no journal, until the case is over.
class PaperProcess {
  public:
    explicit PaperProcess(const std::string& socket) : socket_(socket) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::setenv("VORANDEL_ENGINE_SOCKET", socket.c_str(), 1);
            ::setenv("VORANDEL_ENGINE_LATENCY_MS", "0", 1);
            ::setenv("VORANDEL_ENGINE_JOURNAL", "/dev/null", 1);
            ::execl(VORANDEL_PAPER, VORANDEL_PAPER, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~PaperProcess() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    PaperProcess(const PaperProcess&) = delete;
    PaperProcess& operator=(const PaperProcess&) = delete;

    // Whether it serves: its socket takes a connection.
    bool serving() const {
        return vor::test::NotificationDesktop::WaitFor([&] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strncpy(addr.sun_path, socket_.c_str(), sizeof addr.sun_path - 1);
            const bool ok =
                ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
            ::close(fd);
            return ok;
        });
    }

  private:
    std::string socket_;
    pid_t pid_ = -1;
};

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--poll") == 0) return runPolls(std::atof(argv[2]));
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const std::string self = "/proc/self/exe";
    char path[4096];
    const ssize_t n = ::readlink(self.c_str(), path, sizeof path - 1);
    if (n <= 0) return 1;
    path[n] = '\0';

    vor::test::NotificationDesktop desktop;
    if (!desktop.Ready()) {
        std::fprintf(stderr, "no private desktop: %s\n", desktop.Log().c_str());
        return 1;
    }
    const std::string bus = "DBUS_SESSION_BUS_ADDRESS=" + desktop.BusAddress();
    const std::string socket = desktop.Folder() + "/engine.sock";
    const std::string bridge = "VORANDEL_ENGINE=bridge";
    const std::string at = "VORANDEL_ENGINE_SOCKET=" + socket;
    struct Case {
        const char* name;
        std::vector<std::string> env;
        bool frozen;
        bool paper; // through the bridge to vorandel-paper
    } cases[] = {
        {"notifications off (as before)", {bus, "VORANDEL_NOTIFY=0"}, false, false},
        {"on, the daemon answering", {bus}, false, false},
        {"on, the daemon stopped (SIGSTOP)", {bus}, true, false},
        {"on, no session bus",
         {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"},
         false,
         false},
        {"bridge: notifications off", {bus, bridge, at, "VORANDEL_NOTIFY=0"}, false, true},
        {"bridge: on, the daemon answering", {bus, bridge, at}, false, true},
        {"bridge: on, the daemon stopped", {bus, bridge, at}, true, true},
    };
    std::printf("%-36s %7s %10s %10s %10s %8s\n", "case", "polls", "median us", "p99 us", "max us",
                "shown");
    for (const Case& c : cases) {
        const std::size_t before = desktop.Notifications().size();
        std::optional<PaperProcess> paper;
        if (c.paper) paper.emplace(socket);
        if (paper && !paper->serving()) {
            std::printf("%-36s failed: vorandel-paper does not serve %s\n", c.name, socket.c_str());
            continue;
        }
        if (c.frozen) desktop.Freeze();
        const std::string result = runCase(path, seconds, c.env);
        if (c.frozen) desktop.Thaw();
        paper.reset();
        std::size_t polls = 0;
        double median = 0, p99 = 0, max = 0;
        if (std::sscanf(result.c_str(), "%zu %lf %lf %lf", &polls, &median, &p99, &max) != 4) {
            std::printf("%-36s failed: %s\n", c.name, result.c_str());
            continue;
        }
        std::printf("%-36s %7zu %10.1f %10.1f %10.1f %8zu\n", c.name, polls, median, p99, max,
                    desktop.Notifications().size() - before);
        if (const auto at = result.find("ended by"); at != std::string::npos)
            std::printf("  but its process %s", result.substr(at).c_str());
    }
    return 0;
}
