// The order of focus, state changes and events under the mouse, and the edit's caret
// placement, drag selection, Shift+click, word selection and cursor.
#include "controls/DOVButton.h"
#include "controls/DOVCheckBox.h"
#include "controls/DOVEdit.h"
#include "tests/controls/Fixture.h"
#include "tests/controls/Probes.h"

#include "platform/ui/SystemApi.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace vor {
namespace {

using Log = std::vector<std::string>;

class MouseTest : public ControlsTest {
  protected:
    // An edit that holds the focus first, to see its exit come before anything else.
    TSPCEdit* FocusedEdit(Log& log) {
        // The edit stands at y 150, away from the controls under test. Its "exit" entry shows the
        // focus leaving before the pressed control's first event.
        auto* e = new TSPCEdit(form);
        e->SetBounds(20, 150, 140, 23);
        e->OnExit = [&log](TObject*) { log.push_back("exit"); };
        ui.show();
        e->SetFocus();
        return e;
    }
};

// ---- button ----------------------------------------------------------------------------------

TEST_F(MouseTest, ButtonClickRunsFocusDownClickUpInOrder) {
    Log log;
    auto* b = Put<TSPCButton>(20, 20);
    TSPCButtonProbe probe{*b};
    // The string records the button's look and focus at the moment each event fires.
    auto state = [&](const char* what) {
        return std::string(what) + (probe.IsDown() ? " down" : " up") +
               (probe.IsFocused() ? " focused" : "");
    };
    b->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) {
        log.push_back(state("mousedown"));
    };
    b->OnClick = [&](TObject*) { log.push_back(state("click")); };
    b->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) {
        log.push_back(state("mouseup"));
    };
    FocusedEdit(log);
    ui.click(50, 30);
    // By the time OnMouseDown runs, the old control has exited and the button is already pressed
    // and focused. OnClick fires while the button still looks pressed, and OnMouseUp fires after
    // it is released.
    EXPECT_EQ(log,
              (Log{"exit", "mousedown down focused", "click down focused", "mouseup up focused"}));

    // The button must not be pressed on leaving it. A double click gives only one click, because
    // its second press and release produce no click. A right press keeps the pressed look and logs
    // no release when the button is released away from the button.
    const struct {
        const char* name;
        void (*act)(HeadlessUi&);
        Log events;
        bool downAfter;
    } cases[] = {
        {"press, leave, release: no click",
         [](HeadlessUi& u) {
             u.mouseDown(50, 30);
             u.mouseMove(200, 200);
             u.mouseUp(200, 200);
         },
         {"mousedown down focused", "mouseup up focused"},
         false},
        {"double click: one click",
         [](HeadlessUi& u) { u.doubleClick(50, 30); },
         {"mousedown down focused", "click down focused", "mouseup up focused",
          "mousedown down focused", "mouseup up focused"},
         false},
        {"right press: pressed look, no click, kept until a release reaches the button",
         [](HeadlessUi& u) {
             u.mouseDown(50, 30, TMouseButton::mbRight);
             u.mouseMove(200, 200);
             u.mouseUp(200, 200, TMouseButton::mbRight);
         },
         {"mousedown down focused"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        c.act(ui);
        EXPECT_EQ(log, c.events);
        EXPECT_EQ(probe.IsDown(), c.downAfter);
        ui.click(50, 30, TMouseButton::mbMiddle); // whatever is left, a release clears it
    }
}

// Enter and leave fire on each crossing, whether or not the style is flat. The flat border reads
// 0xA0A0A0 under the pointer and 0xF0F0F0 away from it.
TEST_F(MouseTest, ButtonHoverEventsAndNoInputWhileDisabled) {
    Log log;
    auto* b = Put<TSPCButton>(20, 20);
    b->SetOnMouseEnter([&](TObject*) { log.push_back("enter"); });
    b->SetOnMouseLeave([&](TObject*) { log.push_back("leave"); });
    b->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { log.push_back("down"); };
    ui.show();
    ui.mouseMove(50, 30);
    ui.mouseMove(200, 200);
    b->SetFlatStyle(true);
    ui.mouseMove(50, 30);
    EXPECT_EQ(TSPCButtonProbe{*b}.FlatBorderColor(), 0xA0A0A0);
    ui.mouseMove(200, 200);
    EXPECT_EQ(TSPCButtonProbe{*b}.FlatBorderColor(), 0xF0F0F0);
    EXPECT_EQ(log, (Log{"enter", "leave", "enter", "leave"}));
    // A disabled button gets no OnMouseDown and does not take the pressed look.
    b->SetEnabled(false);
    ui.click(50, 30);
    EXPECT_EQ(std::count(log.begin(), log.end(), "down"), 0);
    EXPECT_FALSE(TSPCButtonProbe{*b}.IsDown());
}

// ---- check box -------------------------------------------------------------------------------

TEST_F(MouseTest, CheckBoxTogglesOnThePress) {
    Log log;
    auto* cb = Put<TSPCCheckBox>(20, 20);
    auto state = [&](const char* what) {
        return std::string(what) + (cb->Checked() ? " on" : " off");
    };
    cb->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) {
        log.push_back(state("mousedown"));
    };
    cb->OnClick = [&](TObject*) { log.push_back(state("click")); };
    cb->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) {
        log.push_back(state("mouseup"));
    };
    FocusedEdit(log);
    // (30, 28) lies inside the check box placed at (20, 20). The box is already checked when
    // OnMouseDown runs, so it flips at the press and not at the release.
    ui.click(30, 28);
    EXPECT_EQ(log, (Log{"exit", "mousedown on", "click on", "mouseup on"}));
    EXPECT_TRUE(TSPCCheckBoxProbe{*cb}.IsFocused());

    // Every button flips the box at its press: after the first click it goes on, off, on, off.
    // Only a left press released inside fires OnClick. A double click flips it twice, with one
    // click after the first flip.
    const struct {
        const char* name;
        void (*act)(HeadlessUi&);
        Log events;
    } cases[] = {
        {"press inside, release outside",
         [](HeadlessUi& u) {
             u.mouseDown(30, 28);
             u.mouseUp(250, 200);
         },
         {"mousedown off", "mouseup off"}},
        {"right button",
         [](HeadlessUi& u) { u.click(30, 28, TMouseButton::mbRight); },
         {"mousedown on", "mouseup on"}},
        {"middle button",
         [](HeadlessUi& u) { u.click(30, 28, TMouseButton::mbMiddle); },
         {"mousedown off", "mouseup off"}},
        {"double click: twice flipped, one click in between",
         [](HeadlessUi& u) { u.doubleClick(30, 28); },
         {"mousedown on", "click on", "mouseup on", "mousedown off", "mouseup off"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        c.act(ui);
        EXPECT_EQ(log, c.events);
    }

    log.clear();
    // Setting Checked from code fires no handler. A disabled box neither logs nor flips.
    cb->SetChecked(true); // from code: no event
    EXPECT_TRUE(cb->Checked());
    cb->SetEnabled(false);
    ui.click(30, 28);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(cb->Checked());
}

TEST_F(MouseTest, CheckBoxLetsTheOldControlExitBeforeItFlips) {
    Log log;
    auto* cb = Put<TSPCCheckBox>(20, 20);
    cb->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) {
        log.push_back(cb->Checked() ? "mousedown on" : "mousedown off");
    };
    TSPCEdit* e = FocusedEdit(log);
    // The exit handler still sees the box unchecked, so the focus move finishes before the press
    // flips the box.
    e->OnExit = [&](TObject*) { log.push_back(cb->Checked() ? "exit on" : "exit off"); };
    ui.click(30, 28);
    EXPECT_EQ(log, (Log{"exit off", "mousedown on"}));
}

