// Timers on the virtual clock, the default error report, closing, the application's loop,
// the caret, labels and the screen.
#include "Probe.h"

#include "platform/sys/SysUtils.h"
#include "platform/ui/SystemApi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace vor::test {
namespace {

// Each test uses form, the probe control placed at (10,10) on it, the headless ui with its virtual
// clock, and the log of the probe's events.
class ApplicationTest : public ProbeFormTest {};

// The virtual clock moves only through ui.advance. advance(99) stops one short of the first
// interval, advance(1) reaches it, and the next 250 ms cover two more ticks, at t0 + 200 and t0 +
// 300.
TEST_F(ApplicationTest, TimerFiresOnTheVirtualClock) {
    auto* timer = new TTimer(form);
    timer->SetInterval(100);
    std::vector<std::uint64_t> at;
    timer->OnTimer = [&](TObject*) { at.push_back(ui.now()); };
    const std::uint64_t t0 = ui.now();
    ui.advance(99);
    EXPECT_TRUE(at.empty());
    ui.advance(1);
    ui.advance(250);
    EXPECT_EQ(at, (std::vector<std::uint64_t>{t0 + 100, t0 + 200, t0 + 300}));

    timer->SetEnabled(false);
    ui.advance(500);
    EXPECT_EQ(at.size(), 3u);
    // Enabling starts a fresh interval.
    timer->SetEnabled(true);
    ui.advance(100);
    EXPECT_EQ(at.size(), 4u);
    // The clock stood at t0 + 850 when the timer was enabled again, so the fourth tick comes at t0
    // + 950, not at t0 + 900 on the old schedule.
    EXPECT_EQ(at.back(), ui.now());
}

// AdvanceClock moves the backend's clock without running the loop. When settle then runs it, ten
// overdue intervals give a single tick, and the next tick follows a full interval later.
TEST_F(ApplicationTest, TicksTheLoopMissedMergeIntoOne) {
    auto* timer = new TTimer(form);
    timer->SetInterval(100);
    int ticks = 0;
    timer->OnTimer = [&](TObject*) { ++ticks; };
    ui.backend().AdvanceClock(1000); // the loop was busy for a second
    ui.settle();
    EXPECT_EQ(ticks, 1);
    ui.advance(100);
    EXPECT_EQ(ticks, 2);
}

// The first timer deletes itself on its first tick. The other timer still fires all three times in
// 30 ms, which shows that a timer freeing itself does not stop the rest being dispatched.
TEST_F(ApplicationTest, ATimerMayFreeItselfInItsHandler) {
    auto* timer = new TTimer(form);
    timer->SetInterval(10);
    auto* other = new TTimer(form);
    other->SetInterval(10);
    int ticks = 0;
    timer->OnTimer = [&](TObject*) { delete timer; };
    other->OnTimer = [&](TObject*) { ++ticks; };
    ui.advance(30);
    EXPECT_EQ(ticks, 3);
}

// Each kind of exception out of a click handler ends in exactly one message box titled with the
// application's name. A platform exception shows its Message, a standard exception its what(), and
// anything else a fixed text. The handler captures c by reference, and each iteration replaces it
// before c changes.
TEST_F(ApplicationTest, ExceptionsFromHandlersAreReportedAndTheLoopGoesOn) {
    struct Case {
        const char* what;
        std::function<void()> raise;
        std::u16string text;
    };
    const Case cases[] = {
        {"platform error", [] { throw EConvertError::InvalidFloat(u"abc"); },
         u"'abc' is not a valid floating point value"},
        {"standard exception", [] { throw std::runtime_error("disk full"); }, u"disk full"},
        {"anything else", [] { throw 42; }, u"Unknown error"},
    };
    for (const Case& c : cases) {
        probe->OnClick = [&](TObject*) { c.raise(); };
        const auto boxes = ui.messageBoxes().size();
        ui.click(20, 20);
        ASSERT_EQ(ui.messageBoxes().size(), boxes + 1) << c.what;
        EXPECT_EQ(ui.lastMessageBox()->Title, u"Vorandel") << c.what;
        EXPECT_EQ(ui.lastMessageBox()->Text, c.text) << c.what;
        // The mouse-up after the click still ran? No: the exception ended that dispatch.
        // The next input is handled as usual.
        log.clear();
        probe->OnClick = nullptr;
        ui.click(20, 20);
        // The probe logs coordinates relative to itself, so the click at form point (20,20)
        // appears as (10,10).
        EXPECT_EQ(log.str(), "p.downL(10,10) p.upL(10,10)") << c.what;
    }
}

// A throwing timer handler is reported on every tick and keeps its schedule: 200 ms gives two
// ticks and two boxes.
TEST_F(ApplicationTest, ExceptionsFromTimersAreReportedAndTheTimerKeepsRunning) {
    auto* timer = new TTimer(form);
    timer->SetInterval(100);
    int ticks = 0;
    timer->OnTimer = [&](TObject*) {
        ++ticks;
        throw Exception(u"Unable to write to /x/Vorandel.ini");
    };
    ui.advance(200);
    EXPECT_EQ(ticks, 2);
    ASSERT_EQ(ui.messageBoxes().size(), 2u);
    EXPECT_EQ(ui.lastMessageBox()->Text, u"Unable to write to /x/Vorandel.ini");
}

// A close request from the window passes caHide to OnClose, and for the main form that ends the
// application.
TEST_F(ApplicationTest, ClosingTheMainFormEndsTheApplication) {
    std::vector<TCloseAction> seen;
    form->OnClose = [&](TObject*, TCloseAction& a) { seen.push_back(a); };
    ui.closeRequest();
    EXPECT_EQ(seen, std::vector<TCloseAction>{TCloseAction::caHide});
    EXPECT_TRUE(Application->Terminated());
}

TEST_F(ApplicationTest, CloseActionNoneKeepsTheFormOpen) {
    form->OnClose = [&](TObject*, TCloseAction& a) { a = TCloseAction::caNone; };
    form->Close();
    EXPECT_FALSE(Application->Terminated());
    EXPECT_TRUE(form->Visible());
}

// When the close comes from the window, the exception is caught and reported, and the form stays
// open. A direct Close lets the exception through. calls counts these two failed attempts, since
// the third close has no handler.
TEST_F(ApplicationTest, AnExceptionInOnCloseAbandonsTheCloseAndIsReported) {
    int calls = 0;
    form->OnClose = [&](TObject*, TCloseAction&) {
        ++calls;
        throw Exception(u"Unable to write to /ro/Vorandel.ini");
    };
    ui.closeRequest();
    EXPECT_FALSE(Application->Terminated());
    EXPECT_TRUE(form->Visible());
    ASSERT_TRUE(ui.lastMessageBox());
    EXPECT_EQ(ui.lastMessageBox()->Text, u"Unable to write to /ro/Vorandel.ini");
    // Called directly (the Exit button's click), the error leaves Close for the caller.
    EXPECT_THROW(form->Close(), Exception);
    // A second close that succeeds ends the application.
    form->OnClose = nullptr;
    form->Close();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(calls, 2);
}

// Uses its own HeadlessUi, so Run, which loops until the main form closes, starts on a fresh
// clock: three ticks 100 ms apart end it at 300. The first form made is the main form, and a form
// created afterwards does not replace it.
TEST_F(ApplicationTest, RunShowsTheMainFormAndReturnsWhenItCloses) {
    HeadlessUi local;
    TForm* f = MakeForm(local);
    int created = 0;
    // CreateForm ran OnCreate already for f; check that a second form is not the main form.
    TForm* second = Application->CreateForm<TForm>();
    EXPECT_EQ(Application->MainForm(), f);
    EXPECT_NE(second, f);
    auto* timer = new TTimer(f);
    timer->SetInterval(100);
    timer->OnTimer = [&](TObject*) {
        if (++created == 3) f->Close();
    };
    Application->Run();
    EXPECT_TRUE(f->Visible());
    EXPECT_EQ(created, 3);
    EXPECT_EQ(local.now(), 300u);
    EXPECT_GE(local.presentCount(), 1);
}

// Minimizing takes the focus from the probe, whose log then holds only the kill-focus. Restoring
// the window gives the focus back to the same control.
TEST_F(ApplicationTest, MinimizeMinimizesTheMainFormAndDeactivatesIt) {
    probe->SetFocus();
    log.clear();
    Application->Minimize();
    ui.settle();
    EXPECT_TRUE(ui.window().Minimized());
    EXPECT_FALSE(form->Active());
    EXPECT_EQ(log.str(), "p.killfocus");
    ui.window().Restore();
    ui.settle();
    EXPECT_TRUE(probe->Focused());
}

// Left and Top follow a move made by the window itself and keep the last position after the form
// is hidden.
TEST_F(ApplicationTest, LeftTopAreReadBackFromTheWindowWhileShown) {
    EXPECT_EQ(form->Left(), 0);
    ui.window().MoveTo(-40, 700);
    EXPECT_EQ(form->Left(), -40);
    EXPECT_EQ(form->Top(), 700);
    ui.settle();
    form->Hide();
    EXPECT_EQ(form->Left(), -40);
    EXPECT_EQ(form->Top(), 700);
}

TEST_F(ApplicationTest, ScreenSizeComesFromTheBackend) {
    EXPECT_EQ(Screen->Width(), 1920);
    EXPECT_EQ(Screen->Height(), 1080);
}

// A form shown after SetIcons gets every icon in the order given, pixels included.
TEST_F(ApplicationTest, EveryFormsWindowShowsTheApplicationsIcon) {
    EXPECT_TRUE(ui.window(form).Params().Icons.empty()) << "no icon was set";
    std::vector<TIcon> icons;
    icons.emplace_back(16, 16).SetPixel(3, 4, 0x0000FF);
    icons.emplace_back(32, 32);
    Application->SetIcons(std::move(icons));
    TForm* other = MakeForm(ui);
    ui.show(other);
    const std::vector<TIcon>& shown = ui.window(other).Params().Icons;
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].Width(), 16);
    EXPECT_EQ(shown[0].GetPixel(3, 4), 0x0000FF);
    EXPECT_EQ(shown[1].Height(), 32);
}

