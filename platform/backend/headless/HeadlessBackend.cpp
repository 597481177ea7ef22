/*
 * A backend with no window system, for tests. Windows keep their presented pixels in a frame that
 * a test can read, and the test's mouse, key and window actions become events in one queue that
 * ProcessEvents delivers in order. Each event is marked as input or as a notice: while a message
 * box is open, input is dropped and notices still run. The virtual clock FNow moves forward when
 * ProcessEvents waits with an empty queue, and screenshots and message boxes complete once it
 * reaches their times.
 */
#include "platform/backend/headless/HeadlessBackend.h"

#include "platform/backend/Keys.h"

#include <algorithm>
#include <stdexcept>

namespace vor {

// ---------------------------------------------------------------------------------------------
// HeadlessWindow

HeadlessWindow::HeadlessWindow(HeadlessBackend& owner, const WindowParams& params, WindowSink& sink)
    : FOwner(owner), FParams(params), FSink(sink), FLeft(params.Left), FTop(params.Top),
      FWidth(params.ClientWidth), FHeight(params.ClientHeight) {
    // The frame starts at the client size. Present later resizes it to each back buffer it
    // receives; SetBounds leaves it alone.
    FFrame.SetSize(FWidth, FHeight);
    FOwner.FWindows.push_back(this);
}

HeadlessWindow::~HeadlessWindow() {
    // Forget also drops this window's queued events, so none of them runs on a destroyed window.
    FOwner.Forget(this);
}

void HeadlessWindow::Show() {
    if (FShown) return;
    FShown = true;
    // FShown must be set before Activate, which does nothing for a hidden window.
    FMinimized = false;
    // Mapping a normal window gives it the focus.
    Activate();
}

void HeadlessWindow::Hide() {
    if (!FShown) return;
    FShown = false;
    // Only an active window posts a deactivation; hiding an inactive one tells its sink nothing.
    if (FActive) FOwner.SetActive(*this, false);
}

// Only records the bounds and posts no BackendMoved; MoveTo is the path that notifies the sink.
void HeadlessWindow::SetBounds(int left, int top, int width, int height) {
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
}

void HeadlessWindow::Present(const TBitmap& backBuffer, const TRect& dirty) {
    if (FFrame.Width() != backBuffer.Width() || FFrame.Height() != backBuffer.Height())
        FFrame.SetSize(backBuffer.Width(), backBuffer.Height());
    // Only the dirty rectangle is copied, to the same place in the frame. FPresentCount and
    // FLastDirty let a test check what was presented.
    CopyPixels(FFrame, dirty.Left, dirty.Top, backBuffer, dirty);
    ++FPresentCount;
    FLastDirty = dirty;
}

TColor HeadlessWindow::Pixel(int x, int y) const {
    // A point outside the frame gives -1 instead of a converted pixel.
    if (x < 0 || y < 0 || x >= FFrame.Width() || y >= FFrame.Height()) return -1;
    return PixelToColor(FFrame.ScanLine(y)[x]);
}

void HeadlessWindow::Minimize() {
    if (FMinimized) return;
    FMinimized = true;
    // The deactivation carries minimized = true through to BackendActivate.
    FOwner.SetActive(*this, false, true);
}

void HeadlessWindow::Restore() {
    if (!FMinimized) return;
    FMinimized = false;
    FOwner.SetActive(*this, true);
}

void HeadlessWindow::BeginSystemMove(TMouseButton button) {
    // Nothing moves: the count and the button only show a test that the ui layer asked for a
    // system move.
    ++FSystemMoveCount;
    FSystemMoveButton = button;
}

void HeadlessWindow::SetCaret(bool visible, const TRect& rect) {
    FCaretVisible = visible;
    // A hidden caret keeps an empty rectangle, never the last one it had.
    FCaretRect = visible ? rect : TRect{};
}

void HeadlessWindow::Activate() {
    if (!FShown) return;
    // Another window that has the focus loses it first.
    for (HeadlessWindow* other : FOwner.FWindows)
        if (other != this && other->FActive) FOwner.SetActive(*other, false);
    // The other windows' deactivations are queued ahead of this activation, so the sinks see the
    // focus lost before it is gained. Both are notices, so they are delivered even while a box is
    // open.
    FOwner.SetActive(*this, true);
}

void HeadlessWindow::MoveTo(int left, int top) {
    FLeft = left;
    FTop = top;
    // The position changes at once. BackendMoved reaches the sink as a notice from the next
    // ProcessEvents, carrying the values captured here.
    FOwner.PostNotice(*this, [left, top](HeadlessWindow& w) { w.FSink.BackendMoved(left, top); });
}

// ---------------------------------------------------------------------------------------------
// HeadlessBackend

HeadlessBackend::HeadlessBackend(int screenWidth, int screenHeight, TPixelFormat screenFormat) {
    SetDesktop(screenWidth, screenHeight, screenFormat);
}

HeadlessBackend::~HeadlessBackend() = default;

std::unique_ptr<BackendWindow> HeadlessBackend::CreateWindow(const WindowParams& params,
                                                             WindowSink& sink) {
    return std::make_unique<HeadlessWindow>(*this, params, sink);
}

void HeadlessBackend::Forget(HeadlessWindow* w) {
    // Removes every entry of w, then every queued event addressed to it.
    FWindows.erase(std::remove(FWindows.begin(), FWindows.end(), w), FWindows.end());
    std::erase_if(FQueue, [w](const Event& e) { return e.Window == w; });
}

// Returns the first window with FActive set, or null. FActive changes only when a posted
// activation is delivered, so an activation still in the queue is not seen here.
HeadlessWindow* HeadlessBackend::ActiveWindow() const {
    for (HeadlessWindow* w : FWindows)
        if (w->FActive) return w;
    return nullptr;
}

void HeadlessBackend::Post(HeadlessWindow& w, std::function<void(HeadlessWindow&)> event) {
    // An input event: ProcessEvents drops it while a message box is open.
    FQueue.push_back({&w, std::move(event), true});
}

void HeadlessBackend::PostNotice(HeadlessWindow& w, std::function<void(HeadlessWindow&)> event) {
    // A notice, such as an activation, a move or an expose, is delivered whether or not a box is
    // open.
    FQueue.push_back({&w, std::move(event), false});
}

// A picture that the fake compositor sends at its time.
class HeadlessScreenShot final : public BackendScreenShot {
  public:
    // The due time and the failure are fixed at the request. With FNow = 1000 and a delay of 100
    // the shot is due at 1100, and later changes to FShotFailure do not reach it.
    HeadlessScreenShot(HeadlessBackend& owner, std::function<void()> arrived)
        : FOwner(owner), FArrived(std::move(arrived)), FDue(owner.FNow + *owner.FShotDelay),
          FFailure(owner.FShotFailure) {
        FOwner.FShots.push_back(this);
    }
    // A shot destroyed before it arrives leaves FShots, so its callback never runs.
    ~HeadlessScreenShot() override { std::erase(FOwner.FShots, this); }
    bool Done() const override { return FDone; }
    String Failure() const override { return FDone ? FFailure : String(); }
    // w and h are ignored: like a compositor's picture, the bitmap becomes the whole desktop in
    // 32-bit pixels.
    void CopyTo(TBitmap& bmp, int, int) override {
        const TBitmap& desktop = FOwner.FDesktop;
        bmp.SetPixelFormat(TPixelFormat::pf32bit);
        bmp.SetSize(desktop.Width(), desktop.Height());
        FOwner.CopyScreen(bmp, desktop.Width(), desktop.Height());
    }
    std::uint64_t Due() const { return FDue; }
    void Arrive() {
        FDone = true;
        // FDone is set and the shot leaves FShots before the callback runs. Nothing touches a
        // member after the callback, because it may destroy the shot.
        std::erase(FOwner.FShots, this);
        FArrived(); // may destroy this
    }

