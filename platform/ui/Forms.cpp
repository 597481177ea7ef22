#include "platform/ui/Forms.h"

#include "platform/sys/ScopeGuards.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/SystemApi.h"
#include "platform/ui/detail/DoubleClick.h"
#include "platform/ui/detail/PaintCycle.h"
#include "platform/ui/detail/UiState.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace vor {

// ---------------------------------------------------------------------------------------------
// TForm

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
    // A form starts hidden; Show (or Application->Run for the main form) maps it.
    FVisible = false;
    FParentFont = false;
    Application->FForms.push_back(this);
}

TForm::~TForm() {
    // Its error is reported once the form is gone: the box's loop runs timers and paints, and
    // this form is already half destroyed.
    std::exception_ptr error;
    if (OnDestroy) error = TApplication::CaptureException([&] { OnDestroy(this); });
    // Free what this form owns and holds while it is still a whole form, so that the controls
    // can drop their references to it.
    DestroyComponents();
    DestroyChildren();
    detail::ForgetForm(this);
    if (GetCaptureControl() == this) SetCaptureControl(nullptr);
    FWindow.reset();
    auto& forms = Application->FForms;
    forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
    auto& released = Application->FReleased;
    released.erase(std::remove(released.begin(), released.end(), this), released.end());
    if (Application->FMainForm == this) Application->FMainForm = nullptr;
    Application->ShowException(error);
}

int TForm::Left() const {
    if (FWindow && FVisible) return FWindow->Position().X;
    return FLeft;
}

int TForm::Top() const {
    if (FWindow && FVisible) return FWindow->Position().Y;
    return FTop;
}

void TForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    const bool sized = AWidth != FWidth || AHeight != FHeight;
    TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    FLeft = ALeft;
    FTop = ATop;
    if (FWindow) FWindow->SetBounds(ALeft, ATop, FWidth, FHeight);
    if (sized) InvalidateRect(ClientRect());
}

void TForm::CreateWindowIfNeeded() {
    if (FWindow) return;
    WindowParams p;
    p.Caption = Caption();
    p.Left = FLeft;
    p.Top = FTop;
    p.ClientWidth = FWidth;
    p.ClientHeight = FHeight;
    p.Borderless = FBorderStyle == TFormBorderStyle::bsNone;
    p.StayOnTop = FFormStyle == TFormStyle::fsStayOnTop;
    p.TaskbarEntry = Application->FMainForm == this || Application->FMainForm == nullptr;
    p.Icons = Application->FIcons;
    FWindow = CurrentBackend().CreateWindow(p, *this);
}

void TForm::SetVisible(bool v) {
    if (v == FVisible) return;
    if (v) {
        if (!FShownOnce && FPosition == TPosition::poScreenCenter) {
            FLeft = (Screen->Width() - FWidth) / 2;
            FTop = (Screen->Height() - FHeight) / 2;
        }
        CreateWindowIfNeeded();
        if (!FShownOnce) {
            FShownOnce = true;
            // No control holds the focus at first unless one is a tab stop.
            if (!FActiveControl)
                if (TWinControl* first = FindNextControl(nullptr, true, true, false))
                    SetFocusedControl(first);
        }
        FVisible = true;
        FWindow->SetBounds(FLeft, FTop, FWidth, FHeight);
        InvalidateRect(ClientRect());
        FWindow->Show();
        Perform(CM_VISIBLECHANGED, 1);
        if (OnShow) OnShow(this);
    } else {
        // Keep the place the window had, so that it shows there again.
        if (FWindow) {
            const TPoint p = FWindow->Position();
            FLeft = p.X;
            FTop = p.Y;
        }
        FVisible = false;
        if (FWindow) FWindow->Hide();
        Perform(CM_VISIBLECHANGED, 0);
    }
}

void TForm::SetFocus() {
    if (FWindow && FVisible) FWindow->Activate();
}

bool TForm::Focused() const {
    return FActive && FFocusedControl == nullptr;
}

void TForm::SetActiveControl(TWinControl* control) {
    if (control && (!ContainsControl(control) || !control->CanFocus()))
        throw Exception(u"Cannot focus a disabled or invisible window");
    SetFocusedControl(control);
}

bool TForm::SetFocusedControl(TWinControl* control) {
    return MoveFocus(control, false);
}

