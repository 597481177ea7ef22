// Mouse routing: capture, click and double-click order, presses on disabled controls and labels,
// enter/leave, cursors and the system move.
#include "Probe.h"

#include "platform/ui/SystemApi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vor::test {
namespace {

// Each test starts with a and b shown on the panel and an empty log. a covers columns 10 to 49 and
// rows 10 to 39; b covers columns 100 to 139. Local coordinates are form coordinates minus the
// control's top-left corner, e.g. (20,20) on a is (10,10).
class MouseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        form = MakeForm(ui);
        panel = new Probe(form, form, "panel", log, {0, 0, 200, 120});
        a = new Probe(form, panel, "a", log, {10, 10, 50, 40}); // 40 x 30
        b = new Probe(form, panel, "b", log, {100, 10, 140, 40});
        ui.show();
        log.clear();
    }

    HeadlessUi ui;
    Log log;
    TForm* form = nullptr;
    Probe* panel = nullptr;
    Probe* a = nullptr;
    Probe* b = nullptr;
};

TEST_F(MouseTest, ClickIsRaisedBeforeMouseUpOnlyWhenTheReleaseIsInside) {
    struct Case {
        int releaseX, releaseY;
        const char* expected;
    };
    // (49,39) gives local (39,29), still inside the 40 x 30 control, so a click comes. (50,20)
    // gives local x 40, one past the edge, so only the release is logged.
    const Case cases[] = {
        {20, 20, "a.downL(10,10) a.click a.upL(10,10)"},
        {49, 39, "a.downL(10,10) a.click a.upL(39,29)"}, // last pixel inside
        {50, 20, "a.downL(10,10) a.upL(40,10)"},         // one past the right edge
        {120, 20, "a.downL(10,10) a.upL(110,10)"},       // over another control
        {-5, 300, "a.downL(10,10) a.upL(-15,290)"},      // outside the window
    };
    for (const Case& c : cases) {
        log.clear();
        // Without the gap, each case's press could pair with the previous case's press.
        ui.backend().AdvanceClock(1000); // not the second half of a double click
        ui.mouseDown(20, 20);
        ui.mouseUp(c.releaseX, c.releaseY);
        EXPECT_EQ(log.str(), c.expected) << "release at " << c.releaseX << "," << c.releaseY;
        EXPECT_EQ(GetCaptureControl(), nullptr);
    }
}

TEST_F(MouseTest, LeftPressCapturesMovesAndReleaseWherever) {
    a->LogMoves = b->LogMoves = panel->LogMoves = true;
    ui.mouseDown(20, 20);
    EXPECT_EQ(GetCaptureControl(), a);
    ui.mouseMove(120, 20);  // over b
    ui.mouseMove(400, 400); // outside the window
    ui.mouseUp(120, 20);
    // While a holds the capture, moves and the release go to a even over b or outside the window,
    // in a's coordinates: (400,400) becomes (390,390).
    EXPECT_EQ(log.str(), "a.downL(10,10) a.move(110,10) a.move(390,390) a.upL(110,10)");
    log.clear();
    ui.mouseMove(121, 20); // no capture any more
    // With the capture gone, the move goes to b at local (121-100, 20-10) = (21,10).
    EXPECT_EQ(log.str(), "b.move(21,10)");
}

TEST_F(MouseTest, RightAndMiddlePressesCaptureNothing) {
    b->LogMoves = true;
    for (TMouseButton button : {TMouseButton::mbRight, TMouseButton::mbMiddle}) {
        log.clear();
        ui.backend().AdvanceClock(1000);
        ui.mouseDown(20, 20, button);
        EXPECT_EQ(GetCaptureControl(), nullptr);
        ui.mouseMove(120, 20);
        ui.mouseUp(120, 20, button);
        const std::string n = ButtonName(button);
        // With no capture, the move and release go to b in b's coordinates, and no click is raised
        // because the press and release fell on different controls.
        EXPECT_EQ(log.str(), "a.down" + n + "(10,10) b.move(20,10) b.up" + n + "(20,10)");
    }
}