  private:
    HeadlessBackend& FOwner;
    std::function<void()> FArrived;
    std::uint64_t FDue;
    String FFailure;
    bool FDone = false;
};

std::unique_ptr<BackendScreenShot> HeadlessBackend::TakeScreenShot(std::function<void()> arrived) {
    ++FShotsAsked;
    // Without a shot delay, the base class's copy-at-once answers, and `arrived` is never called.
    // FShotsAsked counts both kinds.
    if (!FShotDelay) return Backend::TakeScreenShot(std::move(arrived));
    return std::make_unique<HeadlessScreenShot>(*this, std::move(arrived));
}

bool HeadlessBackend::DeliverScreenShots() {
    bool delivered = false;
    // One at a time: a delivery may take back or ask for others.
    for (;;) {
        // The search restarts after each arrival, because an arrival may add to or erase from
        // FShots and so invalidate any iterator.
        const auto due =
            std::find_if(FShots.begin(), FShots.end(),
                         [this](const HeadlessScreenShot* s) { return s->Due() <= FNow; });
        if (due == FShots.end()) return delivered;
        (*due)->Arrive();
        delivered = true;
    }
}

bool HeadlessBackend::ProcessEvents(int timeoutMs) {
    // Screenshots that are due come before queued events and count as a dispatch.
    if (DeliverScreenShots()) return true;
    if (FQueue.empty()) {
        if (timeoutMs == 0) return false;
        // The user answers the box on top at its time, however long the test meant to wait.
        std::optional<std::uint64_t> limit =
            FOpenBoxes.empty() ? FWaitLimit : FOpenBoxes.back().AnsweredAt;
        // A picture ends the wait when it comes.
        for (const HeadlessScreenShot* shot : FShots)
            if (!limit || shot->Due() < *limit) limit = shot->Due();
        // With no box, no shot and no FWaitLimit, an endless wait could never end, so this throws
        // instead.
        if (timeoutMs < 0 && !limit)
            throw std::logic_error("headless backend: the loop would wait forever");
        // Example: FNow = 1000, timeoutMs = 50 and a shot due at 1020 give a target of 1020, and
        // the next call delivers the shot. A limit already past leaves FNow unchanged, because the
        // clock never runs back.
        std::uint64_t target = timeoutMs < 0 ? *limit : FNow + std::uint64_t(timeoutMs);
        if (limit) target = std::min(target, *limit);
        if (target > FNow) FNow = target;
        // Returns false even when the clock moved, because nothing was dispatched.
        return false;
    }
    // Deliver what is queued now; events posted while delivering wait for the next call.
    std::size_t n = FQueue.size();
    // n fixes the batch at the queue's size now. The emptiness check is needed because an event
    // may destroy a window, and its Forget then erases queued events and shrinks the queue below
    // n.
    while (n-- > 0 && !FQueue.empty()) {
        Event e = std::move(FQueue.front());
        FQueue.pop_front();
        // Input is discarded, not kept for later, while a box is open; the call still returns
        // true.
        if (e.IsInput && !FOpenBoxes.empty()) continue; // the box has the input
        e.Run(*e.Window);
    }
    return true;
}

void HeadlessBackend::SetDesktop(int width, int height, TPixelFormat format) {
    FDesktop.SetPixelFormat(format);
    FDesktop.SetSize(width, height);
}

void HeadlessBackend::CopyScreen(TBitmap& bmp, int w, int h) {
    ++FCopyScreenCount;
    // OnCopyScreen runs before the desktop is read, so a test can change the desktop there.
    if (OnCopyScreen) OnCopyScreen();
    // The copy is clipped to the smallest of the request, the bitmap and the desktop; the bitmap
    // keeps its size.
    w = std::min({w, bmp.Width(), FDesktop.Width()});
    h = std::min({h, bmp.Height(), FDesktop.Height()});
    // A bitmap counts as palette-based when it has indices or has no truecolour pixels.
    const bool srcPalette = !FDesktop.Indices.empty() || FDesktop.Pixels.empty();
    const bool dstPalette = !bmp.Indices.empty() || bmp.Pixels.empty();
    if (srcPalette && dstPalette) bmp.Palette = FDesktop.Palette;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (srcPalette && dstPalette) {
                bmp.IndexLine(y)[x] = FDesktop.IndexLine(y)[x];
                continue;
            }
            std::uint32_t rgb;
            if (srcPalette) {
                const std::uint8_t i = FDesktop.IndexLine(y)[x];
                // An index beyond the palette gives 0, which is black.
                rgb = i < FDesktop.Palette.size() ? FDesktop.Palette[i] : 0;
            } else {
                rgb = FDesktop.ScanLine(y)[x];
            }
            if (!dstPalette) {
                bmp.ScanLine(y)[x] = rgb;
                continue;
            }
            // A truecolour desktop into a palette bitmap: the nearest palette entry.
            std::size_t best = 0;
            // The starting value is above any real distance, which is at most 3 × 255² = 195075.
            // An empty palette leaves index 0.
            int bestDist = 1 << 30;
            for (std::size_t i = 0; i < bmp.Palette.size(); ++i) {
                const std::uint32_t p = bmp.Palette[i];
                const int dr = int((p >> 16) & 0xFF) - int((rgb >> 16) & 0xFF);
                const int dg = int((p >> 8) & 0xFF) - int((rgb >> 8) & 0xFF);
                const int db = int(p & 0xFF) - int(rgb & 0xFF);
                // Squared RGB distance: 0x102030 against the entries 0x000000 and 0x112233 gives
                // 3584 and 14, so entry 1 is chosen. On a tie the earlier entry stays, because the
                // comparison is strict.
                const int d = dr * dr + dg * dg + db * db;
                if (d < bestDist) {
                    bestDist = d;
                    best = i;
                }
            }
            bmp.IndexLine(y)[x] = std::uint8_t(best);
        }
    }
}