// ---- the caret

TEST_F(ApplicationTest, CaretShowsOnlyWhileItsOwnerHasTheFocusAndHidingNests) {
    // Hiding is counted: two HideCaret calls need two ShowCaret calls before the caret appears
    // again, while a show on a visible caret adds nothing.
    probe->SetFocus();
    ASSERT_TRUE(CreateCaret(probe, 1, 15));
    EXPECT_FALSE(ui.caretVisible()); // a new caret starts hidden
    SetCaretPos(5, 3);
    ShowCaret(probe);
    EXPECT_TRUE(ui.caretVisible());
    // Client point (5,3) plus the probe's origin (10,10) gives left 15 and top 13. Width 1 and
    // height 15 then give right 16 and bottom 28.
    EXPECT_EQ(ui.caretRect(), (TRect{15, 13, 16, 28})); // client (5,3) of a control at (10,10)
    HideCaret(probe);
    HideCaret(probe);
    ShowCaret(probe);
    EXPECT_FALSE(ui.caretVisible());
    ShowCaret(probe);
    EXPECT_TRUE(ui.caretVisible());
    ShowCaret(probe); // no effect on a visible caret: one hide hides it again
    HideCaret(probe);
    EXPECT_FALSE(ui.caretVisible());
    ShowCaret(probe);
    // Deactivation takes the focus and with it the caret; reactivation brings both back.
    ui.deactivate();
    EXPECT_FALSE(ui.caretVisible());
    ui.activate();
    EXPECT_TRUE(ui.caretVisible());
    // Another window's calls do not touch it.
    auto* other = new Probe(form, form, "o", log, {60, 10, 70, 20});
    EXPECT_FALSE(HideCaret(other));
    EXPECT_TRUE(ui.caretVisible());
    DestroyCaret();
    EXPECT_FALSE(ui.caretVisible());
    // After DestroyCaret there is no caret at all, so ShowCaret without an owner fails.
    EXPECT_FALSE(ShowCaret());
}

