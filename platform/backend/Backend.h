#pragma once
// The window-system seam. The platform's ui layer talks to exactly one Backend: X11 for the
// real program, headless for tests. A backend knows nothing of controls: it shows top-level
// windows, presents their back buffers, reports input and tells the time.
#include "platform/backend/Input.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Types.h"
#include "platform/sys/Strings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vor {

// What a backend reports about one top-level window. Coordinates are client pixels.
class WindowSink {
  public:
    virtual ~WindowSink() = default;
    // A press, as it happened: timeMs is when, in milliseconds of the window system's own
    // clock, which may differ from NowMs and may wrap; only the gap between two presses counts.
    // Which presses make a double click is the ui layer's business, since it knows which
    // control each press hit.
    virtual void BackendMouseDown(TMouseButton button, TShiftState shift, int x, int y,
                                  std::uint64_t timeMs) = 0;
    virtual void BackendMouseUp(TMouseButton button, TShiftState shift, int x, int y) = 0;
    virtual void BackendMouseMove(TShiftState shift, int x, int y) = 0;
    virtual void BackendMouseLeave() = 0; // the pointer left the window
    virtual void BackendKeyDown(std::uint16_t vk, std::uint32_t keyData) = 0; // virtual-key code
    virtual void BackendKeyUp(std::uint16_t vk, std::uint32_t keyData) = 0;
    virtual void BackendChar(Char ch) = 0; // one UTF-16 unit of the layout's text
    virtual void BackendActivate(bool active, bool minimized) = 0;
    virtual void BackendCloseRequest() = 0;           // WM_DELETE_WINDOW and the like
    virtual void BackendExpose() = 0;                 // the window needs its pixels again
    virtual void BackendMoved(int left, int top) = 0; // position in root coordinates
};

class BackendWindow;

struct WindowParams {
    String Caption;
    int Left = 0, Top = 0; // root coordinates of the client area
    int ClientWidth = 0, ClientHeight = 0;
    bool Borderless = true;
    bool StayOnTop = true;
    bool TaskbarEntry = true;
    bool Modal = false; // message boxes
    // The window this one belongs to (a box's form), or none: it is kept above that window and
    // shares its window group.
    const BackendWindow* Owner = nullptr;
    std::vector<TIcon> Icons; // the window's icon at several sizes (task bars, switchers)
};

class BackendWindow {
  public:
    virtual ~BackendWindow() = default;
    virtual void Show() = 0; // maps at the Left/Top given last
    virtual void Hide() = 0;
    virtual void SetBounds(int left, int top, int width, int height) = 0;
    virtual TPoint Position() const = 0; // root coordinates, read back
    virtual void SetCaption(const String& caption) = 0;
    virtual void Present(const TBitmap& backBuffer, const TRect& dirty) = 0;
    virtual void Minimize() = 0;
    virtual bool Minimized() const = 0;
    virtual void ReleaseCapture() = 0;
    virtual void BeginSystemMove(TMouseButton button) = 0; // the system's move of the window
    virtual void SetCursor(TCursor cursor) = 0;
    // The caret is drawn over the presented frame, never into the back buffer.
    virtual void SetCaret(bool visible, const TRect& rect) = 0;
    virtual void Activate() = 0;
};

// A message box on the screen. While it is up, input goes to the box on top and to no other
// window of the program, and a window of the program activated under it gives the activation
// back to that box; the others still repaint. Destroying it takes it off the screen.
class BackendMessageBox {
  public:
    virtual ~BackendMessageBox() = default;
    virtual bool Closed() const = 0; // the user answered it
};

// A picture of the desktop asked of a backend, from the request until it is handled.
// Destroying it takes back a request that still waits: its `arrived` never runs.
class BackendScreenShot {
  public:
    virtual ~BackendScreenShot() = default;
    // The picture is there, or the capture has failed.
    virtual bool Done() const = 0;
    // Why there is no picture, in words for the user ("the desktop refused the screenshot");
    // empty while it waits and when the picture is there.
    virtual String Failure() const = 0;
    // Puts the picture into bmp, once it is Done() without a Failure(). A copy of the desktop
    // window takes its rectangle (0, 0, w, h) and the bitmap keeps its size, as CopyScreen; the
    // picture a compositor sends is its whole desktop, and the bitmap takes that size. Raises
    // the platform's Exception when the picture cannot be read.
    virtual void CopyTo(TBitmap& bmp, int w, int h) = 0;
};

class Backend {
  public:
    virtual ~Backend() = default;
    virtual std::unique_ptr<BackendWindow> CreateWindow(const WindowParams& params,
                                                        WindowSink& sink) = 0;
    // Dispatches pending input to the sinks; waits up to timeoutMs (0: no wait, -1: forever)
    // for something to arrive. Returns true when anything was dispatched.
    virtual bool ProcessEvents(int timeoutMs) = 0;
    virtual void Wake() = 0;                          // ends a wait in ProcessEvents early
    virtual std::uint64_t NowMs() const = 0;          // monotonic; virtual in the headless one
    virtual bool KeyDown(std::uint16_t vk) const = 0; // live keyboard state (GetKeyState)
    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;
    virtual TPixelFormat ScreenPixelFormat() const = 0;
    // Copies the desktop's rectangle (0, 0, w, h) into bmp at (0, 0); bmp keeps its size.
    virtual void CopyScreen(TBitmap& bmp, int w, int h) = 0;
    // Asks for a picture of the desktop. Where the desktop window holds the pixels (an X server
    // of its own), the shot is Done() when this returns and CopyScreen copies them at CopyTo.
    // Where only the compositor has them (XWayland), the request goes out now and `arrived`
    // runs once from ProcessEvents when the picture is in or the capture has failed, never from
    // inside this call, whatever the reason. The default is the copy at once.
    virtual std::unique_ptr<BackendScreenShot> TakeScreenShot(std::function<void()> arrived);
    // Puts up a modal box with the title, the text and one OK button, and returns at once: the
    // caller runs the message loop until the box is closed. owner: the window of the form the
    // box belongs to, or null; a box put up over another box belongs to that box.
    virtual std::unique_ptr<BackendMessageBox>
    ShowMessageBox(const String& title, const String& text, const BackendWindow* owner) = 0;
};

// The message of a capture that failed, `why` in the user's words: "Cannot copy the screen:
// <why>".
String ScreenShotError(const String& why);

// The process-wide backend: set once at start-up (the X11 one) or by a test (headless).
Backend& CurrentBackend();
void SetCurrentBackend(std::unique_ptr<Backend> backend);
// The backend if one is set, without throwing: for the ui layer's paths that also run before
// a backend is set or after it is gone.
Backend* CurrentBackendOrNull();

} // namespace vor
