// The headless backend itself: screen copies from the fake desktop in every pixel format,
// the virtual clock's waits, and what happens to input for a window that is gone.
#include "platform/backend/headless/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace vor {
namespace {

// Every callback bumps events, so a test can prove that nothing at all was delivered; press times
// and key data are kept only for the tests that check them.
struct Sink : WindowSink {
    int events = 0;
    std::vector<std::uint64_t> pressTimes;
    void BackendMouseDown(TMouseButton, TShiftState, int, int, std::uint64_t time) override {
        ++events;
        pressTimes.push_back(time);
    }
    void BackendMouseUp(TMouseButton, TShiftState, int, int) override { ++events; }
    void BackendMouseMove(TShiftState, int, int) override { ++events; }
    void BackendMouseLeave() override { ++events; }
    std::vector<std::uint32_t> keyData;
    // Key downs and key ups go into one list, so the order of presses, repeats and releases stays
    // visible.
    void BackendKeyDown(std::uint16_t, std::uint32_t data) override {
        ++events;
        keyData.push_back(data);
    }
    void BackendKeyUp(std::uint16_t, std::uint32_t data) override {
        ++events;
        keyData.push_back(data);
    }
    void BackendChar(Char) override { ++events; }
    void BackendActivate(bool, bool) override { ++events; }
    void BackendCloseRequest() override { ++events; }
    void BackendExpose() override { ++events; }
    void BackendMoved(int, int) override { ++events; }
};

// Each case uses a fresh 8x4 desktop in which every pixel has its own value. The copy is then
// compared pixel by pixel, and the 8-bit to 32-bit case checks that palette indices come out as
// colours.
TEST(HeadlessBackendTest, CopyScreenCopiesTheDesktopInItsFormatIntoAnyBitmap) {
    struct Case {
        TPixelFormat desktop, target;
    };
    const Case cases[] = {
        {TPixelFormat::pf32bit, TPixelFormat::pf32bit},
        {TPixelFormat::pf24bit, TPixelFormat::pf24bit},
        {TPixelFormat::pf8bit, TPixelFormat::pf8bit},
        {TPixelFormat::pf8bit, TPixelFormat::pf32bit},
        {TPixelFormat::pf4bit, TPixelFormat::pf4bit},
    };
    for (const Case& c : cases) {
        HeadlessBackend backend(8, 4, c.desktop);
        EXPECT_EQ(backend.ScreenPixelFormat(), c.desktop);
        TBitmap& desk = backend.Desktop();
        const bool palette = !desk.Indices.empty();
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                if (palette)
                    desk.IndexLine(y)[x] = std::uint8_t((x + y) % 4);
                else
                    desk.ScanLine(y)[x] = std::uint32_t(0x010203 * (x + 8 * y));
            }
        if (palette) desk.Palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

        TBitmap bmp(8, 4, c.target);
        backend.CopyScreen(bmp, 8, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                std::uint32_t want =
                    palette ? desk.Palette[std::size_t((x + y) % 4)] : desk.ScanLine(y)[x];
                std::uint32_t got =
                    !bmp.Indices.empty() ? bmp.Palette.at(bmp.IndexLine(y)[x]) : bmp.ScanLine(y)[x];
                ASSERT_EQ(got, want) << "pixel " << x << "," << y << " case " << int(c.desktop)
                                     << "->" << int(c.target);
            }
        // The backend is fresh in each case, so this one copy is the only one counted.
        EXPECT_EQ(backend.CopyScreenCount(), 1);
    }
}

TEST(HeadlessBackendTest, CopyScreenKeepsTheBitmapsSizeAndCopiesOnlyWhatFits) {
    HeadlessBackend backend(4, 4);
    for (auto& p : backend.Desktop().Pixels)
        p = 0x123456;
    TBitmap small(2, 3);
    // A 4x4 area goes into a 2x3 bitmap, which keeps its size; its last pixel (1,2) still gets the
    // desktop's colour.
    backend.CopyScreen(small, 4, 4);
    EXPECT_EQ(small.Width(), 2);
    EXPECT_EQ(small.Height(), 3);
    EXPECT_EQ(small.ScanLine(2)[1], 0x123456u);
}

