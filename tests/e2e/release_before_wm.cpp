// Presses the first button where the pointer is and releases it, after moving the pointer by
// <dx> <dy> when given, as a busy machine may deliver a click or a drag: the press is held
// until a window asks the window manager for a move (_NET_WM_MOVERESIZE on the root window),
// and the rest comes while this program holds the server, before the window manager can act
// on the request. Exits 0 once it released the button after such a request, 1 if none came
// within <limit ms> (the button is released then too).
// Usage: release_before_wm <limit ms> [<dx> <dy>]     (on $DISPLAY)
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>

namespace {

// Whether a move was asked for before the limit: the requests to the window manager reach
// every client that watches the root's substructure.
bool MoveAsked(Display* d, Atom move, std::chrono::steady_clock::time_point end) {
    while (std::chrono::steady_clock::now() < end) {
        while (XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == ClientMessage && ev.xclient.message_type == move) return true;
        }
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 20);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: release_before_wm limit_ms [dx dy]\n");
        return 2;
    }
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(std::strtol(argv[1], nullptr, 10));
    const int dx = argc == 4 ? std::atoi(argv[2]) : 0;
    const int dy = argc == 4 ? std::atoi(argv[3]) : 0;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "release_before_wm: no display\n");
        return 2;
    }
    const Atom move = XInternAtom(d, "_NET_WM_MOVERESIZE", False);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XFlush(d);
    const bool asked = MoveAsked(d, move, end);
    XGrabServer(d);
    if (dx != 0 || dy != 0) XTestFakeRelativeMotionEvent(d, dx, dy, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    XUngrabServer(d);
    XCloseDisplay(d);
    if (!asked) std::fprintf(stderr, "release_before_wm: no move asked for\n");
    return asked ? 0 : 1;
}
