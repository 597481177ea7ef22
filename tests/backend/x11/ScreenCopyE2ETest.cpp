// The screen copy on a real X server (Xvfb at depth 24 and at depth 8): what is drawn on the
// root window comes back in the bitmap through both paths, the shared segment is private and
// marked for removal, and the picture saved by the PNG writer passes pngcheck. On Xtigervnc,
// whose screen can change size, a copy follows the screen's size of the moment.
#include "platform/backend/x11/ScreenCopy.h"
#include "platform/graphics/PngImage.h"
#include "tests/graphics/PngDecode.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vor {
namespace {

namespace fs = std::filesystem;

// Xvfb with one screen (WxHxD), and more options.
std::vector<std::string> XvfbCommand(const std::string& screen,
                                     const std::vector<std::string>& extra = {}) {
    std::vector<std::string> command{"Xvfb", "-screen", "0", screen};
    command.insert(command.end(), extra.begin(), extra.end());
    return command;
}

// Xtigervnc at depth 24, without a VNC port: unlike Xvfb, its screen can change size (xrandr).
std::vector<std::string> TigervncCommand(const std::string& geometry) {
    return {"Xtigervnc",      "-geometry", geometry,   "-depth", "24",
            "-SecurityTypes", "None",      "-rfbport", "-1"};
}

// An X server of our own on the first free display number from 90 up; killed on destruction.
// command: the server's program and its options, without the display.
class XServer {
  public:
    // asNobody: the server runs as user nobody, so it cannot attach our 0600 segments.
    explicit XServer(std::vector<std::string> command, bool asNobody = false)
        : FAsNobody(asNobody), FCommand(std::move(command)) {
        for (int n = 90; n < 140 && FPid <= 0; ++n) {
            if (Taken(n)) continue;
            Start(n);
        }
    }
    ~XServer() { Stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    bool Running() const { return FPid > 0; }
    const std::string& Name() const { return FName; }

  private:
    // A lock file naming a live process, or a socket without a lock. The lock of a server
    // that was killed outright (a test ended by its timeout) does not count: the server
    // replaces it.
    // Two of us picking the same free number is settled by Start.
    static bool Taken(int n) {
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (!fs::exists(lock)) return fs::exists("/tmp/.X11-unix/X" + std::to_string(n));
        long pid = 0;
        std::ifstream in(lock);
        if (!(in >> pid) || pid <= 0) return true;
        return kill(pid_t(pid), 0) == 0 || errno == EPERM;
    }
    // The server writes the display number to -displayfd once it accepts clients, so we wait
    // for that line instead of guessing a time. EOF means it did not start (say, the number
    // was taken a moment ago by someone else).
    void Start(int n) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        const pid_t pid = fork();
        if (pid == 0) {
            fcntl(fds[1], F_SETFD, 0);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<std::string> args;
            if (FAsNobody) args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
            args.insert(args.end(), FCommand.begin(), FCommand.end());
            for (std::string a :
                 {":" + std::to_string(n), std::string("-nolisten"), std::string("tcp"),
                  std::string("-displayfd"), std::to_string(fds[1])})
                args.push_back(a);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            return;
        }
        std::string line;
        pollfd p{fds[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
            char buf[32];
            const ssize_t got = read(fds[0], buf, sizeof buf);
            if (got <= 0) break;
            line.append(buf, std::size_t(got));
        }
        close(fds[0]);
        if (line.find('\n') == std::string::npos) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        FPid = pid;
        FName = ":" + std::to_string(n);
    }
    void Stop() {
        if (FPid <= 0) return;
        kill(FPid, SIGTERM);
        waitpid(FPid, nullptr, 0);
        FPid = 0;
    }
    bool FAsNobody = false;
    std::vector<std::string> FCommand;
    pid_t FPid = 0;
    std::string FName;
};

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

struct Scene {
    unsigned long Back, Red, Green, Blue; // pixel values
    std::uint32_t BackRgb, RedRgb, GreenRgb, BlueRgb;
};

struct Param {
    const char* Screen;
    int Width, Height, Depth;
};

class ScreenCopyE2E : public ::testing::TestWithParam<Param> {
  protected:
    void SetUp() override {
        Server = std::make_unique<XServer>(XvfbCommand(GetParam().Screen));
        ASSERT_TRUE(Server->Running()) << "Xvfb did not start";
        Dpy.reset(XOpenDisplay(Server->Name().c_str()));
        ASSERT_TRUE(Dpy);
        ASSERT_EQ(DefaultDepth(Dpy.get(), 0), GetParam().Depth);
        Draw();
    }
    void TearDown() override {
        Dpy.reset();
        Server.reset();
    }