// OnExit of the controls being left (from the old control up to the common parent), then
// OnEnter of the ones being entered (from the common parent down), then the focus messages.
// An exception from OnExit leaves the focus where it was, unless force is set (a control that
// is disabled or hidden must lose the focus whatever its handlers do).
bool TForm::MoveFocus(TWinControl* control, bool force) {
    if (control == this) control = nullptr;
    TWinControl* old = FActiveControl;
    if (control != old) {
        for (TWinControl* c = old; c && c != this && !(control && c->ContainsControl(control));
             c = c->Parent()) {
            try {
                c->Perform(CM_EXIT);
            } catch (...) {
                if (!force) throw;
                FActiveControl = control;
                MoveFocus(control, true);
                throw;
            }
            // An OnExit handler moved the focus somewhere else: that move stands.
            if (FActiveControl != old) return false;
        }
        FActiveControl = control;
        std::vector<TWinControl*> entered;
        for (TWinControl* c = control; c && c != this && !(old && c->ContainsControl(old));
             c = c->Parent())
            entered.push_back(c);
        std::exception_ptr error;
        for (auto it = entered.rbegin(); it != entered.rend() && !error; ++it) {
            error = TApplication::CaptureException([&] { (*it)->Perform(CM_ENTER); });
            if (FActiveControl != control) return false;
        }
        if (error) {
            // The focus has moved; the messages must follow it before the error goes on.
            SendFocusMessages(control);
            std::rethrow_exception(error);
        }
    }
    SendFocusMessages(control);
    detail::RefreshCaret();
    return true;
}

void TForm::SendFocusMessages(TWinControl* control) {
    if (!FActive || FFocusedControl == control) return;
    TWinControl* prev = FFocusedControl;
    FFocusedControl = control;
    if (prev) prev->Perform(WM_KILLFOCUS, reinterpret_cast<std::uintptr_t>(control));
    // A WM_KILLFOCUS handler that moved the focus on has sent the messages of that move.
    if (control && FFocusedControl == control)
        control->Perform(WM_SETFOCUS, reinterpret_cast<std::uintptr_t>(prev));
}

void TForm::DefocusControl(TWinControl* control) {
    if (FActiveControl && control->ContainsControl(FActiveControl)) MoveFocus(nullptr, true);
    if (FFocusedControl && control->ContainsControl(FFocusedControl)) {
        TWinControl* prev = FFocusedControl;
        FFocusedControl = nullptr;
        prev->Perform(WM_KILLFOCUS, 0);
    }
}

void TForm::ControlGone(TControl* control) {
    // Only the held controls' parent chains are read: the control may be half destroyed.
    if (control == this) return;
    auto gone = [&](const TControl* held) {
        for (const TControl* c = held; c; c = c->Parent())
            if (c == control) return true;
        return false;
    };
    if (gone(FActiveControl)) FActiveControl = nullptr;
    if (gone(FFocusedControl)) FFocusedControl = nullptr;
    if (gone(FMouseControl)) FMouseControl = nullptr;
    if (gone(GetCaptureControl())) detail::CaptureSlot() = nullptr;
}

void TForm::Close() {
    if (FClosing) return;
    const TRestore closing(FClosing, true);
    TCloseAction action = TCloseAction::caHide;
    DoClose(action);
    if (action == TCloseAction::caNone) return;
    if (Application->FMainForm == this) {
        Application->Terminate();
        return;
    }
    switch (action) {
    case TCloseAction::caMinimize:
        if (FWindow) FWindow->Minimize();
        break;
    case TCloseAction::caFree:
        Hide();
        Application->FReleased.push_back(this);
        break;
    default:
        Hide();
        break;
    }
}

void TForm::DoClose(TCloseAction& Action) {
    if (OnClose) OnClose(this, Action);
}

void TForm::DoCreate() {
    if (OnCreate) Application->Guarded([&] { OnCreate(this); }, this);
}

void TForm::InvalidateRect(const TRect& r) {
    const TRect c = Intersect(r, ClientRect());
    if (c.IsEmpty()) return;
    if (FDirty.IsEmpty())
        FDirty = c;
    else
        FDirty = {std::min(FDirty.Left, c.Left), std::min(FDirty.Top, c.Top),
                  std::max(FDirty.Right, c.Right), std::max(FDirty.Bottom, c.Bottom)};
}

bool TForm::NeedsPaint() const {
    return FWindow && FVisible && !FDirty.IsEmpty();
}

