// Watches a rectangle of the screen until text shows in it: more than <min> pixels that are
// not white. Prints the wall-clock time in milliseconds when it first saw them and exits 0;
// exits 1 if nothing showed within <limit ms>. The end-to-end scripts start it before an
// action and compare its time with the time of the action.
// Usage: ink_watch <x> <y> <w> <h> <min> <limit ms>     (on $DISPLAY)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Pixels of the rectangle that are not white, or -1 if it could not be read.
int Ink(Display* d, int x, int y, int w, int h) {
    XImage* img =
        XGetImage(d, DefaultRootWindow(d), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!img) return -1;
    const unsigned long white = WhitePixel(d, DefaultScreen(d));
    int n = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (XGetPixel(img, i, j) != white) ++n;
    XDestroyImage(img);
    return n;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: ink_watch x y w h min limit_ms\n");
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
    const int min = std::atoi(argv[5]);
    const long long limit = std::atoll(argv[6]);
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "ink_watch: no display\n");
        return 2;
    }
    // Ready once the first look is done: the caller waits for this line before it acts.
    int ink = Ink(d, x, y, w, h);
    std::printf("ready %d\n", ink);
    std::fflush(stdout);
    const long long end = NowMs() + limit;
    while (NowMs() <= end) {
        ink = Ink(d, x, y, w, h);
        if (ink > min) {
            std::printf("%lld\n", NowMs());
            XCloseDisplay(d);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::fprintf(stderr, "ink_watch: %d pixels after %lld ms\n", ink, limit);
    XCloseDisplay(d);
    return 1;
}
