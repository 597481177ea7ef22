// What each flat control paints, read back from the presented frame.
#include "controls/DOVButton.h"
#include "controls/DOVCheckBox.h"
#include "controls/DOVEdit.h"
#include "controls/DOVPanel.h"
#include "tests/controls/Fixture.h"
#include "tests/controls/Probes.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vor {
namespace {

// Checks what the flat panel, button, check box and edit controls paint by drawing them on a form
// and reading the presented pixels back in form coordinates. Each test places controls through the
// fixture's Put or by constructing them on the form, then calls ui.show or ui.settle so a frame is
// presented before sampling with Px. The helpers Ink, Count and Darkest reduce a rectangle of
// pixels to a bounding box, an exact-colour count and the darkest channel, so checks on
// antialiased text need no exact glyph shapes. Probe objects expose layout values such as caption
// and picture positions and the edit's text metrics, which the tests compare against the pixels
// drawn.
constexpr TColor Face = 0xF0F0F0;
constexpr TColor Grey = 0xA0A0A0;
constexpr TColor Focus = 0xD77800;
constexpr TColor Selection = 0xF79800;
constexpr TColor FormColor = 0x336699; // unlike anything a control paints

class PaintTest : public ControlsTest {
  protected:
    // Set in the constructor, so every test's form background differs from any control colour
    // before anything is shown, and a pixel outside a control is told apart from its face.
    PaintTest() { form->SetColor(FormColor); }

    // The smallest rectangle (form coordinates) holding every pixel of r that is not bg.
    TRect Ink(const TRect& r, TColor bg) const {
        // Starts inverted, with Left at r.Right and Top at r.Bottom, so the first ink pixel pulls
        // every edge in through min and max; if no pixel differs from bg the inverted rectangle
        // comes back unchanged. A single ink pixel at (5, 7) gives {5, 7, 6, 8}.
        TRect ink{r.Right, r.Bottom, r.Left, r.Top};
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
                if (Px(x, y) != bg) {
                    ink.Left = std::min(ink.Left, x);
                    ink.Top = std::min(ink.Top, y);
                    // Right and Bottom are exclusive, hence the +1 on the pixel's own coordinate.
                    ink.Right = std::max(ink.Right, x + 1);
                    ink.Bottom = std::max(ink.Bottom, y + 1);
                }
        return ink;
    }
    // Counts pixels exactly equal to c, so antialiased shades near c are not counted.
    int Count(const TRect& r, TColor c) const {
        int n = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
                n += Px(x, y) == c;
        return n;
    }
    // Darkest channel of any pixel in r: text drawn in black reaches near 0.
    int Darkest(const TRect& r) const {
        // Starts at the top channel value, so a rectangle with no pixels reports 255.
        int d = 255;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x) {
                const TColor c = Px(x, y);
                // The minimum over all three channels, so a saturated colour with one zero channel
                // reads as dark as black does.
                d = std::min({d, int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c))});
            }
        return d;
    }
};

// One uniform colour, so every pixel of the glyph can be found by exact colour and its ink
// rectangle equals its placement.
std::unique_ptr<TIcon> SolidIcon(int w, int h, TColor c) {
    auto icon = std::make_unique<TIcon>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            icon->SetPixel(x, y, c);
    return icon;
}

// ---- panel -----------------------------------------------------------------------------------