bool TForm::PaintPending() {
    if (!NeedsPaint()) return false;
    if (FBackBuffer.Width() != FWidth || FBackBuffer.Height() != FHeight) {
        FBackBuffer.SetSize(FWidth, FHeight);
        FDirty = ClientRect();
        FPainted = false;
    }
    const TRect dirty = FDirty;
    FDirty = {};
    detail::PaintCycle::Errors errors;
    detail::PaintCycle::PaintTree(*this, FBackBuffer, dirty, errors);
    FWindow->Present(FBackBuffer, dirty);
    FPainted = FPainted || dirty == ClientRect();
    detail::RefreshCaret();
    // Reported once the frame is out, so that no box's loop finds this form half painted.
    for (const std::exception_ptr& error : errors)
        Application->ShowException(error);
    return true;
}

void TForm::WndProc(TMessage& m) {
    switch (m.Msg) {
    case WM_ACTIVATE:
        WMActivate(m);
        break;
    case WM_CLOSE:
        WMClose(m);
        break;
    case WM_SYSCOMMAND:
        WMSysCommand(m);
        break;
    default:
        TWinControl::WndProc(m);
        if (m.Msg == CM_TEXTCHANGED && FWindow) FWindow->SetCaption(Caption());
        break;
    }
}

void TForm::WMActivate(TMessage& m) {
    if (LoWord(m.WParam) == WA_INACTIVE) {
        if (!FActive) return;
        // The focused control loses the keyboard, without OnExit: it is still the form's
        // active control and gets the focus back on reactivation.
        if (TControl* cap = OwnCapture()) cap->Perform(WM_CANCELMODE);
        TWinControl* prev = FFocusedControl;
        FFocusedControl = nullptr;
        FActive = false;
        if (prev) prev->Perform(WM_KILLFOCUS, 0);
        detail::RefreshCaret();
        if (OnDeactivate) OnDeactivate(this);
    } else {
        if (FActive) return;
        FActive = true;
        if (FActiveControl && !FActiveControl->CanFocus()) MoveFocus(nullptr, true);
        if (FActiveControl && FFocusedControl != FActiveControl) {
            FFocusedControl = FActiveControl;
            FActiveControl->Perform(WM_SETFOCUS, 0);
        }
        detail::RefreshCaret();
        if (OnActivate) OnActivate(this);
    }
}

void TForm::WMClose(TMessage&) {
    Close();
}

void TForm::WMSysCommand(TMessage& m) {
    switch (m.WParam & 0xFFF0) {
    case SC_MOVE:
        if (FWindow) FWindow->BeginSystemMove(FLastPress);
        break;
    case SC_MINIMIZE:
        if (FWindow) FWindow->Minimize();
        break;
    case SC_CLOSE:
        Close();
        break;
    default:
        break;
    }
}

void TForm::CMDialogKey(TMessage& m) {
    const auto key = std::uint16_t(m.WParam);
    const TShiftState shift = detail::LiveShiftState();
    // Alt combinations belong to menus and the window manager, not to navigation.
    if (shift & ssAlt) {
        TWinControl::CMDialogKey(m);
        return;
    }
    switch (key) {
    case VK_TAB:
        if (shift & ssCtrl) break;
        SelectNext(FActiveControl, !(shift & ssShift), true);
        m.Result = 1;
        return;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
        if (FActiveControl && FActiveControl->Parent()) {
            FActiveControl->Parent()->SelectNext(FActiveControl, key == VK_RIGHT || key == VK_DOWN,
                                                 false);
            m.Result = 1;
        }
        return;
    default:
        break;
    }
    TWinControl::CMDialogKey(m);
}

template <class F> void TForm::Guarded(F&& work) {
    Application->Guarded(work, this);
    detail::RefreshCaret();
}

// ---- what the window system reports

namespace {
std::uint32_t PressMessage(TMouseButton b, bool dbl) {
    switch (b) {
    case TMouseButton::mbLeft:
        return dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
    case TMouseButton::mbRight:
        return dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN;
    case TMouseButton::mbMiddle:
        return dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN;
    }
    return WM_LBUTTONDOWN;
}
std::uint32_t ReleaseMessage(TMouseButton b) {
    switch (b) {
    case TMouseButton::mbLeft:
        return WM_LBUTTONUP;
    case TMouseButton::mbRight:
        return WM_RBUTTONUP;
    case TMouseButton::mbMiddle:
        return WM_MBUTTONUP;
    }
    return WM_LBUTTONUP;
}
} // namespace

