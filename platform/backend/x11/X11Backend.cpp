#include "platform/backend/x11/X11Backend.h"

#include "platform/backend/x11/ScreenSize.h"
#include "platform/backend/x11/X11Internal.h"
#include "platform/backend/x11/X11Keys.h"
#include "platform/backend/x11/X11Scale.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <string_view>
#include <unistd.h>

namespace vor {

namespace x11 {

void Atoms::Intern(Display* d) {
    static constexpr struct {
        const char* Name;
        Atom Atoms::*Slot;
    } kAtoms[] = {
        {"WM_PROTOCOLS", &Atoms::WM_PROTOCOLS},
        {"WM_DELETE_WINDOW", &Atoms::WM_DELETE_WINDOW},
        {"UTF8_STRING", &Atoms::UTF8_STRING},
        {"_MOTIF_WM_HINTS", &Atoms::MOTIF_WM_HINTS},
        {"_NET_SUPPORTED", &Atoms::NET_SUPPORTED},
        {"_NET_WM_NAME", &Atoms::NET_WM_NAME},
        {"_NET_WM_STATE", &Atoms::NET_WM_STATE},
        {"_NET_WM_STATE_ABOVE", &Atoms::NET_WM_STATE_ABOVE},
        {"_NET_WM_STATE_MODAL", &Atoms::NET_WM_STATE_MODAL},
        {"_NET_WM_STATE_SKIP_TASKBAR", &Atoms::NET_WM_STATE_SKIP_TASKBAR},
        {"_NET_WM_MOVERESIZE", &Atoms::NET_WM_MOVERESIZE},
        {"_NET_ACTIVE_WINDOW", &Atoms::NET_ACTIVE_WINDOW},
        {"_NET_WM_WINDOW_TYPE", &Atoms::NET_WM_WINDOW_TYPE},
        {"_NET_WM_WINDOW_TYPE_NORMAL", &Atoms::NET_WM_WINDOW_TYPE_NORMAL},
        {"_NET_WM_WINDOW_TYPE_DIALOG", &Atoms::NET_WM_WINDOW_TYPE_DIALOG},
        {"_NET_WM_PID", &Atoms::NET_WM_PID},
        {"_NET_WM_ICON", &Atoms::NET_WM_ICON},
    };
    constexpr std::size_t n = std::size(kAtoms);
    char* names[n];
    for (std::size_t i = 0; i < n; ++i)
        names[i] = const_cast<char*>(kAtoms[i].Name);
    // One round trip for all of them.
    Atom out[n];
    XInternAtoms(d, names, int(n), False, out);
    for (std::size_t i = 0; i < n; ++i)
        this->*kAtoms[i].Slot = out[i];
}

namespace {

// A window that vanished between our request and the server's answer (a window manager
// racing us, a box closed twice) is no reason to end the program, which Xlib's default
// handler would do.
int IgnoreXError(Display* d, XErrorEvent* e) {
    char text[256] = {};
    XGetErrorText(d, e->error_code, text, sizeof text);
    std::fprintf(stderr, "vorandel: X error ignored: %s (request %d)\n", text, e->request_code);
    return 0;
}

unsigned MaskShift(unsigned long mask) {
    unsigned s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

unsigned MaskBits(unsigned long mask) {
    mask >>= MaskShift(mask);
    unsigned b = 0;
    while (mask & 1) {
        mask >>= 1;
        ++b;
    }
    return b;
}

} // namespace

X11Backend::X11Backend(DisplayPtr display) : FDisplay(std::move(display)) {
    Display* d = FDisplay.get();
    XSetErrorHandler(IgnoreXError);
    FAtoms.Intern(d);
    // The user's character locale, for the input method's text. Set here, before anything
    // else runs threads that read the locale.
    std::setlocale(LC_CTYPE, "");
    if (!XSupportsLocale()) std::setlocale(LC_CTYPE, "C");

    Visual* v = DefaultVisual(d, Screen());
    FRedMask = v->red_mask;
    FGreenMask = v->green_mask;
    FBlueMask = v->blue_mask;
    int depth = DefaultDepth(d, Screen());
    // Our pixels are 0x00RRGGBB: the common 24/32-bit TrueColor layout takes them as they are.
    FDirectPixels = (depth == 24 || depth == 32) && FRedMask == 0xFF0000 &&
                    FGreenMask == 0x00FF00 && FBlueMask == 0x0000FF;

    const char* scale = std::getenv("VORANDEL_SCALE");
    if (scale && *scale && !ScaleFromSetting(scale))
        std::fprintf(stderr,
                     "vorandel: VORANDEL_SCALE=\"%s\" is not a whole number from 1 to %d; "
                     "ignored\n",
                     scale, kMaxScale);
    FScale = DesktopScale(scale, XResourceManagerString(d));

    // Key releases only at the real release, not between autorepeated presses.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(d, True, &detectable);

    int p[2];
    if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0) {
        FWakeRead = file::UniqueFd(p[0]);
        FWakeWrite = file::UniqueFd(p[1]);
    }
}

Cursor X11Backend::IBeamCursor() {
    if (!FIBeam) FIBeam = CursorHandle(Dpy(), XCreateFontCursor(Dpy(), XC_xterm));
    return FIBeam;
}

Cursor X11Backend::ArrowCursor() {
    if (!FArrow) FArrow = CursorHandle(Dpy(), XCreateFontCursor(Dpy(), XC_left_ptr));
    return FArrow;
}

void X11Backend::AfterFirstFrame() {
    if (FIMTried) return;
    FIMTried = true;
    XFlush(Dpy()); // the frame goes out before the slow work
    OpenInputMethod();
    if (!FIM) return;
    for (auto& [id, w] : FWindows)
        w->AttachInputMethod();
}

X11Backend::~X11Backend() = default;

void X11Backend::OpenInputMethod() {
    // The user's input method (XMODIFIERS).
    XSetLocaleModifiers("");
    FIM.reset(XOpenIM(FDisplay.get(), nullptr, nullptr, nullptr));
    if (!FIM) {
        // The named input method is not running: the built-in one still composes keys.
        XSetLocaleModifiers("@im=none");
        FIM.reset(XOpenIM(FDisplay.get(), nullptr, nullptr, nullptr));
    }
    if (!FIM) return;
    XIMStyles* styles = nullptr;
    if (XGetIMValues(FIM.get(), XNQueryInputStyle, &styles, nullptr) == nullptr && styles) {
        for (unsigned i = 0; i < styles->count_styles; ++i)
            if (styles->supported_styles[i] == (XIMPreeditNothing | XIMStatusNothing))
                FIMStyle = styles->supported_styles[i];
        XFree(styles);
    }
    if (!FIMStyle) {
        FIM.reset();
        return;
    }
    XIMCallback destroyed{reinterpret_cast<XPointer>(this), &X11Backend::IMDestroyed};
    XSetIMValues(FIM.get(), XNDestroyCallback, &destroyed, nullptr);
}

void X11Backend::IMDestroyed(XIM, XPointer client, XPointer) {
    // The input method server went away; its contexts are gone with it. Keys keep working
    // through XLookupString.
    auto* self = reinterpret_cast<X11Backend*>(client);
    (void)self->FIM.release();
    for (auto& [id, w] : self->FWindows)
        w->InputMethodGone();
}

std::unique_ptr<BackendWindow> X11Backend::CreateWindow(const WindowParams& params,
                                                        WindowSink& sink) {
    auto w = std::make_unique<X11Window>(*this, params, sink);
    Register(w.get());
    return w;
}

void X11Backend::Unregister(Window w) {
    FWindows.erase(w);
}

bool X11Backend::WmSupports(Atom a) {
    // Read every time it is asked: the window manager may have been replaced meanwhile.
    bool found = false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(Dpy(), Root(), FAtoms.NET_SUPPORTED, 0, 4096, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        if (type == XA_ATOM && format == 32) {
            const auto* atoms = reinterpret_cast<const unsigned long*>(data);
            found = std::find(atoms, atoms + count, a) != atoms + count;
        }
        XFree(data);
    }
    return found;
}

std::uint64_t X11Backend::NowMs() const {
    using namespace std::chrono;
    return std::uint64_t(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void X11Backend::Wake() {
    if (FWakeWrite.Get() < 0) return;
    char b = 1;
    // A full pipe already holds a wake-up; nothing is lost when this write fails.
    [[maybe_unused]] ssize_t r = ::write(FWakeWrite.Get(), &b, 1);
}

int X11Backend::ScreenWidth() const {
    return ScreenSizeNow(FDisplay.get(), Screen()).Width;
}
int X11Backend::ScreenHeight() const {
    return ScreenSizeNow(FDisplay.get(), Screen()).Height;
}

TPixelFormat X11Backend::ScreenPixelFormat() const {
    int depth = DefaultDepth(FDisplay.get(), Screen());
    int count = 0;
    int bpp = depth;
    if (XPixmapFormatValues* f = XListPixmapFormats(FDisplay.get(), &count)) {
        for (int i = 0; i < count; ++i)
            if (f[i].depth == depth) bpp = f[i].bits_per_pixel;
        XFree(f);
    }
    switch (bpp) {
    case 1:
        return TPixelFormat::pf1bit;
    case 4:
        return TPixelFormat::pf4bit;
    case 8:
        return TPixelFormat::pf8bit;
    case 15:
    case 16:
        return TPixelFormat::pf16bit;
    case 24:
        return TPixelFormat::pf24bit;
    default:
        return TPixelFormat::pf32bit;
    }
}

std::uint32_t X11Backend::ToServerPixel(std::uint32_t rgb) const {
    if (FDirectPixels) return rgb;
    auto channel = [](std::uint32_t v8, unsigned long mask) -> std::uint32_t {
        unsigned bits = MaskBits(mask);
        if (!bits) return 0;
        std::uint32_t v = bits >= 8 ? v8 << (bits - 8) : v8 >> (8 - bits);
        return std::uint32_t(v << MaskShift(mask)) & std::uint32_t(mask);
    };
    return channel((rgb >> 16) & 0xFF, FRedMask) | channel((rgb >> 8) & 0xFF, FGreenMask) |
           channel(rgb & 0xFF, FBlueMask);
}

void X11Backend::CopyScreen(TBitmap& bmp, int w, int h) {
    // Made on first use: its shared-memory segment is as large as the screen.
    if (!FScreenCopy) FScreenCopy = std::make_unique<X11ScreenCopy>(Dpy());
    FScreenCopy->Copy(bmp, w, h);
}

namespace {

// Under XWayland the root window holds none of the Wayland clients' pixels: the pictures come
// from the compositor. The server says what it is: by its extension (XWayland 23.1 and later)
// or by the names of its RandR outputs (XWAYLAND0, ...). The environment does not decide: an X
// server of its own inside a Wayland session (Xvfb, Xephyr) holds its pixels.
bool IsXWayland(Display* d, Window root) {
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(d, "XWAYLAND", &opcode, &event, &error)) return true;
    if (!XQueryExtension(d, "RANDR", &opcode, &event, &error)) return false;
    bool xwayland = false;
    if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root)) {
        for (int i = 0; i < res->noutput && !xwayland; ++i)
            if (XRROutputInfo* out = XRRGetOutputInfo(d, res, res->outputs[i])) {
                xwayland =
                    std::string_view(out->name, std::size_t(out->nameLen)).starts_with("XWAYLAND");
                XRRFreeOutputInfo(out);
            }
        XRRFreeScreenResources(res);
    }
    return xwayland;
}

} // namespace

std::unique_ptr<BackendScreenShot> X11Backend::TakeScreenShot(std::function<void()> arrived) {
    if (!FRouteKnown) {
        FRouteKnown = true;
        if (IsXWayland(Dpy(), Root()))
            FCompositor = std::make_unique<wayland::CompositorScreenShots>();
    }
    if (!FCompositor) return Backend::TakeScreenShot(std::move(arrived));
    // The frame presented last reaches the compositor before it is asked for its picture.
    XSync(Dpy(), False);
    return FCompositor->Take(std::move(arrived));
}

void X11Backend::RefreshKeys() {
    char keys[32] = {};
    XQueryKeymap(Dpy(), keys);
    FKeys.Clear();
    for (unsigned kc = 8; kc < 256; ++kc) {
        if (!(keys[kc / 8] & (1 << (kc % 8)))) continue;
        bool ext = false;
        std::uint16_t vk = VkOfKeycode(kc, 0, ext);
        if (!vk) continue;
        KeyInfo k = KeyFromKeysym(XkbKeycodeToKeysym(Dpy(), KeyCode(kc), 0, 0));
        FKeys.Press(vk, k.SidedVk);
    }
}

std::uint16_t X11Backend::VkOfKeycode(unsigned keycode, unsigned state, bool& extended) {
    Display* d = Dpy();
    // The keypad follows Num Lock, so its keysym is taken with the modifiers in force.
    KeySym withState = NoSymbol;
    unsigned int modsOut = 0;
    XkbLookupKeySym(d, KeyCode(keycode), state, &modsOut, &withState);
    KeySym plain = XkbKeycodeToKeysym(d, KeyCode(keycode), 0, 0);
    if (IsKeypadKeysym(plain) || IsKeypadKeysym(withState)) {
        KeyInfo k = KeyFromKeysym(withState);
        extended = k.Extended;
        return k.Vk;
    }
    // Letters, digits and punctuation are named after the key, whatever the layout:
    // a Cyrillic layout's key still has its Latin virtual key, found in some group.
    // XkbKeycodeToKeysym answers NoSymbol for a group the key does not have.
    for (int g = 0; g < XkbNumKbdGroups; ++g) {
        KeySym ks = XkbKeycodeToKeysym(d, KeyCode(keycode), g, 0);
        if (ks == NoSymbol) continue;
        KeyInfo k = KeyFromKeysym(ks);
        if (k.Vk) {
            extended = k.Extended;
            return k.Vk;
        }
    }
    KeyInfo k = KeyFromKeysym(withState);
    extended = k.Extended;
    if (k.Vk) return k.Vk;
    // No Latin group at all (a Cyrillic-only layout): the key's place names it.
    return keycode >= 8 ? VkFromKeyPlace(keycode - 8) : 0;
}

bool X11Backend::ProcessEvents(int timeoutMs) {
    Display* d = Dpy();
    const std::uint64_t start = NowMs();
    bool dispatched = false;
    for (;;) {
        // Whatever Xlib has already read is never waited for.
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            // Every event goes through the input method first, or it drops or doubles keys.
            if (XFilterEvent(&ev, None)) continue;
            Dispatch(ev);
            dispatched = true;
        }
        std::uint64_t now = NowMs();
        std::uint64_t nextBlink = UINT64_MAX;
        for (auto& [id, w] : FWindows) {
            std::uint64_t t = w->NextBlink();
            if (t <= now) {
                w->Blink(now);
                t = w->NextBlink();
            }
            if (t < nextBlink) nextBlink = t;
        }
        // The compositor's answers to captures, and their deadlines.
        if (FCompositor && FCompositor->Dispatch()) dispatched = true;
        if (dispatched) {
            XFlush(d);
            return true;
        }
        int wait = -1;
        if (timeoutMs >= 0) {
            std::uint64_t end = start + std::uint64_t(timeoutMs);
            if (now >= end) {
                XFlush(d);
                return false;
            }
            wait = int(end - now);
        }
        if (nextBlink != UINT64_MAX) {
            int toBlink = nextBlink > now ? int(nextBlink - now) : 0;
            if (wait < 0 || toBlink < wait) wait = toBlink;
        }
        XFlush(d);
        std::vector<pollfd>& fds = FPollFds;
        fds.assign({{ConnectionNumber(d), POLLIN, 0}, {FWakeRead.Get(), POLLIN, 0}});
        if (FCompositor) {
            const int due = FCompositor->Watch(fds);
            if (due >= 0 && (wait < 0 || due < wait)) wait = due;
        }
        int n = ::poll(fds.data(), fds.size(), wait);
        if (n < 0 && errno != EINTR) return false;
        if (n > 0 && (fds[1].revents & POLLIN)) {
            char buf[64];
            while (::read(FWakeRead.Get(), buf, sizeof buf) > 0) {
            }
            return false;
        }
        if (n > 0 && (fds[0].revents & (POLLERR | POLLHUP))) {
            // The server is gone; Xlib's I/O error handler ends the process from here.
            XNoOp(d);
            XSync(d, False);
            return false;
        }
        if (n > 0 && (fds[0].revents & POLLIN)) XEventsQueued(d, QueuedAfterReading);
    }
}

