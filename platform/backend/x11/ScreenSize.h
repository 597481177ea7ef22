#pragma once
// The size of an X screen now. Xlib's DisplayWidth and DisplayHeight keep the size the screen had
// when the connection opened, but RandR changes it while we run (a laptop docked or undocked, a
// monitor unplugged, xrandr): the root window always has the size of the moment. One round trip.
// Header only: the screen copy's test builds ScreenCopy.cpp without the rest of the backend.
#include <X11/Xlib.h>

namespace vor::x11 {

struct ScreenSize {
    int Width = 0, Height = 0;
};

inline ScreenSize ScreenSizeNow(Display* d, int screen) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(d, RootWindow(d, screen), &root, &x, &y, &w, &h, &border, &depth))
        return {DisplayWidth(d, screen), DisplayHeight(d, screen)};
    return {int(w), int(h)};
}

} // namespace vor::x11
