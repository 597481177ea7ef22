// Random input against a form whose handlers disable, hide, move, free and create controls
// and move the focus: nothing may crash (run it under ASan) and the form's bookkeeping must
// stay consistent.
#include "Probe.h"

#include "platform/sys/SysUtils.h"
#include "platform/ui/SystemApi.h"

#include <gtest/gtest.h>

#include <random>

namespace vor::test {
namespace {

TEST(StressTest, RandomInputWithHandlersThatReshapeTheForm) {
    HeadlessUi ui;
    Log log;
    TForm* form = MakeForm(ui, 200, 120);
    auto* panel = new Probe(form, form, "panel", log, {0, 0, 200, 120});
    // A fixed seed makes every run feed the same input, so a failure repeats.
    std::mt19937 rng(12345);
    // Returns 0 to n-1.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    // This holds what addControl made and was not freed; panel is not in it, so it is never a
    // victim.
    std::vector<TControl*> live;
    int freed = 0;

    // It is a std::function, not an auto lambda, so that case 3 of a probe's click handler can
    // call it while the form is being reshaped.
    std::function<void()> addControl = [&] {
        const int x = pick(180), y = pick(100), w = 5 + pick(40), h = 5 + pick(30);
        // One control in three is a label.
        if (pick(3) == 0) {
            auto* label = new TLabel(form);
            label->SetParent(panel);
            label->SetBounds(x, y, w, h);
            label->SetCaption(u"Lot");
            label->OnClick = [&](TObject* s) {
                if (pick(4) == 0) static_cast<TControl*>(s)->SetEnabled(false);
            };
            live.push_back(label);
            return;
        }
        auto* p = new Probe(form, panel, "p", log, {x, y, x + w, y + h});
        p->FocusOnPress = pick(2) == 0;
        p->SetTabStop(pick(2) == 0);
        // p is captured by value because the local is gone by the time the handler runs.
        p->OnClick = [&, p](TObject*) {
            switch (pick(6)) {
            case 0:
                p->SetEnabled(false);
                break;
            case 1:
                p->Hide();
                break;
            case 2:
                // Freeing the control from its own handler is not allowed; free another.
                if (live.size() > 3) {
                    TControl* victim = live[std::size_t(pick(int(live.size())))];
                    if (victim != p) {
                        // The control is removed from live before it is deleted, so later steps
                        // never pick a freed control.
                        live.erase(std::find(live.begin(), live.end(), victim));
                        delete victim;
                        ++freed;
                    }
                }
                break;
            case 3:
                addControl();
                break;
            case 4:
                p->SetBounds(pick(180), pick(100), 5 + pick(40), 5 + pick(30));
                break;
            default:
                p->Invalidate();
                break;
            }
        };
        p->OnExit = [&](TObject*) {
            // One exit in ten throws, so focus moves meet a failing handler.
            if (pick(10) == 0) throw Exception(u"exit refused");
        };
        p->OnKeyDown = [&](TObject*, std::uint16_t& key, TShiftState) {
            // One key in five is swallowed by setting it to 0.
            if (pick(5) == 0) key = 0;
        };
        live.push_back(p);
    };
    for (int i = 0; i < 12; ++i)
        addControl();
    ui.show();

    for (int step = 0; step < 3000; ++step) {
        // The ranges run from -10 to 209 and from -10 to 129, so some events land outside the 200
        // by 120 form.
        const int x = pick(220) - 10, y = pick(140) - 10;
        switch (pick(12)) {
        case 0:
            ui.click(x, y);
            break;
        case 1:
            ui.doubleClick(x, y);
            break;
        case 2:
            ui.mouseDown(x, y, TMouseButton(pick(3)));
            break;
        case 3:
            ui.mouseUp(x, y, TMouseButton(pick(3)));
            break;
        case 4:
            ui.mouseMove(x, y);
            break;
        case 5:
            ui.pressKey(VK_TAB, pick(2) == 0);
            break;
        case 6:
            // The offsets 0 to 3 cover the four arrow keys, VK_LEFT through VK_DOWN.
            ui.pressKey(std::uint16_t(VK_LEFT + pick(4)));
            break;
        case 7:
            ui.typeText(u"1,5");
            break;
        case 8:
            if (pick(2))
                ui.deactivate(pick(2) == 0);
            else
                ui.activate();
            break;
        case 9:
            if (!live.empty()) {
                TControl* c = live[std::size_t(pick(int(live.size())))];
                c->SetEnabled(!c->Enabled());
                // After this a control is visible three times in four.
                c->SetVisible(pick(4) != 0);
            }
            break;
        case 10:
            addControl();
            break;
        default:
            ui.advance(std::uint64_t(pick(200)));
            break;
        }
        // The form's bookkeeping stays consistent.
        if (TWinControl* active = form->ActiveControl()) {
            ASSERT_TRUE(form->ContainsControl(active));
            // The step number tells which input broke the rule, since the seed replays it.
            ASSERT_TRUE(active->CanFocus()) << "step " << step;
        }
        if (TControl* cap = GetCaptureControl()) {
            ASSERT_TRUE(form->ContainsControl(cap));
        }
        int focused = 0;
        // Only controls in live are counted; the panel is not checked.
        for (TControl* c : live)
            if (auto* wc = dynamic_cast<TWinControl*>(c); wc && wc->Focused()) ++focused;
        ASSERT_LE(focused, 1);
        // The log is cleared each step so it does not grow over the 3000 steps.
        log.clear();
    }
    // The run went through the paths it is meant to stress.
    EXPECT_GT(freed, 5);
    EXPECT_GT(ui.messageBoxes().size(), 5u);
}

} // namespace
} // namespace vor::test