// Answered once the virtual clock reaches its time.
class HeadlessMessageBox final : public BackendMessageBox {
  public:
    explicit HeadlessMessageBox(HeadlessBackend& owner) : FOwner(owner) {}
    // Destroying the box stamps the current virtual time into its FMessageBoxes record and removes
    // it from the open boxes. A box that is no longer open changes nothing.
    ~HeadlessMessageBox() override {
        auto& open = FOwner.FOpenBoxes;
        const auto it =
            std::find_if(open.begin(), open.end(), [this](const auto& b) { return b.Box == this; });
        if (it == open.end()) return;
        if (it->Record < FOwner.FMessageBoxes.size())
            FOwner.FMessageBoxes[it->Record].ClosedAt = FOwner.FNow;
        open.erase(it);
    }
    // A box is answered once the clock reaches its AnsweredAt, and a box that is no longer open
    // counts as closed.
    bool Closed() const override {
        for (const auto& b : FOwner.FOpenBoxes)
            if (b.Box == this) return FOwner.FNow >= b.AnsweredAt;
        return true;
    }

  private:
    HeadlessBackend& FOwner;
};

std::unique_ptr<BackendMessageBox> HeadlessBackend::ShowMessageBox(const String& title,
                                                                   const String& text,
                                                                   const BackendWindow* owner) {
    auto box = std::make_unique<HeadlessMessageBox>(*this);
    // The fifth value is one more than the number of boxes already open, so a box shown over one
    // other box gets 2.
    FMessageBoxes.push_back({title, text, FNow, 0, int(FOpenBoxes.size()) + 1, owner});
    // The box is answered FMessageBoxTime after it is shown; while it is on top, ProcessEvents
    // waits no later than that time.
    FOpenBoxes.push_back({FMessageBoxes.size() - 1, FNow + FMessageBoxTime, box.get()});
    // A new window takes the focus.
    if (HeadlessWindow* active = ActiveWindow()) SetActive(*active, false);
    // OnMessageBox sees the record after the active window's deactivation has been queued but
    // before it is delivered.
    if (OnMessageBox) OnMessageBox(FMessageBoxes.back());
    return box;
}

