// The desktop copy. With MIT-SHM the server writes the root's pixels straight into a segment
// we share with it, one request per capture; without it XGetImage fetches the screen in bands
// of rows, so no buffer of the screen's size is ever allocated for a capture.
#include "platform/backend/x11/ScreenCopy.h"

#include "platform/backend/x11/ScreenSize.h"
#include "platform/backend/x11/X11Handles.h"
#include "platform/sys/SysUtils.h"

#include <sys/ipc.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace vor {

namespace {

constexpr int kBandRows = 32; // rows per XGetImage when there is no shared memory

// Errors of the requests we make on purpose to find out whether something works. Xlib's
// error handler is process-wide, so it is swapped in only around those requests.
bool gTrappedError = false;
int TrapError(Display*, XErrorEvent*) {
    gTrappedError = true;
    return 0;
}

class ErrorTrap {
  public:
    explicit ErrorTrap(Display* d) : FDisplay(d) {
        XSync(d, False); // earlier errors belong to whoever made those requests
        gTrappedError = false;
        FOld = XSetErrorHandler(TrapError);
    }
    ~ErrorTrap() { XSetErrorHandler(FOld); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    bool Failed() {
        XSync(FDisplay, False);
        return gTrappedError;
    }

  private:
    Display* FDisplay;
    XErrorHandler FOld;
};

int Shift(unsigned long mask) {
    return mask ? std::countr_zero(mask) : 0;
}
int Bits(unsigned long mask) {
    return std::popcount(mask);
}

// A channel of width bits scaled to 8 bits (5 bits 0x1F -> 0xFF).
inline std::uint32_t To8(std::uint32_t v, int bits) {
    if (bits >= 8) return v >> (bits - 8);
    if (bits == 0) return 0;
    std::uint32_t out = v << (8 - bits);
    for (int have = bits; have < 8; have += bits)
        out |= out >> bits;
    return out & 0xFF;
}

} // namespace

// A shared-memory image: the segment, our mapping of it and the server's attachment, undone in
// the reverse order.
struct ShmImage {
    XShmSegmentInfo Info{};
    x11::SharedSegment Segment;
    x11::SharedMapping Mapping;
    x11::BorrowedImagePtr Image; // the segment is not Xlib's to free
    x11::SharedAttachment Attachment;

    ShmImage() = default;
    ShmImage(const ShmImage&) = delete; // the attachment points at Info
    ShmImage& operator=(const ShmImage&) = delete;

    // False when anything fails, the server's attach included; the caller then falls back.
    bool Create(Display* dpy, Visual* visual, int depth, int w, int h) {
        Image.reset(XShmCreateImage(dpy, visual, unsigned(depth), ZPixmap, nullptr, &Info,
                                    unsigned(w), unsigned(h)));
        if (!Image) return false;
        // Private to this user; the server runs as us or as root.
        Segment = x11::SharedSegment(shmget(
            IPC_PRIVATE, std::size_t(Image->bytes_per_line) * Image->height, IPC_CREAT | 0600));
        Info.shmid = Segment.Id();
        if (Info.shmid < 0) return false;
        Mapping = x11::MapShared(Info.shmid);
        if (!Mapping) return false;
        Info.shmaddr = Mapping.get();
        Image->data = Info.shmaddr;
        Info.readOnly = False;
        {
            ErrorTrap trap(dpy);
            const Bool ok = XShmAttach(dpy, &Info);
            // Failed() syncs: the server has attached by now, or refused.
            if (ok && !trap.Failed())
                Attachment = x11::SharedAttachment(&Info, x11::ServerDetacher{dpy});
        }
        // Both sides hold it now: mark it for removal, so it goes when the last detaches,
        // however this process ends.
        Segment.MarkForRemoval();
        return bool(Attachment);
    }
};

struct X11ScreenCopy::Impl {
    Display* Dpy = nullptr;
    int Screen = 0;
    Window Root = 0;
    Visual* Vis = nullptr;
    int Depth = 0;
    bool TrueColour = false;
    unsigned long RedMask = 0, GreenMask = 0, BlueMask = 0;
    bool ShmWanted = true;
    bool ShmBroken = false;
    bool UsedShm = false;
    std::unique_ptr<ShmImage> Shm;
    std::vector<XColor> Colors; // the colormap, read at each copy of an indexed screen
    std::vector<std::uint32_t> ColorRgb;

