#pragma once
// A copy of the desktop into a bitmap: the root window's rectangle (0, 0, w, h) through
// MIT-SHM when the server offers it, plain XGetImage otherwise. 24- and 32-bit TrueColor
// screens give 0x00RRGGBB pixels; 8-bit PseudoColor screens give indices and the colormap as
// the bitmap's palette. The image and the shared segment are reused while the copied size stays.
#include "platform/graphics/Graphics.h"

#include <cstdint>
#include <memory>

struct _XDisplay; // Display

namespace vor {

class X11ScreenCopy {
  public:
    // screen < 0: the display's default screen. useShm false forces the XGetImage path.
    explicit X11ScreenCopy(_XDisplay* display, int screen = -1, bool useShm = true);
    ~X11ScreenCopy();
    X11ScreenCopy(const X11ScreenCopy&) = delete;
    X11ScreenCopy& operator=(const X11ScreenCopy&) = delete;

    // Copies the root's rectangle (0, 0, w, h) to (0, 0) of bmp. The bitmap keeps its size:
    // the rectangle is cut to the bitmap and to the screen's size at this moment (the screen
    // may have changed size since), and the rest of the bitmap keeps its pixels. A palette
    // bitmap on a TrueColor screen becomes 32-bit.
    void Copy(TBitmap& bmp, int w, int h);

    // Whether the last copy went through shared memory; the segment's id while one exists
    // (-1 otherwise), for tests of its lifetime.
    bool UsedShm() const;
    int SegmentId() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> FImpl;
};

} // namespace vor
