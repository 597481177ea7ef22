#pragma once
// A backend without a display, for tests. Time is a virtual clock that only moves when a test
// (or a wait of the message loop, up to a limit the test sets) moves it. Input is injected and
// queued, then delivered by ProcessEvents as a window system would deliver it. Presented frames,
// the caret, the cursor, message boxes and system moves are recorded for the test to read.
// A message box stays up for a virtual time the test sets, while the message loop runs on.
#include "platform/backend/Backend.h"
#include "platform/backend/InputRules.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace vor {

class HeadlessBackend;
class HeadlessScreenShot;

class HeadlessWindow : public BackendWindow {
  public:
    HeadlessWindow(HeadlessBackend& owner, const WindowParams& params, WindowSink& sink);
    ~HeadlessWindow() override;

    // BackendWindow
    void Show() override;
    void Hide() override;
    void SetBounds(int left, int top, int width, int height) override;
    TPoint Position() const override { return {FLeft, FTop}; }
    void SetCaption(const String& caption) override { FParams.Caption = caption; }
    void Present(const TBitmap& backBuffer, const TRect& dirty) override;
    void Minimize() override;
    bool Minimized() const override { return FMinimized; }
    void ReleaseCapture() override { ++FReleaseCaptureCount; }
    void BeginSystemMove(TMouseButton button) override;
    void SetCursor(TCursor cursor) override { FCursor = cursor; }
    void SetCaret(bool visible, const TRect& rect) override;
    void Activate() override;

    // What a test reads.
    const WindowParams& Params() const { return FParams; }
    const String& Caption() const { return FParams.Caption; }
    bool Shown() const { return FShown; }
    bool Active() const { return FActive; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // The last presented frame (pixels outside every presented rectangle stay white).
    const TBitmap& Frame() const { return FFrame; }
    TColor Pixel(int x, int y) const; // -1 outside the frame
    int PresentCount() const { return FPresentCount; }
    TRect LastDirty() const { return FLastDirty; }
    bool CaretVisible() const { return FCaretVisible; }
    TRect CaretRect() const { return FCaretRect; }
    TCursor Cursor() const { return FCursor; }
    int SystemMoveCount() const { return FSystemMoveCount; }
    TMouseButton SystemMoveButton() const { return FSystemMoveButton; }
    int ReleaseCaptureCount() const { return FReleaseCaptureCount; }
    // The window manager's move of the window to a new place (reported as BackendMoved).
    void MoveTo(int left, int top);
    // The user restores a minimised window from the task bar.
    void Restore();

  private:
    friend class HeadlessBackend;
    HeadlessBackend& FOwner;
    WindowParams FParams;
    WindowSink& FSink;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    bool FShown = false, FActive = false, FMinimized = false;
    TBitmap FFrame;
    int FPresentCount = 0;
    TRect FLastDirty{};
    bool FCaretVisible = false;
    TRect FCaretRect{};
    TCursor FCursor = TCursor::crDefault;
    int FSystemMoveCount = 0;
    TMouseButton FSystemMoveButton = TMouseButton::mbLeft;
    int FReleaseCaptureCount = 0;
};

struct MessageBoxRecord {
    String Title;
    String Text;
    std::uint64_t OpenedAt = 0;           // virtual time
    std::uint64_t ClosedAt = 0;           // when it went away; 0 while it is up
    int Depth = 1;                        // 1 for a box alone, 2 for one on top of another, ...
    const BackendWindow* Owner = nullptr; // the window of the form it belongs to
};

class HeadlessBackend : public Backend {
  public:
    HeadlessBackend(int screenWidth = 1920, int screenHeight = 1080,
                    TPixelFormat screenFormat = TPixelFormat::pf32bit);
    ~HeadlessBackend() override;

    // Backend
    std::unique_ptr<BackendWindow> CreateWindow(const WindowParams& params,
                                                WindowSink& sink) override;
    // Delivers everything queued. With nothing queued, a wait moves the virtual clock on by
    // the timeout, but never past the wait limit; waiting forever without a limit is an error
    // (the loop would never wake). While a box is up, input to the windows is dropped and a
    // wait goes on to the time the box on top is answered at the most, whatever the limit.
    bool ProcessEvents(int timeoutMs) override;
    void Wake() override {}
    std::uint64_t NowMs() const override { return FNow; }
    bool KeyDown(std::uint16_t vk) const override { return FKeys.Down(vk); }
    int ScreenWidth() const override { return FDesktop.Width(); }
    int ScreenHeight() const override { return FDesktop.Height(); }
    TPixelFormat ScreenPixelFormat() const override { return FDesktop.PixelFormat(); }
    void CopyScreen(TBitmap& bmp, int w, int h) override;
    std::unique_ptr<BackendScreenShot> TakeScreenShot(std::function<void()> arrived) override;
    std::unique_ptr<BackendMessageBox> ShowMessageBox(const String& title, const String& text,
                                                      const BackendWindow* owner) override;

    // ---- the virtual clock
    void AdvanceClock(std::uint64_t ms) { FNow += ms; }
    void SetWaitLimit(std::optional<std::uint64_t> limit) { FWaitLimit = limit; }

    // ---- the fake desktop that CopyScreen copies from (its size is the screen's size)
    TBitmap& Desktop() { return FDesktop; }
    void SetDesktop(int width, int height, TPixelFormat format);
    int CopyScreenCount() const { return FCopyScreenCount; }
    // Runs at the start of every screen copy, e.g. to look at what the windows show then.
    std::function<void()> OnCopyScreen;