// ---- both: presses that come to nothing --------------------------------------------------------

// When the old control's exit handling raises, the press that moves the focus is cut short: the
// error report shows, the pressed control raises nothing and holds no capture, and its release
// clicks nothing. So on any window system: whether the report takes the activation away (as a
// real message box does) or not.
TEST_F(MouseTest, APressWhoseFocusMoveFailsClicksNothing) {
    Log log;
    auto* b = Put<TSPCButton>(20, 20);
    auto* cb = Put<TSPCCheckBox>(20, 60);
    TSPCEdit* e = FocusedEdit(log);
    e->OnExit = [&](TObject*) {
        log.push_back("exit");
        throw Exception(u"Invalid argument");
    };
    for (TCustomControl* c : {static_cast<TCustomControl*>(b), static_cast<TCustomControl*>(cb)}) {
        c->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) {
            log.push_back("mousedown");
        };
        c->OnClick = [&](TObject*) { log.push_back("click"); };
        c->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) {
            log.push_back("mouseup");
        };
    }
    // Each press is run twice: once with the report leaving the window active, and once with it
    // taking the activation away and handing it back.
    for (bool boxTakesActivation : {false, true}) {
        ui.backend().OnMessageBox = [&](const MessageBoxRecord&) {
            if (!boxTakesActivation) return;
            ui.backend().SetActive(ui.window(), false);
            ui.backend().SetActive(ui.window(), true);
        };
        for (TPoint p : {TPoint{50, 30}, TPoint{30, 68}}) {
            SCOPED_TRACE(std::string(p.Y == 30 ? "button" : "check box") +
                         (boxTakesActivation ? ", the box takes the activation" : ""));
            log.clear();
            ui.backend().ClearMessageBoxes();
            // After the failed press no control holds the capture, and the release logs only
            // "mouseup". There is exactly one report, carrying the exception's text, and the focus
            // stays on the edit. The button is not pressed and the box is not flipped.
            ui.mouseDown(p.X, p.Y);
            EXPECT_EQ(GetCaptureControl(), nullptr);
            ui.mouseUp(p.X, p.Y);
            EXPECT_EQ(log, (Log{"exit", "mouseup"}));
            ASSERT_EQ(ui.messageBoxes().size(), 1u);
            EXPECT_EQ(ui.lastMessageBox()->Text, u"Invalid argument");
            EXPECT_EQ(form->ActiveControl(), e);
            EXPECT_FALSE(TSPCButtonProbe{*b}.IsDown());
            EXPECT_FALSE(cb->Checked());
        }
    }
    ui.backend().OnMessageBox = nullptr;
}

