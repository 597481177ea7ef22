// The Screenshot portal route, as the panel meets it under XWayland: the real portal
// (xdg-desktop-portal) on a private session bus, calling a desktop backend of the tests' own
// that answers with a picture, refuses, fails or never answers. grim is out of reach here (a
// name that does not exist), so a session without a portal has no route at all.
#include "platform/backend/wayland/CompositorScreenShots.h"
#include "platform/graphics/PngImage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace vor::wayland {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Longest a step may take on a loaded machine before the test calls it a failure. The steps
// end on their events; this only keeps a broken one from hanging.
constexpr auto kStepLimit = std::chrono::seconds(30);

// A child whose standard output the test reads line by line.
struct Child {
    pid_t Pid = -1;
    int Out = -1;
    std::string Buffer;

    // The next line, waiting for it up to the step limit; none when the child ends first.
    std::optional<std::string> ReadLine(const std::function<void()>& meanwhile = {}) {
        const auto end = Clock::now() + kStepLimit;
        for (;;) {
            if (const auto nl = Buffer.find('\n'); nl != std::string::npos) {
                std::string line = Buffer.substr(0, nl);
                Buffer.erase(0, nl + 1);
                return line;
            }
            if (Clock::now() >= end) return std::nullopt;
            pollfd p{Out, POLLIN, 0};
            if (::poll(&p, 1, meanwhile ? 20 : 1000) > 0) {
                char buf[256];
                const ssize_t n = ::read(Out, buf, sizeof buf);
                if (n <= 0) return std::nullopt;
                Buffer.append(buf, std::size_t(n));
            }
            if (meanwhile) meanwhile();
        }
    }
};

// Starts argv in the process group `group` (0: a new one of its own), its output to a pipe and
// what it says on standard error to the file `log`.
Child Start(const std::vector<std::string>& argv, pid_t group, const std::string& log) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, group);
        ::dup2(out[1], 1);
        const int errors = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (errors >= 0) ::dup2(errors, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::setpgid(pid, group); // whichever of the two runs first
    ::close(out[1]);
    return {pid, out[0], {}};
}

// A private session bus whose portal uses the tests' desktop backend: everything it starts,
// the portal included, in one process group of its own that the test ends.
class PortalSession : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vorandel-portal.XXXXXX";
        dir = ::mkdtemp(tmpl);
        fs::create_directory(dir + "/portals");
        fs::create_directory(dir + "/pictures");
        // What the portal reads when the bus starts it.
        ::setenv("XDG_CURRENT_DESKTOP", "vorandeltest", 1);
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        ::setenv("XDG_DESKTOP_PORTAL_DIR", (dir + "/portals").c_str(), 1);
        bus = Start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, 0, Log());
        const auto address = bus.ReadLine();
        ASSERT_TRUE(address) << "no session bus";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    }

    // What the bus, the portal and the desktop backend said: shown when a test fails.
    std::string Log() const { return dir + "/session.log"; }

    void TearDown() override {
        if (HasFailure()) {
            std::ifstream log(Log());
            std::cerr << "---- the session's log\n" << log.rdbuf() << "----\n";
        }
        if (bus.Pid > 0) {
            ::kill(-bus.Pid, SIGKILL);
            while (::waitpid(-bus.Pid, nullptr, 0) > 0 || errno == EINTR) {
            }
        }
        for (Child* c : {&bus, &desktop})
            if (c->Out >= 0) ::close(c->Out);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The desktop backend, answering as `mode` says, in the bus's process group.
    void StartDesktop(std::vector<std::string> mode) {
        // The portal, started by the first request, finds it here.
        std::ofstream(dir + "/portals/vorandeltest.portal")
            << "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.vorandeltest\n"
               "Interfaces=org.freedesktop.impl.portal.Screenshot;"
               "org.freedesktop.impl.portal.Access;\nUseIn=vorandeltest\n";
        mode.insert(mode.begin(), {PORTAL_BACKEND, "vorandeltest"});
        desktop = Start(mode, bus.Pid, Log());
        ASSERT_EQ(desktop.ReadLine(), "ready");
    }

    // Runs the event loop's part until the capture is done.
    void RunUntilDone(CompositorScreenShots& shots, const bool& arrived) {
        const auto end = Clock::now() + kStepLimit;
        while (!arrived && Clock::now() < end)
            Turn(shots, 1000);
    }
    static void Turn(CompositorScreenShots& shots, int most) {
        std::vector<pollfd> fds;
        int wait = shots.Watch(fds);
        if (wait < 0 || wait > most) wait = most;
        ::poll(fds.data(), fds.size(), wait);
        shots.Dispatch();
    }

    CompositorOptions Options(int timeoutMs = 20'000) const {
        return {timeoutMs, dir + "/no-grim-here"};
    }

    std::string dir;
    Child bus, desktop;
};

