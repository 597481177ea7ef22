// Start to first frame, resident memory and idle CPU of the real program under a private Xvfb with
// openbox. A second X client watches for the panel's window and polls its pixels until the
// panel's face colour and the "Lot" caption are on the screen; then /proc gives the resident
// set. Each start of the panel is paired with a start of a bare Xlib window program, timed the
// same way, so that the ratio between the two is taken under the same load.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

pid_t Spawn(const std::string& dir, const char* const* argv, const char* display,
            const std::string& runtime) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // Nothing outlives the benchmark, however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        if (display) ::setenv("DISPLAY", display, 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    return pid;
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// CPU time of the process's main thread so far, in ms: start-up cost without the wait for a
// busy machine's other work.
double MainThreadCpuMs(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    f >> ns;
    return double(ns) / 1e6;
}

// CPU time of all the process's threads so far, in ms (the engine has a worker of its own).
double ProcessCpuMs(pid_t pid) {
    double ms = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream f(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (f >> ns) ms += double(ns) / 1e6;
    }
    return ms;
}

long VmRssKb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The pid in an X server's lock file.
pid_t LockHolder(int display) {
    std::ifstream f("/tmp/.X" + std::to_string(display) + "-lock");
    long pid = -1;
    f >> pid;
    return pid_t(pid);
}

// A private X server with a window manager, for the life of the benchmark.
struct Session {
    std::string dir, runtime, displayName;
    pid_t xvfb = -1, wm = -1;
    Display* dpy = nullptr;

    bool Start() {
        char tmpl[] = "/tmp/vorandel-bench.XXXXXX";
        if (!::mkdtemp(tmpl)) return false;
        dir = tmpl;
        runtime = dir + "/run";
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        fs::copy_file(VORANDEL_EXE, dir + "/vorandel");
        fs::copy_file(VORANDEL_ENGINE, dir + "/libVorandel.so");
        for (int n = 70; n < 140 && !dpy; ++n) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
                fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            displayName = ":" + std::to_string(n);
            const char* xargv[] = {"Xvfb",         displayName.c_str(), "-screen", "0",
                                   "1280x1024x24", "-nolisten",         "tcp",     nullptr};
            xvfb = Spawn(dir, xargv, nullptr, runtime);
            for (int i = 0; i < 200 && !dpy; ++i) {
                if (::waitpid(xvfb, nullptr, WNOHANG) == xvfb) {
                    xvfb = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
                dpy = XOpenDisplay(displayName.c_str());
                // The server that answers must be ours, not one that took the number first.
                if (dpy && LockHolder(n) != xvfb) {
                    XCloseDisplay(dpy);
                    dpy = nullptr;
                    Stop(xvfb);
                    xvfb = -1;
                    break;
                }
            }
        }
        if (!dpy) return false;
        XSetErrorHandler(IgnoreErrors);
        const char* wargv[] = {"openbox", "--sm-disable", nullptr};
        wm = Spawn(dir, wargv, displayName.c_str(), runtime);
        // openbox drops map requests that come while it starts: it is ready once it has
        // framed a probe window.
        Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
        XSelectInput(dpy, probe, StructureNotifyMask);
        bool ready = false;
        for (int i = 0; i < 400 && !ready; ++i) {
            XMapWindow(dpy, probe);
            XFlush(dpy);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            XEvent ev;
            while (XCheckWindowEvent(dpy, probe, StructureNotifyMask, &ev))
                if (ev.type == ReparentNotify) ready = true;
        }
        XDestroyWindow(dpy, probe);
        XSync(dpy, False);
        return ready;
    }