TEST_F(PaintTest, PanelFillsFramesAndHandsItsPenToOnPaint) {
    // Default size 140 by 140 at (10, 10), so the panel covers form pixels 10 to 149 inclusive.
    auto* p = Put<TSPCPanel>(10, 10);
    EXPECT_EQ(p->Width(), 140);
    EXPECT_EQ(p->Height(), 140);
    int paints = 0;
    p->SetOnPaint([&](TObject* sender, TCanvas* c) {
        EXPECT_EQ(sender, p);
        ++paints;
        // Panel coordinates: (8, 34) lands on form (18, 44), where the table below checks the
        // line.
        c->MoveTo(8, 34); // no pen chosen: the frame's pen
        c->LineTo(124, 34);
        // Changed at the end of every paint; the second paint must still draw the line with the
        // frame's grey pen, so the canvas state is restored before each OnPaint.
        c->Pen.Color = 0x0000FF; // must not carry over to the next frame
        c->Pen.Width = 2;
        c->Brush.SetColor(0x00FF00);
    });
    ui.show();
    ASSERT_GT(paints, 0);
    // Unlike the button and edit, the panel keeps its corners in the frame colour. LineTo stops
    // short of its end point, so the line covers form x 18 to 133 and x 134 is face.
    const struct {
        int x, y;
        TColor c;
    } expect[] = {
        {10, 10, Grey}, {149, 10, Grey},  {149, 149, Grey},     {10, 149, Grey}, // corners kept
        {80, 10, Grey}, {10, 80, Grey},   {149, 80, Grey},      {80, 149, Grey}, // the frame
        {11, 11, Face}, {148, 148, Face}, {150, 80, FormColor},                  // inside, outside
        {18, 44, Grey}, {133, 44, Grey},  {134, 44, Face},      {17, 44, Face},  // the line
    };
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const auto& e : expect)
            EXPECT_EQ(Px(e.x, e.y), e.c) << e.x << "," << e.y;
    };
    check("first paint");
    // Forces a second paint that reruns the handler after it altered the pen and brush.
    p->Invalidate();
    ui.settle();
    check("after a handler changed the pen and brush");

    // An equal colour requests no repaint; a new one does.
    const int before = paints;
    p->SetColor(Face);
    p->SetBorderColor(Grey);
    ui.settle();
    EXPECT_EQ(paints, before);
    // A different border colour repaints, and the handler's line, drawn with the frame pen,
    // follows it too.
    p->SetBorderColor(0x123456);
    ui.settle();
    EXPECT_EQ(Px(10, 80), 0x123456);
    EXPECT_EQ(Px(18, 44), 0x123456);
}

// ---- button ----------------------------------------------------------------------------------

TEST_F(PaintTest, ButtonFrameAndPictureFollowItsState) {
    // Focus_ carries an underscore because Focus already names a colour in this scope.
    enum Action { None, Focus_, Press, Disable, Hover };
    // Each case applies actions a then b, then expects a frame colour at the edge midpoints and a
    // glyph offset of shift pixels.
    const struct {
        const char* name;
        bool flat;
        Action a, b;
        TColor frame;
        int shift;
    } cases[] = {
        {"normal", false, None, None, 0x123456, 0},
        {"focused", false, Focus_, None, Focus, 0},
        {"pressed (and so focused)", false, Press, None, Focus, 1},
        {"disabled", false, Disable, None, Grey, 0},
        {"flat", false || true, None, None, Face, 0},
        {"flat hovered", true, Hover, None, 0x123456, 0},
        {"flat focused: no focus frame", true, Focus_, None, Face, 0},
        {"flat hovered and pressed", true, Hover, Press, 0x123456, 1},
        {"flat disabled", true, Disable, None, Face, 0},
    };
    // One glyph shared by every round; it outlives all the buttons made in the loop.
    TPicture glyph;
    glyph.SetGraphic(SolidIcon(13, 13, 0x5F5F5F));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh buttons each round, so no hover, press or focus state carries over; other takes
        // the focus so each case starts unfocused.
        auto* other = Put<TSPCButton>(200, 100); // somewhere for the focus to be
        // 29 by 21 at (20, 20): the button covers x 20 to 48 and y 20 to 40 inclusive, which fixes
        // the corner and midpoint pixels below.
        auto* b = Put<TSPCButton>(20, 20, 29, 21);
        b->SetBorderColor(0x123456);
        b->SetPicture(&glyph);
        b->SetShowPicture(true);
        b->SetFlatStyle(c.flat);
        ui.show();
        other->SetFocus();
        // Pointer parked away from both buttons, so a flat button starts unhovered.
        ui.mouseMove(300, 200);
        for (Action a : {c.a, c.b}) {
            switch (a) {
            case Focus_:
                b->SetFocus();
                break;
            case Press:
                // Inside b; pressing also focuses it, which is why the pressed case expects the
                // focus frame.
                ui.mouseDown(30, 30);
                break;
            case Disable:
                b->SetEnabled(false);
                break;
            case Hover:
                ui.mouseMove(25, 25);
                break;
            case None:
                break;
            }
        }
        ui.settle();
        // The frame, its cut corners, the fill.
        EXPECT_EQ(Px(30, 20), c.frame);
        EXPECT_EQ(Px(20, 30), c.frame);
        EXPECT_EQ(Px(48, 30), c.frame);
        EXPECT_EQ(Px(30, 40), c.frame);
        // The corner pixels show the face colour rather than the frame or the form, so the frame's
        // corners are cut and filled.
        for (TPoint corner : {TPoint{20, 20}, TPoint{48, 20}, TPoint{48, 40}, TPoint{20, 40}})
            EXPECT_EQ(Px(corner.X, corner.Y), Face);
        // Just inside the frame the fill is the face colour.
        EXPECT_EQ(Px(21, 21), Face);
        // The 13 x 13 glyph at (8, 4), one pixel further while pressed; unchanged when disabled.
        const int s = c.shift;
        // Button offset (8, 4) is form (28, 24); 13 pixels on each side makes the ink end at 41
        // and 37, all moved by s.
        EXPECT_EQ(Ink({21, 21, 48, 40}, Face), (TRect{28 + s, 24 + s, 41 + s, 37 + s}));
        EXPECT_EQ(Px(28 + s, 24 + s), 0x5F5F5F);
        // Releases the press so no mouse state leaks into the next round; harmless where nothing
        // was pressed.
        ui.mouseUp(30, 30);
        delete b;
        delete other;
    }
}