    unsigned long Alloc(int r, int g, int b, std::uint32_t& rgb) {
        XColor c{};
        c.red = std::uint16_t(r * 257);
        c.green = std::uint16_t(g * 257);
        c.blue = std::uint16_t(b * 257);
        EXPECT_TRUE(XAllocColor(Dpy.get(), DefaultColormap(Dpy.get(), 0), &c));
        rgb =
            (std::uint32_t(c.red >> 8) << 16) | (std::uint32_t(c.green >> 8) << 8) | (c.blue >> 8);
        return c.pixel;
    }

    // A known picture on the root: a background, a red block, one green pixel and a blue
    // block in the bottom-right corner.
    void Draw() {
        Display* d = Dpy.get();
        const Window root = DefaultRootWindow(d);
        S.Back = Alloc(0x33, 0x66, 0x99, S.BackRgb);
        S.Red = Alloc(0xFF, 0, 0, S.RedRgb);
        S.Green = Alloc(0, 0xFF, 0, S.GreenRgb);
        S.Blue = Alloc(0, 0, 0xFF, S.BlueRgb);
        GC gc = XCreateGC(d, root, 0, nullptr);
        XSetSubwindowMode(d, gc, IncludeInferiors);
        const int w = GetParam().Width, h = GetParam().Height;
        XSetForeground(d, gc, S.Back);
        XFillRectangle(d, root, gc, 0, 0, unsigned(w), unsigned(h));
        XSetForeground(d, gc, S.Red);
        XFillRectangle(d, root, gc, 10, 20, 100, 50);
        XSetForeground(d, gc, S.Green);
        XDrawPoint(d, root, gc, 300, 200);
        XSetForeground(d, gc, S.Blue);
        XFillRectangle(d, root, gc, w - 24, h - 28, 24, 28);
        XFreeGC(d, gc);
        XSync(d, False);
    }

    // What the scene has at (x, y), as the pixel value the server uses and as RGB.
    void Expected(int x, int y, unsigned long& pixel, std::uint32_t& rgb) const {
        const int w = GetParam().Width, h = GetParam().Height;
        pixel = S.Back;
        rgb = S.BackRgb;
        if (x >= 10 && x < 110 && y >= 20 && y < 70) pixel = S.Red, rgb = S.RedRgb;
        if (x == 300 && y == 200) pixel = S.Green, rgb = S.GreenRgb;
        if (x >= w - 24 && y >= h - 28) pixel = S.Blue, rgb = S.BlueRgb;
    }

    TPixelFormat ScreenFormat() const {
        switch (GetParam().Depth) {
        case 8:
            return TPixelFormat::pf8bit;
        case 16:
            return TPixelFormat::pf16bit;
        default:
            return TPixelFormat::pf32bit;
        }
    }

    // Every pixel of the bitmap within w x h shows the scene; colours through the palette.
    void CheckBitmap(const TBitmap& bmp, int w, int h) {
        int bad = 0;
        for (int y = 0; y < h && bad < 5; ++y)
            for (int x = 0; x < w && bad < 5; ++x) {
                unsigned long pixel;
                std::uint32_t rgb;
                Expected(x, y, pixel, rgb);
                if (BitsPerPixel(bmp.PixelFormat()) <= 8) {
                    const std::uint8_t i = bmp.IndexLine(y)[x];
                    if (i != pixel || i >= bmp.Palette.size() || bmp.Palette[i] != rgb)
                        ++bad, ADD_FAILURE() << "index at " << x << "," << y << ": " << int(i);
                } else if (bmp.ScanLine(y)[x] != rgb) {
                    ++bad;
                    ADD_FAILURE() << "pixel at " << x << "," << y << ": " << std::hex
                                  << bmp.ScanLine(y)[x] << " != " << rgb;
                }
            }
    }

