// Focus order (OnExit/OnEnter before the focus messages, none on deactivation), the first
// focus at show, focus loss on disable/hide, Tab and arrow navigation with dialog codes, and
// keys with their veto.
#include "Probe.h"

#include "platform/sys/SysUtils.h"
#include "platform/ui/SystemApi.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace vor::test {
namespace {

// Fixture for the focus tests. Build or Start fills the control pointers, which stay null until
// then. Tests that need another layout (a hooked control, a tab roster) create the form and
// controls themselves. The panel lies at (0,0), so form and panel coordinates agree.
class FocusTest : public ::testing::Test {
  protected:
    // Three windowed controls on a panel; none is a tab stop unless a test says so.
    void Build() {
        form = MakeForm(ui);
        panel = new Probe(form, form, "panel", log, {0, 0, 200, 120});
        a = new Probe(form, panel, "a", log, {10, 10, 50, 40});
        b = new Probe(form, panel, "b", log, {60, 10, 100, 40});
        c = new Probe(form, panel, "c", log, {110, 10, 150, 40});
    }
    // Showing before clearing the log keeps the show's own events out of each expectation. No
    // control is a tab stop here, so the show focuses nothing (the first case of
    // FirstShowFocusesTheFirstTabStopOnly).
    void Start() {
        Build();
        ui.show();
        log.clear();
    }

    HeadlessUi ui;
    Log log;
    TForm* form = nullptr;
    Probe* panel = nullptr;
    Probe* a = nullptr;
    Probe* b = nullptr;
    Probe* c = nullptr;
};

TEST_F(FocusTest, MovingTheFocusRaisesExitThenEnterThenKillAndSetFocus) {
    Start();
    a->SetFocus();
    // Entering a control enters the containers on the way down to it.
    EXPECT_EQ(log.str(), "panel.enter a.enter a.setfocus");
    log.clear();
    b->SetFocus();
    // Exit and enter come first, then the window system's killfocus and setfocus pair. The panel
    // is neither left nor entered again, because a and b share it.
    EXPECT_EQ(log.str(), "a.exit b.enter a.killfocus b.setfocus");
    EXPECT_TRUE(b->Focused());
    EXPECT_FALSE(a->Focused());
    EXPECT_EQ(form->ActiveControl(), b);
}

TEST_F(FocusTest, APressThatTakesTheFocusCommitsTheOldControlBeforeTheClick) {
    Start();
    a->SetFocus();
    b->FocusOnPress = true;
    log.clear();
    // (70,20) lies in b, which spans columns 60 to 99, so b logs the press at local (10,10). The
    // whole focus move is logged before the press reaches b.
    ui.click(70, 20);
    EXPECT_EQ(log.str(),
              "a.exit b.enter a.killfocus b.setfocus b.downL(10,10) b.click b.upL(10,10)");
}

TEST_F(FocusTest, DeactivationTakesTheFocusWithoutExitAndReactivationGivesItBack) {
    Start();
    a->SetFocus();
    log.clear();
    std::string focusedDuringActivate;
    form->OnDeactivate = [&](TObject*) { log.add("form.deactivate"); };
    ui.deactivate();
    // Deactivation sends only killfocus, with no exit. ActiveControl still names a, which is what
    // lets activate give the focus back.
    EXPECT_EQ(log.str(), "a.killfocus form.deactivate");
    EXPECT_FALSE(a->Focused());
    EXPECT_EQ(form->ActiveControl(), a);
    log.clear();
    ui.activate();
    // Only setfocus comes back, with no enter, since a was never exited.
    EXPECT_EQ(log.str(), "a.setfocus");
    EXPECT_TRUE(a->Focused());
}

// The main form's own WM_ACTIVATE handler runs before the platform's and still sees the
// focused control holding the focus.
class ActivationForm : public TForm {
  public:
    using TForm::TForm;
    // Each entry is the message's WParam in decimal, then "+" if watched held the focus when the
    // handler ran, else "-".
    std::vector<std::string> seen;
    TWinControl* watched = nullptr;