TEST_F(MouseTest, DoubleClickRaisesDblClickThenADoublePressAndNoSecondClick) {
    ui.doubleClick(20, 20);
    // The second press raises dblclick before a down flagged as double (downL2). Its release
    // brings no second click.
    EXPECT_EQ(log.str(), "a.downL(10,10) a.click a.upL(10,10) "
                         "a.dblclick a.downL2(10,10) a.upL(10,10)");
}

TEST_F(MouseTest, TwoQuickPressesMakeADoubleClickTwoSlowOnesDoNot) {
    ui.backend().MouseDown(ui.window(), TMouseButton::mbLeft, 20, 20);
    ui.backend().MouseUp(ui.window(), TMouseButton::mbLeft, 20, 20);
    ui.backend().AdvanceClock(600);
    ui.backend().MouseDown(ui.window(), TMouseButton::mbLeft, 21, 20);
    ui.backend().MouseUp(ui.window(), TMouseButton::mbLeft, 21, 20);
    ui.settle();
    // The 600 ms gap is past the 500 ms limit, so each press gets its own click, though the second
    // is only one pixel away.
    EXPECT_EQ(log.str(), "a.downL(10,10) a.click a.upL(10,10) a.downL(11,10) a.click a.upL(11,10)");
}

// The second press pairs when it lies in the 4 x 4 rectangle around the first, which reaches 2
// pixels left and up and 1 pixel right and down, and comes at most 500 ms after it.
TEST_F(MouseTest, DoubleClickRectangleAndTimeHaveExactEdges) {
    struct Case {
        int dx, dy;
        std::uint64_t gapMs;
        bool pairs;
    };
    const Case cases[] = {
        {0, 0, 0, true},   {-2, 0, 0, true},   {-3, 0, 0, false},  {1, 0, 0, true},
        {2, 0, 0, false},  {0, -2, 0, true},   {0, -3, 0, false},  {0, 1, 0, true},
        {0, 2, 0, false},  {-2, -2, 0, true},  {1, 1, 0, true},    {1, -3, 0, false},
        {0, 0, 500, true}, {0, 0, 501, false}, {-2, 1, 500, true},
    };
    // The 1000 ms advance keeps each case from pairing with the last press of the one before. The
    // second press is offset by (dx,dy): dx -2 logs at (8,10) and pairs, dx 2 logs at (12,10) and
    // does not.
    for (const Case& c : cases) {
        ui.backend().AdvanceClock(1000);
        ui.mouseDown(20, 20);
        ui.mouseUp(20, 20);
        ui.backend().AdvanceClock(c.gapMs);
        log.clear();
        ui.mouseDown(20 + c.dx, 20 + c.dy);
        const std::string at =
            "(" + std::to_string(10 + c.dx) + "," + std::to_string(10 + c.dy) + ")";
        EXPECT_EQ(log.str(), c.pairs ? "a.dblclick a.downL2" + at : "a.downL" + at)
            << "dx " << c.dx << " dy " << c.dy << " after " << c.gapMs << " ms";
        ui.mouseUp(20 + c.dx, 20 + c.dy);
    }
}

TEST_F(MouseTest, APressThatCompletesADoubleClickStartsNoNewOne) {
    for (int i = 0; i < 4; ++i) {
        ui.mouseDown(20, 20);
        ui.mouseUp(20, 20);
    }
    // The third press does not pair with the second, which already completed a pair, so the
    // pattern repeats in twos.
    EXPECT_EQ(log.str(), "a.downL(10,10) a.click a.upL(10,10) a.dblclick a.downL2(10,10) "
                         "a.upL(10,10) a.downL(10,10) a.click a.upL(10,10) a.dblclick "
                         "a.downL2(10,10) a.upL(10,10)");
}

