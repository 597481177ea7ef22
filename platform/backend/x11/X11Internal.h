#pragma once
// Internals of the X11 backend, shared by its source files only. Only this folder includes Xlib.
#include "platform/backend/Backend.h"
#include "platform/backend/InputRules.h"
#include "platform/backend/wayland/CompositorScreenShots.h"
#include "platform/backend/x11/ScreenCopy.h"
#include "platform/backend/x11/X11Handles.h"
#include "platform/sys/Files.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vor::x11 {

struct Atoms {
    Atom WM_PROTOCOLS, WM_DELETE_WINDOW, UTF8_STRING, MOTIF_WM_HINTS;
    Atom NET_SUPPORTED, NET_WM_NAME, NET_WM_STATE, NET_WM_STATE_ABOVE, NET_WM_STATE_MODAL,
        NET_WM_STATE_SKIP_TASKBAR, NET_WM_MOVERESIZE, NET_ACTIVE_WINDOW, NET_WM_WINDOW_TYPE,
        NET_WM_WINDOW_TYPE_NORMAL, NET_WM_WINDOW_TYPE_DIALOG, NET_WM_PID, NET_WM_ICON;
    void Intern(Display* d);
};

class X11Backend;

// Whether a focus event changes which window is active: grabs (a window manager's key bindings,
// its move) and the pointer's own focus details do not.
bool ChangesActivation(const XFocusChangeEvent& ev);

class X11Window final : public BackendWindow {
  public:
    X11Window(X11Backend& owner, const WindowParams& params, WindowSink& sink);
    ~X11Window() override;

    void Show() override;
    void Hide() override;
    void SetBounds(int left, int top, int width, int height) override;
    TPoint Position() const override;
    void SetCaption(const String& caption) override;
    void Present(const TBitmap& backBuffer, const TRect& dirty) override;
    void Minimize() override;
    bool Minimized() const override { return FMinimized; }
    void ReleaseCapture() override;
    void BeginSystemMove(TMouseButton button) override;
    void SetCursor(TCursor cursor) override;
    void SetCaret(bool visible, const TRect& rect) override;
    void Activate() override;

    // Creates the input context once the backend has an input method.
    void AttachInputMethod();
    // The input method went away, and its contexts with it.
    void InputMethodGone() { (void)FIC.release(); }

    Window Handle() const { return FWin; }
    Window GroupLeader() const { return FGroupLeader; }
    // One event of this window; the sink may destroy the window from inside its callbacks.
    void HandleEvent(XEvent& ev);
    // The caret's blink: the time of its next toggle, and the toggle itself.
    std::uint64_t NextBlink() const;
    void Blink(std::uint64_t now);

  private:
    void SetSizeHints(bool placed);
    void SetIcons(const std::vector<TIcon>& icons);
    void FirstFrameShown();
    void SendToWindowManager(Atom type, std::initializer_list<long> data);
    void ResizeFrame(int width, int height);
    void PutFrame(const TRect& r);
    void InvertCaret(const TRect& clip);
    void HideCaretNow();
    void HandleKey(XKeyEvent& ev, bool press);
    void HandleButton(XButtonEvent& ev, bool press);
    void HandleFocus(XFocusChangeEvent& ev, bool in);
    void ReportMoved();
    void FallbackMove(unsigned button);
    void CallOffMove(const XButtonEvent& release);
    bool ButtonHeld(unsigned xbutton, int& rootX, int& rootY) const;
    bool Alive() const;
    // The window works in device pixels; its sink in the ui layer's logical ones, each of
    // which is a square of FScale x FScale device pixels. Root positions are never scaled.
    int Device(int logical) const { return logical * FScale; }
    TRect Device(const TRect& r) const;
    int Logical(int device) const;
    void ScaleRows(const TBitmap& bmp, const TRect& logical);

    X11Backend& FOwner;
    Display* FDpy;
    WindowSink& FSink;
    const int FScale;
    WindowHandle FWin;
    Window FGroupLeader = 0; // its window group: its owner's, else its own
    GCHandle FGC;
    GCHandle FInvertGC;
    InputContextPtr FIC;
    long FEventMask = 0;
    bool FMapped = false;
    // The first frame is on the screen once both happened: drawing into a window that the
    // window manager has not mapped yet shows nothing, so the first Expose counts, not Show.
    bool FExposed = false;
    bool FPresented = false;
    std::vector<TIcon> FIcons; // until the first frame is on the screen
    bool FMinimized = false;
    bool FIconifying = false; // Minimize() asked, the window manager has not restored it yet
    unsigned FMoveAsked = 0;  // the button of a move asked of the window manager, until the
                              // next press or its release reaches us
    bool FActive = false;
    int FLeft = 0, FTop = 0;     // root pixels
    int FWidth = 0, FHeight = 0; // device pixels
    TPoint FReported{-100000, -100000};