namespace {
// The deepest visible control of the form under the point, enabled or not; with
// stopAtDisabled, the search goes no deeper than the first disabled one.
TControl* DeepestControlAt(const TForm* form, TPoint p, bool stopAtDisabled) {
    TControl* c = const_cast<TForm*>(form);
    while (auto* wc = dynamic_cast<TWinControl*>(c)) {
        TControl* child = wc->ControlAtPos(p, true);
        if (!child) break;
        p = {p.X - child->Left(), p.Y - child->Top()};
        c = child;
        if (stopAtDisabled && !child->Enabled()) break;
    }
    return c;
}
} // namespace

// The deepest visible control under the point. A disabled control (windowed or not) does not
// take the press: it goes to the nearest enabled parent, as with disabled child windows.
TControl* TForm::MouseTarget(TPoint p) const {
    TControl* c = DeepestControlAt(this, p, true);
    while (c != this && !c->Enabled())
        c = c->Parent();
    return c;
}

// The deepest visible control under the point, enabled or not (enter and leave notices).
TControl* TForm::ControlUnderPointer(TPoint p) const {
    return DeepestControlAt(this, p, false);
}

TControl* TForm::OwnCapture() const {
    TControl* cap = GetCaptureControl();
    return cap && GetParentForm(cap) == this ? cap : nullptr;
}

TControl* TForm::MouseReceiver(TPoint p) const {
    TControl* cap = OwnCapture();
    return cap ? cap : MouseTarget(p);
}

void TForm::SendMouse(TControl* receiver, std::uint32_t msg, TShiftState shift, TPoint p) {
    const TPoint local = receiver->FormToClient(p);
    receiver->Perform(msg, shift, MakeLParam(local.X, local.Y));
}

void TForm::UpdateMouseControl(TPoint p, bool inside) {
    FLastMouse = p;
    FMouseInside = inside;
    TControl* now = inside ? ControlUnderPointer(p) : nullptr;
    if (now != FMouseControl) {
        TControl* old = FMouseControl;
        FMouseControl = now;
        if (old) old->Perform(CM_MOUSELEAVE);
        if (now && FMouseControl == now) now->Perform(CM_MOUSEENTER);
    }
    UpdateCursor();
}

void TForm::UpdateCursor() {
    if (!FWindow) return;
    TControl* c = OwnCapture();
    if (!c && FMouseInside) c = MouseTarget(FLastMouse);
    const TCursor cursor = c ? c->Cursor() : TCursor::crDefault;
    if (cursor != FShownCursor) {
        FShownCursor = cursor;
        FWindow->SetCursor(cursor);
    }
}

void TForm::BackendMouseDown(TMouseButton button, TShiftState shift, int x, int y,
                             std::uint64_t timeMs) {
    Guarded([&] {
        FLastPress = button;
        UpdateMouseControl({x, y}, true);
        TControl* receiver = MouseReceiver({x, y});
        // A graphic control has no window of its own: the press lands on its parent's.
        auto* window = dynamic_cast<TWinControl*>(receiver);
        if (!window) window = receiver->Parent();
        const bool isDouble = detail::DoubleClicks().Press(window, button, {x, y}, timeMs);
        if (isDouble) shift |= ssDouble;
        SendMouse(receiver, PressMessage(button, isDouble), shift, {x, y});
    });
    UpdateCursor();
}

void TForm::BackendMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    Guarded([&] {
        SendMouse(MouseReceiver({x, y}), ReleaseMessage(button), shift, {x, y});
        UpdateMouseControl({x, y}, ClientRect().Contains({x, y}));
    });
}

void TForm::BackendMouseMove(TShiftState shift, int x, int y) {
    Guarded([&] {
        UpdateMouseControl({x, y}, ClientRect().Contains({x, y}));
        SendMouse(MouseReceiver({x, y}), WM_MOUSEMOVE, shift, {x, y});
    });
}

void TForm::BackendMouseLeave() {
    Guarded([&] { UpdateMouseControl(FLastMouse, false); });
}