// Two presses pair only on one window: not across the edge of two windows that touch, not
// with another button, not with a press elsewhere in between. A control without a window of
// its own lies on its parent's, so a press beside it pairs with one on it.
TEST_F(MouseTest, DoubleClickPairsPressesOnOneWindowOnly) {
    new Probe(form, panel, "c", log, {50, 10, 90, 40}); // touches a: a ends at 49, c starts at 50
    auto* label = new TLabel(form);
    label->SetParent(panel);
    label->SetAutoSize(false);
    // The label spans columns 60 to 89 and rows 60 to 74 in panel coordinates.
    label->SetBounds(60, 60, 30, 15); // columns 60 to 89
    label->OnMouseDown = [&](TObject*, TMouseButton, TShiftState s, int, int) {
        log.add(s & ssDouble ? "label.down2" : "label.down");
    };
    struct Press {
        int x, y;
        TMouseButton button;
    };
    const TMouseButton L = TMouseButton::mbLeft, R = TMouseButton::mbRight;
    struct Case {
        const char* what;
        std::vector<Press> before;
        Press last;
        const char* expected;
    };
    // The c case pairs its last press with the earlier press on c, not with the one on a before
    // it. The label case pairs (89,65) on the label with (90,65) beside it, because both lie on
    // the panel's window.
    const Case cases[] = {
        {"one window", {{49, 20, L}}, {48, 21, L}, "a.dblclick a.downL2(38,11)"},
        {"across the edge of two windows", {{49, 20, L}}, {50, 20, L}, "c.downL(0,10)"},
        {"and back", {{50, 20, L}}, {49, 20, L}, "a.downL(39,10)"},
        {"another button", {{20, 20, R}}, {20, 20, L}, "a.downL(10,10)"},
        {"a press elsewhere between", {{20, 20, L}, {120, 20, L}}, {20, 20, L}, "a.downL(10,10)"},
        {"the other window's own pair",
         {{49, 20, L}, {50, 20, L}},
         {50, 21, L},
         "c.dblclick c.downL2(0,11)"},
        {"label, then its parent beside it",
         {{89, 65, L}},
         {90, 65, L},
         "panel.dblclick panel.downL2(90,65)"},
    };
    for (const Case& c : cases) {
        ui.backend().AdvanceClock(1000);
        for (const Press& p : c.before) {
            ui.mouseDown(p.x, p.y, p.button);
            ui.mouseUp(p.x, p.y, p.button);
        }
        // Only the last press is compared; the earlier presses only set up the pairing state.
        log.clear();
        ui.mouseDown(c.last.x, c.last.y, c.last.button);
        EXPECT_EQ(log.str(), c.expected) << c.what;
        ui.mouseUp(c.last.x, c.last.y, c.last.button);
    }
}

TEST_F(MouseTest, PressGoesToTheNearestEnabledControlUnderThePointer) {
    auto* label = new TLabel(form);
    label->SetParent(panel);
    label->SetAutoSize(false);
    label->SetBounds(60, 60, 30, 15);
    label->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { log.add("label"); };
    panel->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int x, int y) {
        log.add("panelEvent(" + std::to_string(x) + "," + std::to_string(y) + ")");
    };
    struct Case {
        const char* what;
        bool labelEnabled, aEnabled;
        int x, y;
        const char* expected;
    };
    // A disabled label or control does not swallow the press: it goes to the panel, which logs
    // both its own down and its OnMouseDown handler.
    const Case cases[] = {
        {"enabled label keeps the press", true, true, 70, 65, "label"},
        {"disabled label passes it on", false, true, 70, 65,
         "panel.downL(70,65) panelEvent(70,65)"},
        {"disabled window passes it on", true, false, 20, 20,
         "panel.downL(20,20) panelEvent(20,20)"},
        {"enabled window keeps it", true, true, 20, 20, "a.downL(10,10)"},
        {"bare panel", true, true, 80, 100, "panel.downL(80,100) panelEvent(80,100)"},
    };
    for (const Case& c : cases) {
        label->SetEnabled(c.labelEnabled);
        a->SetEnabled(c.aEnabled);
        log.clear();
        ui.click(c.x, c.y);
        // Only the press is compared: the release adds the click of whoever took it.
        ASSERT_FALSE(log.items.empty()) << c.what;
        std::string first;
        // Entries are collected up to the first click or release entry, leaving only what the
        // press produced.
        for (const auto& item : log.items) {
            if (item.find(".click") != std::string::npos || item.find(".up") != std::string::npos)
                break;
            first += (first.empty() ? "" : " ") + item;
        }
        EXPECT_EQ(first, c.expected) << c.what;
    }
}