  protected:
    // The entry is recorded before the base handler runs, so it shows the focus as the platform
    // left it on arrival.
    void WMActivate(TMessage& m) override {
        seen.push_back(std::to_string(m.WParam) + (watched && watched->Focused() ? "+" : "-"));
        TForm::WMActivate(m);
    }
};

TEST_F(FocusTest, AFormsActivationHandlerSeesTheFocusBeforeThePlatformTakesIt) {
    auto* f = ui.createForm<ActivationForm>();
    f->SetBounds(0, 0, 100, 100);
    auto* edit = new Probe(f, f, "e", log, {0, 0, 50, 20});
    f->watched = edit;
    ui.show();
    edit->SetFocus();
    ui.settle();
    ui.deactivate();
    ui.activate();
    ui.deactivate(/*minimized=*/true);
    // The show's activation comes before edit has the focus ("1-"). Each deactivation still finds
    // edit focused ("+"), and the reactivation finds it not yet restored. The deactivation made
    // with minimized=true carries 65536 where the plain one carries 0.
    EXPECT_EQ(f->seen, (std::vector<std::string>{"1-", "0+", "1-", "65536+"}));
}

TEST_F(FocusTest, FirstShowFocusesTheFirstTabStopOnly) {
    struct Case {
        bool aStop, bStop, bEnabled;
        const char* expected;
    };
    // b is not the first tab stop here when a is one too. A tab stop that is disabled is skipped,
    // so the third case focuses nothing, just as the case with no tab stops does.
    const Case cases[] = {
        {false, false, true, ""},
        {false, true, true, "b.enter b.setfocus"},
        {false, true, false, ""},
        {true, true, true, "a.enter a.setfocus"},
    };
    for (const Case& k : cases) {
        // Each case gets its own HeadlessUi and Log, so every case's first show starts from
        // nothing.
        HeadlessUi local;
        Log l;
        TForm* f = MakeForm(local);
        auto* pa = new Probe(f, f, "a", l, {0, 0, 10, 10});
        auto* pb = new Probe(f, f, "b", l, {20, 0, 30, 10});
        pa->SetTabStop(k.aStop);
        pb->SetTabStop(k.bStop);
        pb->SetEnabled(k.bEnabled);
        local.show();
        EXPECT_EQ(l.str(), k.expected);
    }
}

TEST_F(FocusTest, ADisabledOrHiddenControlGivesUpTheFocus) {
    for (bool hide : {false, true}) {
        Start();
        b->SetFocus();
        log.clear();
        if (hide)
            b->Hide();
        else
            b->SetEnabled(false);
        // The focus goes to the form: the containers are left too.
        EXPECT_EQ(log.str(), "b.exit panel.exit b.killfocus");
        EXPECT_EQ(form->ActiveControl(), nullptr);
        EXPECT_FALSE(b->Focused());
        // Keys now go to the form, not to the control.
        std::vector<std::uint16_t> formKeys;
        // With no active control, key downs reach the form's handler; the log stays empty because
        // no probe saw the key.
        form->OnKeyDown = [&](TObject*, std::uint16_t& k, TShiftState) { formKeys.push_back(k); };
        log.clear();
        ui.pressKey('A');
        EXPECT_EQ(log.str(), "");
        EXPECT_EQ(formKeys, std::vector<std::uint16_t>{'A'});
        // Disabled or hidden, it cannot take the focus again.
        EXPECT_FALSE(b->CanFocus());
        // The focus request on a control that cannot take the focus throws; the loop's next pass
        // builds the controls again with Start.
        EXPECT_THROW(b->SetFocus(), Exception);
        Application->Reset();
    }
}

TEST_F(FocusTest, ChildOfADisabledParentCannotTakeTheFocus) {
    Start();
    b->SetFocus();
    log.clear();
    // Disabling only the panel is enough: b loses the focus and a cannot take it, although a
    // itself stays enabled.
    panel->SetEnabled(false);
    EXPECT_EQ(form->ActiveControl(), nullptr);
    EXPECT_FALSE(a->CanFocus());
}

TEST_F(FocusTest, TabMovesAmongEnabledVisibleTabStopsOnlyAndItsCharacterIsEaten) {
    Build();
    a->SetTabStop(true);
    b->SetTabStop(false);
    c->SetTabStop(true);
    auto* d = new Probe(form, panel, "d", log, {160, 10, 190, 40});
    d->SetTabStop(true);
    d->SetEnabled(false);
    ui.show();
    ASSERT_TRUE(a->Focused());
    struct Step {
        bool shift;
        Probe* expected;
    };
    // Forward from a skips b (no tab stop) and d (disabled) and lands on c, then wraps to a.
    // Shift-Tab walks the same ring backwards: c, then a.
    const Step steps[] = {{false, c}, {false, a}, {true, c}, {true, a}};
    for (const Step& s : steps) {
        log.clear();
        ui.pressKey(VK_TAB, s.shift);
        EXPECT_TRUE(s.expected->Focused()) << "shift " << s.shift;
        for (const auto& item : log.items)
            EXPECT_EQ(item.find(".char"), std::string::npos);
        // VK_TAB is 9, so a ".key9" entry would mean the control itself saw the Tab key down.
        for (const auto& item : log.items)
            EXPECT_EQ(item.find(".key9"), std::string::npos);
    }
}

TEST_F(FocusTest, TabFollowsTabOrderNotCreationOrder) {
    form = MakeForm(ui);
    // Created in one order, ranked in another, as a form description does.
    const std::pair<const char*, int> roster[] = {
        {"lot", 0}, {"buy", 6}, {"close", 11}, {"modify", 10}, {"be", 1}};
    std::vector<Probe*> probes;
    int x = 0;
    for (const auto& [name, order] : roster) {
        auto* p = new Probe(form, form, name, log, {x, 0, x + 10, 10});
        // The tab orders 0, 6, 11, 10 and 1 sort to lot, be, buy, modify, close, which the visit
        // string must follow.
        p->SetTabOrder(order);
        p->SetTabStop(true);
        probes.push_back(p);
        x += 20;
    }
    ui.show();
    std::string visited;
    // Five presses visit each of the five controls once. The name is read before each press, so
    // the first name is the one focused by the show.
    for (int i = 0; i < 5; ++i) {
        visited += static_cast<Probe*>(form->ActiveControl())->Tag + " ";
        ui.pressKey(VK_TAB);
    }
    EXPECT_EQ(visited, "lot be buy modify close ");
    EXPECT_EQ(probes[0]->TabOrder(), 0);
    // An order set above the control count (11 with five controls) reads back as set and is not
    // squeezed to a position.
    EXPECT_EQ(probes[2]->TabOrder(), 11);
}

TEST_F(FocusTest, WithoutTabStopsTabMovesTheFocusNowhere) {
    Start();
    b->SetFocus();
    log.clear();
    // No control is a tab stop, so there is nowhere to move and b keeps the focus.
    ui.pressKey(VK_TAB);
    EXPECT_TRUE(b->Focused());
    EXPECT_EQ(log.str(), ""); // neither the key nor its character reach the control
}

TEST_F(FocusTest, DialogCodesDecideWhereArrowsEnterAndEscapeGo) {
    Start();
    struct Case {
        std::intptr_t code;
        std::uint16_t key;
        bool reachesControl;
        Probe* focusAfter;
    };
    // With code 0, the arrows move the focus (Right from b to c, Left from b to a) and never reach
    // b. Enter and Escape reach b because nothing else takes them. Tab is kept from b even when b
    // asks for all keys.
    const Case cases[] = {
        {0, VK_RIGHT, false, c},
        {0, VK_LEFT, false, a},
        {DLGC_WANTARROWS, VK_RIGHT, true, b},
        {DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTALLKEYS, VK_LEFT, true, b},
        {0, VK_RETURN, true, b}, // no default button: Enter goes on to the control
        {0, VK_ESCAPE, true, b},
        {DLGC_WANTALLKEYS, VK_RETURN, true, b},
        {DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTALLKEYS, VK_TAB, false, b},
    };
    for (const Case& k : cases) {
        // Each case starts from b, since the arrow cases move the focus away.
        b->SetFocus();
        b->DlgCode = k.code;
        // 0xFFFF is a value no case presses, so if it is unchanged, the key never got past the
        // base key handling.
        b->LastKeyAfterBase = 0xFFFF;
        ui.pressKey(k.key);
        EXPECT_EQ(b->LastKeyAfterBase == k.key, k.reachesControl) << "key " << k.key;
        EXPECT_TRUE(k.focusAfter->Focused()) << "key " << k.key;
    }
}

TEST_F(FocusTest, KeyHandlersCanVetoOrReplaceAndTheControlSeesTheResult) {
    Start();
    b->SetFocus();
    struct Case {
        std::function<void(std::uint16_t&)> onKey;
        std::function<void(Char&)> onChar;
        std::uint16_t key;
        std::uint16_t keySeen;
        Char charSeen;
    };
    // Zeroing the key in OnKeyDown hides the key but not its character. Zeroing or replacing the
    // character in OnKeyPress changes what the control sees, as in the period turned to a comma.
    const Case cases[] = {
        {nullptr, nullptr, 'A', 'A', u'a'},
        {[](std::uint16_t& k) { k = 0; }, nullptr, 'A', 0, u'a'}, // the character still comes
        {nullptr, [](Char& ch) { ch = 0; }, 'A', 'A', 0},
        {nullptr, [](Char& ch) { ch = u','; }, VK_OEM_PERIOD, VK_OEM_PERIOD, u','},
    };
    for (const Case& k : cases) {
        // Each pass replaces both handlers; they read the current case through the reference k.
        b->OnKeyDown = [&](TObject*, std::uint16_t& key, TShiftState) {
            if (k.onKey) k.onKey(key);
        };
        b->OnKeyPress = [&](TObject*, Char& ch) {
            if (k.onChar) k.onChar(ch);
        };
        ui.pressKey(k.key);
        EXPECT_EQ(b->LastKeyAfterBase, k.keySeen);
        EXPECT_EQ(b->LastCharAfterBase, k.charSeen);
    }
}

TEST_F(FocusTest, KeyDownCarriesTheLiveShiftStateAndGetKeyStateFollowsTheKeys) {
    Start();
    b->SetFocus();
    std::vector<TShiftState> shifts;
    std::vector<bool> shiftHeld;
    // Only VK_LEFT is recorded, so the key downs for Shift and Ctrl themselves are left out.
    b->OnKeyDown = [&](TObject*, std::uint16_t& key, TShiftState s) {
        if (key == VK_LEFT) {
            shifts.push_back(s);
            shiftHeld.push_back(GetKeyState(VK_SHIFT) < 0);
        }
    };
    // Wanting the arrows keeps VK_LEFT with b instead of letting it move the focus.
    b->DlgCode = DLGC_WANTARROWS;
    ui.pressKey(VK_LEFT, true);
    // The third argument holds Ctrl, giving ssCtrl with Shift up.
    ui.pressKey(VK_LEFT, false, true);
    ui.pressKey(VK_LEFT);
    EXPECT_EQ(shifts, (std::vector<TShiftState>{ssShift, ssCtrl, 0}));
    EXPECT_EQ(shiftHeld, (std::vector<bool>{true, false, false}));
    // After the presses Shift reads as released, so the modifier state does not linger between
    // presses.
    EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
}

TEST_F(FocusTest, OnExitThatThrowsKeepsTheFocusAndReachesTheErrorReport) {
    Start();
    Application->SetTitle(u"Vorandel");
    a->SetFocus();
    a->OnExit = [](TObject*) { throw Exception(u"'x' is not a valid integer value"); };
    b->FocusOnPress = true;
    // The click lands on b, whose press would take the focus. The throwing OnExit stops the move,
    // and the error goes to a message box titled with the application title.
    ui.click(70, 20);
    EXPECT_TRUE(a->Focused());
    ASSERT_TRUE(ui.lastMessageBox());
    EXPECT_EQ(ui.lastMessageBox()->Title, u"Vorandel");
    EXPECT_EQ(ui.lastMessageBox()->Text, u"'x' is not a valid integer value");
}

// A control whose WM_KILLFOCUS runs a handler once: a focus move made while losing the focus.
class KillFocusHook : public Probe {
  public:
    using Probe::Probe;
    // The hook runs at most once: it is cleared before it is called, so a focus move made inside
    // it cannot run it again.
    std::function<void()> OnKillFocus;

