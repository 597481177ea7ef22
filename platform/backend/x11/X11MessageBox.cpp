// The modal message box: a small window of our own with the text and one OK button, drawn
// with our canvas. The ui layer's message loop runs while it is up.
#include "platform/backend/x11/X11Internal.h"
#include "platform/backend/x11/X11Keys.h"

#include <algorithm>
#include <vector>

namespace vor::x11 {

namespace {

// Sizes in logical pixels, which the backend enlarges by its scale. kMargin surrounds the text on
// the left, top and bottom, and kFooter is the height of the button strip along the bottom.
constexpr int kMargin = 24;
constexpr int kFooter = 42;
constexpr int kButtonW = 75, kButtonH = 23;
constexpr int kMinWidth = 180;
constexpr TColor kButtonFace = 0xE1E1E1;
constexpr TColor kButtonHot = 0xFBF1E5; // light blue, 0x00BBGGRR
constexpr TColor kButtonDown = 0xF7E4CC;
constexpr TColor kDefaultFrame = 0xD77800; // the default button's blue frame

// There is always at least one line. Carriage returns are dropped, so "a\r\nb" gives {"a", "b"},
// and a trailing newline adds an empty last line that still takes a line's height.
std::vector<String> SplitLines(const String& text) {
    std::vector<String> lines(1);
    for (Char c : text) {
        if (c == u'\r') continue;
        if (c == u'\n')
            lines.emplace_back();
        else
            lines.back().push_back(c);
    }
    return lines;
}

class MessageBoxSink final : public WindowSink {
  public:
    // The box is centred on the screen at the size the backend's scale gives it there.
    MessageBoxSink(const String& text, int screenW, int screenH, int scale)
        : FLines(SplitLines(text)) {
        // The font is set before any measuring, so the sizes below match what Paint draws.
        FBuffer.Canvas().Font.SetCharset(RUSSIAN_CHARSET);
        TCanvas& c = FBuffer.Canvas();
        int textW = 0;
        for (const String& l : FLines)
            textW = std::max(textW, c.TextWidth(l));
        FLineH = std::max(1, c.TextHeight(u"Wg"));
        // Example: two lines, widest 100, line height 15 give width max(180, 148) = 180 and height
        // 24 + 30 + 24 + 42 = 120.
        FWidth = std::max(kMinWidth, textW + 2 * kMargin);
        FHeight = kMargin + FLineH * int(FLines.size()) + kMargin + kFooter;
        // The screen is measured in device pixels, so the box's logical size is multiplied by the
        // scale: screen 1920, width 180, scale 2 gives left (1920 - 360) / 2 = 780. A box larger
        // than the screen is clamped to 0.
        FLeft = std::max(0, (screenW - FWidth * scale) / 2);
        FTop = std::max(0, (screenH - FHeight * scale) / 2);
        FBuffer.SetSize(FWidth, FHeight);
        // The button sits 12 pixels from the right edge, centred in the footer: with height 120
        // its top is 78 + 9 = 87 and its bottom 110.
        FButton = TRect{FWidth - 12 - kButtonW, FHeight - kFooter + (kFooter - kButtonH) / 2,
                        FWidth - 12, FHeight - kFooter + (kFooter - kButtonH) / 2 + kButtonH};
    }

    WindowParams Params(const String& title, const BackendWindow* owner) const {
        WindowParams p;
        p.Caption = title;
        p.Left = FLeft;
        p.Top = FTop;
        p.ClientWidth = FWidth;
        p.ClientHeight = FHeight;
        p.Borderless = false; // the window manager's title bar shows the title
        p.StayOnTop = true;   // never hidden under the panel, which stays on top too
        p.TaskbarEntry = true;
        p.Modal = true;
        p.Owner = owner;
        return p;
    }

    // The first frame is drawn into the window here, before Show, so the earliest Expose already
    // has our pixels to answer with.
    void Attach(BackendWindow* w) {
        FWindow = w;
        Paint();
    }
    bool Done() const { return FDone; }