// A pressed button or check box whose capture is taken away (the window deactivated, the
// control disabled or hidden for a moment) clicks nothing at the release, even inside.
TEST_F(MouseTest, APressWhoseCaptureIsTakenAwayClicksNothing) {
    Log log;
    auto* b = Put<TSPCButton>(20, 20);
    auto* cb = Put<TSPCCheckBox>(20, 60);
    ui.show();
    const struct {
        const char* name;
        std::function<void(TControl*)> takeAway;
    } ways[] = {
        {"deactivation",
         [&](TControl*) {
             ui.deactivate();
             ui.activate();
         }},
        {"disabling",
         [](TControl* c) {
             c->SetEnabled(false);
             c->SetEnabled(true);
         }},
        {"hiding",
         [](TControl* c) {
             c->SetVisible(false);
             c->SetVisible(true);
         }},
    };
    for (TCustomControl* c : {static_cast<TCustomControl*>(b), static_cast<TCustomControl*>(cb)}) {
        c->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) {
            log.push_back("mousedown");
        };
        c->OnClick = [&](TObject*) { log.push_back("click"); };
        c->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) {
            log.push_back("mouseup");
        };
        const TPoint p = c == b ? TPoint{50, 30} : TPoint{30, 68};
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(c == b ? "button, " : "check box, ") + way.name);
            log.clear();
            // A full click first shows the control logging "mousedown", "click" and "mouseup".
            // After the capture is taken away, the next press ends with "mouseup" and no click.
            ui.click(p.X, p.Y); // the control works before
            ui.mouseDown(p.X, p.Y);
            way.takeAway(c);
            EXPECT_EQ(GetCaptureControl(), nullptr);
            ui.mouseUp(p.X, p.Y);
            EXPECT_EQ(log, (Log{"mousedown", "click", "mouseup", "mousedown", "mouseup"}));
            EXPECT_FALSE(TSPCButtonProbe{*b}.IsDown());
        }
    }
}

// ---- edit ------------------------------------------------------------------------------------

class EditMouseTest : public MouseTest {
  protected:
    void SetUp() override {
        e = new TSPCEdit(form);
        e->SetBounds(20, 20, 140, 23);
        ui.show();
    }
    // Client x of the boundary before character k, as the edit lays the text out now.
    int BoundaryX(int k) const {
        TSPCEditProbe p{*e};
        return p.EditRect().Left + p.TextOutX() +
               e->Canvas().TextBoundaries(e->Text())[std::size_t(k)];
    }
    // The character's width inside the line, which need not be its width alone.
    int CharW(int k) const { return BoundaryX(k + 1) - BoundaryX(k); }
    int Caret() const { return TSPCEditProbe{*e}.CaretPos(); }

    TSPCEdit* e = nullptr;
};

