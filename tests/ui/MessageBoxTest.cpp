// The message box's own loop: the program goes on under a box (timers, painting, errors that
// show boxes on top), only the input waits; and the box leaves the forms as it found them.
#include "Probe.h"

#include "platform/sys/SysUtils.h"
#include "platform/ui/SystemApi.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vor::test {
namespace {

constexpr TColor Blue = 0xFF0000;

class MessageBoxTest : public ProbeFormTest {
  protected:
    TTimer* Every100ms(std::function<void(int tick)> onTick) {
        auto* timer = new TTimer(form);
        timer->SetInterval(100);
        timer->OnTimer = [this, onTick = std::move(onTick)](TObject*) { onTick(++ticks); };
        return timer;
    }
    int OpenBoxes() { return ui.backend().OpenMessageBoxes(); }

    int ticks = 0;
};

TEST_F(MessageBoxTest, TimersAndPaintingGoOnWhileABoxIsUpAndInputWaits) {
    ui.backend().SetMessageBoxTime(1000);
    std::vector<int> boxesAtTick;
    TColor shownAtTick5 = 0;
    Every100ms([&](int tick) {
        boxesAtTick.push_back(OpenBoxes());
        if (tick == 3) {
            probe->Fill = Blue;
            probe->Invalidate();
        }
        if (tick == 4) ui.backend().Click(ui.window(), TMouseButton::mbLeft, 20, 20);
        if (tick == 5) shownAtTick5 = ui.readPixel(20, 20);
    });
    probe->OnClick = [&](TObject*) { throw Exception(u"Unable to write to /x/Vorandel.ini"); };
    const std::uint64_t t0 = ui.now();
    ui.click(20, 20); // returns once the box is answered
    ASSERT_EQ(ui.messageBoxes().size(), 1u);
    EXPECT_EQ(ui.messageBoxes()[0].OpenedAt, t0);
    EXPECT_EQ(ui.messageBoxes()[0].ClosedAt, t0 + 1000);
    // Nine ticks under the box; the tenth is due as it is answered and comes after it.
    EXPECT_EQ(boxesAtTick, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(shownAtTick5, Blue);
    // The error ended the release's handling; the click made under the box never came.
    EXPECT_EQ(log.str(), "p.downL(10,10)");
}

TEST_F(MessageBoxTest, AnErrorWhileABoxIsUpShowsItsOwnBoxOnTop) {
    ui.backend().SetMessageBoxTime(250);
    Every100ms([&](int tick) {
        if (tick == 2 || tick == 4) throw Exception(u"Tick " + IntToStr(tick));
    });
    const std::uint64_t t0 = ui.now();
    ui.advance(1000);
    // One box per failing tick; the second opens over the first, which waits for it.
    ASSERT_EQ(ui.messageBoxes().size(), 2u);
    const auto& first = ui.messageBoxes()[0];
    const auto& second = ui.messageBoxes()[1];
    EXPECT_EQ(first.Text, u"Tick 2");
    EXPECT_EQ(first.OpenedAt - t0, 200u);
    EXPECT_EQ(first.Depth, 1);
    EXPECT_EQ(second.Text, u"Tick 4");
    EXPECT_EQ(second.OpenedAt - t0, 400u);
    EXPECT_EQ(second.Depth, 2);
    EXPECT_EQ(second.ClosedAt - t0, 650u);
    EXPECT_EQ(first.ClosedAt - t0, 650u);
    EXPECT_EQ(ticks, 10); // the timer kept its pace under both
    EXPECT_EQ(OpenBoxes(), 0);
}

TEST_F(MessageBoxTest, TheBoxTakesTheMouseAndGivesTheFocusBack) {
    ui.backend().SetMessageBoxTime(300);
    probe->FocusOnPress = true;
    TControl* captureUnderBox = probe;
    ui.backend().OnMessageBox = [&](const MessageBoxRecord&) {
        captureUnderBox = GetCaptureControl();
    };
    bool activeUnderBox = true;
    Every100ms([&](int tick) {
        if (tick == 1) throw Exception(u"Cannot create file");
        if (OpenBoxes() > 0) activeUnderBox = form->Active();
    });
    ui.mouseDown(20, 20); // the press captures the mouse; the box comes at the next tick
    ui.advance(100);
    ASSERT_EQ(ui.messageBoxes().size(), 1u);
    EXPECT_EQ(captureUnderBox, nullptr);
    EXPECT_FALSE(activeUnderBox);
    ui.mouseUp(20, 20); // the box ended the pending click
    EXPECT_EQ(log.str(), "p.enter p.setfocus p.downL(10,10) p.killfocus p.setfocus p.upL(10,10)");
    EXPECT_TRUE(form->Active());
    EXPECT_TRUE(probe->Focused());
}

// A box belongs to the form that was active, else to the main form (an error of a timer while
// the trader works in another program): the window system keeps it above that form.
TEST_F(MessageBoxTest, ABoxBelongsToTheActiveFormElseToTheMainForm) {
    TForm* other = MakeForm(ui, 60, 40);
    ui.show(other);
    const struct {
        TForm* Active; // none: the trader works in another program
        TForm* Owner;
    } cases[] = {{form, form}, {other, other}, {nullptr, form}};
    for (const auto& c : cases) {
        if (c.Active)
            ui.window(c.Active).Activate();
        else if (HeadlessWindow* active = ui.backend().ActiveWindow())
            ui.backend().SetActive(*active, false);
        ui.settle();
        ASSERT_EQ(Screen->ActiveForm(), c.Active);
        ShowMessage(u"Cannot create file");
        EXPECT_EQ(ui.lastMessageBox()->Owner, &ui.window(c.Owner));
    }
}

TEST_F(MessageBoxTest, AFormClosedUnderABoxIsFreedOnceTheBoxIsAnswered) {
    ui.backend().SetMessageBoxTime(300);
    TForm* other = MakeForm(ui, 60, 40);
    other->OnClose = [](TObject*, TCloseAction& a) { a = TCloseAction::caFree; };
    auto* button = new Probe(other, other, "b", log, {0, 0, 60, 40});
    ui.show(other);
    int formsUnderBox = 0;
    Every100ms([&](int tick) {
        if (tick == 1) other->Close();
        if (tick == 2) formsUnderBox = Screen->FormCount();
    });
    int formsAfterBox = 0;
    button->OnClick = [&](TObject*) {
        ShowMessage(u"Order sent");
        // The handler and the control it runs in go on: their form must still be there.
        formsAfterBox = Screen->FormCount();
    };
    ui.target(other);
    ui.click(30, 20);
    ui.target(nullptr);
    EXPECT_EQ(formsUnderBox, 2);
    EXPECT_EQ(formsAfterBox, 2);
    EXPECT_EQ(Screen->FormCount(), 1); // freed at the next turn of the main loop
}

TEST_F(MessageBoxTest, AnErrorInOnDestroyIsReportedOnceTheFormIsGone) {
    TForm* other = MakeForm(ui, 60, 40);
    other->OnDestroy = [](TObject*) { throw Exception(u"Unable to write to /x/Vorandel.ini"); };
    int formsAtBox = -1;
    ui.backend().OnMessageBox = [&](const MessageBoxRecord&) { formsAtBox = Screen->FormCount(); };
    delete other;
    ASSERT_EQ(ui.messageBoxes().size(), 1u);
    EXPECT_EQ(ui.lastMessageBox()->Text, u"Unable to write to /x/Vorandel.ini");
    EXPECT_EQ(formsAtBox, 1);
}

} // namespace
} // namespace vor::test