    ~Session() {
        if (dpy) XCloseDisplay(dpy);
        Stop(wm);
        if (xvfb > 0) {
            ::kill(xvfb, SIGTERM);
            ::waitpid(xvfb, nullptr, 0);
        }
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

bool HasClass(Display* d, Window w, const char* name) {
    XClassHint cls{};
    if (!XGetClassHint(d, w, &cls)) return false;
    bool ours = cls.res_name && std::strcmp(cls.res_name, name) == 0;
    if (cls.res_name) XFree(cls.res_name);
    if (cls.res_class) XFree(cls.res_class);
    return ours;
}

// The face colour in the right margin, where no control lies; for the panel also dark ink in
// the "Lot" caption: the first frame is on the screen.
bool FirstFrameShown(Display* d, Window w, bool withCaption) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
    XImage* img = XGetImage(d, w, 129, 100, 1, 1, AllPlanes, ZPixmap);
    if (!img) return false;
    unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    if ((p & 0xFFFFFF) != 0xF0F0F0) return false;
    if (!withCaption) return true;
    img = XGetImage(d, w, 8, 12, 17, 15, AllPlanes, ZPixmap);
    if (!img) return false;
    int dark = 0;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 17; ++x)
            if ((XGetPixel(img, x, y) & 0xFF) < 0x80) ++dark;
    XDestroyImage(img);
    return dark > 5;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Starts a program in the session's folder and waits until its window of the class shows its
// first frame. Returns the seconds from the start, or a negative number when it did not show
// within 10 s; the process keeps running and is left in pid.
double StartToFirstFrame(Session& session, const char* program, const char* className,
                         bool withCaption, pid_t& pid) {
    Display* d = session.dpy;
    XSync(d, True); // forget older windows
    const char* argv[] = {program, nullptr};
    auto t0 = Clock::now();
    pid = Spawn(session.dir, argv, session.displayName.c_str(), session.runtime);
    Window win = 0;
    std::vector<Window> created;
    while (Clock::now() - t0 < std::chrono::seconds(10)) {
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == CreateNotify) created.push_back(ev.xcreatewindow.window);
        }
        // WM_CLASS arrives a little after the window itself.
        for (std::size_t i = 0; !win && i < created.size(); ++i)
            if (HasClass(d, created[i], className)) win = created[i];
        if (win && FirstFrameShown(d, win, withCaption))
            return std::chrono::duration<double>(Clock::now() - t0).count();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return -1;
}

} // namespace

static void BM_StartToFirstFrame(benchmark::State& state) {
    static Session session;
    static bool started = session.Start();
    if (!started) {
        state.SkipWithError("no Xvfb");
        return;
    }
    Display* d = session.dpy;
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    double rssSum = 0, cpuSum = 0, idleSum = 0;
    int rssCount = 0;
    std::vector<double> bareMs, panelMs, ratios;
    for (auto _ : state) {
        pid_t bare = -1;
        const double bareSeconds =
            StartToFirstFrame(session, VORANDEL_BARE_WINDOW, "bare-window", false, bare);
        Stop(bare);
        if (bareSeconds < 0) {
            state.SkipWithError("the bare window showed no frame within 10 s");
            return;
        }
        pid_t pid = -1;
        const double seconds = StartToFirstFrame(session, "./vorandel", "vorandel", true, pid);
        if (seconds < 0) {
            Stop(pid);
            state.SkipWithError("the panel showed no first frame within 10 s");
            return;
        }
        const double cpuMs = MainThreadCpuMs(pid);
        state.SetIterationTime(seconds);
        bareMs.push_back(bareSeconds * 1000);
        panelMs.push_back(seconds * 1000);
        ratios.push_back(seconds / bareSeconds);
        cpuSum += cpuMs;
        // Settled: the first timer ticks have run.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        long rss = VmRssKb(pid);
        if (rss > 0) rssSum += double(rss), ++rssCount;
        // Idle: the 100 ms poll runs while nothing changes on the screen.
        const double before = ProcessCpuMs(pid);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        idleSum += (ProcessCpuMs(pid) - before) / 10.0; // ms per second, as a percentage
        Stop(pid);
    }
    // Medians: on a shared machine a start now and then waits for the processor much longer.
    state.counters["panel_median_ms"] = Median(panelMs);
    state.counters["bare_window_median_ms"] = Median(bareMs);
    state.counters["ratio_to_bare"] = Median(ratios); // of each start with its bare partner
    if (rssCount) state.counters["VmRSS_MB"] = rssSum / rssCount / 1024.0;
    state.counters["idle_cpu_percent"] =
        benchmark::Counter(idleSum, benchmark::Counter::kAvgIterations);
    state.counters["main_thread_cpu_ms"] =
        benchmark::Counter(cpuSum, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