TEST_F(PaintTest, ButtonCaptionPlacedDrawnAndGreyedOut) {
    // Default size: the button is 100 by 23, so the inside rectangle, one pixel in from the frame,
    // is {21, 21, 119, 42}.
    auto* b = Put<TSPCButton>(20, 20);
    b->SetCaption(u"Close");
    ui.show();
    TSPCButtonProbe probe{*b};
    const TRect inside{21, 21, 119, 42};
    const TPoint at = probe.CaptionPos(0);
    const int tw = b->Canvas().TextWidth(u"Close"), th = b->Canvas().TextHeight(u"Close");
    // Centred in the full width and height with integer division: a caption 31 wide starts at (100
    // - 31) / 2 = 34.
    EXPECT_EQ(at.X, (100 - tw) / 2);
    EXPECT_EQ(at.Y, (23 - th) / 2);
    const TRect ink = Ink(inside, Face);
    ASSERT_FALSE(ink.IsEmpty());
    EXPECT_GE(ink.Left, 20 + at.X);
    // One pixel of slack past the advance width for antialiasing that overhangs the last glyph.
    EXPECT_LE(ink.Right, 20 + at.X + tw + 1);
    EXPECT_GE(ink.Top, 20 + at.Y);
    EXPECT_LE(ink.Bottom, 20 + at.Y + th);
    EXPECT_LT(Darkest(inside), 0x40); // clBtnText

    ui.mouseDown(70, 30);
    const TRect pressed = Ink(inside, Face);
    // Pressing moves the caption's whole ink one pixel right and down.
    EXPECT_EQ(pressed, (TRect{ink.Left + 1, ink.Top + 1, ink.Right + 1, ink.Bottom + 1}));
    ui.mouseUp(70, 30);

    b->SetEnabled(false);
    ui.settle();
    // Grey & 0xFF takes one channel, which for these uniform greys equals every channel: disabled
    // text has nothing darker than grey yet something darker than the face, so it is drawn.
    EXPECT_GE(Darkest(inside), Grey & 0xFF); // grey text on the face: nothing darker than grey
    EXPECT_LT(Darkest(inside), Face & 0xFF);

    // A new caption repaints in its new place.
    b->SetEnabled(true);
    b->SetCaption(u"Delete");
    ui.settle();
    const int tw2 = b->Canvas().TextWidth(u"Delete");
    const TRect ink2 = Ink(inside, Face);
    EXPECT_GE(ink2.Left, 20 + (100 - tw2) / 2);
    // The wider caption is recentred, so its ink box differs from the first one.
    EXPECT_NE(ink2, ink);
}

