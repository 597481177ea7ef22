#pragma once
// A headless form for the flat controls' tests: controls are put on it at known places and
// read back through the presented frame.
#include "platform/ui/Forms.h"
#include "tests/support/HeadlessTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vor {

class ControlsTest : public ::testing::Test {
  protected:
    ControlsTest() {
        form = ui.createForm<TForm>();
        form->SetBounds(100, 100, 320, 240);
    }

    // Puts a control on the form at (x, y), optionally resized.
    template <class T> T* Put(int x, int y, int w = -1, int h = -1) {
        auto* c = new T(form);
        c->SetParent(form);
        c->SetBounds(x, y, w < 0 ? c->Width() : w, h < 0 ? c->Height() : h);
        return c;
    }

    TColor Px(int x, int y) const { return ui.readPixel(x, y); }

    HeadlessUi ui;
    TForm* form = nullptr;
};

// Runs the body with LC_ALL set, so that a control built inside takes that locale's format.
class ScopedLocale {
  public:
    explicit ScopedLocale(const char* name) {
        if (const char* old = std::getenv("LC_ALL")) FOld = old, FHad = true;
        setenv("LC_ALL", name, 1);
    }
    ~ScopedLocale() {
        if (FHad)
            setenv("LC_ALL", FOld.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

  private:
    std::string FOld;
    bool FHad = false;
};

} // namespace vor