    std::unique_ptr<XServer> Server;
    std::unique_ptr<Display, DisplayCloser> Dpy;
    Scene S{};
};

TEST_P(ScreenCopyE2E, BothPathsCopyTheScreenAndThePictureIsValid) {
    const Param p = GetParam();
    for (bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "MIT-SHM" : "XGetImage");
        X11ScreenCopy copy(Dpy.get(), -1, shm);
        TBitmap bmp(p.Width, p.Height, ScreenFormat());
        copy.Copy(bmp, p.Width, p.Height);
        EXPECT_EQ(copy.UsedShm(), shm);
        EXPECT_EQ(bmp.Width(), p.Width);
        EXPECT_EQ(bmp.PixelFormat(), ScreenFormat());
        CheckBitmap(bmp, p.Width, p.Height);
        copy.Copy(bmp, p.Width, p.Height); // again, on the same image and segment
        CheckBitmap(bmp, p.Width, p.Height);

        const fs::path file =
            fs::temp_directory_path() / ("vorandel_screen_" + std::to_string(getpid()) + ".png");
        TPngImage png;
        png.Assign(bmp);
        png.SaveToFile(FromUtf8(file.string()));
        const std::string cmd = "pngcheck -q '" + file.string() + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << "pngcheck refused " << file;
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        int w = 0, h = 0;
        const auto px = testing::DecodeWithLibpng(bytes, w, h);
        ASSERT_EQ(w, p.Width);
        ASSERT_EQ(h, p.Height);
        for (int y = 0; y < h; y += 7)
            for (int x = 0; x < w; x += 3) {
                unsigned long pixel;
                std::uint32_t rgb;
                Expected(x, y, pixel, rgb);
                ASSERT_EQ(px[std::size_t(y) * w + x], rgb) << x << "," << y;
            }
        fs::remove(file);
    }
}

// The bitmap keeps its size: a smaller one gets the screen's top-left part, and a larger one
// keeps its old pixels outside the copied rectangle.
TEST_P(ScreenCopyE2E, BitmapKeepsItsSize) {
    const Param p = GetParam();
    for (bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "MIT-SHM" : "XGetImage");
        X11ScreenCopy copy(Dpy.get(), -1, shm);
        TBitmap small(150, 90, ScreenFormat());
        copy.Copy(small, p.Width, p.Height);
        EXPECT_EQ(small.Width(), 150);
        EXPECT_EQ(small.Height(), 90);
        CheckBitmap(small, 150, 90);

        TBitmap large(p.Width + 40, p.Height + 10, ScreenFormat());
        if (BitsPerPixel(large.PixelFormat()) <= 8)
            std::fill(large.Indices.begin(), large.Indices.end(), 7);
        else
            std::fill(large.Pixels.begin(), large.Pixels.end(), 0xABCDEF);
        copy.Copy(large, 120, 80);
        CheckBitmap(large, 120, 80);
        auto old = [&](int x, int y) {
            return BitsPerPixel(large.PixelFormat()) <= 8 ? large.IndexLine(y)[x] == 7
                                                          : large.ScanLine(y)[x] == 0xABCDEFu;
        };
        EXPECT_TRUE(old(120, 0));
        EXPECT_TRUE(old(0, 80));
        EXPECT_TRUE(old(p.Width + 39, p.Height + 9));
    }
}

