// The paint cycle: parents first, windowed children clipped out of their parent, graphic
// controls on their parent's surface, only what was invalidated, nothing when nothing changed.
#include "Probe.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vor::test {
namespace {

constexpr TColor Red = 0x0000FF, Green = 0x00FF00, Blue = 0xFF0000, Face = 0xF0F0F0,
                 Frame = 0xA0A0A0, Line = 0x5F5F5F;

// Fills and frames itself like the panel does, and draws a line across the place of its
// children, which must not show through them.
class FramedPanel : public TCustomControl {
  public:
    FramedPanel(TComponent* owner, TWinControl* parent, Log& log)
        : TCustomControl(owner), FLog(log) {
        SetParent(parent);
        SetBounds(0, 0, 100, 60);
    }
    int Paints = 0;

  protected:
    void Paint() override {
        ++Paints;
        FLog.add("panel.paint");
        TCanvas& c = Canvas();
        c.Brush.SetColor(Face);
        c.Pen.Color = Frame;
        c.Pen.Width = 1;
        c.Rectangle(ClientRect());
        c.Pen.Color = Line;
        c.MoveTo(5, 20);
        c.LineTo(95, 20); // through both children; the end point is left out
    }

  private:
    Log& FLog;
};

// A window that neither erases nor paints: whatever shows there is its own (stale) surface.
class Hole : public TCustomControl {
  public:
    using TCustomControl::TCustomControl;
    TColor SurfacePixel(int x, int y) { return PixelToColor(Surface().ScanLine(y)[x]); }

  protected:
    void WMEraseBkgnd(TMessage& m) override { m.Result = 1; }
};

// Paints a 3 x 3 blue square in its top-left corner and leaves the rest alone.
class Dot : public TGraphicControl {
  public:
    using TGraphicControl::TGraphicControl;
    int Paints = 0;

  protected:
    void Paint() override {
        ++Paints;
        Canvas().Brush.SetColor(Blue);
        Canvas().FillRect({0, 0, 3, 3});
    }
};

// A control whose painting always fails.
class BrokenPainter : public TCustomControl {
  public:
    using TCustomControl::TCustomControl;

  protected:
    void Paint() override { throw std::runtime_error("paint failed"); }
};

class PaintCycleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        form = MakeForm(ui, 100, 60);
        panel = new FramedPanel(form, form, log);
        child = new Probe(form, panel, "child", log, {10, 10, 30, 30});
        child->Fill = Green;
        hole = new Hole(form);
        hole->SetParent(panel);
        hole->SetBounds(60, 10, 20, 20);
        dot = new Dot(form);
        dot->SetParent(panel);
        dot->SetBounds(40, 40, 10, 10);
        ui.show();
    }

    HeadlessUi ui;
    Log log;
    TForm* form = nullptr;
    FramedPanel* panel = nullptr;
    Probe* child = nullptr;
    Hole* hole = nullptr;
    Dot* dot = nullptr;
};