TEST_F(PaintTest, ButtonCaptionMarginIsClampedAndAlwaysRepaints) {
    auto* b = Put<TSPCButton>(20, 20);
    ui.show();
    // Below 0 clamps to 0, above 100 clamps to 100, and values in range, the bounds included, are
    // kept as given.
    const struct { int given, stored; } cases[] = {{-5, 0}, {500, 100}, {7, 7}, {100, 100}, {0, 0}};
    for (const auto& c : cases) {
        b->SetCaptionMargin(c.given);
        EXPECT_EQ(b->CaptionMargin(), c.stored) << c.given;
    }
    // presentCount counts presented frames; unlike the panel's colour setters, an unchanged margin
    // still presents a new frame.
    const int before = ui.presentCount();
    b->SetCaptionMargin(0); // unchanged, repainted all the same
    ui.settle();
    EXPECT_GT(ui.presentCount(), before);
}

TEST_F(PaintTest, ButtonIgnoresAnEmptyPictureAndAFlatColourHidesTheHoverFrame) {
    auto* b = Put<TSPCButton>(20, 20, 29, 21);
    TPicture glyph;
    glyph.SetGraphic(SolidIcon(13, 13, 0x5F5F5F));
    b->SetPicture(&glyph);
    TPicture empty;
    // Neither an empty picture nor null replaces the held one, so the 13 by 13 glyph remains.
    b->SetPicture(&empty);
    b->SetPicture(nullptr);
    ASSERT_TRUE(b->Picture()->HasGraphic());
    EXPECT_EQ(b->Picture()->Graphic()->Width(), 13);

    b->SetFlatStyle(true);
    b->SetShowPicture(true);
    ui.show();
    ui.mouseMove(25, 25);
    // No border colour set here, so the hovered flat frame shows the default grey.
    EXPECT_EQ(Px(30, 20), Grey);
    // Changing the face colour while hovered repaints the frame, corners included, in that same
    // colour.
    b->SetColor(0x00FF00); // while hovered: the frame takes the new colour, so it hides
    ui.settle();
    EXPECT_EQ(Px(30, 20), 0x00FF00);
    EXPECT_EQ(Px(20, 20), 0x00FF00);
    // A new border colour stays hidden until the pointer leaves and comes back, as the next moves
    // show.
    b->SetBorderColor(0x0000FF); // still hidden until the pointer comes back
    ui.settle();
    EXPECT_EQ(Px(30, 20), 0x00FF00);
    ui.mouseMove(300, 200);
    ui.mouseMove(25, 25);
    EXPECT_EQ(Px(30, 20), 0x0000FF);
    // The glyph at button offset (8, 4) still draws.
    EXPECT_EQ(Px(28, 24), 0x5F5F5F);
}

// A picture that is held but not shown takes no room: the button draws exactly what a button
// without a picture draws, caption centred alone; showing it puts picture and caption side by
// side as one centred block, and hiding it again brings the lone caption back.
TEST_F(PaintTest, ButtonWithAHiddenPictureCentresItsCaptionAlone) {
    constexpr TColor Green = 0x00FF00; // no shade of the caption's antialiasing
    TPicture glyph;
    glyph.SetGraphic(SolidIcon(16, 16, Green));
    auto* plain = Put<TSPCButton>(20, 20);
    auto* held = Put<TSPCButton>(20, 60);
    for (TSPCButton* b : {plain, held})
        b->SetCaption(u"Close");
    held->SetPicture(&glyph);
    // A picture held is not shown until ShowPicture is set.
    ASSERT_FALSE(held->ShowPicture());
    ui.show();
    const int tw = held->Canvas().TextWidth(u"Close"), th = held->Canvas().TextHeight(u"Close");
    TSPCButtonProbe probe{*held};
    // Compares rows 1 to 21 and columns 1 to 98 of both buttons, leaving out the frames, whose
    // colours may differ by focus.
    const auto sameAsPlain = [&] { // inside the frames: one of the two has the focus
        for (int y = 1; y < 22; ++y)
            for (int x = 1; x < 99; ++x)
                if (Px(20 + x, 20 + y) != Px(20 + x, 60 + y)) return false;
        return true;
    };
    EXPECT_EQ(probe.CaptionPos(0), (TPoint{(100 - tw) / 2, (23 - th) / 2}));
    EXPECT_EQ(probe.CaptionPos(0), TSPCButtonProbe{*plain}.CaptionPos(0));
    // The whole held button, frame included, has no green pixel while the picture is hidden.
    EXPECT_EQ(Count({20, 60, 120, 83}, Green), 0);
    EXPECT_TRUE(sameAsPlain());

    held->SetShowPicture(true);
    ui.settle();
    // Picture, a 3 pixel gap and the caption are centred as one block: a caption 31 wide gives
    // (100 - 50) / 2 = 25, picture at x 25 and caption at 44; the picture's y of 3 is (23 - 16) /
    // 2.
    const int px = (100 - (tw + 3 + 16)) / 2;
    EXPECT_EQ(probe.PicturePos(0), (TPoint{px, 3}));
    EXPECT_EQ(probe.CaptionPos(0), (TPoint{px + 16 + 3, (23 - th) / 2}));
    EXPECT_EQ(Ink({21, 61, 119, 82}, Face).Left, 20 + px);
    // All 256 glyph pixels are exact green, so the picture is neither clipped nor blended.
    EXPECT_EQ(Count({20, 60, 120, 83}, Green), 16 * 16);

    held->SetShowPicture(false);
    ui.settle();
    EXPECT_TRUE(sameAsPlain());
}