// The segment is ours alone (0600) and marked for removal while attached, so it cannot
// outlive the copy or the process.
TEST_P(ScreenCopyE2E, SharedSegmentIsPrivateAndGoesWithTheCopy) {
    const Param p = GetParam();
    int id = -1;
    {
        X11ScreenCopy copy(Dpy.get());
        TBitmap bmp(p.Width, p.Height, ScreenFormat());
        copy.Copy(bmp, p.Width, p.Height);
        ASSERT_TRUE(copy.UsedShm());
        id = copy.SegmentId();
        ASSERT_GE(id, 0);
        shmid_ds ds{};
        ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
        EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
        EXPECT_TRUE(ds.shm_perm.mode & SHM_DEST) << "not marked for removal";
        EXPECT_EQ(ds.shm_nattch, 2u); // we and the server
    }
    shmid_ds ds{};
    EXPECT_EQ(shmctl(id, IPC_STAT, &ds), -1);
}

// Shared segments this process created that still exist (/proc/sysvipc/shm: key, shmid,
// perms, size, cpid, ...).
int OwnSegments() {
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line); // header
    int n = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long key, id, perms, size, cpid;
        if (fields >> key >> id >> perms >> size >> cpid && cpid == getpid()) ++n;
    }
    return n;
}

// A server that cannot attach our segment (it runs as nobody, the segment is root's and
// 0600) refuses XShmAttach with an X error: the copy goes on with XGetImage, and the segment
// is gone.
TEST(ScreenCopyFallback, RefusedShmAttachFallsBackToGetImage) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the server as another user";
    XServer server(XvfbCommand("320x200x24"), true);
    ASSERT_TRUE(server.Running()) << "Xvfb did not start as nobody";
    std::unique_ptr<Display, DisplayCloser> dpy(XOpenDisplay(server.Name().c_str()));
    ASSERT_TRUE(dpy);
    Display* d = dpy.get();
    const Window root = DefaultRootWindow(d);
    GC gc = XCreateGC(d, root, 0, nullptr);
    XSetForeground(d, gc, 0x123456);
    XFillRectangle(d, root, gc, 0, 0, 320, 200);
    XSetForeground(d, gc, 0xFEDCBA);
    XFillRectangle(d, root, gc, 5, 6, 7, 8);
    XFreeGC(d, gc);
    XSync(d, False);

    X11ScreenCopy copy(d);
    TBitmap bmp(320, 200);
    copy.Copy(bmp, 320, 200);
    EXPECT_FALSE(copy.UsedShm());
    EXPECT_EQ(copy.SegmentId(), -1);
    EXPECT_EQ(OwnSegments(), 0);
    EXPECT_EQ(bmp.ScanLine(0)[0], 0x123456u);
    EXPECT_EQ(bmp.ScanLine(6)[5], 0xFEDCBAu);
    EXPECT_EQ(bmp.ScanLine(13)[11], 0xFEDCBAu);
    EXPECT_EQ(bmp.ScanLine(14)[11], 0x123456u);
    copy.Copy(bmp, 320, 200); // no second attempt, no error
    EXPECT_FALSE(copy.UsedShm());
    EXPECT_EQ(bmp.ScanLine(199)[319], 0x123456u);
}

// A server without MIT-SHM: XGetImage from the start.
TEST(ScreenCopyFallback, ServerWithoutShmUsesGetImage) {
    XServer server(XvfbCommand("200x100x24", {"-extension", "MIT-SHM"}));
    ASSERT_TRUE(server.Running());
    std::unique_ptr<Display, DisplayCloser> dpy(XOpenDisplay(server.Name().c_str()));
    ASSERT_TRUE(dpy);
    Display* d = dpy.get();
    GC gc = XCreateGC(d, DefaultRootWindow(d), 0, nullptr);
    XSetForeground(d, gc, 0x00A0B0);
    XFillRectangle(d, DefaultRootWindow(d), gc, 0, 0, 200, 100);
    XFreeGC(d, gc);
    XSync(d, False);
    X11ScreenCopy copy(d);
    TBitmap bmp(200, 100);
    copy.Copy(bmp, 200, 100);
    EXPECT_FALSE(copy.UsedShm());
    EXPECT_EQ(copy.SegmentId(), -1);
    EXPECT_EQ(bmp.ScanLine(99)[199], 0x00A0B0u);
}