    void ReadColormap() {
        const int n = std::clamp(Vis->map_entries, 1, 256);
        Colors.resize(std::size_t(n));
        for (int i = 0; i < n; ++i) {
            Colors[std::size_t(i)].pixel = static_cast<unsigned long>(i);
            Colors[std::size_t(i)].flags = DoRed | DoGreen | DoBlue;
        }
        XQueryColors(Dpy, DefaultColormap(Dpy, Screen), Colors.data(), n);
        ColorRgb.resize(std::size_t(n));
        for (int i = 0; i < n; ++i) {
            const XColor& c = Colors[std::size_t(i)];
            ColorRgb[std::size_t(i)] = (std::uint32_t(c.red >> 8) << 16) |
                                       (std::uint32_t(c.green >> 8) << 8) | (c.blue >> 8);
        }
    }

    // Rows [0, rows) of img go to rows [y0, y0 + rows) of bmp, columns [0, w).
    void Convert(const XImage* img, TBitmap& bmp, int y0, int rows, int w) const {
        const bool toPalette = BitsPerPixel(bmp.PixelFormat()) <= 8;
        const bool hostLsb = std::endian::native == std::endian::little;
        const bool plain32 = TrueColour && img->bits_per_pixel == 32 &&
                             (img->byte_order == LSBFirst) == hostLsb && RedMask == 0xFF0000 &&
                             GreenMask == 0xFF00 && BlueMask == 0xFF;
        const int rs = Shift(RedMask), gs = Shift(GreenMask), bs = Shift(BlueMask);
        const int rb = Bits(RedMask), gb = Bits(GreenMask), bb = Bits(BlueMask);
        const int bytes = img->bits_per_pixel / 8;
        for (int r = 0; r < rows; ++r) {
            const auto* src = reinterpret_cast<const std::uint8_t*>(img->data) +
                              std::size_t(r) * img->bytes_per_line;
            const int y = y0 + r;
            if (plain32) { // the common case: the server's pixels are ours but for the top byte
                std::uint32_t* out = bmp.ScanLine(y);
                for (int x = 0; x < w; ++x) {
                    std::uint32_t v;
                    std::memcpy(&v, src + std::size_t(x) * 4, 4);
                    out[x] = v & 0xFFFFFF;
                }
            } else if (TrueColour && (bytes == 2 || bytes == 3 || bytes == 4) &&
                       img->bits_per_pixel % 8 == 0) {
                std::uint32_t* out = bmp.ScanLine(y);
                for (int x = 0; x < w; ++x) {
                    const std::uint8_t* p = src + std::size_t(x) * bytes;
                    std::uint32_t v = 0;
                    if (img->byte_order == LSBFirst)
                        for (int k = bytes - 1; k >= 0; --k)
                            v = (v << 8) | p[k];
                    else
                        for (int k = 0; k < bytes; ++k)
                            v = (v << 8) | p[k];
                    out[x] = (To8((v & RedMask) >> rs, rb) << 16) |
                             (To8((v & GreenMask) >> gs, gb) << 8) | To8((v & BlueMask) >> bs, bb);
                }
            } else if (!TrueColour && img->bits_per_pixel == 8) {
                if (toPalette) {
                    std::memcpy(bmp.IndexLine(y), src, std::size_t(w));
                } else {
                    std::uint32_t* out = bmp.ScanLine(y);
                    for (int x = 0; x < w; ++x)
                        out[x] = src[x] < ColorRgb.size() ? ColorRgb[src[x]] : 0;
                }
            } else {
                // Anything unusual: slow but right.
                for (int x = 0; x < w; ++x) {
                    const unsigned long v = XGetPixel(const_cast<XImage*>(img), x, r);
                    if (TrueColour) {
                        bmp.ScanLine(y)[x] = (To8(std::uint32_t((v & RedMask) >> rs), rb) << 16) |
                                             (To8(std::uint32_t((v & GreenMask) >> gs), gb) << 8) |
                                             To8(std::uint32_t((v & BlueMask) >> bs), bb);
                    } else if (toPalette) {
                        bmp.IndexLine(y)[x] = std::uint8_t(v);
                    } else {
                        bmp.ScanLine(y)[x] = v < ColorRgb.size() ? ColorRgb[v] : 0;
                    }
                }
            }
        }
    }