    // ---- screen shots. Without a delay the desktop is copied at once, as from an X server's
    // root. With one, pictures come as from a compositor: each waits that long on the virtual
    // clock and then arrives from ProcessEvents, the whole desktop as it is then; with a
    // failure set, it arrives failed for that reason instead.
    void SetScreenShotDelay(std::optional<std::uint64_t> ms) { FShotDelay = ms; }
    void SetScreenShotFailure(String why) { FShotFailure = std::move(why); }
    int ScreenShotsWaiting() const { return int(FShots.size()); }
    int ScreenShotsAsked() const { return FShotsAsked; }

    // ---- windows
    const std::vector<HeadlessWindow*>& Windows() const { return FWindows; }
    HeadlessWindow* ActiveWindow() const;

    // ---- injected input, queued for the next ProcessEvents. Coordinates are client pixels of
    // the window; shift holds ssShift/ssCtrl/ssAlt (the held buttons are added).
    // A press is stamped with the window system's time of its injection, as a real one stamps
    // it with the time it happened; the ui layer decides from the stamps which presses pair.
    void MouseDown(HeadlessWindow& w, TMouseButton b, int x, int y, TShiftState shift = 0);
    void MouseUp(HeadlessWindow& w, TMouseButton b, int x, int y, TShiftState shift = 0);
    void MouseMove(HeadlessWindow& w, int x, int y, TShiftState shift = 0);
    void MouseLeave(HeadlessWindow& w);
    // A press and release that never pairs with the presses before or after it: the user
    // pauses before and after it, on the window system's clock only (see WindowSystemTime).
    void Click(HeadlessWindow& w, TMouseButton b, int x, int y, TShiftState shift = 0);
    // Press, release, press (the double click), release; set apart from other presses as
    // Click is.
    void DoubleClick(HeadlessWindow& w, int x, int y, TShiftState shift = 0);
    // Key down/up update the live key state (GetKeyState) when they are delivered.
    void InjectKeyDown(HeadlessWindow& w, std::uint16_t vk);
    void InjectKeyUp(HeadlessWindow& w, std::uint16_t vk);
    void InjectChar(HeadlessWindow& w, Char ch);
    // Each unit as key down (its virtual key where one is known), the character, key up.
    void TypeText(HeadlessWindow& w, const String& text);
    // The modifiers down, the key down, its character when it has one (Tab, Enter, Escape,
    // Backspace, Space, digits, letters, Ctrl+letter as 1..26), the key up, the modifiers up.
    void PressKey(HeadlessWindow& w, std::uint16_t vk, bool shift = false, bool ctrl = false);
    void SetActive(HeadlessWindow& w, bool active, bool minimized = false);
    void CloseRequest(HeadlessWindow& w);
    void Expose(HeadlessWindow& w);

    // ---- message boxes: recorded (and reported to the hook) as they open. Each takes the focus
    // from the active window and is answered after the virtual time set here; with 0 (the
    // default) it is answered at once, before the message loop turns.
    const std::vector<MessageBoxRecord>& MessageBoxes() const { return FMessageBoxes; }
    void ClearMessageBoxes() { FMessageBoxes.clear(); }
    std::function<void(const MessageBoxRecord&)> OnMessageBox;
    void SetMessageBoxTime(std::uint64_t ms) { FMessageBoxTime = ms; }
    int OpenMessageBoxes() const { return int(FOpenBoxes.size()); }

    std::size_t PendingEvents() const { return FQueue.size(); }

  private:
    friend class HeadlessWindow;
    friend class HeadlessMessageBox;
    friend class HeadlessScreenShot;
    bool DeliverScreenShots();
    // Input, which a message box keeps from the windows, and the window system's notices
    // (activation, exposure, a move), which it does not.
    void Post(HeadlessWindow& w, std::function<void(HeadlessWindow&)> event);
    void PostNotice(HeadlessWindow& w, std::function<void(HeadlessWindow&)> event);
    void Forget(HeadlessWindow* w);

    struct Event {
        HeadlessWindow* Window;
        std::function<void(HeadlessWindow&)> Run;
        bool IsInput;
    };
    std::deque<Event> FQueue;
    std::vector<HeadlessWindow*> FWindows;
    KeyboardState FKeys;
    std::uint64_t FNow = 0;
    std::optional<std::uint64_t> FWaitLimit;
    TBitmap FDesktop;
    int FCopyScreenCount = 0;
    std::vector<MessageBoxRecord> FMessageBoxes;
    std::uint64_t FMessageBoxTime = 0;
    struct OpenBox {
        std::size_t Record; // index into FMessageBoxes, unless they were cleared since
        std::uint64_t AnsweredAt;
        const BackendMessageBox* Box;
    };
    std::vector<OpenBox> FOpenBoxes; // the newest last
    std::optional<std::uint64_t> FShotDelay;
    String FShotFailure;
    std::vector<HeadlessScreenShot*> FShots; // waiting, the oldest first
    int FShotsAsked = 0;

    // The window system's clock, which stamps the presses. Like a real server's, it is not
    // the program's clock: it runs with the virtual clock, and on through the user's pauses
    // around each Click and DoubleClick, which the program does not see: no timer fires and no
    // test's timing moves for them.
    std::uint64_t WindowSystemTime() const { return FNow + FUserPauses; }
    void UserPause();
    std::uint64_t FUserPauses = 0;
    TShiftState FButtons = 0; // the shift bits of the buttons held
};

} // namespace vor