void HeadlessBackend::MouseDown(HeadlessWindow& w, TMouseButton b, int x, int y,
                                TShiftState shift) {
    // FButtons changes at the call, not at delivery, so a move queued after this press already
    // carries the held button. With the left button held, pressing the right gives ssLeft |
    // ssRight = 24.
    FButtons = ShiftOfPress(FButtons, b);
    const TShiftState s = shift | FButtons;
    // The time is taken when the press is queued, not when it is delivered.
    const std::uint64_t time = WindowSystemTime();
    Post(w, [=](HeadlessWindow& win) { win.FSink.BackendMouseDown(b, s, x, y, time); });
}

// The user's pause between separate clicks: an hour, which leaves the double-click time far
// behind, also where a desktop lets its user set a longer one than ours.
constexpr std::uint64_t kPauseBetweenClicksMs = 60 * 60 * 1000;
static_assert(kPauseBetweenClicksMs > kDoubleClickTimeMs, "separate clicks would pair");

void HeadlessBackend::UserPause() {
    // Only the total of pauses grows; FNow, the clock that ProcessEvents moves, is untouched.
    FUserPauses += kPauseBetweenClicksMs;
}

void HeadlessBackend::MouseUp(HeadlessWindow& w, TMouseButton b, int x, int y, TShiftState shift) {
    // The released button's bit is cleared first, so the up event no longer counts that button as
    // held.
    FButtons = ShiftOfRelease(FButtons, b);
    const TShiftState s = shift | FButtons;
    Post(w, [=](HeadlessWindow& win) { win.FSink.BackendMouseUp(b, s, x, y); });
}