void X11Backend::Dispatch(XEvent& ev) {
    auto it = FWindows.find(ev.xany.window);
    if (it == FWindows.end()) return;
    X11Window* w = it->second;
    if (X11Window* box = TopModal(); box && w != box) {
        // A modal box owns the input; the other windows still repaint and follow the WM.
        switch (ev.type) {
        case FocusIn:
            // Activated under the box (a click on the panel where the window manager does not
            // keep the focus on a modal box): the box takes the activation back, and the window
            // under it never hears of it, so it shows no caret and no focus frame.
            if (ChangesActivation(ev.xfocus)) box->Activate();
            return;
        case KeyPress:
        case KeyRelease:
        case ButtonPress:
        case ButtonRelease:
        case MotionNotify:
        case ClientMessage:
            return;
        default:
            break;
        }
    }
    w->HandleEvent(ev);
}

} // namespace x11

std::unique_ptr<Backend> CreateX11Backend(std::string& error) {
    const char* name = std::getenv("DISPLAY");
    x11::DisplayPtr d(XOpenDisplay(nullptr));
    if (!d) {
        error = name && *name ? "cannot open the X display \"" + std::string(name) + "\""
                              : "no X display: DISPLAY is not set";
        return nullptr;
    }
    return std::make_unique<x11::X11Backend>(std::move(d));
}

} // namespace vor