    // The last presented frame in the server's pixel layout, reused for every frame.
    BorrowedImagePtr FImage; // over FFrame
    std::vector<std::uint32_t> FFrame;

    bool FCaretVisible = false;
    bool FCaretDrawn = false;
    TRect FCaret{}; // device pixels
    std::uint64_t FCaretToggle = 0;
};

class X11Backend final : public Backend {
  public:
    explicit X11Backend(DisplayPtr display);
    ~X11Backend() override;

    std::unique_ptr<BackendWindow> CreateWindow(const WindowParams& params,
                                                WindowSink& sink) override;
    bool ProcessEvents(int timeoutMs) override;
    void Wake() override;
    std::uint64_t NowMs() const override;
    bool KeyDown(std::uint16_t vk) const override { return FKeys.Down(vk); }
    int ScreenWidth() const override;
    int ScreenHeight() const override;
    TPixelFormat ScreenPixelFormat() const override;
    void CopyScreen(TBitmap& bmp, int w, int h) override;
    std::unique_ptr<BackendScreenShot> TakeScreenShot(std::function<void()> arrived) override;
    std::unique_ptr<BackendMessageBox> ShowMessageBox(const String& title, const String& text,
                                                      const BackendWindow* owner) override;

    // For the windows.
    Display* Dpy() const { return FDisplay.get(); }
    int Screen() const { return DefaultScreen(FDisplay.get()); }
    Window Root() const { return RootWindow(FDisplay.get(), Screen()); }
    const Atoms& A() const { return FAtoms; }
    XIM InputMethod() const { return FIM.get(); }
    XIMStyle InputStyle() const { return FIMStyle; }
    // Device pixels per logical pixel of every window (VORANDEL_SCALE or the desktop's Xft.dpi).
    int Scale() const { return FScale; }
    bool WmSupports(Atom a);
    // Made on first use: loading the cursor theme costs start-up time.
    Cursor IBeamCursor();
    Cursor ArrowCursor();
    // The input method is opened once the first frame is on the screen, so that reading the
    // locale's compose tables does not delay it.
    void AfterFirstFrame();
    void Register(X11Window* w) { FWindows[w->Handle()] = w; }
    void Unregister(Window w);
    bool Alive(Window w) const { return FWindows.count(w) != 0; }
    KeyboardState& Keys() { return FKeys; }
    void RefreshKeys(); // from the server's keymap, when the focus comes back
    std::uint16_t VkOfKeycode(unsigned keycode, unsigned state, bool& extended);
    // The message boxes that are up, the newest last: it alone takes input and activation.
    void PushModal(X11Window* box) { FModal.push_back(box); }
    void PopModal(X11Window* box) { std::erase(FModal, box); }
    X11Window* TopModal() const { return FModal.empty() ? nullptr : FModal.back(); }
    // Pixel layout of the default visual.
    bool DirectPixels() const { return FDirectPixels; }
    std::uint32_t ToServerPixel(std::uint32_t rgb) const;

  private:
    void Dispatch(XEvent& ev);
    void OpenInputMethod();
    bool FIMTried = false;
    static void IMDestroyed(XIM im, XPointer client, XPointer call);

    DisplayPtr FDisplay;
    Atoms FAtoms{};
    file::UniqueFd FWakeRead, FWakeWrite;
    std::unordered_map<Window, X11Window*> FWindows;
    // After the windows: closing it may call IMDestroyed, which tells them.
    InputMethodPtr FIM;
    XIMStyle FIMStyle = 0;
    std::vector<X11Window*> FModal;
    KeyboardState FKeys;
    CursorHandle FIBeam, FArrow;
    bool FDirectPixels = false;
    int FScale = 1;
    unsigned long FRedMask = 0, FGreenMask = 0, FBlueMask = 0;
    std::unique_ptr<X11ScreenCopy> FScreenCopy;
    // Under XWayland, the compositor's pictures; made at the first capture, which finds out.
    bool FRouteKnown = false;
    std::unique_ptr<wayland::CompositorScreenShots> FCompositor;
    std::vector<pollfd> FPollFds; // what a wait watches, kept for the next one
};

} // namespace vor::x11
