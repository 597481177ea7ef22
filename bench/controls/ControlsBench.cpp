// A full repaint of each flat control at the sizes the trading panel gives it: the control's
// own Paint alone, and the platform's cycle (erase, Paint, copy to the back buffer, present).
#include "controls/DOVButton.h"
#include "controls/DOVCheckBox.h"
#include "controls/DOVEdit.h"
#include "controls/DOVPanel.h"
#include "tests/support/HeadlessTestKit.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace vor {
namespace {

// Lifts the control's Paint into public view and keeps its constructors, so the benchmarks can
// call Paint directly on a real control.
template <class T> struct Exposed : T {
    using T::Paint;
    using T::T;
};

// Fills only an inner block of colour c, leaving 3 rows top and bottom and 4 columns each side;
// for size 13 that is rows 3 to 9 and columns 4 to 8, a 5 by 7 block.
std::unique_ptr<TIcon> Glyph(int size, TColor c) {
    auto icon = std::make_unique<TIcon>(size, size);
    for (int y = 3; y < size - 3; ++y)
        for (int x = 4; x < size - 4; ++x)
            icon->SetPixel(x, y, c);
    return icon;
}

// One panel-sized form holding one control of each kind; built once.
struct Scene {
    HeadlessUi ui;
    TForm* form = nullptr;
    Exposed<TSPCPanel>* panel = nullptr;
    Exposed<TSPCEdit>* lot = nullptr;
    Exposed<TSPCEdit>* stop = nullptr;
    Exposed<TSPCButton>* buy = nullptr;
    Exposed<TSPCButton>* close = nullptr;
    Exposed<TSPCButton>* next = nullptr;
    Exposed<TSPCButton>* exit = nullptr;
    Exposed<TSPCCheckBox>* pause = nullptr;

    // Each control is constructed with the form as its argument, then placed on the given parent
    // in that parent's coordinates.
    template <class T> T* Put(TWinControl* parent, int x, int y, int w, int h) {
        auto* c = new T(form);
        c->SetParent(parent);
        c->SetBounds(x, y, w, h);
        return c;
    }

    Scene() {
        form = ui.createForm<TForm>();
        form->SetBounds(100, 100, 132, 334);
        panel = Put<Exposed<TSPCPanel>>(form, 0, 0, 132, 334);
        // Seven horizontal lines from x 8 to x 124, so the panel's own paint draws separators as
        // well as its background.
        panel->SetOnPaint([](TObject*, TCanvas* c) {
            for (int y : {34, 64, 114, 144, 176, 230, 288}) {
                c->MoveTo(8, y);
                c->LineTo(124, y);
            }
        });
        lot = Put<Exposed<TSPCEdit>>(panel, 34, 9, 47, 21);
        lot->SetText(u"0,01");
        stop = Put<Exposed<TSPCEdit>>(panel, 27, 181, 98, 21);
        stop->SetText(u"1234,56789");
        buy = Put<Exposed<TSPCButton>>(panel, 7, 149, 58, 23);
        buy->SetCaption(u"Buy");
        close = Put<Exposed<TSPCButton>>(panel, 7, 261, 118, 23);
        close->SetCaption(u"Close");
        // One picture serves both glyph buttons: it gets a new glyph right before each SetPicture
        // call.
        TPicture p;
        next = Put<Exposed<TSPCButton>>(panel, 96, 119, 29, 21);
        p.SetGraphic(Glyph(13, 0x5F5F5F));
        next->SetPicture(&p);
        next->SetShowPicture(true);
        exit = Put<Exposed<TSPCButton>>(panel, 110, 5, 17, 17);
        p.SetGraphic(Glyph(15, 0xA0A0A0));
        exit->SetPicture(&p);
        exit->SetShowPicture(true);
        exit->SetFlatStyle(true);
        pause = Put<Exposed<TSPCCheckBox>>(panel, 6, 293, 113, 17);
        pause->SetCaption(u"Pause on new bar");
        pause->SetChecked(true);
        // Showing comes before focusing, and the scene settles last, so the timed loops start from
        // a shown form with a focused, selected edit.
        ui.show();
        stop->SetFocus();
        stop->SelectAll(); // the focused look with a highlight: the edit's costliest paint
        ui.settle();
    }
};

Scene& TheScene() {
    // Built on first use and never deleted, so every benchmark shares the same form across runs.
    static Scene* scene = new Scene;
    return *scene;
}

// Times the control's Paint alone; ClobberMemory keeps the drawing from being optimised away.
template <class T> void PaintOnly(benchmark::State& state, T* Scene::*member) {
    T* control = TheScene().*member;
    for (auto _ : state) {
        control->Paint();
        benchmark::ClobberMemory();
    }
}

// Invalidating the control and then painting the form's pending area times the whole platform
// cycle for that one control.
template <class T> void RepaintCycle(benchmark::State& state, T* Scene::*member) {
    Scene& s = TheScene();
    T* control = s.*member;
    for (auto _ : state) {
        control->Invalidate();
        s.form->PaintPending();
    }
}

// Registers both variants for one control, named after its role and its size in pixels.
#define CONTROL_BENCH(name, member)                                                                \
    BENCHMARK_CAPTURE(PaintOnly, name, &Scene::member)->Unit(benchmark::kMicrosecond);             \
    BENCHMARK_CAPTURE(RepaintCycle, name, &Scene::member)->Unit(benchmark::kMicrosecond)

CONTROL_BENCH(edit_lot_47x21, lot);
CONTROL_BENCH(edit_focused_selected_98x21, stop);
CONTROL_BENCH(button_caption_58x23, buy);
CONTROL_BENCH(button_caption_118x23, close);
CONTROL_BENCH(button_picture_29x21, next);
CONTROL_BENCH(button_flat_17x17, exit);
CONTROL_BENCH(checkbox_113x17, pause);

// The panel's cycle repaints every child on it too: the whole form.
BENCHMARK_CAPTURE(PaintOnly, panel_132x334, &Scene::panel)->Unit(benchmark::kMicrosecond);
// Invalidating the panel queues its children too, so this times a repaint of the whole form.
BENCHMARK_CAPTURE(RepaintCycle, panel_132x334_with_children, &Scene::panel)
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vor

BENCHMARK_MAIN();
