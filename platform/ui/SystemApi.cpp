/*
 * Holds the caret state and the mouse-capture slot as function-local statics that every caller
 * shares. RefreshCaret runs after each caret change and brings the window system's caret in line
 * with that state. ForgetControl and ForgetForm clear references to objects that are going away.
 */
#include "platform/ui/SystemApi.h"

#include "platform/backend/Backend.h"
#include "platform/ui/Forms.h"
#include "platform/ui/detail/DoubleClick.h"
#include "platform/ui/detail/UiState.h"

#include <algorithm>

namespace vor {

namespace detail {

CaretState& Caret() {
    static CaretState caret;
    return caret;
}

TControl*& CaptureSlot() {
    static TControl* capture = nullptr;
    return capture;
}

void RefreshCaret() {
    CaretState& c = Caret();
    TForm* form = c.Owner ? GetParentForm(c.Owner) : nullptr;
    // The caret shows only when its owner has a form with a window, the hide count is zero, and
    // the owner is showing and focused.
    const bool visible = c.Owner && c.HideCount == 0 && form && form->Window() &&
                         c.Owner->Showing() && c.Owner->Focused();
    TRect rect{};
    if (visible) {
        const TPoint p = c.Owner->ClientToForm({c.X, c.Y});
        rect = {p.X, p.Y, p.X + c.Width, p.Y + c.Height};
    }
    // Take the caret off a window that no longer shows it.
    if (c.ShownOn && (c.ShownOn != form || !visible) && c.ShownOn->Window()) {
        c.ShownOn->Window()->SetCaret(false, {});
        c.ShownOn = nullptr;
        c.Shown = false;
    }
    // SetCaret is called only when the shown state, rectangle or form differs from what was last
    // sent.
    if (visible && (!c.Shown || c.ShownRect != rect || c.ShownOn != form)) {
        form->Window()->SetCaret(true, rect);
        c.ShownOn = form;
        c.Shown = true;
        c.ShownRect = rect;
    }
}

void ForgetControl(TControl* control) {
    if (CaptureSlot() == control) CaptureSlot() = nullptr;
    DoubleClicks().Forget(control);
    CaretState& c = Caret();
    if (c.Owner == control) {
        if (c.ShownOn && c.ShownOn->Window()) c.ShownOn->Window()->SetCaret(false, {});
        c = CaretState{};
    }
    // Each form listed by Screen gets the chance to drop its own references to the control.
    if (Application && Screen)
        for (int i = 0; i < Screen->FormCount(); ++i)
            Screen->Forms(i)->ControlGone(control);
}

void ForgetForm(TForm* form) {
    CaretState& c = Caret();
    if (c.ShownOn == form) {
        c.ShownOn = nullptr;
        c.Shown = false;
    }
}

std::uint16_t LiveShiftState() {
    Backend* b = CurrentBackendOrNull();
    if (!b) return 0;
    // The live modifier keys are combined into TShiftState bits, and the value is 0 when there is
    // no backend.
    std::uint16_t s = 0;
    if (b->KeyDown(VK_SHIFT)) s |= ssShift;
    if (b->KeyDown(VK_CONTROL)) s |= ssCtrl;
    if (b->KeyDown(VK_MENU)) s |= ssAlt;
    return s;
}

} // namespace detail

bool CreateCaret(TWinControl* owner, int width, int height) {
    if (!owner) return false;
    DestroyCaret();
    detail::CaretState& c = detail::Caret();
    c.Owner = owner;
    // The width is at least 1 and the height at least 0. For example, CreateCaret(owner, 0, -3)
    // gives a 1×0 caret.
    c.Width = std::max(width, 1);
    c.Height = std::max(height, 0);
    c.X = c.Y = 0;
    // A new caret starts hidden, so one ShowCaret is needed before it appears.
    c.HideCount = 1;
    detail::RefreshCaret();
    return true;
}

bool DestroyCaret() {
    detail::CaretState& c = detail::Caret();
    if (!c.Owner) return false;
    if (c.ShownOn && c.ShownOn->Window()) c.ShownOn->Window()->SetCaret(false, {});
    c = detail::CaretState{};
    return true;
}

bool SetCaretPos(int x, int y) {
    detail::CaretState& c = detail::Caret();
    if (!c.Owner) return false;
    c.X = x;
    c.Y = y;
    detail::RefreshCaret();
    return true;
}

bool ShowCaret(TWinControl* owner) {
    detail::CaretState& c = detail::Caret();
    if (!c.Owner || (owner && owner != c.Owner)) return false;
    // The count stops at zero, so extra ShowCaret calls do not bank against later hides.
    if (c.HideCount > 0) --c.HideCount;
    detail::RefreshCaret();
    return true;
}

bool HideCaret(TWinControl* owner) {
    detail::CaretState& c = detail::Caret();
    if (!c.Owner || (owner && owner != c.Owner)) return false;
    ++c.HideCount;
    detail::RefreshCaret();
    return true;
}

std::int16_t GetKeyState(std::uint16_t vk) {
    Backend* b = CurrentBackendOrNull();
    // The value -128 is negative, so its high bit is set.
    return b && b->KeyDown(vk) ? std::int16_t(-128) : std::int16_t(0);
}

TControl* GetCaptureControl() {
    return detail::CaptureSlot();
}

void SetCaptureControl(TControl* control) {
    TControl*& slot = detail::CaptureSlot();
    if (slot == control) return;
    TControl* old = slot;
    slot = control;
    // The control that lost the capture loses its pending click with it.
    if (old) {
        // Clearing the old control's pending click and refreshing its form's cursor happen only
        // when the capture actually changes hands.
        old->FClicked = false;
        if (TForm* form = GetParentForm(old)) form->UpdateCursor();
    }
}

bool ReleaseCapture() {
    TControl* old = GetCaptureControl();
    TForm* form = old ? GetParentForm(old) : nullptr;
    // The slot is cleared first; then the window system's grab is released on the old capture's
    // form, or on every form's window when that form has none.
    SetCaptureControl(nullptr);
    // Let the window system drop its pointer grab too, so that a system move can take over.
    if (form && form->Window())
        form->Window()->ReleaseCapture();
    else if (Application)
        for (int i = 0; i < Screen->FormCount(); ++i)
            if (TForm* f = Screen->Forms(i); f->Window()) f->Window()->ReleaseCapture();
    return true;
}

void ShowMessage(const String& text) {
    Application->MessageBox(text, Application->Title());
}

} // namespace vor