// ---- check box -------------------------------------------------------------------------------

TEST_F(PaintTest, CheckBoxDrawsItsBoxCrossAndCaption) {
    const struct {
        const char* name;
        bool checked, enabled;
    } cases[] = {{"unchecked", false, true},
                 {"checked", true, true},
                 {"checked disabled", true, false},
                 {"unchecked disabled", false, false}};
    constexpr TColor Mark = 0x505050, Inside = 0xFFFFFF, Back = 0xE8E8E8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 100 by 17 at (20, 20); the box sits in the first 17 columns and the caption to its
        // right.
        auto* cb = Put<TSPCCheckBox>(20, 20, 100, 17);
        EXPECT_EQ(cb->Width(), 100);
        cb->SetColor(Back);
        cb->SetCaption(u"Save screen");
        cb->SetChecked(c.checked);
        cb->SetEnabled(c.enabled);
        // Painting overwrites this colour, checked below by finding no pixel of it in the caption.
        cb->Font().SetColor(0x0000FF); // replaced at the next paint
        ui.show();
        const TColor frame = c.enabled ? Mark : Grey;
        // Unchecked boxes show the inside colour where the cross would be.
        const TColor cross = c.checked ? (c.enabled ? Mark : Grey) : Inside;
        const int x0 = 20, y0 = 20;
        // Cut box corners at (2, 2) and (14, 14), points one outside each edge line, and the
        // control's origin, all in the background colour.
        for (TPoint p : {TPoint{2, 2}, TPoint{14, 2}, TPoint{14, 14}, TPoint{2, 14}, TPoint{1, 8},
                         TPoint{15, 8}, TPoint{8, 1}, TPoint{8, 15}, TPoint{0, 0}})
            EXPECT_EQ(Px(x0 + p.X, y0 + p.Y), Back) << p.X << "," << p.Y;
        // Frame pixels on the edge lines x or y = 2 and 14, one in from the cut corners.
        for (TPoint p : {TPoint{3, 2}, TPoint{13, 2}, TPoint{2, 3}, TPoint{2, 13}, TPoint{14, 8},
                         TPoint{8, 14}})
            EXPECT_EQ(Px(x0 + p.X, y0 + p.Y), frame) << p.X << "," << p.Y;
        // Points just inside the frame stay the inside colour.
        for (TPoint p : {TPoint{3, 8}, TPoint{8, 3}, TPoint{13, 8}, TPoint{8, 13}, TPoint{3, 3}})
            EXPECT_EQ(Px(x0 + p.X, y0 + p.Y), Inside) << p.X << "," << p.Y;
        for (TPoint p : {TPoint{8, 8}, TPoint{6, 6}, TPoint{10, 10}, TPoint{10, 6}, TPoint{6, 10}})
            EXPECT_EQ(Px(x0 + p.X, y0 + p.Y), cross) << p.X << "," << p.Y;
        // The whole inside of the box: the cross stands in the middle, two pixels clear of the
        // frame on every side.
        const char* const mark[] = {
            "...........", "...........", "..XX...XX..", "..XXX.XXX..",
            "...XXXXX...", "....XXX....", "...XXXXX...", "..XXX.XXX..",
            "..XX...XX..", "...........", "...........",
        };
        // mark rows and columns map y and x 3 to 13; each 'X' is a cross pixel and each '.' the
        // inside colour.
        for (int y = 3; y <= 13; ++y)
            for (int x = 3; x <= 13; ++x)
                EXPECT_EQ(Px(x0 + x, y0 + y), mark[y - 3][x - 3] == 'X' ? cross : Inside)
                    << x << "," << y;
        // The caption starts at (19, 1), black or grey, with the font colour replaced.
        const TRect text{x0 + 16, y0, x0 + 100, y0 + 17};
        const TRect ink = Ink(text, Back);
        ASSERT_FALSE(ink.IsEmpty());
        EXPECT_GE(ink.Left, x0 + 19);
        EXPECT_GE(ink.Top, y0 + 1);
        EXPECT_EQ(Count(text, 0x0000FF), 0);
        if (c.enabled) {
            EXPECT_LT(Darkest(text), 0x40);
        } else {
            // Disabled: no channel anywhere in the caption falls below 0xA0.
            EXPECT_GE(Darkest(text), 0xA0);
        }
        delete cb;
    }
}