void HeadlessBackend::MouseMove(HeadlessWindow& w, int x, int y, TShiftState shift) {
    const TShiftState s = shift | FButtons;
    Post(w, [=](HeadlessWindow& win) { win.FSink.BackendMouseMove(s, x, y); });
}

void HeadlessBackend::MouseLeave(HeadlessWindow& w) {
    Post(w, [](HeadlessWindow& win) { win.FSink.BackendMouseLeave(); });
}

void HeadlessBackend::Click(HeadlessWindow& w, TMouseButton b, int x, int y, TShiftState shift) {
    // Pauses on both sides keep this click's press apart from any press before or after it.
    UserPause();
    MouseDown(w, b, x, y, shift);
    MouseUp(w, b, x, y, shift);
    UserPause();
}

void HeadlessBackend::DoubleClick(HeadlessWindow& w, int x, int y, TShiftState shift) {
    UserPause();
    MouseDown(w, TMouseButton::mbLeft, x, y, shift);
    MouseUp(w, TMouseButton::mbLeft, x, y, shift);
    // The second press follows with no pause between, unlike two calls of Click.
    MouseDown(w, TMouseButton::mbLeft, x, y, shift);
    MouseUp(w, TMouseButton::mbLeft, x, y, shift);
    UserPause();
}

void HeadlessBackend::InjectKeyDown(HeadlessWindow& w, std::uint16_t vk) {
    Post(w, [this, vk](HeadlessWindow& win) {
        // FKeys changes when the event is delivered, so Backend::KeyDown reads the key as down
        // inside the sink's handler, and a press dropped under a box never changes it. The key
        // data 1 means a repeat count of 1 and no scan code.
        FKeys.Press(vk);
        win.FSink.BackendKeyDown(vk, 1);
    });
}

void HeadlessBackend::InjectKeyUp(HeadlessWindow& w, std::uint16_t vk) {
    Post(w, [this, vk](HeadlessWindow& win) {
        FKeys.Release(vk);
        // 0xC0000001 equals KeyData(0, false, true, true): a repeat count of 1 with the
        // previous-state and transition bits set.
        win.FSink.BackendKeyUp(vk, 0xC0000001u);
    });
}

void HeadlessBackend::InjectChar(HeadlessWindow& w, Char ch) {
    Post(w, [ch](HeadlessWindow& win) { win.FSink.BackendChar(ch); });
}