// Fills a rectangle of the root window with a pixel value of a 24-bit TrueColor screen.
void FillRoot(Display* d, std::uint32_t rgb, int x, int y, int w, int h) {
    GC gc = XCreateGC(d, DefaultRootWindow(d), 0, nullptr);
    XSetForeground(d, gc, rgb);
    XFillRectangle(d, DefaultRootWindow(d), gc, x, y, unsigned(w), unsigned(h));
    XFreeGC(d, gc);
    XSync(d, False);
}

// xrandr on the server, as a user would run it; it returns once the screen has its new size.
int Xrandr(const XServer& server, const std::string& args) {
    return std::system(("xrandr -display " + server.Name() + " " + args + " >/dev/null").c_str());
}

// The screen changes size while we run (a laptop docked, a monitor unplugged), and every copy
// takes the screen's size at that moment. The bitmap keeps its size: from a smaller screen it
// gets the whole screen in its top-left part and keeps the earlier pixels outside it, from a
// larger one the screen's top-left part.
TEST(ScreenCopyResize, EachCopyTakesTheScreensSizeAtThatMoment) {
    XServer server(TigervncCommand("1280x1024"));
    ASSERT_TRUE(server.Running()) << "Xtigervnc did not start";
    std::unique_ptr<Display, DisplayCloser> dpy(XOpenDisplay(server.Name().c_str()));
    ASSERT_TRUE(dpy);
    Display* d = dpy.get();
    const Visual* v = DefaultVisual(d, 0);
    ASSERT_EQ(v->red_mask | v->green_mask | v->blue_mask, 0xFFFFFFu);
    constexpr std::uint32_t kFirst = 0x336699, kSmaller = 0x993366, kLarger = 0x669933,
                            kCorner = 0xFFFFFF;
    for (bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "MIT-SHM" : "XGetImage");
        ASSERT_EQ(Xrandr(server, "-s 1280x1024"), 0);
        X11ScreenCopy copy(d, -1, shm);
        TBitmap bmp(1280, 1024);
        FillRoot(d, kFirst, 0, 0, 1280, 1024);
        copy.Copy(bmp, 1280, 1024);

        ASSERT_EQ(Xrandr(server, "-s 1024x768"), 0);
        FillRoot(d, kSmaller, 0, 0, 1024, 768);
        copy.Copy(bmp, 1280, 1024); // the size the caller saw before
        EXPECT_EQ(copy.UsedShm(), shm);
        EXPECT_EQ(bmp.ScanLine(0)[0], kSmaller);
        EXPECT_EQ(bmp.ScanLine(767)[1023], kSmaller);
        EXPECT_EQ(bmp.ScanLine(0)[1024], kFirst);
        EXPECT_EQ(bmp.ScanLine(768)[0], kFirst);
        EXPECT_EQ(bmp.ScanLine(1023)[1279], kFirst);

        ASSERT_EQ(Xrandr(server, "--fb 1600x1200"), 0);
        FillRoot(d, kLarger, 0, 0, 1600, 1200);
        FillRoot(d, kCorner, 1279, 1023, 1, 1);
        copy.Copy(bmp, 1600, 1200);
        EXPECT_EQ(copy.UsedShm(), shm);
        EXPECT_EQ(bmp.Width(), 1280);
        EXPECT_EQ(bmp.Height(), 1024);
        EXPECT_EQ(bmp.ScanLine(0)[0], kLarger);
        EXPECT_EQ(bmp.ScanLine(1023)[1278], kLarger);
        EXPECT_EQ(bmp.ScanLine(1023)[1279], kCorner);
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, ScreenCopyE2E,
                         ::testing::Values(Param{"1024x768x24", 1024, 768, 24},
                                           Param{"640x480x8", 640, 480, 8},
                                           Param{"640x480x16", 640, 480, 16}),
                         [](const auto& info) {
                             return "depth" + std::to_string(info.param.Depth);
                         });

} // namespace
} // namespace vor