// ---- edit ------------------------------------------------------------------------------------

TEST_F(PaintTest, EditFrameCornersTextAndSelection) {
    enum Action { None, Focus_, Disable, SelectAll, SelectAllThenLeave, LeaveAndReturn };
    const struct {
        const char* name;
        Action action;
        TColor frame;
        bool highlight;
    } cases[] = {
        {"enabled", None, 0x123456, false},
        {"focused", Focus_, Focus, false},
        {"disabled", Disable, Grey, false},
        {"focused with a selection", SelectAll, Focus, true},
        {"selection without the focus", SelectAllThenLeave, 0x123456, false},
        {"selection back with the focus", LeaveAndReturn, Focus, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* other = Put<TSPCButton>(200, 100);
        // Built on the form directly with explicit bounds of 140 by 23.
        auto* e = new TSPCEdit(form);
        e->SetBounds(20, 20, 140, 23);
        e->SetBorderColor(0x123456);
        e->SetText(u"1234,5");
        ui.show();
        other->SetFocus();
        switch (c.action) {
        case Focus_:
            e->SetFocus();
            break;
        case Disable:
            e->SetEnabled(false);
            break;
        case SelectAll:
            e->SetFocus();
            e->SelectAll();
            break;
        case SelectAllThenLeave:
            e->SetFocus();
            e->SelectAll();
            other->SetFocus();
            break;
        case LeaveAndReturn:
            e->SetFocus();
            e->SelectAll();
            other->SetFocus();
            e->SetFocus();
            break;
        case None:
            break;
        }
        ui.settle();
        TSPCEditProbe probe{*e};
        // The text area sits 4 pixels in from each side and 1 from top and bottom: {4, 1, 136, 22}
        // in 140 by 23.
        EXPECT_EQ(probe.EditRect(), (TRect{4, 1, 136, 22}));
        EXPECT_EQ(probe.CharY(), e->Canvas().TextHeight(u"Sample Text"));
        // The line is centred in the area's 21 pixel height: a CharY of 15 gives 3.
        EXPECT_EQ(probe.TextOutY(), (21 - probe.CharY()) / 2);
        // The four corners show the face colour, so the frame's corners are cut.
        for (TPoint p : {TPoint{0, 0}, TPoint{139, 0}, TPoint{139, 22}, TPoint{0, 22}})
            EXPECT_EQ(Px(20 + p.X, 20 + p.Y), Face);
        for (TPoint p : {TPoint{1, 0}, TPoint{0, 1}, TPoint{139, 11}, TPoint{70, 22}})
            EXPECT_EQ(Px(20 + p.X, 20 + p.Y), c.frame);
        // Just inside the frame, at both ends of the diagonal, is the window colour.
        EXPECT_EQ(Px(20 + 1, 20 + 1), clWindow);
        EXPECT_EQ(Px(20 + 138, 20 + 21), clWindow);
        // The text area in form coordinates: (20 + 4, 20 + 1) to (20 + 136, 20 + 22).
        const TRect area{24, 21, 156, 42};
        const int tw = probe.Width(u"1234,5");
        if (c.highlight) {
            // The highlight covers exactly the selected text's cell.
            const int top = 21 + probe.TextOutY();
            // Every pixel in the area that is not window colour lies in the highlight cell, from x
            // 24 to 24 plus the text width and over one line height, clipped to the area.
            EXPECT_EQ(Ink(area, clWindow),
                      Intersect(area, {24, top, 24 + tw, top + probe.CharY()}));
            EXPECT_GT(Count(area, Selection), 0);
            EXPECT_GT(Count(area, clWhite), 0); // the white glyphs
        } else {
            // Without the focus a selection draws no highlight, as the SelectAllThenLeave case
            // shows.
            EXPECT_EQ(Count(area, Selection), 0);
            const TRect ink = Ink(area, clWindow);
            ASSERT_FALSE(ink.IsEmpty());
            EXPECT_GE(ink.Left, 24);
            EXPECT_LE(ink.Right, 24 + tw + 1);
            if (c.action == Disable) {
                EXPECT_GE(Darkest(area), 0xA0);
            } else {
                EXPECT_LT(Darkest(area), 0x40);
            }
        }
        delete e;
        delete other;
    }
}

// The text is laid out on fractional advances, so a part of it is not as wide as it is alone.
// Every selection of these texts, made either way: the highlight runs from the caret's x at one
// end to the caret's x at the other, and inside it each pixel is the white rendering of the
// very coverage the black text had there (white over the selection colour leaves the red
// channel at the coverage, black over the window colour at 255 less it).
TEST_F(PaintTest, EditHighlightMeetsTheCaretAndCoversTheGlyphsExactly) {
    // Uses the default bounds and text area of the other edit tests, with x 24 to 156 as the text
    // columns.
    auto* e = new TSPCEdit(form);
    e->SetBounds(20, 20, 140, 23);
    ui.show();
    e->SetFocus();
    TSPCEditProbe probe{*e};
    // The rows of one text line, from the centred TextOutY down one line height.
    const int top = 21 + probe.TextOutY(), bottom = top + probe.CharY();
    const int left = 24, right = 156;
    const auto row = [&](int y) {
        std::vector<TColor> r;
        for (int x = left; x < right; ++x)
            r.push_back(Px(x, y));
        return r;
    };
    // Home, home presses of Right, then steps extending presses in dir; returns the caret's left
    // x, the end of the selection the caret sits at.
    const auto caretAfter = [&](int home, int steps, std::uint16_t dir) {
        ui.pressKey(VK_HOME);
        for (int i = 0; i < home; ++i)
            ui.pressKey(VK_RIGHT);
        for (int i = 0; i < steps; ++i)
            ui.pressKey(dir, true);
        return ui.caretRect().Left;
    };
    int cases = 0, misplaced = 0;
    for (const char16_t* text : {u"1234,5678", u"0,0156", u"Sell 0,01 lot"}) {
        e->SetText(text);
        const int n = int(e->Text().size());
        ui.pressKey(VK_HOME);
        // Snapshot of the unselected text, taken with the caret at Home, to compare against each
        // highlighted rendering.
        std::vector<std::vector<TColor>> plain;
        for (int y = top; y < bottom; ++y)
            plain.push_back(row(y));
        for (int L = 0; L < n; ++L)
            for (int R = L + 1; R <= n; ++R)
                for (bool forward : {true, false}) {
                    SCOPED_TRACE(testing::Message() << std::string(text, text + n) << " " << L
                                                    << ".." << R << (forward ? " >" : " <"));
                    ++cases;
                    // Forward: caret to L, then extend right to R, leaving the caret at R;
                    // backward: caret to R, extend left to L, leaving it at L. SelStart is L
                    // either way.
                    const int caretX =
                        forward ? caretAfter(L, R - L, VK_RIGHT) : caretAfter(R, R - L, VK_LEFT);
                    ASSERT_EQ(e->SelStart(), L);
                    // The highlight's columns: those where the selection colour shows.
                    int hl = right, hr = left;
                    std::vector<std::vector<TColor>> lit;
                    for (int y = top; y < bottom; ++y)
                        lit.push_back(row(y));
                    for (const auto& r : lit)
                        for (int i = 0; i < int(r.size()); ++i)
                            if (r[std::size_t(i)] == Selection) {
                                hl = std::min(hl, left + i);
                                hr = std::max(hr, left + i + 1);
                            }
                    // The highlight's edge on the caret's side meets the caret's x.
                    EXPECT_EQ(forward ? hr : hl, caretX);
                    // Zero steps collapses the selection and puts the caret at the other end, L
                    // forward and R backward, to measure that edge; this is why SelLength is then
                    // 0.
                    const int otherX =
                        forward ? caretAfter(L, 0, VK_RIGHT) : caretAfter(R, 0, VK_RIGHT);
                    EXPECT_EQ(forward ? hl : hr, otherX);
                    ASSERT_EQ(e->SelLength(), 0);
                    bool same = true;
                    for (std::size_t y = 0; y < lit.size(); ++y)
                        for (int i = 0; i < int(lit[y].size()); ++i) {
                            const TColor was = plain[y][std::size_t(i)];
                            const TColor now = lit[y][std::size_t(i)];
                            const int x = left + i;
                            // Only the red channel is compared inside the highlight, where the
                            // selection colour mixes into the others; a plain pixel with red 0x40
                            // must read red 0xBF there.
                            const TColor want =
                                x >= hl && x < hr ? RGB(255 - GetRValue(was), 0, 0) : was;
                            const bool ok =
                                x >= hl && x < hr ? GetRValue(now) == GetRValue(want) : now == want;
                            // Only the first wrong pixel of each selection is reported, to keep
                            // the failure output short.
                            if (!ok && same) {
                                ADD_FAILURE() << "pixel " << x << "," << top + int(y) << " was "
                                              << std::hex << was << " now " << now;
                                same = false;
                            }
                        }
                    // Counts selections with any wrong pixel, so the final message gives how many
                    // of all cases failed.
                    misplaced += !same;
                }
    }
    EXPECT_EQ(misplaced, 0) << "of " << cases;
    delete e;
}

TEST_F(PaintTest, EditFontChangeRemeasuresLineAndHighlight) {
    auto* e = new TSPCEdit(form);
    e->SetBounds(20, 20, 140, 23);
    e->SetText(u"0,01");
    ui.show();
    e->SetFocus();
    e->SelectAll();
    TSPCEditProbe probe{*e};
    // Width of the highlight over the whole text in the starting font.
    const int narrow = probe.SelLengthX();
    // A new font size; the check below expects the selected text to widen.
    e->Font().SetHeight(-20);
    ui.settle();
    EXPECT_EQ(probe.Broken(), ""); // the highlight measured anew in the new font
    EXPECT_GT(probe.SelLengthX(), narrow);
    EXPECT_EQ(probe.CharY(), e->Canvas().TextHeight(u"Sample Text"));
    EXPECT_EQ(probe.TextOutY(), (21 - probe.CharY()) / 2);
    const int top = 21 + probe.TextOutY();
    // The highlight cell follows the new line height and text width, clipped to the text area.
    EXPECT_EQ(
        Ink({24, 21, 156, 42}, clWindow),
        Intersect({24, 21, 156, 42}, {24, top, 24 + probe.SelLengthX(), top + probe.CharY()}));
}

TEST_F(PaintTest, EditClipsLongTextAndItsHighlightToTheTextArea) {
    auto* e = new TSPCEdit(form);
    // 47 by 21 gives a text area of {4, 1, 43, 20} by the same margins as above.
    e->SetBounds(20, 20, 47, 21); // the lot field's size
    e->SetText(u"123456789012345678901234567890");
    ui.show();
    e->SetFocus();
    ui.pressKey(VK_HOME);
    // Home then an extending End selects all 30 characters and scrolls the text, so it starts left
    // of the area.
    ui.pressKey(VK_END, true); // everything selected, the text scrolled to its end
    TSPCEditProbe probe{*e};
    EXPECT_EQ(probe.EditRect(), (TRect{4, 1, 43, 20}));
    EXPECT_EQ(e->SelLength(), 30);
    EXPECT_LT(probe.TextOutX(), 0);
    // Margins and frame stay clear of text and highlight.
    for (int y = 21; y < 40; ++y) {
        for (int x = 21; x < 24; ++x)
            EXPECT_EQ(Px(x, y), clWindow) << x << "," << y;
        for (int x = 63; x < 66; ++x)
            EXPECT_EQ(Px(x, y), clWindow) << x << "," << y;
    }
    // The highlight still shows within the text area itself.
    EXPECT_GT(Count({24, 21, 63, 40}, Selection), 0);
}

} // namespace
} // namespace vor