TEST_F(MouseTest, ChildrenOfADisabledParentDoNotTakeThePress) {
    panel->SetEnabled(false);
    ui.click(20, 20);
    // Nothing is logged at all: neither a nor the disabled panel takes the press, and no capture
    // is left behind.
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(GetCaptureControl(), nullptr);
}

TEST_F(MouseTest, EnterAndLeaveFollowThePointerAndReachTheParent) {
    panel->LogPointer = a->LogPointer = b->LogPointer = true;
    ui.mouseMove(5, 5);
    ui.mouseMove(20, 20);
    ui.mouseMove(21, 21);
    ui.mouseMove(120, 20);
    ui.mouseLeave();
    // Entering a leaves the panel. The move from (21,21) raises nothing. The jump to (120,20) goes
    // from a straight to b without the panel, and leaving the window leaves b.
    EXPECT_EQ(log.str(), "panel.enterMouse panel.leaveMouse a.enterMouse a.leaveMouse "
                         "b.enterMouse b.leaveMouse");
}

TEST_F(MouseTest, CursorIsTheOneOfTheControlUnderThePointerOrOfTheCaptureOwner) {
    a->SetCursor(TCursor::crIBeam);
    ui.mouseMove(20, 20);
    EXPECT_EQ(ui.window().Cursor(), TCursor::crIBeam);
    ui.mouseMove(120, 20);
    EXPECT_EQ(ui.window().Cursor(), TCursor::crDefault);
    ui.mouseDown(20, 20);
    ui.mouseMove(120, 20);
    // While a holds the capture, its I-beam stays even with the pointer over b; the release
    // returns the cursor to the one of the control under the pointer.
    EXPECT_EQ(ui.window().Cursor(), TCursor::crIBeam);
    ui.mouseUp(120, 20);
    EXPECT_EQ(ui.window().Cursor(), TCursor::crDefault);
    // A cursor changed while the pointer is over the control shows at once.
    ui.mouseMove(20, 20);
    a->SetCursor(TCursor::crArrow);
    EXPECT_EQ(ui.window().Cursor(), TCursor::crArrow);
}

TEST_F(MouseTest, ReleasingTheCaptureAndSendingTheMoveCommandStartsTheSystemMove) {
    for (TMouseButton button : {TMouseButton::mbLeft, TMouseButton::mbRight}) {
        // The press at (80,100) lies on bare panel. The handler gives up the capture and asks the
        // form for a move by caption.
        panel->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) {
            ReleaseCapture();
            form->Perform(WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
        };
        const int before = ui.window().SystemMoveCount();
        ui.mouseDown(80, 100, button);
        EXPECT_EQ(ui.window().SystemMoveCount(), before + 1);
        EXPECT_EQ(ui.window().SystemMoveButton(), button);
        EXPECT_EQ(GetCaptureControl(), nullptr);
        // The window manager keeps the release: no click may come from a later one.
        log.clear();
        ui.mouseUp(80, 100, button);
        // Only the panel's release is logged, with no click, because the system move took the
        // press.
        EXPECT_EQ(log.str(), std::string("panel.up") + ButtonName(button) + "(80,100)");
    }
}

TEST_F(MouseTest, ControlFreedWhileCapturingLeavesNoDanglingCapture) {
    ui.mouseDown(20, 20);
    delete a;
    ui.mouseMove(30, 30);
    ui.mouseUp(30, 30);
    // Freeing a while it holds the capture must not leave the capture pointing at it; the
    // following move and release go elsewhere.
    EXPECT_EQ(GetCaptureControl(), nullptr);
}

} // namespace
} // namespace vor::test
