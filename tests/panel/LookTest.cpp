// The whole panel as presented: fixed pixels where the layout fixes them, text where the
// layout puts it, and the window's answers to the mouse.
#include "tests/panel/PanelFixture.h"

namespace vor {
namespace {

// Every pixel check below compares exactly against these colours. Face is expected on uncovered
// background and on every cut corner. Line is expected on the outer frame, the separators and the
// rings of framed controls.
constexpr TColor Face = 0xF0F0F0, Line = 0xA0A0A0, White = 0xFFFFFF;
constexpr TColor BoxFrame = 0x505050, Arrow = 0x5F5F5F;

// The glyphs as they should appear, '#' opaque.
const std::vector<std::string> NextArt = {
    ".............", ".............", ".............", ".....#.......", ".....##......",
    ".....###.....", ".....####....", ".....###.....", ".....##......", ".....#.......",
    ".............", ".............", "............."};
// This is NextArt mirrored left to right about column 6, so both arrows share one centre column
// inside their buttons.
const std::vector<std::string> PreviousArt = {
    ".............", ".............", ".............", ".......#.....", "......##.....",
    ".....###.....", "....####.....", ".....###.....", "......##.....", ".......#.....",
    ".............", ".............", "............."};
// Both 15 by 15 glyphs are drawn at offset 1,1 in the flat buttons. Here only rows 9 and 10 carry
// ink, a bar across columns 4 to 10.
const std::vector<std::string> MinimizeArt = {
    "...............", "...............", "...............", "...............", "...............",
    "...............", "...............", "...............", "...............", "....#######....",
    "....#######....", "...............", "...............", "...............", "..............."};
const std::vector<std::string> ExitArt = {
    "...............", "...............", "...............", "...............", "....##...##....",
    "....###.###....", ".....#####.....", "......###......", ".....#####.....", "....###.###....",
    "....##...##....", "...............", "...............", "...............", "..............."};

// Right and Bottom are one past the last pixel, so the ring is the outermost one-pixel border. For
// a rect with Left 0 and Right 5, the ring columns are 0 and 4.
bool OnRing(const TRect& r, int x, int y) {
    return x == r.Left || x == r.Right - 1 || y == r.Top || y == r.Bottom - 1;
}
// These are the four pixels where two sides of the ring meet. The framed controls tested here
// leave them in Face, which cuts the corners.
bool IsCorner(const TRect& r, int x, int y) {
    return (x == r.Left || x == r.Right - 1) && (y == r.Top || y == r.Bottom - 1);
}

class LookTest : public PanelTest {
  protected:
    TColor Px(int x, int y) const { return ui->readPixel(x, y); }
    // Pixels inside r that are not the given background.
    int Ink(const TRect& r, TColor background) const {
        // Any pixel that differs from background counts, not only darker ones, so a single
        // anti-aliasing shade is counted as ink.
        int n = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
                n += Px(x, y) != background;
        return n;
    }
    // at is the glyph's top-left offset inside b. Every cell is checked, so a '.' must read
    // exactly Face. The width comes from the first row, so all rows are taken to be equally long.
    void ExpectGlyph(TSPCButton* b, TPoint at, const std::vector<std::string>& art, TColor ink) {
        for (int y = 0; y < int(art.size()); ++y)
            for (int x = 0; x < int(art[0].size()); ++x)
                EXPECT_EQ(Px(b->Left() + at.X + x, b->Top() + at.Y + y),
                          art[std::size_t(y)][std::size_t(x)] == '#' ? ink : Face)
                    << ToUtf8(b->Name()) << " glyph " << x << "," << y;
    }
};

TEST_F(LookTest, ThePanelMatchesItsFixedPixels) {
    Start();
    // These are the y positions of the horizontal separators, each expected from x 8 to 123
    // inclusive.
    const int rows[] = {34, 64, 114, 144, 176, 230, 288};
    std::vector<TControl*> controls;
    for (int i = 0; i < form->Panel->ControlCount(); ++i)
        controls.push_back(form->Panel->Controls(i));
    // The count guards the coverage test below: a missing control would let its area be checked as
    // plain background and fail there instead.
    ASSERT_EQ(controls.size(), 22u);

    // The window is 132 by 334, as TheWindowIsWhereTheDescriptionSays checks. The outermost pixel
    // on each side belongs to the frame.
    for (int y = 0; y < 334; ++y) {
        for (int x = 0; x < 132; ++x) {
            const bool frame = x == 0 || x == 131 || y == 0 || y == 333;
            const bool separator =
                std::find(std::begin(rows), std::end(rows), y) != std::end(rows) && x >= 8 &&
                x <= 123;
            // Frame and separators are checked before coverage, so a control lying over a
            // separator row must still show Line there.
            if (frame || separator) {
                EXPECT_EQ(Px(x, y), Line) << x << "," << y;
                continue;
            }
            // Pixels under any control are left to the per-control checks that follow.
            bool covered = false;
            for (TControl* c : controls)
                covered = covered || c->BoundsRect().Contains({x, y});
            if (!covered) {
                EXPECT_EQ(Px(x, y), Face) << "background " << x << "," << y;
            }
        }
    }

    // Frames with cut corners: edits and the six framed buttons in 0xA0A0A0; the flat
    // Minimize and Exit show none until the pointer is over them.
    for (TControl* c : controls) {
        // Only edits and buttons carry the cut-corner ring; labels and check boxes are skipped
        // here.
        const bool edit = dynamic_cast<TSPCEdit*>(c) != nullptr;
        auto* button = dynamic_cast<TSPCButton*>(c);
        if (!edit && !button) continue;
        const TRect r = c->BoundsRect();
        // Flat buttons are expected to show their ring in Face, so this passes only while no hover
        // frame is drawn.
        const TColor ring = button && button->FlatStyle() ? Face : Line;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
                if (OnRing(r, x, y)) {
                    EXPECT_EQ(Px(x, y), IsCorner(r, x, y) ? Face : ring)
                        << ToUtf8(c->Name()) << " " << x << "," << y;
                }
    }

    // The arrows sit at 8,4 and are drawn in Arrow; the flat buttons' glyphs sit at 1,1 and are
    // drawn in Line.
    ExpectGlyph(form->NextButton, {8, 4}, NextArt, Arrow);
    ExpectGlyph(form->PreviousButton, {8, 4}, PreviousArt, Arrow);
    ExpectGlyph(form->MinimizeButton, {1, 1}, MinimizeArt, Line);
    ExpectGlyph(form->ExitButton, {1, 1}, ExitArt, Line);

    // The check boxes: a 13 x 13 box with cut corners, white inside, no mark.
    for (TSPCCheckBox* c : {form->OrderCheckBox, form->PauseCheckBox, form->ScreenCheckBox}) {
        // The box spans from Left plus 2 to Left plus 14, which is 13 pixels. Its ring must be
        // BoxFrame, its corners Face and its inside White.
        const TRect box{c->Left() + 2, c->Top() + 2, c->Left() + 15, c->Top() + 15};
        for (int y = box.Top; y < box.Bottom; ++y)
            for (int x = box.Left; x < box.Right; ++x)
                EXPECT_EQ(Px(x, y), IsCorner(box, x, y) ? Face
                                    : OnRing(box, x, y) ? BoxFrame
                                                        : White)
                    << ToUtf8(c->Name()) << " " << x << "," << y;
        // The caption begins at column 19, right of an empty gap.
        EXPECT_EQ(Ink({c->Left() + 15, c->Top(), c->Left() + 19, c->Top() + 17}, Face), 0);
        // More than 20 ink pixels from column 19 to the right edge shows a caption was drawn. The
        // height of 17 keeps the count to the caption's own band.
        EXPECT_GT(Ink({c->Left() + 19, c->Top(), c->Left() + c->Width(), c->Top() + 17}, Face), 20);
    }
}

TEST_F(LookTest, TextStandsWhereTheLayoutPutsIt) {
    Start();
    for (TLabel* l : {form->LotLabel, form->BreakevenLabel, form->StopLabel, form->ProfitLabel}) {
        EXPECT_EQ(l->Left(), 8);
        // More than 10 ink pixels inside the label's bounds shows its text is drawn within them,
        // not beside them.
        EXPECT_GT(Ink(l->BoundsRect(), Face), 10) << ToUtf8(l->Name());
    }
    // The disabled "Price" is grey: nothing darker than the disabled look.
    const TRect price = form->PriceLabel->BoundsRect();
    // The disabled label still draws text. Every red channel at 0xA0 or above means no pixel is
    // darker in red than Line.
    EXPECT_GT(Ink(price, Face), 10);
    for (int y = price.Top; y < price.Bottom; ++y)
        for (int x = price.Left; x < price.Right; ++x)
            EXPECT_GE(GetRValue(Px(x, y)), 0xA0);

    // Captions centred on their buttons: ink on both halves, none on the frame's inner ring.
    for (TSPCButton* b :
         {form->BuyButton, form->SellButton, form->ModifyButton, form->CloseButton}) {
        const TRect r = b->BoundsRect();
        // This is an integer midpoint: a button from 10 to 61 gives 35, so the right half gets the
        // extra column.
        const int mid = (r.Left + r.Right) / 2;
        // The 2-pixel inset skips the ring and the inner ring, so only caption pixels can count as
        // ink.
        EXPECT_GT(Ink({r.Left + 2, r.Top + 2, mid, r.Bottom - 2}, Face), 5) << ToUtf8(b->Name());
        EXPECT_GT(Ink({mid, r.Top + 2, r.Right - 2, r.Bottom - 2}, Face), 5) << ToUtf8(b->Name());
    }
    // The fields' texts stand left in their text areas; the empty ticket shows nothing.
    const TRect lot = form->LotEdit->BoundsRect();
    // The three columns after the frame must stay blank, while text must show within the next 26
    // columns.
    EXPECT_EQ(Ink({lot.Left + 1, lot.Top + 1, lot.Left + 4, lot.Bottom - 1}, White), 0);
    EXPECT_GT(Ink({lot.Left + 4, lot.Top + 1, lot.Left + 30, lot.Bottom - 1}, White), 10);
    const TRect ticket = form->TicketEdit->BoundsRect();
    // The ticket field starts empty, so every pixel inside its ring must stay White.
    EXPECT_EQ(Ink({ticket.Left + 1, ticket.Top + 1, ticket.Right - 1, ticket.Bottom - 1}, White),
              0);
}

// Pending becomes the PendingOrders setting before Start. Moves says whether the press must start
// exactly one system move of the window.
struct PressCase {
    const char* Name;
    TPoint Where;
    TMouseButton Button;
    bool Pending;
    bool Moves;
};

// The same spot on the price label moves the window only while the label is disabled (Pending
// false). Enabled, the label keeps the press.
const PressCase Presses[] = {
    {"BackgroundLeft", at::Background, TMouseButton::mbLeft, false, true},
    {"BackgroundRight", at::Background, TMouseButton::mbRight, false, true},
    {"BackgroundMiddle", at::Background, TMouseButton::mbMiddle, false, true},
    {"LotLabel", at::LotLabel, TMouseButton::mbLeft, false, false},
    {"DisabledPriceLabel", at::PriceLabel, TMouseButton::mbLeft, false, true},
    {"EnabledPriceLabel", at::PriceLabel, TMouseButton::mbLeft, true, false},
    {"BuyButton", at::BuyButton, TMouseButton::mbLeft, false, false},
};

class PressTest : public LookTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(PressTest, OnlyTheBackgroundMovesTheWindow) {
    const PressCase& c = GetParam();
    // The settings are written before Start, since the form is created, and reads them, inside
    // Start.
    WriteSettings(std::string("[Trade]\r\nPendingOrders=") + (c.Pending ? "1" : "0") + "\r\n");
    Start();
    ui->click(c.Where.X, c.Where.Y, c.Button);
    EXPECT_EQ(ui->window().SystemMoveCount(), c.Moves ? 1 : 0);
    if (c.Moves) {
        EXPECT_EQ(ui->window().SystemMoveButton(), c.Button);
        // A press that moves must also release the mouse capture at least once and hand the window
        // the same button.
        EXPECT_GE(ui->window().ReleaseCaptureCount(), 1);
    }
}

// The generator uses each case's Name as the test's suffix, so the names must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Panel, PressTest, ::testing::ValuesIn(Presses),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LookTest, TabMovesTheFocusNowhere) {
    Start();
    Click(at::LotEdit);
    // Tab must leave the focus on the lot field instead of stepping on to another control.
    ui->pressKey(VK_TAB);
    EXPECT_EQ(form->ActiveControl(), form->LotEdit);
}

TEST_F(LookTest, TheWindowIsWhereTheDescriptionSays) {
    Start();
    // The caption and styles are read from the parameters the window was created with; the size is
    // read from the window itself.
    const WindowParams& p = ui->window().Params();
    EXPECT_EQ(p.Caption, u"Vorandel");
    EXPECT_TRUE(p.Borderless);
    EXPECT_TRUE(p.StayOnTop);
    EXPECT_EQ(ui->window().Width(), 132);
    EXPECT_EQ(ui->window().Height(), 334);
}

} // namespace
} // namespace vor