TEST_F(PaintCycleTest, ParentPaintsFirstAndItsChildrenCoverIt) {
    EXPECT_EQ(log.str(), "panel.paint"); // the probe paints without logging
    EXPECT_EQ(ui.presentCount(), 1);
    struct Case {
        int x, y;
        TColor expected;
        const char* what;
    };
    const Case cases[] = {
        {0, 0, Frame, "frame corner"},
        {99, 59, Frame, "frame, last column and row"},
        {1, 1, Face, "fill"},
        {5, 20, Line, "line start"},
        {94, 20, Line, "line, last drawn pixel"},
        {95, 20, Face, "line end point left out"},
        {20, 20, Green, "windowed child over the line"},
        {40, 40, Blue, "graphic control drawn on the parent"},
        {45, 45, Face, "graphic control is transparent where it does not paint"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui.readPixel(c.x, c.y), c.expected) << c.what;
    // A window that paints nothing shows its own surface: the parent's line is clipped out.
    EXPECT_EQ(ui.readPixel(65, 20), hole->SurfacePixel(5, 10));
    EXPECT_NE(ui.readPixel(65, 20), Line);
}

TEST_F(PaintCycleTest, NothingIsRepaintedOrPresentedWhenNothingChanged) {
    auto* timer = new TTimer(form);
    timer->SetInterval(100);
    int ticks = 0;
    timer->OnTimer = [&](TObject*) { ++ticks; };
    const int presents = ui.presentCount();
    const int panelPaints = panel->Paints, childPaints = child->Paints, dotPaints = dot->Paints;
    ui.advance(1000);
    EXPECT_EQ(ticks, 10);
    EXPECT_EQ(ui.presentCount(), presents);
    EXPECT_EQ(panel->Paints, panelPaints);
    EXPECT_EQ(child->Paints, childPaints);
    EXPECT_EQ(dot->Paints, dotPaints);
}

TEST_F(PaintCycleTest, OnlyTheInvalidatedPartIsRepaintedAndPresented) {
    const int dotPaints = dot->Paints;
    child->Fill = Red;
    child->Invalidate();
    ui.settle();
    EXPECT_EQ(ui.presentCount(), 2);
    EXPECT_EQ(ui.window().LastDirty(), (TRect{10, 10, 30, 30}));
    EXPECT_EQ(ui.readPixel(20, 20), Red);
    EXPECT_EQ(ui.readPixel(9, 20), Line);
    EXPECT_EQ(dot->Paints, dotPaints); // outside the dirty rectangle
    // Invalidating twice before the queue empties paints once.
    child->Invalidate();
    child->Invalidate();
    ui.settle();
    EXPECT_EQ(ui.presentCount(), 3);
}

TEST_F(PaintCycleTest, HidingAWindowRepaintsItsPlaceWithTheParent) {
    child->Hide();
    ui.settle();
    EXPECT_EQ(ui.readPixel(20, 20), Line);
    EXPECT_EQ(ui.readPixel(20, 15), Face);
    child->Show();
    ui.settle();
    EXPECT_EQ(ui.readPixel(20, 20), Green);
}

TEST_F(PaintCycleTest, AGraphicControlIsCoveredByAWindowAboveIt) {
    dot->SetBounds(9, 9, 10, 10); // its blue square starts at (9,9), mostly under the child
    ui.settle();
    EXPECT_EQ(ui.readPixel(9, 9), Blue);
    EXPECT_EQ(ui.readPixel(10, 10), Green);
    EXPECT_EQ(ui.readPixel(40, 40), Face); // its old place was repainted without it
}

TEST_F(PaintCycleTest, ExposeRepresentsTheFrameWithoutPainting) {
    const int paints = panel->Paints;
    ui.backend().Expose(ui.window());
    ui.settle();
    EXPECT_EQ(ui.presentCount(), 2);
    EXPECT_EQ(panel->Paints, paints);
}

TEST_F(PaintCycleTest, AnExceptionInPaintIsReportedAndTheOthersStillPaint) {
    auto* broken = new BrokenPainter(form);
    broken->SetParent(panel);
    broken->SetBounds(0, 50, 10, 10);
    child->Fill = Blue;
    child->Invalidate();
    ui.settle();
    ASSERT_TRUE(ui.lastMessageBox());
    EXPECT_EQ(ui.lastMessageBox()->Text, u"paint failed");
    EXPECT_EQ(ui.readPixel(20, 20), Blue);
}

// The box's loop goes on painting: it must not find this form half painted.
TEST_F(PaintCycleTest, AnExceptionInPaintIsReportedOnceTheFrameIsOut) {
    auto* broken = new BrokenPainter(form);
    broken->SetParent(panel);
    broken->SetBounds(0, 0, 10, 10); // painted before the child
    child->Fill = Blue;
    child->Invalidate();
    broken->Invalidate();
    TColor childAtBox = 0;
    ui.backend().OnMessageBox = [&](const MessageBoxRecord&) { childAtBox = ui.readPixel(20, 20); };
    ui.settle();
    ASSERT_EQ(ui.messageBoxes().size(), 1u);
    EXPECT_EQ(childAtBox, Blue);
}

TEST_F(PaintCycleTest, ResizingTheFormRepaintsAll) {
    form->SetBounds(form->Left(), form->Top(), 120, 70);
    panel->SetBounds(0, 0, 120, 70);
    ui.settle();
    EXPECT_EQ(ui.window().Frame().Width(), 120);
    EXPECT_EQ(ui.readPixel(119, 69), Frame);
    EXPECT_EQ(ui.readPixel(110, 65), Face);
}

} // namespace
} // namespace vor::test