// A picture of 0x00RRGGBB pixels that no two places share.
void Paint(TBitmap& bmp) {
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x)
            bmp.ScanLine(y)[x] =
                std::uint32_t(x * 3) << 16 | std::uint32_t(y * 5) << 8 | std::uint32_t(x ^ y);
}

TEST_F(PortalSession, ThePicturesFileIsReadIntoTheBitmapAndRemoved) {
    TBitmap screen(40, 24);
    Paint(screen);
    TPngImage png;
    png.Assign(screen);
    png.SaveToFile(FromUtf8(dir + "/screen.png"));
    StartDesktop({"picture", dir + "/screen.png", dir + "/pictures"});

    CompositorScreenShots shots(Options());
    bool arrived = false;
    const auto shot = shots.Take([&] { arrived = true; });
    EXPECT_FALSE(shot->Done()); // never from inside the request
    RunUntilDone(shots, arrived);
    ASSERT_TRUE(arrived);
    ASSERT_TRUE(shot->Done());
    EXPECT_EQ(shot->Failure(), u"");
    EXPECT_TRUE(fs::exists(dir + "/pictures/Screenshot 1.png"));

    TBitmap bmp(8, 8);
    shot->CopyTo(bmp, 8, 8);
    EXPECT_EQ(bmp.Width(), 40);
    EXPECT_EQ(bmp.Height(), 24);
    EXPECT_EQ(bmp.Pixels, screen.Pixels);
    EXPECT_FALSE(fs::exists(dir + "/pictures/Screenshot 1.png"));
}

struct FailureCase {
    const char* Name;
    std::vector<std::string> Desktop; // empty: the session has no desktop backend at all
    int TimeoutMs;
    const char16_t* Failure;
};

class PortalFailureTest : public PortalSession,
                          public ::testing::WithParamInterface<FailureCase> {};

const FailureCase Failures[] = {
    {"Refused", {"deny"}, 20'000, u"the desktop refused the screenshot"},
    {"Failed", {"fail"}, 20'000, u"the desktop could not take the screenshot"},
    {"NoAnswer", {"silent"}, 600, u"the desktop did not answer in time"},
    {"NoPortalAndNoGrim", {}, 20'000, u"the desktop offers no screenshot service"},
};

TEST_P(PortalFailureTest, TheCaptureFailsSayingWhy) {
    const FailureCase& c = GetParam();
    if (!c.Desktop.empty()) StartDesktop(c.Desktop);
    CompositorScreenShots shots(Options(c.TimeoutMs));
    bool arrived = false;
    const auto shot = shots.Take([&] { arrived = true; });
    RunUntilDone(shots, arrived);
    ASSERT_TRUE(arrived);
    EXPECT_EQ(shot->Failure(), String(c.Failure));
    if (c.Desktop.empty()) return;
    EXPECT_EQ(desktop.ReadLine(), "asked");
    // A request given up on is taken back from the desktop, which may still be asking its user.
    if (c.Desktop[0] == "silent") {
        EXPECT_EQ(desktop.ReadLine([&] { Turn(shots, 20); }), "closed");
    }
}

INSTANTIATE_TEST_SUITE_P(Wayland, PortalFailureTest, ::testing::ValuesIn(Failures),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace vor::wayland