// Deleting the owner destroys its caret, so later caret calls fail.
TEST_F(ApplicationTest, CaretGoesAwayWithItsOwner) {
    probe->SetFocus();
    CreateCaret(probe, 1, 10);
    ShowCaret(probe);
    ASSERT_TRUE(ui.caretVisible());
    delete probe;
    EXPECT_FALSE(ui.caretVisible());
    EXPECT_FALSE(SetCaretPos(1, 1));
}

// ---- labels

TEST_F(ApplicationTest, LabelIsSizedToItsCaptionAndDrawsDisabledTextInGrey) {
    auto* label = new TLabel(form);
    label->SetParent(form);
    label->SetLeft(60);
    label->SetTop(60);
    label->SetCaption(u"Breakeven");
    TCanvas& canvas = form->Canvas();
    // The canvas takes the label's font first, so its measurements use the same font the label
    // sized itself with.
    canvas.Font.Assign(label->Font());
    EXPECT_EQ(label->Width(), canvas.TextWidth(u"Breakeven"));
    EXPECT_EQ(label->Height(), canvas.TextHeight(u"Breakeven"));
    EXPECT_GT(label->Width(), 20);

    // Returns the pixel with the smallest channel sum inside the label's rectangle; on the white
    // form that is where the text is darkest.
    auto darkest = [&] {
        int best = 255 * 3;
        TColor color = 0;
        for (int y = 60; y < 60 + label->Height(); ++y)
            for (int x = 60; x < 60 + label->Width(); ++x) {
                const TColor c = ui.readPixel(x, y);
                const int sum = GetRValue(c) + GetGValue(c) + GetBValue(c);
                if (sum < best) {
                    best = sum;
                    color = c;
                }
            }
        return color;
    };
    // Antialiasing leaves the darkest pixel within a few levels of the text colour (glyphs sit
    // on quarter pixels, so no stem is guaranteed to cover a whole pixel).
    auto near = [](TColor c, TColor target) {
        return std::abs(GetRValue(c) - GetRValue(target)) <= 8 &&
               std::abs(GetGValue(c) - GetGValue(target)) <= 8 &&
               std::abs(GetBValue(c) - GetBValue(target)) <= 8;
    };
    form->SetColor(clWhite);
    ui.settle();
    EXPECT_TRUE(near(darkest(), clBlack)) << std::hex << darkest();
    label->SetEnabled(false);
    ui.settle();
    EXPECT_TRUE(near(darkest(), clGrayText)) << std::hex << darkest();
    // The label is transparent: its corner shows the form.
    EXPECT_EQ(ui.readPixel(60 + label->Width() - 1, 60), clWhite);
    // A shorter caption shrinks the label and the place it left is repainted.
    const int wide = label->Width();
    label->SetEnabled(true);
    label->SetCaption(u"sl");
    ui.settle();
    // The strip between the new and the old width must be all white. That holds only if the area
    // the label left was repainted, not just its new rectangle.
    EXPECT_LT(label->Width(), wide);
    for (int y = 60; y < 60 + label->Height(); ++y)
        for (int x = 60 + label->Width(); x < 60 + wide; ++x)
            ASSERT_EQ(ui.readPixel(x, y), clWhite) << x << "," << y;
}