  protected:
    void WMKillFocus(TMessage& m) override {
        // The base handler runs first, so a.killfocus is logged before the hook moves the focus.
        Probe::WMKillFocus(m);
        if (auto hook = std::exchange(OnKillFocus, nullptr)) hook();
    }
};

TEST_F(FocusTest, AFocusMoveMadeWhileAFailedEntryIsUnwoundStands) {
    form = MakeForm(ui);
    panel = new Probe(form, form, "panel", log, {0, 0, 200, 120});
    auto* hooked = new KillFocusHook(form, panel, "a", log, {10, 10, 50, 40});
    a = hooked;
    b = new Probe(form, panel, "b", log, {60, 10, 100, 40});
    c = new Probe(form, panel, "c", log, {110, 10, 150, 40});
    ui.show();
    a->SetFocus();
    log.clear();
    b->OnEnter = [](TObject*) { throw Exception(u"no entry"); };
    // The hook fires while b->SetFocus is taking the focus from a. c->SetFocus then exits b and
    // enters c. b's OnEnter throw still leaves b->SetFocus, yet c keeps the focus.
    hooked->OnKillFocus = [this] { c->SetFocus(); };
    EXPECT_THROW(b->SetFocus(), Exception);
    // c took the focus while a was losing it; b, whose entry failed, never gets WM_SETFOCUS.
    EXPECT_EQ(log.str(), "a.exit a.killfocus b.exit c.enter b.killfocus c.setfocus");
    EXPECT_TRUE(c->Focused());
    EXPECT_EQ(form->ActiveControl(), c);
}

TEST_F(FocusTest, FreeingTheFocusedControlLeavesTheFormUsable) {
    Start();
    b->SetFocus();
    // Freeing the focused control clears ActiveControl. The key press, deactivation and activation
    // that follow must not touch the freed b.
    delete b;
    EXPECT_EQ(form->ActiveControl(), nullptr);
    ui.pressKey('A');
    ui.deactivate();
    ui.activate();
    a->SetFocus();
    EXPECT_TRUE(a->Focused());
}

} // namespace
} // namespace vor::test
