// The yardstick for the panel's start-up: the least an Xlib program does to put a window of the
// panel's size and face colour on the screen. It maps the window, fills it on its first Expose
// and waits until it is killed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    const int screen = DefaultScreen(d);
    const unsigned long face = 0xF0F0F0;
    Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 10, 95, 132, 334, 0, face, face);
    XClassHint cls{const_cast<char*>("bare-window"), const_cast<char*>("BareWindow")};
    XSetClassHint(d, w, &cls);
    XSelectInput(d, w, ExposureMask);
    GC gc = XCreateGC(d, w, 0, nullptr);
    XSetForeground(d, gc, face);
    XMapWindow(d, w);
    for (;;) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == Expose && ev.xexpose.count == 0) {
            XFillRectangle(d, w, gc, 0, 0, 132, 334);
            XFlush(d);
        }
    }
}
