#include "platform/backend/InputRules.h"
#include "platform/backend/x11/X11Internal.h"
#include "platform/backend/x11/X11Keys.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

namespace vor::x11 {

namespace {

constexpr std::uint64_t kCaretBlinkMs = 500;

// _NET_WM_MOVERESIZE direction for a move.
constexpr long kMoveResizeMove = 8;
constexpr long kMoveResizeCancel = 11;
// The source field of a window manager request: an application, not a pager.
constexpr long kFromApplication = 1;

struct MotifWmHints {
    unsigned long flags, functions, decorations;
    long inputMode;
    unsigned long status;
};
constexpr unsigned long kMwmHintsDecorations = 1ul << 1;

// Our mouse buttons among X's, with the virtual keys that are down while they are held. The
// wheel and the extra buttons are none of ours.
struct MouseButtonNames {
    TMouseButton Button;
    unsigned XButton;
    std::uint16_t Key;
};
constexpr MouseButtonNames kMouseButtons[] = {
    {TMouseButton::mbLeft, Button1, VK_LBUTTON},
    {TMouseButton::mbMiddle, Button2, VK_MBUTTON},
    {TMouseButton::mbRight, Button3, VK_RBUTTON},
};

const MouseButtonNames* NamesOfX(unsigned xbutton) {
    for (const MouseButtonNames& b : kMouseButtons)
        if (b.XButton == xbutton) return &b;
    return nullptr;
}

const MouseButtonNames& NamesOf(TMouseButton button) {
    for (const MouseButtonNames& b : kMouseButtons)
        if (b.Button == button) return b;
    return kMouseButtons[0];
}

// The bit of an X button in the pointer's state mask.
unsigned XButtonMask(unsigned xbutton) {
    return Button1Mask << (xbutton - Button1);
}

// The modifiers and the held buttons of an X state mask.
TShiftState ShiftOf(unsigned state) {
    TShiftState s = 0;
    if (state & ShiftMask) s |= ssShift;
    if (state & ControlMask) s |= ssCtrl;
    if (state & Mod1Mask) s |= ssAlt;
    for (const MouseButtonNames& b : kMouseButtons)
        if (state & XButtonMask(b.XButton)) s |= ButtonShift(b.Button);
    return s;
}

} // namespace

bool ChangesActivation(const XFocusChangeEvent& ev) {
    if (ev.mode == NotifyGrab || ev.mode == NotifyUngrab) return false;
    return ev.detail != NotifyPointer && ev.detail != NotifyPointerRoot &&
           ev.detail != NotifyDetailNone && ev.detail != NotifyInferior;
}

X11Window::X11Window(X11Backend& owner, const WindowParams& p, WindowSink& sink)
    : FOwner(owner), FDpy(owner.Dpy()), FSink(sink), FScale(owner.Scale()), FLeft(p.Left),
      FTop(p.Top), FWidth(Device(std::max(1, p.ClientWidth))),
      FHeight(Device(std::max(1, p.ClientHeight))) {
    XSetWindowAttributes attrs{};
    // No background: the server never clears to a colour before our frame arrives, so
    // nothing flickers; Expose is answered from the last frame.
    attrs.background_pixmap = None;
    attrs.bit_gravity = NorthWestGravity;
    attrs.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                       ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask |
                       FocusChangeMask | StructureNotifyMask | PropertyChangeMask;
    FWin = WindowHandle(FDpy, XCreateWindow(FDpy, owner.Root(), FLeft, FTop, unsigned(FWidth),
                                            unsigned(FHeight), 0, CopyFromParent, InputOutput,
                                            CopyFromParent,
                                            CWBackPixmap | CWBitGravity | CWEventMask, &attrs));

    // A window that belongs to another (a box to its form) is transient for it and in its
    // group: the window manager keeps it above its owner and, while it is modal, activates it
    // when the owner is clicked.
    const auto* ownerWindow = static_cast<const X11Window*>(p.Owner);
    FGroupLeader = ownerWindow ? ownerWindow->GroupLeader() : Window(FWin);
    XClassHint cls{const_cast<char*>("vorandel"), const_cast<char*>("Vorandel")};
    XWMHints hints{};
    hints.flags = InputHint | StateHint | WindowGroupHint;
    hints.input = True;
    hints.initial_state = NormalState;
    hints.window_group = FGroupLeader;
    XSetWMProperties(FDpy, FWin, nullptr, nullptr, nullptr, 0, nullptr, &hints, &cls);
    if (ownerWindow) XSetTransientForHint(FDpy, FWin, ownerWindow->Handle());
    SetSizeHints(true);
    SetCaption(p.Caption);
    FIcons = p.Icons; // sent once the first frame is out

    const Atoms& a = owner.A();
    Atom protocols[] = {a.WM_DELETE_WINDOW};
    XSetWMProtocols(FDpy, FWin, protocols, 1);

    long pid = long(::getpid());
    XChangeProperty(FDpy, FWin, a.NET_WM_PID, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    Atom type = p.Modal ? a.NET_WM_WINDOW_TYPE_DIALOG : a.NET_WM_WINDOW_TYPE_NORMAL;
    XChangeProperty(FDpy, FWin, a.NET_WM_WINDOW_TYPE, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    if (p.Borderless) {
        MotifWmHints mwm{kMwmHintsDecorations, 0, 0, 0, 0};
        XChangeProperty(FDpy, FWin, a.MOTIF_WM_HINTS, a.MOTIF_WM_HINTS, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&mwm), 5);
    }
    // The initial state is read by the window manager when the window is first mapped.
    Atom states[3];
    int n = 0;
    if (p.StayOnTop) states[n++] = a.NET_WM_STATE_ABOVE;
    if (!p.TaskbarEntry) states[n++] = a.NET_WM_STATE_SKIP_TASKBAR;
    if (p.Modal) states[n++] = a.NET_WM_STATE_MODAL;
    if (n)
        XChangeProperty(FDpy, FWin, a.NET_WM_STATE, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(states), n);

    FGC = GCHandle(FDpy, XCreateGC(FDpy, FWin, 0, nullptr));
    XGCValues inv{};
    inv.function = GXinvert;
    inv.plane_mask = ~0ul;
    FInvertGC = GCHandle(FDpy, XCreateGC(FDpy, FWin, GCFunction | GCPlaneMask, &inv));

    FEventMask = attrs.event_mask;
    AttachInputMethod();
    ResizeFrame(FWidth, FHeight);
}

void X11Window::AttachInputMethod() {
    XIM im = FOwner.InputMethod();
    if (!im || FIC) return;
    FIC.reset(XCreateIC(im, XNInputStyle, FOwner.InputStyle(), XNClientWindow, Window(FWin),
                        XNFocusWindow, Window(FWin), nullptr));
    if (!FIC) return;
    // The input method may need more events than ours (key releases, for instance).
    long filter = 0;
    if (XGetICValues(FIC.get(), XNFilterEvents, &filter, nullptr) == nullptr && filter)
        XSelectInput(FDpy, FWin, FEventMask | filter);
    if (FActive) XSetICFocus(FIC.get());
}

// The handles go in the reverse order of the members: the window last.
X11Window::~X11Window() {
    FOwner.Unregister(FWin);
}

bool X11Window::Alive() const {
    return FOwner.Alive(FWin);
}

void X11Window::SetSizeHints(bool placed) {
    XSizeHints* sh = XAllocSizeHints();
    if (!sh) return;
    // USPosition makes window managers keep the place, also partly off the screen.
    sh->flags = PSize | PMinSize | PMaxSize | PWinGravity;
    if (placed) sh->flags |= USPosition | PPosition;
    sh->x = FLeft;
    sh->y = FTop;
    sh->width = sh->min_width = sh->max_width = FWidth;
    sh->height = sh->min_height = sh->max_height = FHeight;
    sh->win_gravity = NorthWestGravity;
    XSetWMNormalHints(FDpy, FWin, sh);
    XFree(sh);
}

// _NET_WM_ICON: width, height, then ARGB rows, one image after another. Xlib takes 32-bit
// properties as longs.
void X11Window::SetIcons(const std::vector<TIcon>& icons) {
    std::vector<long> data;
    for (const TIcon& icon : icons) {
        data.push_back(icon.Width());
        data.push_back(icon.Height());
        for (int y = 0; y < icon.Height(); ++y)
            for (int x = 0; x < icon.Width(); ++x)
                data.push_back(
                    icon.Opaque(x, y) ? long(0xFF000000u | ColorToPixel(icon.GetPixel(x, y))) : 0);
    }
    if (data.empty()) return;
    XChangeProperty(FDpy, FWin, FOwner.A().NET_WM_ICON, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data.data()), int(data.size()));
}

// What the window system wants besides the frame, which would only have delayed it: the
// icons (a large property) and the input method (the compose tables).
void X11Window::FirstFrameShown() {
    if (!FIcons.empty()) {
        SetIcons(FIcons);
        FIcons = {};
    }
    FOwner.AfterFirstFrame();
}

void X11Window::SetCaption(const String& caption) {
    std::string utf8 = ToUtf8(caption);
    const Atoms& a = FOwner.A();
    XChangeProperty(FDpy, FWin, a.NET_WM_NAME, a.UTF8_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
    // WM_NAME for older window managers, in the locale's encoding where it can be.
    char* list[] = {utf8.data()};
    XTextProperty tp{};
    if (Xutf8TextListToTextProperty(FDpy, list, 1, XStdICCTextStyle, &tp) >= Success) {
        XSetWMName(FDpy, FWin, &tp);
        XSetWMIconName(FDpy, FWin, &tp);
        XFree(tp.value);
    }
}

void X11Window::ResizeFrame(int width, int height) {
    if (FImage && FImage->width == width && FImage->height == height) return;
    FImage.reset();
    Visual* v = DefaultVisual(FDpy, FOwner.Screen());
    int depth = DefaultDepth(FDpy, FOwner.Screen());
    FImage.reset(XCreateImage(FDpy, v, unsigned(depth), ZPixmap, 0, nullptr, unsigned(width),
                              unsigned(height), 32, 0));
    if (!FImage) return;
    std::size_t words = (std::size_t(FImage->bytes_per_line) * std::size_t(height) + 3) / 4;
    FFrame.assign(words, FOwner.ToServerPixel(0xF0F0F0));
    FImage->data = reinterpret_cast<char*>(FFrame.data());
    if (FOwner.DirectPixels() && FImage->bits_per_pixel == 32) {
        // Our words in our byte order; Xlib swaps them if the server's differs.
        const std::uint32_t probe = 1;
        FImage->byte_order =
            *reinterpret_cast<const unsigned char*>(&probe) == 1 ? LSBFirst : MSBFirst;
        XInitImage(FImage.get());
    }
}

TRect X11Window::Device(const TRect& r) const {
    return TRect{Device(r.Left), Device(r.Top), Device(r.Right), Device(r.Bottom)};
}

int X11Window::Logical(int device) const {
    // Rounded down, so that the pixels left of and above the window stay outside it.
    return device >= 0 ? device / FScale : -((-device + FScale - 1) / FScale);
}

// Copies logical pixels of the back buffer into the frame, each as a square of device pixels.
void X11Window::ScaleRows(const TBitmap& bmp, const TRect& r) {
    if (!FOwner.DirectPixels() || FImage->bits_per_pixel != 32) {
        // Another layout: each pixel converted and put on its own.
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x) {
                const unsigned long pixel = FOwner.ToServerPixel(bmp.ScanLine(y)[x]);
                for (int dy = 0; dy < FScale; ++dy)
                    for (int dx = 0; dx < FScale; ++dx)
                        XPutPixel(FImage.get(), Device(x) + dx, Device(y) + dy, pixel);
            }
        return;
    }
    // Our pixels as they are, in the image's rows.
    const TPixelRows frame{reinterpret_cast<std::uint32_t*>(FImage->data),
                           std::size_t(FImage->bytes_per_line) / 4, FImage->width, FImage->height};
    if (FScale == 1) {
        CopyPixels(frame, r.Left, r.Top, bmp, r);
        return;
    }
    for (int y = r.Top; y < r.Bottom; ++y) {
        const std::uint32_t* src = bmp.ScanLine(y) + r.Left;
        auto row = [&](int dy) {
            return frame.First + std::size_t(Device(y) + dy) * frame.Stride + Device(r.Left);
        };
        std::uint32_t* dst = row(0);
        for (int x = 0; x < r.Width(); ++x)
            std::fill_n(dst + Device(x), FScale, src[x]);
        for (int dy = 1; dy < FScale; ++dy)
            std::memcpy(row(dy), dst, std::size_t(Device(r.Width())) * 4);
    }
}

void X11Window::Present(const TBitmap& bmp, const TRect& dirty) {
    if (!FImage) return;
    TRect bounds{0, 0, std::min(bmp.Width(), FImage->width / FScale),
                 std::min(bmp.Height(), FImage->height / FScale)};
    TRect r = Intersect(dirty, bounds);
    if (r.IsEmpty() || bmp.Pixels.empty()) return;
    ScaleRows(bmp, r);
    const TRect d = Device(r);
    XPutImage(FDpy, FWin, FGC, FImage.get(), d.Left, d.Top, d.Left, d.Top, unsigned(d.Width()),
              unsigned(d.Height()));
    // The new pixels covered the part of the caret inside the rectangle.
    if (FCaretDrawn) InvertCaret(d);
    XFlush(FDpy);
    FPresented = true;
    if (FExposed) FirstFrameShown();
}

void X11Window::PutFrame(const TRect& r0) {
    if (!FImage) return;
    TRect r = Intersect(r0, TRect{0, 0, FImage->width, FImage->height});
    if (r.IsEmpty()) return;
    XPutImage(FDpy, FWin, FGC, FImage.get(), r.Left, r.Top, r.Left, r.Top, unsigned(r.Width()),
              unsigned(r.Height()));
}

void X11Window::InvertCaret(const TRect& clip) {
    TRect r = Intersect(FCaret, clip);
    if (r.IsEmpty()) return;
    XFillRectangle(FDpy, FWin, FInvertGC, r.Left, r.Top, unsigned(r.Width()), unsigned(r.Height()));
}

void X11Window::HideCaretNow() {
    if (!FCaretDrawn) return;
    PutFrame(FCaret);
    FCaretDrawn = false;
}

void X11Window::SetCaret(bool visible, const TRect& rect) {
    if (visible == FCaretVisible && (!visible || Device(rect) == FCaret)) return;
    HideCaretNow();
    FCaretVisible = visible;
    FCaret = Device(rect);
    if (visible) {
        // A caret that moved or appeared shows at once and starts a new blink period.
        InvertCaret(TRect{0, 0, FWidth, FHeight});
        FCaretDrawn = true;
        FCaretToggle = FOwner.NowMs() + kCaretBlinkMs;
    }
    XFlush(FDpy);
}

std::uint64_t X11Window::NextBlink() const {
    return FCaretVisible && FMapped ? FCaretToggle : UINT64_MAX;
}

void X11Window::Blink(std::uint64_t now) {
    if (!FCaretVisible) return;
    if (FCaretDrawn) {
        HideCaretNow();
    } else {
        InvertCaret(TRect{0, 0, FWidth, FHeight});
        FCaretDrawn = true;
    }
    FCaretToggle = now + kCaretBlinkMs;
}

void X11Window::Show() {
    if (FMinimized) {
        // Mapping an iconified window restores it.
        XMapRaised(FDpy, FWin);
        XFlush(FDpy);
        return;
    }
    if (FMapped) return;
    XMoveWindow(FDpy, FWin, FLeft, FTop);
    SetSizeHints(true);
    XMapRaised(FDpy, FWin);
    FMapped = true;
    XFlush(FDpy);
}

void X11Window::Hide() {
    if (!FMapped && !FMinimized) return;
    HideCaretNow();
    XWithdrawWindow(FDpy, FWin, FOwner.Screen());
    FMapped = false;
    FMinimized = false;
    XFlush(FDpy);
}

void X11Window::SetBounds(int left, int top, int width, int height) {
    width = Device(std::max(1, width));
    height = Device(std::max(1, height));
    const bool resized = width != FWidth || height != FHeight;
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    if (resized) {
        HideCaretNow();
        ResizeFrame(width, height);
    }
    SetSizeHints(true);
    XMoveResizeWindow(FDpy, FWin, left, top, unsigned(width), unsigned(height));
    XFlush(FDpy);
}

TPoint X11Window::Position() const {
    int x = FLeft, y = FTop;
    Window child = 0;
    XTranslateCoordinates(FDpy, FWin, FOwner.Root(), 0, 0, &x, &y, &child);
    return {x, y};
}

void X11Window::ReportMoved() {
    TPoint p = Position();
    if (p == FReported) return;
    FReported = p;
    FLeft = p.X;
    FTop = p.Y;
    FSink.BackendMoved(p.X, p.Y);
}

void X11Window::Minimize() {
    HideCaretNow();
    // The focus usually leaves before the window manager unmaps the window; that
    // deactivation already belongs to the minimising.
    FIconifying = true;
    XIconifyWindow(FDpy, FWin, FOwner.Screen());
    XFlush(FDpy);
}

void X11Window::ReleaseCapture() {
    XUngrabPointer(FDpy, CurrentTime);
    XFlush(FDpy);
}

void X11Window::SetCursor(TCursor cursor) {
    XDefineCursor(FDpy, FWin,
                  cursor == TCursor::crIBeam ? FOwner.IBeamCursor() : FOwner.ArrowCursor());
    XFlush(FDpy);
}

// A request to the window manager about this window: a client message to the root window,
// where the window manager listens.
void X11Window::SendToWindowManager(Atom type, std::initializer_list<long> data) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = FWin;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    std::copy(data.begin(), data.end(), ev.xclient.data.l);
    XSendEvent(FDpy, FOwner.Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

void X11Window::Activate() {
    const Atoms& a = FOwner.A();
    if (FMinimized || !FMapped) {
        XMapRaised(FDpy, FWin);
        FMapped = true;
    }
    if (FOwner.WmSupports(a.NET_ACTIVE_WINDOW)) {
        SendToWindowManager(a.NET_ACTIVE_WINDOW, {kFromApplication, CurrentTime});
    } else {
        XRaiseWindow(FDpy, FWin);
        XSetInputFocus(FDpy, FWin, RevertToParent, CurrentTime);
    }
    XFlush(FDpy);
}

bool X11Window::ButtonHeld(unsigned xbutton, int& rootX, int& rootY) const {
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(FDpy, FWin, &root, &child, &rootX, &rootY, &wx, &wy, &mask)) return false;
    return mask & XButtonMask(xbutton);
}

void X11Window::BeginSystemMove(TMouseButton button) {
    const unsigned xbutton = NamesOf(button).XButton;
    // The press's implicit grab must go, or the window manager cannot grab the pointer.
    XUngrabPointer(FDpy, CurrentTime);
    int rx = 0, ry = 0;
    // A quick click is over before we see its press: a move started now would never see its
    // release, and the window would follow the pointer until the next click.
    if (!ButtonHeld(xbutton, rx, ry)) {
        XFlush(FDpy);
        return;
    }
    const Atom moveResize = FOwner.A().NET_WM_MOVERESIZE;
    if (FOwner.WmSupports(moveResize)) {
        SendToWindowManager(moveResize, {rx, ry, kMoveResizeMove, long(xbutton), kFromApplication});
        XSync(FDpy, False);
        // Released while the request travelled: the window manager's move would wait for a
        // release that already happened.
        if (!ButtonHeld(xbutton, rx, ry))
            SendToWindowManager(moveResize,
                                {rx, ry, kMoveResizeCancel, long(xbutton), kFromApplication});
        else
            FMoveAsked = xbutton; // a later release may still come before the window manager's grab
        XFlush(FDpy);
        return;
    }
    FallbackMove(xbutton);
}

// The release of a move's button came to us, so the window manager had not grabbed the pointer
// yet: its move would wait for a release it never sees and follow the pointer until the next
// click. It is called off, wherever the window manager had got to with it.
void X11Window::CallOffMove(const XButtonEvent& release) {
    SendToWindowManager(FOwner.A().NET_WM_MOVERESIZE,
                        {release.x_root, release.y_root, kMoveResizeCancel, long(release.button),
                         kFromApplication});
    XFlush(FDpy);
}

void X11Window::FallbackMove(unsigned xbutton) {
    // No window manager move: follow the pointer ourselves until the button comes up.
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(FDpy, FWin, &root, &child, &rx, &ry, &wx, &wy, &mask)) return;
    if (!(mask & XButtonMask(xbutton))) return; // already released
    if (XGrabPointer(FDpy, FWin, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime) != GrabSuccess)
        return;
    const TPoint start = Position();
    const int startX = rx, startY = ry;
    const Window self = FWin;
    for (;;) {
        XEvent ev;
        XNextEvent(FDpy, &ev);
        if (XFilterEvent(&ev, None)) continue;
        if (ev.type == MotionNotify && ev.xmotion.window == self) {
            // Only the newest position matters.
            while (XCheckTypedWindowEvent(FDpy, self, MotionNotify, &ev)) {
            }
            FLeft = start.X + ev.xmotion.x_root - startX;
            FTop = start.Y + ev.xmotion.y_root - startY;
            XMoveWindow(FDpy, self, FLeft, FTop);
        } else if (ev.type == ButtonRelease && ev.xbutton.window == self) {
            break;
        } else if (ev.type == Expose || ev.type == ConfigureNotify) {
            HandleEvent(ev);
            if (!FOwner.Alive(self)) return;
        }
    }
    XUngrabPointer(FDpy, CurrentTime);
    SetSizeHints(true);
    XFlush(FDpy);
    ReportMoved();
}