    bool CopyShm(TBitmap& bmp, int w, int h) {
        if (!ShmWanted || ShmBroken) return false;
        if (!Shm || Shm->Image->width != w || Shm->Image->height != h) {
            Shm.reset();
            auto fresh = std::make_unique<ShmImage>();
            if (!fresh->Create(Dpy, Vis, Depth, w, h)) {
                ShmBroken = true; // e.g. a remote server: XGetImage from now on
                return false;
            }
            Shm = std::move(fresh);
        }
        bool ok = false;
        {
            ErrorTrap trap(Dpy);
            ok = XShmGetImage(Dpy, Root, Shm->Image.get(), 0, 0, AllPlanes) && !trap.Failed();
        }
        if (!ok) return false;
        Convert(Shm->Image.get(), bmp, 0, h, w);
        return true;
    }

    void CopyBands(TBitmap& bmp, int w, int h) {
        for (int y = 0; y < h; y += kBandRows) {
            const int rows = std::min(kBandRows, h - y);
            x11::ImagePtr band;
            {
                ErrorTrap trap(Dpy);
                band.reset(
                    XGetImage(Dpy, Root, 0, y, unsigned(w), unsigned(rows), AllPlanes, ZPixmap));
                if (trap.Failed()) band.reset();
            }
            if (!band) throw Exception(u"Cannot copy the screen");
            Convert(band.get(), bmp, y, rows, w);
        }
    }
};

X11ScreenCopy::X11ScreenCopy(_XDisplay* display, int screen, bool useShm)
    : FImpl(std::make_unique<Impl>()) {
    Impl& m = *FImpl;
    m.Dpy = display;
    m.Screen = screen < 0 ? DefaultScreen(display) : screen;
    m.Root = RootWindow(display, m.Screen);
    m.Vis = DefaultVisual(display, m.Screen); // the root window's visual
    m.Depth = DefaultDepth(display, m.Screen);
    m.TrueColour = m.Vis->c_class == TrueColor || m.Vis->c_class == DirectColor;
    m.RedMask = m.Vis->red_mask;
    m.GreenMask = m.Vis->green_mask;
    m.BlueMask = m.Vis->blue_mask;
    int major = 0, minor = 0;
    Bool pixmaps = False;
    m.ShmWanted = useShm && XShmQueryVersion(display, &major, &minor, &pixmaps);
}

X11ScreenCopy::~X11ScreenCopy() = default;

void X11ScreenCopy::Copy(TBitmap& bmp, int w, int h) {
    Impl& m = *FImpl;
    const x11::ScreenSize screen = x11::ScreenSizeNow(m.Dpy, m.Screen);
    w = std::min({w, bmp.Width(), screen.Width});
    h = std::min({h, bmp.Height(), screen.Height});
    m.UsedShm = false;
    if (w <= 0 || h <= 0) return;
    const bool paletteBitmap = BitsPerPixel(bmp.PixelFormat()) <= 8;
    if (m.TrueColour && paletteBitmap) bmp.SetPixelFormat(TPixelFormat::pf32bit);
    if (!m.TrueColour) {
        m.ReadColormap();
        if (paletteBitmap) {
            const std::size_t limit = std::size_t(1) << BitsPerPixel(bmp.PixelFormat());
            bmp.Palette.assign(m.ColorRgb.begin(),
                               m.ColorRgb.begin() +
                                   std::ptrdiff_t(std::min(limit, m.ColorRgb.size())));
        }
    }
    m.UsedShm = m.CopyShm(bmp, w, h);
    if (!m.UsedShm) m.CopyBands(bmp, w, h);
}

bool X11ScreenCopy::UsedShm() const {
    return FImpl->UsedShm;
}

int X11ScreenCopy::SegmentId() const {
    return FImpl->Shm ? FImpl->Shm->Info.shmid : -1;
}

} // namespace vor