// The half-way pixel goes to the side the caret comes from. For an even width w = 6, x + 3 gives k
// when walking from the start, and also gives k + 1 when walking from the end, since xEnd - 3 = x
// + 3. For w = 7 both walks split between x + 3 and x + 4.
TEST_F(EditMouseTest, CaretPosFromXDecidesAtHalfACharacter) {
    e->SetText(u"0,01 ab");
    TSPCEditProbe probe{*e};
    const int n = int(e->Text().size());
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        const int x = BoundaryX(k), w = CharW(k), xEnd = BoundaryX(k + 1);
        // Walking right from the start: up to half the width stays before the character.
        probe.Place(0, -1);
        EXPECT_EQ(probe.CaretPosFromX(x + w / 2), k);
        EXPECT_EQ(probe.CaretPosFromX(x + w / 2 + 1), k + 1);
        // Walking left from the end: from half the width on it stays after the character.
        probe.Place(n, -1);
        EXPECT_EQ(probe.CaretPosFromX(xEnd - w / 2), k + 1);
        EXPECT_EQ(probe.CaretPosFromX(xEnd - w / 2 - 1), k);
    }
    // Positions left of the text or right of it give 0 or n, whatever the caret's current place.
    for (int from : {0, 3, n}) {
        probe.Place(from, -1);
        EXPECT_EQ(probe.CaretPosFromX(BoundaryX(0)), 0);
        EXPECT_EQ(probe.CaretPosFromX(-50), 0);
        EXPECT_EQ(probe.CaretPosFromX(BoundaryX(n)), n);
        EXPECT_EQ(probe.CaretPosFromX(500), n);
    }
}

TEST_F(EditMouseTest, ClicksPlaceTheCaretShiftClicksExtendFromTheAnchor) {
    e->SetText(u"abcdef");
    Log log;
    e->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { log.push_back("down"); };
    const int y = 30;
    ui.click(20 + BoundaryX(1), y);
    EXPECT_TRUE(e->Focused());
    EXPECT_EQ(Caret(), 1);
    // A Shift+click keeps the anchor at 1 and moves only the caret. Going to 4 selects "bcd", and
    // going back to 0 selects "a" with SelStart 0.
    ui.click(20 + BoundaryX(4), y, TMouseButton::mbLeft, ssShift);
    EXPECT_EQ(Caret(), 4);
    EXPECT_EQ(e->SelStart(), 1);
    EXPECT_EQ(e->SelLength(), 3);
    ui.click(20 + BoundaryX(0), y, TMouseButton::mbLeft, ssShift); // only the caret end moves
    EXPECT_EQ(Caret(), 0);
    EXPECT_EQ(e->SelStart(), 0);
    EXPECT_EQ(e->SelLength(), 1);
    ui.click(20 + BoundaryX(5), y); // without Shift: the selection goes
    EXPECT_EQ(Caret(), 5);
    EXPECT_EQ(e->SelLength(), 0);
    ui.click(20 + 2, y); // left of the text, inside the margin
    EXPECT_EQ(Caret(), 0);
    ui.click(150, y); // right of the text
    EXPECT_EQ(Caret(), 6);
    // Each of the six presses reached OnMouseDown, whether it was shifted or landed outside the
    // text.
    EXPECT_EQ(log.size(), 6u);
    EXPECT_EQ(TSPCEditProbe{*e}.Broken(), "");

    // The right button moves the caret and takes the focus, but drags select nothing.
    auto* other = Put<TSPCButton>(200, 100);
    other->SetFocus();
    // A right press moves the focus from the button to the edit and places the caret. Dragging
    // with it selects nothing.
    ui.mouseDown(20 + BoundaryX(2), y, TMouseButton::mbRight);
    EXPECT_TRUE(e->Focused());
    EXPECT_EQ(Caret(), 2);
    ui.mouseMove(20 + BoundaryX(5), y);
    ui.mouseUp(20 + BoundaryX(5), y, TMouseButton::mbRight);
    EXPECT_EQ(e->SelLength(), 0);

    // A disabled edit takes nothing, not even OnMouseDown.
    log.clear();
    // While disabled, the edit fires no OnMouseDown and its caret stays at 2.
    e->SetEnabled(false);
    ui.click(20 + BoundaryX(4), y);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Caret(), 2);
}