    // A press outside the button clears the hot state as well.
    void BackendMouseDown(TMouseButton b, TShiftState, int x, int y, std::uint64_t) override {
        if (b != TMouseButton::mbLeft) return;
        FPressed = FButton.Contains({x, y});
        FHot = FPressed;
        Paint();
    }
    // Only a press and a release both on the button count as a click. A release elsewhere just
    // repaints the unpressed face.
    void BackendMouseUp(TMouseButton b, TShiftState, int x, int y) override {
        if (b != TMouseButton::mbLeft) return;
        bool click = FPressed && FButton.Contains({x, y});
        FPressed = false;
        if (click)
            FDone = true;
        else
            Paint();
    }
    void BackendMouseMove(TShiftState, int x, int y) override {
        bool hot = FButton.Contains({x, y});
        if (hot != FHot) {
            FHot = hot;
            Paint();
        }
    }
    void BackendMouseLeave() override {
        if (FHot) {
            FHot = false;
            Paint();
        }
    }
    // Enter and Escape close at once. Space only shows the button down, and the box closes when
    // Space comes up.
    void BackendKeyDown(std::uint16_t vk, std::uint32_t) override {
        if (vk == VK_RETURN || vk == VK_ESCAPE) FDone = true;
        if (vk == VK_SPACE) {
            FPressed = FHot = true;
            Paint();
        }
    }
    void BackendKeyUp(std::uint16_t vk, std::uint32_t) override {
        if (vk == VK_SPACE && FPressed) FDone = true;
    }
    void BackendChar(Char) override {}
    void BackendActivate(bool, bool) override {}
    // The window manager's close is treated like OK; Closed cannot tell them apart.
    void BackendCloseRequest() override { FDone = true; }
    void BackendExpose() override { Present(); }
    void BackendMoved(int, int) override {}

  private:
    // Each call redraws the whole box. A pressed button with the pointer moved off it is drawn
    // with the plain face.
    void Paint() {
        TCanvas& c = FBuffer.Canvas();
        c.ResetClip();
        c.Brush.SetColor(clWindow);
        c.FillRect(TRect{0, 0, FWidth, FHeight - kFooter});
        c.Brush.SetColor(clBtnFace);
        c.FillRect(TRect{0, FHeight - kFooter, FWidth, FHeight});
        c.Brush.Style = TBrushStyle::bsClear;
        c.Font.SetColor(clWindowText);
        for (std::size_t i = 0; i < FLines.size(); ++i)
            c.TextOut(kMargin, kMargin + int(i) * FLineH, FLines[i]);

        c.Pen.Color = kDefaultFrame;
        c.Pen.Width = 1;
        c.Brush.SetColor(FPressed && FHot ? kButtonDown : FHot ? kButtonHot : kButtonFace);
        c.Rectangle(FButton);
        c.Brush.Style = TBrushStyle::bsClear;
        const String ok = u"OK";
        int tw = c.TextWidth(ok), th = c.TextHeight(ok);
        c.TextOut(FButton.Left + (FButton.Width() - tw) / 2,
                  FButton.Top + (FButton.Height() - th) / 2, ok);
        Present();
    }
    // Does nothing before Attach has given it a window.
    void Present() {
        if (FWindow) FWindow->Present(FBuffer, TRect{0, 0, FWidth, FHeight});
    }

    std::vector<String> FLines;
    TBitmap FBuffer{1, 1};
    BackendWindow* FWindow = nullptr;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0, FLineH = 15;
    TRect FButton{};
    bool FHot = false, FPressed = false, FDone = false;
};

// The box's window takes the input from the moment it exists, even before the window manager
// has mapped it.
class X11MessageBox final : public BackendMessageBox {
  public:
    // form: the window of the form the box belongs to; a box over another belongs to that box.
    X11MessageBox(X11Backend& owner, const String& title, const String& text,
                  const BackendWindow* form)
        : FOwner(owner), FSink(text, owner.ScreenWidth(), owner.ScreenHeight(), owner.Scale()) {
        // When a modal box is already up, the new box belongs to that box, not to the form.
        const BackendWindow* under = owner.TopModal();
        FWindow = owner.CreateWindow(FSink.Params(title, under ? under : form), FSink);
        // The box is registered as the top modal window before it is shown, so input goes to it
        // from the start.
        owner.PushModal(static_cast<X11Window*>(FWindow.get()));
        FSink.Attach(FWindow.get());
        FWindow->Show();
        FWindow->Activate();
    }
    // The modal entry is popped before the window is destroyed. XSync then waits until the server
    // has handled the destruction.
    ~X11MessageBox() override {
        FOwner.PopModal(static_cast<X11Window*>(FWindow.get()));
        FWindow.reset();
        XSync(FOwner.Dpy(), False);
    }
    bool Closed() const override { return FSink.Done(); }

  private:
    X11Backend& FOwner;
    MessageBoxSink FSink;
    std::unique_ptr<BackendWindow> FWindow;
};

} // namespace

// The caller polls Closed while the message loop runs, and destroying the result takes the box
// down.
std::unique_ptr<BackendMessageBox>
X11Backend::ShowMessageBox(const String& title, const String& text, const BackendWindow* owner) {
    return std::make_unique<X11MessageBox>(*this, title, text, owner);
}

} // namespace vor::x11