namespace {
// The virtual key of a typed character on a US layout, 0 when there is none.
std::uint16_t KeyOf(Char ch) {
    // Digits and capitals share their characters' codes, and small letters take the code of the
    // capital.
    if (ch >= u'0' && ch <= u'9') return std::uint16_t(ch);
    if (ch >= u'A' && ch <= u'Z') return std::uint16_t(ch);
    if (ch >= u'a' && ch <= u'z') return std::uint16_t(ch - u'a' + u'A');
    switch (ch) {
    case u' ':
        return VK_SPACE;
    case u',':
        return VK_OEM_COMMA;
    case u'.':
        return VK_OEM_PERIOD;
    case u'-':
        return VK_OEM_MINUS;
    case 8:
        return VK_BACK;
    case 9:
        return VK_TAB;
    case 13:
        return VK_RETURN;
    case 27:
        return VK_ESCAPE;
    default:
        // Any other character has no key, and TypeText then sends only the character.
        return 0;
    }
}

// The character a key gives, 0 when none.
Char CharOf(std::uint16_t vk, bool shift, bool ctrl) {
    if (vk >= 'A' && vk <= 'Z') {
        // With Ctrl, a letter gives its control code: 'C' gives 3.
        if (ctrl) return Char(vk - 'A' + 1);
        return shift ? Char(vk) : Char(vk - 'A' + 'a');
    }
    if (ctrl) return 0;
    // With Shift, digits give no character, because no shifted symbols are mapped.
    if (vk >= '0' && vk <= '9') return shift ? 0 : Char(vk);
    switch (vk) {
    case VK_BACK:
        return 8;
    case VK_TAB:
        return 9;
    case VK_RETURN:
        return 13;
    case VK_ESCAPE:
        return 27;
    case VK_SPACE:
        return u' ';
    case VK_OEM_COMMA:
        return shift ? 0 : u',';
    case VK_OEM_PERIOD:
        return shift ? 0 : u'.';
    case VK_OEM_MINUS:
        return shift ? 0 : u'-';
    case VK_DECIMAL:
        // The keypad point gives '.' with or without Shift.
        return u'.';
    default:
        return 0;
    }
}
} // namespace

void HeadlessBackend::TypeText(HeadlessWindow& w, const String& text) {
    for (Char ch : text) {
        const std::uint16_t vk = KeyOf(ch);
        // Only A to Z are wrapped in Shift; every other character goes without modifiers.
        const bool upper = ch >= u'A' && ch <= u'Z';
        if (upper) InjectKeyDown(w, VK_SHIFT);
        // Example: 'a' queues KeyDown('A'), Char('a') and KeyUp('A'); 'A' queues the same inside a
        // VK_SHIFT down and up.
        if (vk) InjectKeyDown(w, vk);
        InjectChar(w, ch);
        if (vk) InjectKeyUp(w, vk);
        if (upper) InjectKeyUp(w, VK_SHIFT);
    }
}

void HeadlessBackend::PressKey(HeadlessWindow& w, std::uint16_t vk, bool shift, bool ctrl) {
    if (shift) InjectKeyDown(w, VK_SHIFT);
    if (ctrl) InjectKeyDown(w, VK_CONTROL);
    InjectKeyDown(w, vk);
    // Example: PressKey(w, 'C', false, true) queues Ctrl down, C down, the character 3, C up and
    // Ctrl up. Modifiers are released in the reverse order of their presses.
    if (const Char ch = CharOf(vk, shift, ctrl)) InjectChar(w, ch);
    InjectKeyUp(w, vk);
    if (ctrl) InjectKeyUp(w, VK_CONTROL);
    if (shift) InjectKeyUp(w, VK_SHIFT);
}

void HeadlessBackend::SetActive(HeadlessWindow& w, bool active, bool minimized) {
    PostNotice(w, [active, minimized](HeadlessWindow& win) {
        // The state is compared at delivery, so posting the same state twice reaches the sink only
        // once.
        if (win.FActive == active) return;
        win.FActive = active;
        win.FSink.BackendActivate(active, minimized);
    });
}

void HeadlessBackend::CloseRequest(HeadlessWindow& w) {
    // A close request is input, so it is dropped while a box is open.
    Post(w, [](HeadlessWindow& win) { win.FSink.BackendCloseRequest(); });
}

void HeadlessBackend::Expose(HeadlessWindow& w) {
    // An expose is a notice, so windows still repaint under an open box.
    PostNotice(w, [](HeadlessWindow& win) { win.FSink.BackendExpose(); });
}

} // namespace vor