void X11Window::HandleEvent(XEvent& ev) {
    const Atoms& a = FOwner.A();
    switch (ev.type) {
    case Expose: {
        // Answered at once from the last frame; the sink repaints what it wants after.
        TRect r{ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width,
                ev.xexpose.y + ev.xexpose.height};
        PutFrame(r);
        if (FCaretDrawn) InvertCaret(r);
        if (ev.xexpose.count == 0) {
            FExposed = true;
            if (FPresented) FirstFrameShown(); // a frame of ours is what PutFrame showed
            FSink.BackendExpose();             // the sink may destroy this window
        }
        break;
    }
    case MapNotify:
        FMapped = true;
        FIconifying = false;
        if (FMinimized) {
            FMinimized = false;
            if (FActive) FSink.BackendActivate(true, false);
        }
        break;
    case UnmapNotify:
        // Unmapped while we did not withdraw it: the window manager iconified it.
        HideCaretNow();
        if (FMapped) {
            FMinimized = true;
            if (FActive) {
                FActive = false;
                FSink.BackendActivate(false, true);
            }
        }
        break;
    case ConfigureNotify:
        ReportMoved();
        break;
    case ClientMessage:
        if (ev.xclient.message_type == a.WM_PROTOCOLS &&
            Atom(ev.xclient.data.l[0]) == a.WM_DELETE_WINDOW)
            FSink.BackendCloseRequest();
        break;
    case FocusIn:
    case FocusOut:
        HandleFocus(ev.xfocus, ev.type == FocusIn);
        break;
    case KeyPress:
    case KeyRelease:
        HandleKey(ev.xkey, ev.type == KeyPress);
        break;
    case ButtonPress:
    case ButtonRelease:
        HandleButton(ev.xbutton, ev.type == ButtonPress);
        break;
    case MotionNotify: {
        // Only the newest position is worth a message.
        while (XCheckTypedWindowEvent(FDpy, FWin, MotionNotify, &ev)) {
        }
        FSink.BackendMouseMove(ShiftOf(ev.xmotion.state), Logical(ev.xmotion.x),
                               Logical(ev.xmotion.y));
        break;
    }
    case LeaveNotify:
        if (ev.xcrossing.detail != NotifyInferior) FSink.BackendMouseLeave();
        break;
    default:
        break;
    }
}

