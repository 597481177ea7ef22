// A window on the X11 backend that writes what the backend reports, one line per event, for
// x11_backend_e2e.sh to drive with xdotool and compare.
#include "platform/backend/x11/X11Backend.h"
#include "platform/graphics/Graphics.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

using namespace vor;

namespace {

// Virtual-key codes the handlers compare against: Shift is queried in BackendChar, F1 opens a
// message box and F2 minimizes the window.
constexpr std::uint16_t kVkShift = 0x10, kVkF1 = 0x70, kVkF2 = 0x71;

// Receives every callback the backend makes for its one window and logs most of them as single
// lines. Window must be set before the first Paint or expose, since Paint presents through it.
class Probe final : public WindowSink {
  public:
    explicit Probe(Backend& backend) : FBackend(backend) {}
    BackendWindow* Window = nullptr;
    bool Quit = false;

    // Fills the whole client area, which is 132 by 334 here, in the buffer and in main's
    // WindowParams, so no part of the window is left unpainted.
    void Paint() {
        TCanvas& c = FBuffer.Canvas();
        c.Brush.SetColor(clBtnFace);
        c.FillRect({0, 0, 132, 334});
        Window->Present(FBuffer, {0, 0, 132, 334});
    }

    // The press stamps are the server's milliseconds: "soon" marks a press that came within
    // half a second of the one before.
    void BackendMouseDown(TMouseButton b, TShiftState, int x, int y, std::uint64_t time) override {
        // FPresses++ > 0 skips the first press, whose FLastPress of 0 is no real stamp. For
        // example, stamps 1000 then 1300 differ by 300 < 500, so the second press is logged as
        // "soon".
        const bool soon = FPresses++ > 0 && time - FLastPress < 500;
        FLastPress = time;
        Log("mousedown %s %d %d%s", Name(b), x, y, soon ? " soon" : "");
    }
    void BackendMouseUp(TMouseButton b, TShiftState, int, int) override {
        Log("mouseup %s", Name(b));
    }
    void BackendMouseMove(TShiftState, int, int) override {}
    void BackendMouseLeave() override {}
    void BackendKeyDown(std::uint16_t vk, std::uint32_t data) override {
        // A key-down whose data has bit 30 set is logged with " repeat".
        Log("keydown %02X%s", vk, (data & (1u << 30)) ? " repeat" : "");
        if (vk == kVkF1) {
            const auto box =
                FBackend.ShowMessageBox(u"Vorandel", u"Программа уже запущена", Window);
            // A nested loop: events keep reaching this sink while the box is open, so their lines
            // come before "box closed", which is written only once the box reports Closed.
            while (!box->Closed())
                FBackend.ProcessEvents(-1);
            Log("box closed");
        }
        if (vk == kVkF2) Window->Minimize();
    }
    void BackendKeyUp(std::uint16_t vk, std::uint32_t) override { Log("keyup %02X", vk); }
    void BackendChar(Char ch) override {
        // Shift is read from the backend when the character arrives, so the line shows whether the
        // backend saw Shift held for it.
        Log("char %04X shift=%d", unsigned(ch), FBackend.KeyDown(kVkShift) ? 1 : 0);
    }
    void BackendActivate(bool active, bool minimized) override {
        Log("activate %d %d", active ? 1 : 0, minimized ? 1 : 0);
    }
    void BackendCloseRequest() override {
        Log("close");
        // Ends main's loop once the current ProcessEvents call returns.
        Quit = true;
    }
    void BackendExpose() override { Paint(); }
    void BackendMoved(int, int) override {}

  private:
    static const char* Name(TMouseButton b) {
        return b == TMouseButton::mbLeft ? "left" : b == TMouseButton::mbRight ? "right" : "middle";
    }
    // The format attribute has the compiler check each call's arguments against fmt. The flush
    // after every line lets the driving script read each event as it happens, even through a pipe.
    __attribute__((format(printf, 2, 3))) void Log(const char* fmt, ...) {
        std::va_list args;
        va_start(args, fmt);
        std::vprintf(fmt, args);
        va_end(args);
        std::printf("\n");
        std::fflush(stdout);
    }
    Backend& FBackend;
    TBitmap FBuffer{132, 334};
    int FPresses = 0;
    std::uint64_t FLastPress = 0;
};

} // namespace

int main() {
    std::string error;
    std::unique_ptr<Backend> backend = CreateX11Backend(error);
    if (!backend) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Probe probe(*backend);
    WindowParams p;
    p.Caption = u"BackendProbe";
    p.Left = 10;
    p.Top = 95;
    p.ClientWidth = 132;
    p.ClientHeight = 334;
    auto window = backend->CreateWindow(p, probe);
    // Set before Paint and Show, because Paint and the expose handler present through it.
    probe.Window = window.get();
    probe.Paint();
    window->Show();
    while (!probe.Quit)
        backend->ProcessEvents(-1);
    return 0;
}