TEST_F(EditMouseTest, DraggingSelectsAndScrollsALongText) {
    e->SetText(u"abcdef");
    const int y = 30;
    // Dragging from boundary 1 to 4 selects "bcd". Moving left of the edit keeps anchor 1 and sets
    // the caret to 0.
    ui.mouseDown(20 + BoundaryX(1), y);
    ui.mouseMove(20 + BoundaryX(4), y);
    EXPECT_EQ(e->SelStart(), 1);
    EXPECT_EQ(e->SelLength(), 3);
    EXPECT_EQ(Caret(), 4);
    ui.mouseMove(0, y); // outside the edit, the capture keeps the moves coming
    EXPECT_EQ(e->SelStart(), 0);
    EXPECT_EQ(e->SelLength(), 1);
    ui.mouseUp(0, y);

    e->SetBounds(20, 20, 47, 21);
    e->SetText(u"1234567890123456789012345");
    ui.pressKey(VK_HOME); // the text at its start
    ASSERT_EQ(Caret(), 0);
    ASSERT_EQ(TSPCEditProbe{*e}.TextOutX(), 0);
    ui.mouseDown(20 + 5, y);
    // The pointer at form x 80 is right of the edit, which ends at 67. Each move scrolls the text
    // by some amount, and the loop gives up after 40 moves. At the end all 25 characters are
    // selected and the offset is negative.
    for (int i = 0; i < 40 && Caret() < 25; ++i) {
        ui.mouseMove(20 + 60, y);
        ASSERT_EQ(TSPCEditProbe{*e}.Broken(), "");
    }
    EXPECT_EQ(Caret(), 25);
    EXPECT_EQ(e->SelStart(), 0);
    EXPECT_EQ(e->SelLength(), 25);
    EXPECT_LT(TSPCEditProbe{*e}.TextOutX(), 0);
    ui.mouseUp(20 + 60, y);
}

TEST_F(EditMouseTest, DoubleClickSelectsTheWordOfTheFirstPress) {
    int dbl = 0;
    e->OnDblClick = [&](TObject*) { ++dbl; };
    // The cases show how a double click picks the word. A comma inside a number does not split it.
    // A boundary between a word and a delimiter, as at 3 in "1+2-3?4!5", takes the word, here "2".
    // A boundary between two delimiters selects nothing and leaves the caret there.
    const struct {
        const char* name;
        std::u16string text;
        int at; // the boundary the presses land on (-1: inside the last word)
        int selStart, selLength, caret;
    } cases[] = {
        {"second word", u"12 345", -1, 3, 3, 6},
        {"just after the space", u"12 345", 3, 3, 3, 6},
        {"first word", u"12 345", 1, 0, 2, 2},
        {"a number with a comma", u"0,01", 2, 0, 4, 4},
        {"delimiters", u"1+2-3?4!5", 3, 2, 1, 3},
        {"between two delimiters", u"a  b", 2, -1, 0, 2},
        {"empty", u"", 0, -1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e->SetText(c.text);
        const int n = int(c.text.size());
        // For at = -1, the press lands one pixel left of the last character's middle, so it stays
        // inside the last word.
        const int x = c.at < 0 ? BoundaryX(n) - CharW(n - 1) / 2 - 1 : BoundaryX(c.at);
        const int before = dbl;
        ui.doubleClick(20 + x, 30);
        EXPECT_EQ(dbl, before + 1);
        EXPECT_EQ(e->SelStart(), c.selStart);
        EXPECT_EQ(e->SelLength(), c.selLength);
        EXPECT_EQ(Caret(), c.caret);
        EXPECT_EQ(TSPCEditProbe{*e}.Broken(), "");
        // Advancing the clock keeps this case's presses from pairing with the next case's first
        // press.
        ui.advance(1000); // the next presses are not taken for a double click
    }
}

TEST_F(EditMouseTest, ShowsTheIBeamWhileThePointerIsOver) {
    e->SetCursor(TCursor::crArrow);
    // Over the edit, both the edit's cursor and the window's cursor are the I-beam. Leaving
    // restores crArrow, the cursor set before entering. A cursor assigned while inside is replaced
    // by that restored value.
    ui.mouseMove(60, 30);
    EXPECT_EQ(e->Cursor(), TCursor::crIBeam);
    EXPECT_EQ(ui.window().Cursor(), TCursor::crIBeam);
    ui.mouseMove(250, 200);
    EXPECT_EQ(e->Cursor(), TCursor::crArrow);
    ui.mouseMove(60, 30);
    e->SetCursor(TCursor::crDefault); // assigned while inside: lost on leaving
    ui.mouseMove(250, 200);
    EXPECT_EQ(e->Cursor(), TCursor::crArrow);
}

} // namespace
} // namespace vor