void X11Window::HandleFocus(XFocusChangeEvent& ev, bool in) {
    if (!ChangesActivation(ev)) return;
    // None once the input method went away: it took its contexts with it.
    if (FIC) {
        if (in)
            XSetICFocus(FIC.get());
        else
            XUnsetICFocus(FIC.get());
    }
    if (in) {
        FIconifying = false; // back, or never went (no window manager to iconify it)
        FOwner.RefreshKeys();
    } else {
        // Releases that happen elsewhere are never seen; the keys count as up.
        FOwner.Keys().Clear();
    }
    if (in == FActive) return;
    FActive = in;
    FSink.BackendActivate(in, FMinimized || (!in && FIconifying));
}

void X11Window::HandleKey(XKeyEvent& ev, bool press) {
    const Window self = FWin;
    bool extended = false;
    std::uint16_t vk = ev.keycode ? FOwner.VkOfKeycode(ev.keycode, ev.state, extended) : 0;
    const unsigned scan = ev.keycode >= 8 ? ev.keycode - 8 : 0;
    KeySym plain = ev.keycode ? XkbKeycodeToKeysym(FDpy, KeyCode(ev.keycode), 0, 0) : NoSymbol;
    const std::uint16_t sided = KeyFromKeysym(plain).SidedVk;

    if (!press) {
        if (!vk) return;
        FOwner.Keys().Release(vk, sided);
        FSink.BackendKeyUp(vk, KeyData(scan, extended, true, true));
        return;
    }

    // The text of the key in the active layout (the input method composes it).
    char stackBuf[64];
    std::vector<char> heapBuf;
    char* buf = stackBuf;
    int cap = int(sizeof stackBuf);
    KeySym ks = NoSymbol;
    String units;
    if (FIC) {
        Status status = 0;
        int len = Xutf8LookupString(FIC.get(), &ev, buf, cap, &ks, &status);
        if (status == XBufferOverflow) {
            heapBuf.resize(std::size_t(len) + 1);
            buf = heapBuf.data();
            cap = len + 1;
            len = Xutf8LookupString(FIC.get(), &ev, buf, cap, &ks, &status);
        }
        if (status == XLookupChars || status == XLookupBoth)
            units = FromUtf8(std::string_view(buf, std::size_t(len)));
    } else {
        const int len = XLookupString(&ev, buf, cap, &ks, nullptr);
        units = KeyText(ks, std::string_view(buf, std::size_t(len)));
    }

    if (vk) {
        const bool wasDown = FOwner.Keys().Down(vk);
        FOwner.Keys().Press(vk, sided);
        FSink.BackendKeyDown(vk, KeyData(scan, extended, wasDown, false));
        if (!FOwner.Alive(self)) return;
    }

    const bool ctrl = ev.state & ControlMask;
    const bool alt = ev.state & Mod1Mask;
    if (alt && !ctrl) return; // Alt combinations are system keys, not characters
    if (ctrl && vk >= 'A' && vk <= 'Z') {
        // Ctrl+letter is a control character in every layout.
        FSink.BackendChar(Char(vk - 'A' + 1));
        return;
    }
    for (Char c : units) {
        if (c == 0x7F) continue;         // Delete is a key, not a character
        if (ctrl && c >= 0x20) continue; // Ctrl+digit and the like type nothing
        FSink.BackendChar(c);
        if (!FOwner.Alive(self)) return;
    }
}

void X11Window::HandleButton(XButtonEvent& ev, bool press) {
    const MouseButtonNames* b = NamesOfX(ev.button);
    if (!b) return;
    // X's state is the one before the event.
    const TShiftState before = ShiftOf(ev.state);
    if (press) {
        FMoveAsked = 0;
        FOwner.Keys().Press(b->Key);
        FSink.BackendMouseDown(b->Button, ShiftOfPress(before, b->Button), Logical(ev.x),
                               Logical(ev.y), ev.time);
    } else {
        if (ev.button == FMoveAsked) CallOffMove(ev);
        FMoveAsked = 0;
        FOwner.Keys().Release(b->Key);
        FSink.BackendMouseUp(b->Button, ShiftOfRelease(before, b->Button), Logical(ev.x),
                             Logical(ev.y));
    }
}

} // namespace vor::x11