void TForm::BackendKeyDown(std::uint16_t vk, std::uint32_t keyData) {
    FSuppressChar = 0;
    Guarded([&] {
        TWinControl* target = FFocusedControl ? FFocusedControl : this;
        std::intptr_t mask = 0;
        Char ch = 0;
        switch (vk) {
        case VK_TAB:
            mask = DLGC_WANTTAB;
            ch = 9;
            break;
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
            mask = DLGC_WANTARROWS;
            break;
        case VK_RETURN:
            mask = DLGC_WANTALLKEYS;
            ch = 13;
            break;
        case VK_ESCAPE:
            mask = DLGC_WANTALLKEYS;
            ch = 27;
            break;
        default:
            break;
        }
        // Keys the control does not claim go to the form's navigation first; a key the
        // navigation used never reaches the control, nor does its character.
        if (mask && (target->Perform(WM_GETDLGCODE) & mask) == 0 &&
            Perform(CM_DIALOGKEY, vk, std::intptr_t(keyData)) != 0) {
            FSuppressChar = ch;
            return;
        }
        target->Perform(WM_KEYDOWN, vk, std::intptr_t(keyData));
    });
}

void TForm::BackendKeyUp(std::uint16_t vk, std::uint32_t keyData) {
    Guarded([&] {
        TWinControl* target = FFocusedControl ? FFocusedControl : this;
        target->Perform(WM_KEYUP, vk, std::intptr_t(keyData));
    });
}

void TForm::BackendChar(Char ch) {
    if (FSuppressChar && ch == FSuppressChar) {
        FSuppressChar = 0;
        return;
    }
    FSuppressChar = 0;
    Guarded([&] {
        TWinControl* target = FFocusedControl ? FFocusedControl : this;
        target->Perform(WM_CHAR, ch);
    });
}

void TForm::BackendActivate(bool active, bool minimized) {
    Guarded([&] {
        const std::uintptr_t state = active ? WA_ACTIVE : WA_INACTIVE;
        Perform(WM_ACTIVATE, state | (std::uintptr_t(minimized ? 1 : 0) << 16));
    });
}

void TForm::BackendCloseRequest() {
    Guarded([&] { Perform(WM_CLOSE); });
}

void TForm::BackendExpose() {
    if (!FWindow) return;
    if (FPainted && FBackBuffer.Width() == FWidth && FBackBuffer.Height() == FHeight)
        FWindow->Present(FBackBuffer, ClientRect());
    else
        InvalidateRect(ClientRect());
}

void TForm::BackendMoved(int left, int top) {
    FLeft = left;
    FTop = top;
}

// ---------------------------------------------------------------------------------------------
// TApplication

namespace {
TScreen& TheScreen() {
    static TScreen screen;
    return screen;
}
TApplication& TheApplication() {
    // What the application's forms use while they are freed at exit must outlive it: the
    // backend's slot (the forms hold its windows) and the screen object.
    (void)CurrentBackendOrNull();
    (void)TheScreen();
    static TApplication app;
    return app;
}
} // namespace

TApplication* Application = &TheApplication();
TScreen* Screen = &TheScreen();

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
    DestroyComponents();
}

void TApplication::Initialize() {
    FTerminated = false;
}

void TApplication::Run() {
    if (FMainForm && !FMainForm->Visible()) FMainForm->Show();
    while (!FTerminated)
        HandleMessage();
}

bool TApplication::HandleMessage() {
    if (FTerminated) return false;
    Turn(nullptr);
    return !FTerminated;
}

// One turn of a message loop, the application's or a message box's: input, then the due
// timers; with nothing to do, paint, then wait for input or the next timer. A box's loop stops
// as soon as the box is answered.
void TApplication::Turn(const BackendMessageBox* box) {
    Backend& backend = CurrentBackend();
    const auto over = [&] { return FTerminated || (box && box->Closed()); };
    bool did = false;
    while (!over() && backend.ProcessEvents(0))
        did = true;
    if (!over() && DispatchTimers()) did = true;
    FreeReleasedForms();
    if (did || over()) return;
    // Idle: the queue is empty, so paint, then wait for input or the next timer.
    PaintForms();
    if (over()) return;
    backend.ProcessEvents(NextWaitMs());
    if (!over()) DispatchTimers();
}

void TApplication::ProcessMessages() {
    Backend& backend = CurrentBackend();
    while (!FTerminated && backend.ProcessEvents(0)) {
    }
    DispatchTimers();
    FreeReleasedForms();
    PaintForms();
}

void TApplication::FreeReleasedForms() {
    // Under a message box, the handler that closed a form may still be running.
    if (FModalLevel > 0) return;
    for (auto released = std::exchange(FReleased, {}); TForm * f : released)
        delete f;
}

void TApplication::Terminate() {
    FTerminated = true;
    if (Backend* b = CurrentBackendOrNull()) b->Wake();
}