// The label follows its parent's font, including later changes to it, until its own font is
// changed. From then on ParentFont is false and changes to the parent no longer reach it.
TEST_F(ApplicationTest, ControlsTakeTheirParentsFontUntilGivenTheirOwn) {
    TFont f;
    f.SetHeight(-20);
    form->SetFont(f);
    auto* label = new TLabel(form);
    label->SetParent(form);
    EXPECT_EQ(label->Font().Height(), -20);
    EXPECT_TRUE(label->ParentFont());
    form->Font().SetHeight(-14);
    EXPECT_EQ(label->Font().Height(), -14);
    label->Font().SetHeight(-9);
    EXPECT_FALSE(label->ParentFont());
    form->Font().SetHeight(-16);
    EXPECT_EQ(label->Font().Height(), -9);
}

// A control whose font handling fails while it takes its parent's font over still tells its
// own font changes from its parent's afterwards.
TEST_F(ApplicationTest, AFailedTakeOverOfTheParentsFontLeavesLaterChangesTheControlsOwn) {
    // Throws only on its first font change, which happens during the take-over in SetParent. After
    // that it behaves like its base.
    class Failing : public TCustomControl {
      public:
        using TCustomControl::TCustomControl;
        bool fail = true;

      protected:
        void CMFontChanged(TMessage& m) override {
            TCustomControl::CMFontChanged(m);
            if (std::exchange(fail, false)) throw Exception(u"no font");
        }
    };
    form->Font().SetHeight(-20);
    auto* c = new Failing(form);
    EXPECT_THROW(c->SetParent(form), Exception);
    // ParentFont stays true after the failed take-over, and the next change to the control's own
    // font still clears it.
    EXPECT_TRUE(c->ParentFont());
    c->Font().SetHeight(-9);
    EXPECT_FALSE(c->ParentFont());
}

// Setting the same caption twice sends one CMTextChanged, and SetText changes the same value as
// Caption. That makes two changes in all, ending with "Delete".
TEST_F(ApplicationTest, TextChangeIsSentOnlyOnAnActualChange) {
    class Counting : public TCustomControl {
      public:
        using TCustomControl::TCustomControl;
        int changes = 0;

      protected:
        void CMTextChanged(TMessage& m) override {
            TCustomControl::CMTextChanged(m);
            ++changes;
        }
    };
    auto* c = new Counting(form);
    c->SetCaption(u"Close");
    c->SetCaption(u"Close");
    c->SetText(u"Delete");
    EXPECT_EQ(c->changes, 2);
    EXPECT_EQ(c->Caption(), u"Delete");
}

} // namespace
} // namespace vor::test