TEST(HeadlessBackendTest, WaitsMoveTheVirtualClockUpToTheLimit) {
    HeadlessBackend backend;
    // A wait of 0 handles nothing and leaves the clock at 0, while a wait of 40 moves it to 40.
    EXPECT_FALSE(backend.ProcessEvents(0));
    EXPECT_EQ(backend.NowMs(), 0u);
    EXPECT_FALSE(backend.ProcessEvents(40));
    EXPECT_EQ(backend.NowMs(), 40u);
    // With a limit of 100, a wait of 1000 stops the clock at 100, and a wait of -1 leaves it
    // there.
    backend.SetWaitLimit(100);
    backend.ProcessEvents(1000);
    EXPECT_EQ(backend.NowMs(), 100u);
    backend.ProcessEvents(-1);
    EXPECT_EQ(backend.NowMs(), 100u);
    backend.SetWaitLimit(std::nullopt);
    // With no limit, a wait of -1 throws logic_error instead of blocking.
    EXPECT_THROW(backend.ProcessEvents(-1), std::logic_error);
}

TEST(HeadlessBackendTest, InputForAWindowThatWasDestroyedIsDropped) {
    HeadlessBackend backend;
    Sink sink;
    auto window = backend.CreateWindow({}, sink);
    auto& w = static_cast<HeadlessWindow&>(*window);
    // The click and the key press are only queued here, not yet delivered.
    backend.Click(w, TMouseButton::mbLeft, 1, 1);
    backend.PressKey(w, 'A');
    // Destroying the window while its events are pending removes them from the queue, so none of
    // them reaches the sink.
    window.reset();
    EXPECT_EQ(backend.PendingEvents(), 0u);
    EXPECT_FALSE(backend.ProcessEvents(0));
    EXPECT_EQ(sink.events, 0);
}

// Raw presses keep the gaps of the virtual clock between them; a click or a double click lies
// far from every press before and after it, so that none of them pairs with it.
TEST(HeadlessBackendTest, PressesAreStampedWithTheirTimeAndClicksStandApart) {
    HeadlessBackend backend;
    Sink sink;
    auto window = backend.CreateWindow({}, sink);
    auto& w = static_cast<HeadlessWindow&>(*window);
    backend.MouseDown(w, TMouseButton::mbLeft, 1, 1);
    backend.AdvanceClock(30);
    backend.MouseDown(w, TMouseButton::mbLeft, 1, 1);
    backend.Click(w, TMouseButton::mbLeft, 1, 1);
    backend.MouseDown(w, TMouseButton::mbLeft, 1, 1);
    backend.DoubleClick(w, 1, 1);
    backend.MouseDown(w, TMouseButton::mbLeft, 1, 1);
    backend.ProcessEvents(0);
    const auto& t = sink.pressTimes;
    // There are seven presses in all: two raw ones, the click's one, one raw one, the double
    // click's two and a final raw one.
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[1] - t[0], 30u);
    const std::uint64_t apart = 60'000; // more than any double-click time
    EXPECT_GT(t[2] - t[1], apart);      // the click
    EXPECT_GT(t[3] - t[2], apart);
    EXPECT_GT(t[4] - t[3], apart); // the double click
    // The double click's two presses share one time, a gap of 0.
    EXPECT_EQ(t[5], t[4]);
    EXPECT_GT(t[6] - t[5], apart);
    EXPECT_EQ(backend.NowMs(), 30u); // the clock itself did not move
}

TEST(HeadlessBackendTest, KeyStateFollowsDeliveredKeys) {
    HeadlessBackend backend;
    Sink sink;
    auto window = backend.CreateWindow({}, sink);
    auto& w = static_cast<HeadlessWindow&>(*window);
    // The key state changes when the event is delivered, not when it is injected.
    backend.InjectKeyDown(w, 0x10);
    EXPECT_FALSE(backend.KeyDown(0x10)); // not delivered yet
    backend.ProcessEvents(0);
    EXPECT_TRUE(backend.KeyDown(0x10));
    backend.InjectKeyUp(w, 0x10);
    backend.ProcessEvents(0);
    EXPECT_FALSE(backend.KeyDown(0x10));
}

// The key data follows the rule the X11 backend follows too: a press, a press of a key still
// down (an auto-repeat), a release; no keyboard, so no scan code.
TEST(HeadlessBackendTest, KeyMessagesCarryTheKeyDataOfAPressARepeatAndARelease) {
    HeadlessBackend backend;
    Sink sink;
    auto window = backend.CreateWindow({}, sink);
    auto& w = static_cast<HeadlessWindow&>(*window);
    backend.InjectKeyDown(w, 'A');
    // A second down of a key that is still down counts as an auto-repeat.
    backend.InjectKeyDown(w, 'A');
    backend.InjectKeyUp(w, 'A');
    backend.ProcessEvents(0);
    // Each word has a repeat count of 1 in the low word and a scan code of 0. The repeat also sets
    // bit 30, since the key was already down, and the release sets bits 30 and 31.
    EXPECT_EQ(sink.keyData, (std::vector<std::uint32_t>{0x00000001u, 0x40000001u, 0xC0000001u}));
}

} // namespace
} // namespace vor