void TApplication::Minimize() {
    if (FMainForm && FMainForm->Window()) FMainForm->Window()->Minimize();
}

bool TApplication::DispatchTimers() {
    Backend* b = CurrentBackendOrNull();
    if (!b) return false;
    bool fired = false;
    const auto timers = FTimers; // a handler may free timers
    for (TTimer* t : timers) {
        if (std::find(FTimers.begin(), FTimers.end(), t) == FTimers.end()) continue;
        const std::uint64_t now = b->NowMs();
        const std::uint64_t due = t->NextDue();
        if (due == ~std::uint64_t(0)) continue;
        if (!t->FScheduled || due > now) {
            t->Fire(now); // schedules an unscheduled timer
            continue;
        }
        fired = true;
        Guarded([&] { t->Fire(now); }, t);
    }
    return fired;
}

bool TApplication::PaintForms() {
    bool painted = false;
    const auto forms = FForms;
    for (TForm* f : forms) {
        if (std::find(FForms.begin(), FForms.end(), f) == FForms.end()) continue;
        if (f->PaintPending()) painted = true;
    }
    return painted;
}

int TApplication::NextWaitMs() const {
    Backend* b = CurrentBackendOrNull();
    if (!b) return -1;
    const std::uint64_t now = b->NowMs();
    std::uint64_t next = ~std::uint64_t(0);
    for (const TTimer* t : FTimers)
        next = std::min(next, t->NextDue());
    if (next == ~std::uint64_t(0)) return -1;
    if (next <= now) return 0;
    return int(std::min<std::uint64_t>(next - now, 1u << 30));
}

String TApplication::ExceptionMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message;
    } catch (const std::exception& e) {
        return FromUtf8(e.what());
    } catch (...) {
        return u"Unknown error";
    }
}

void TApplication::HandleException(TObject*) {
    ShowException(std::current_exception());
}

void TApplication::ShowException(const std::exception_ptr& error) {
    if (!error) return;
    const String text = ExceptionMessage(error);
    try {
        MessageBox(text, FTitle);
    } catch (...) {
        // No window system to show it in: the report still must not be lost.
        std::fprintf(stderr, "%s\n", ToUtf8(text).c_str());
    }
}

// The box's own loop runs the program on: timers tick and windows repaint while it is up, and
// an error meanwhile shows its own box on top. Only input waits for the user's answer.
int TApplication::MessageBox(const String& text, const String& caption) {
    // The box takes the mouse from a pending click or drag, whose release it would never see.
    if (TControl* cap = GetCaptureControl()) cap->Perform(WM_CANCELMODE);
    // The first box gives the focus back to the form that had it; one on top of another leaves
    // it to the box under it.
    TForm* owner = FModalLevel == 0 ? Screen->ActiveForm() : nullptr;
    // The box belongs to the active form, else to the main form (an error of a timer while the
    // user works elsewhere): it stays above that form, which cannot be activated under it.
    const TForm* boxOwner = owner ? owner : FMainForm;
    {
        const auto box =
            CurrentBackend().ShowMessageBox(caption, text, boxOwner ? boxOwner->Window() : nullptr);
        const TRestore level(FModalLevel, FModalLevel + 1);
        while (!box->Closed() && !FTerminated)
            Turn(box.get());
    }
    if (owner && std::find(FForms.begin(), FForms.end(), owner) != FForms.end()) owner->SetFocus();
    return 1;
}

void TApplication::Reset() {
    FReleased.clear();
    DestroyComponents();
    FMainForm = nullptr;
    FTerminated = false;
    FTitle.clear();
    FIcons.clear();
    FMainFormOnTaskBar = false;
    detail::CaptureSlot() = nullptr;
    detail::Caret() = detail::CaretState{};
}

// ---------------------------------------------------------------------------------------------
// TScreen

TScreen::TScreen() : TComponent(nullptr) {}
int TScreen::Width() const {
    return CurrentBackend().ScreenWidth();
}
int TScreen::Height() const {
    return CurrentBackend().ScreenHeight();
}
int TScreen::FormCount() const {
    return int(Application->FForms.size());
}
TForm* TScreen::Forms(int index) const {
    return Application->FForms.at(std::size_t(index));
}
TForm* TScreen::ActiveForm() const {
    for (TForm* f : Application->FForms)
        if (f->Active()) return f;
    return nullptr;
}

} // namespace vor
