/*
 * Implements the visual control hierarchy: TControl holds position, text, font, colour and mouse
 * handling, TWinControl adds children, tab order and focus, and TCustomControl and TGraphicControl
 * add Paint. Each property setter stores its value and then calls Perform with a CM_ message.
 * Perform builds a TMessage and routes it through the virtual WndProc to a named handler, and
 * anything unhandled goes to DefaultHandler. Repaints are requested by turning a control's
 * rectangle into form coordinates and passing it to the form. Font and colour changes run down the
 * tree through CM_PARENTFONTCHANGED and CM_PARENTCOLORCHANGED, which each windowed child passes on
 * to its own children.
 */
#include "platform/ui/Controls.h"

#include "platform/sys/ScopeGuards.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/Forms.h"
#include "platform/ui/SystemApi.h"
#include "platform/ui/detail/UiState.h"

#include <algorithm>

namespace vor {

namespace {
// Each call returns one more than the last, starting at 1, so a control inserted later always gets
// a larger sequence than one inserted earlier.
std::uint64_t NextTabSequence() {
    static std::uint64_t seq = 0;
    return ++seq;
}

// Mouse messages carry the modifier and button state in WParam.
TShiftState MouseShift(const TMessage& m) {
    return TShiftState(m.WParam);
}

// A control that goes disabled or hidden gets no more mouse input: a pending click on it or
// on a control inside it is void.
void CancelCaptureWithin(const TControl* control) {
    // Walks up from the capturing control rather than down from control, so only one parent chain
    // is checked. The cancel goes to the capturing control itself, which drops its capture and its
    // armed click. With no capture, nothing happens.
    TControl* cap = GetCaptureControl();
    for (const TControl* c = cap; c; c = c->Parent())
        if (c == control) {
            cap->Perform(WM_CANCELMODE);
            return;
        }
}
} // namespace

// Climbs to the topmost ancestor and returns it only if that is a TForm. A form returns itself,
// and a tree whose root is not a form gives nullptr.
TForm* GetParentForm(const TControl* control) {
    if (!control) return nullptr;
    const TControl* c = control;
    while (c->Parent())
        c = c->Parent();
    return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

// ---------------------------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
    // Any change to any font property comes back here, so FontChanged can clear ParentFont and
    // send CM_FONTCHANGED.
    FFont.OnChange = [this] { FontChanged(); };
}

TControl::~TControl() {
    // Unhooked first, so that no font change during the rest of destruction calls back into this
    // control.
    FFont.OnChange = nullptr;
    ReleaseFormReferences();
    // RemoveControl shortens the parent's list, which lets the parent's DestroyChildren loop move
    // on to the next child.
    if (FParent) FParent->RemoveControl(this);
    FParent = nullptr;
}

void TControl::ReleaseFormReferences() {
    detail::ForgetControl(this);
}

void TControl::SetParent(TWinControl* AParent) {
    // Setting the current parent again is a no-op. Making a control its own parent throws before
    // any state changes.
    if (AParent == FParent) return;
    if (AParent == this) throw Exception(u"A control cannot be its own parent");
    if (FParent) {
        // Repaints the old place while the control still maps into its old form.
        Invalidate();
        // Leaving a form: the focus, capture and pointer must not point at it any more.
        if (TForm* form = GetParentForm(this)) form->ControlGone(this);
        FParent->RemoveControl(this);
    }
    FParent = AParent;
    if (!FParent) return;
    FParent->InsertControl(this);
    // Done after InsertControl, because TakeParentFont reads FParent's font.
    if (FParentFont) TakeParentFont();
    if (FParentColor && FColor != FParent->Color()) {
        // Set directly rather than through SetColor, since SetColor would clear ParentColor.
        FColor = FParent->Color();
        Perform(CM_COLORCHANGED);
    }
    Invalidate();
}

bool TControl::Showing() const {
    // Checks every ancestor up to and including the root, so one hidden panel hides all controls
    // inside it.
    for (const TControl* c = this; c; c = c->FParent)
        if (!c->FVisible) return false;
    return true;
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    // Negative sizes clamp to zero: SetBounds(10, 10, -5, 20) stores a width of 0.
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    if (ALeft == Left() && ATop == Top() && AWidth == FWidth && AHeight == FHeight) return;
    const bool sized = AWidth != FWidth || AHeight != FHeight;
    Invalidate(); // the old place
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    // Sent only on a real size change, and only after the fields are updated, so the handler sees
    // the new size. LParam packs width and height.
    if (sized && dynamic_cast<TWinControl*>(this))
        Perform(WM_SIZE, SIZE_RESTORED, MakeLParam(AWidth, AHeight));
    Invalidate(); // the new place
}

void TControl::SetVisible(bool v) {
    if (v == FVisible) return;
    if (!v) Invalidate();
    FVisible = v;
    if (v) Invalidate();
    // WParam tells handlers the new state: 1 shown, 0 hidden.
    Perform(CM_VISIBLECHANGED, v ? 1 : 0);
}

void TControl::SetEnabled(bool v) {
    if (v == FEnabled) return;
    FEnabled = v;
    Perform(CM_ENABLEDCHANGED);
}

void TControl::SetText(const String& s) {
    if (s == FText) return;
    FText = s;
    Perform(CM_TEXTCHANGED);
}

void TControl::FontChanged() {
    // A change made during TakeParentFont keeps ParentFont set. Any other change means the
    // control's own font was set, so it stops following the parent.
    if (!FUpdatingFont) FParentFont = false;
    Perform(CM_FONTCHANGED);
}

void TControl::SetParentFont(bool v) {
    if (v == FParentFont) return;
    FParentFont = v;
    // Turning ParentFont on copies the parent's font at once. Turning it off keeps the current
    // font as it is.
    if (v && FParent) Perform(CM_PARENTFONTCHANGED);
}

void TControl::SetColor(TColor c) {
    // ParentColor is cleared even when the colour is unchanged, so an explicit SetColor always
    // pins the colour.
    FParentColor = false;
    if (c == FColor) return;
    FColor = c;
    Perform(CM_COLORCHANGED);
}

void TControl::SetParentColor(bool v) {
    if (v == FParentColor) return;
    FParentColor = v;
    if (v && FParent) Perform(CM_PARENTCOLORCHANGED);
}

void TControl::SetCursor(TCursor c) {
    if (c == FCursor) return;
    FCursor = c;
    Perform(CM_CURSORCHANGED);
}

bool TControl::MouseCapture() const {
    return GetCaptureControl() == this;
}

void TControl::SetMouseCapture(bool v) {
    // Releasing only happens when this control holds the capture, so one control cannot drop
    // another's capture.
    if (v)
        SetCaptureControl(this);
    else if (GetCaptureControl() == this)
        SetCaptureControl(nullptr);
}

void TControl::Invalidate() {
    TForm* form = GetParentForm(this);
    if (!form) return;
    if (form == this) {
        form->InvalidateRect(ClientRect());
        return;
    }
    // The control's rectangle in form coordinates, cut to what its parents let show.
    TRect r{0, 0, FWidth, FHeight};
    const TControl* c = this;
    while (c->FParent) {
        r = {r.Left + c->Left(), r.Top + c->Top(), r.Right + c->Left(), r.Bottom + c->Top()};
        c = c->FParent;
        if (c->FParent || c == form) r = Intersect(r, c->ClientRect());
    }
    form->InvalidateRect(r);
}

void TControl::Repaint() {
    Invalidate();
    Update();
}

void TControl::Update() {
    if (TForm* form = GetParentForm(this)) form->PaintPending();
}

std::intptr_t TControl::Perform(std::uint32_t Msg, std::uintptr_t WParam, std::intptr_t LParam) {
    // Result starts at 0, which is the value returned for messages no handler sets.
    TMessage m{Msg, WParam, LParam, 0};
    WndProc(m);
    return m.Result;
}

void TControl::WndProc(TMessage& m) {
    switch (m.Msg) {
    case WM_LBUTTONDOWN:
        WMLButtonDown(m);
        break;
    case WM_LBUTTONUP:
        WMLButtonUp(m);
        break;
    case WM_LBUTTONDBLCLK:
        WMLButtonDblClk(m);
        break;
    case WM_RBUTTONDOWN:
        WMRButtonDown(m);
        break;
    case WM_RBUTTONUP:
        WMRButtonUp(m);
        break;
    case WM_RBUTTONDBLCLK:
        WMRButtonDblClk(m);
        break;
    case WM_MBUTTONDOWN:
        WMMButtonDown(m);
        break;
    case WM_MBUTTONUP:
        WMMButtonUp(m);
        break;
    case WM_MBUTTONDBLCLK:
        WMMButtonDblClk(m);
        break;
    case WM_MOUSEMOVE:
        WMMouseMove(m);
        break;
    case WM_CANCELMODE:
        WMCancelMode(m);
        break;
    case CM_MOUSEENTER:
        CMMouseEnter(m);
        break;
    case CM_MOUSELEAVE:
        CMMouseLeave(m);
        break;
    case CM_FONTCHANGED:
        CMFontChanged(m);
        break;
    case CM_TEXTCHANGED:
        CMTextChanged(m);
        break;
    case CM_ENABLEDCHANGED:
        CMEnabledChanged(m);
        break;
    case CM_COLORCHANGED:
        CMColorChanged(m);
        break;
    case CM_VISIBLECHANGED:
        CMVisibleChanged(m);
        break;
    case CM_PARENTFONTCHANGED:
        CMParentFontChanged(m);
        break;
    case CM_PARENTCOLORCHANGED:
        CMParentColorChanged(m);
        break;
    case CM_CURSORCHANGED:
        CMCursorChanged(m);
        break;
    default:
        DefaultHandler(m);
        break;
    }
}

void TControl::DefaultHandler(TMessage&) {}

TPoint TControl::ClientToForm(TPoint p) const {
    // Adds each ancestor's offset except the root's, because the root's Left and Top are screen
    // coordinates.
    for (const TControl* c = this; c->FParent; c = c->FParent) {
        p.X += c->Left();
        p.Y += c->Top();
    }
    return p;
}

TPoint TControl::FormToClient(TPoint p) const {
    const TPoint o = ClientToForm({0, 0});
    return {p.X - o.X, p.Y - o.Y};
}

TPoint TControl::ClientToScreen(TPoint p) const {
    p = ClientToForm(p);
    const TControl* root = this;
    while (root->FParent)
        root = root->FParent;
    // The root's position is added last. For a form at (100,50), client point (3,4) of a control
    // at (10,20) on it maps to (113,74).
    return {p.X + root->Left(), p.Y + root->Top()};
}

TPoint TControl::ScreenToClient(TPoint p) const {
    const TPoint o = ClientToScreen({0, 0});
    return {p.X - o.X, p.Y - o.Y};
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int X, int Y) {
    if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}
void TControl::Click() {
    if (OnClick) OnClick(this);
}
void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

void TControl::DoMouseDown(TMessage& m, TMouseButton Button, TShiftState extra) {
    // Merges extra, such as ssDouble, into the shift bits from WParam. X and Y come from LParam in
    // this control's client coordinates.
    MouseDown(Button, TShiftState(MouseShift(m) | extra), LParamX(m.LParam), LParamY(m.LParam));
}

void TControl::DoMouseUp(TMessage& m, TMouseButton Button) {
    MouseUp(Button, MouseShift(m), LParamX(m.LParam), LParamY(m.LParam));
}

void TControl::WMLButtonDown(TMessage& m) {
    LeftPress([&] { DoMouseDown(m, TMouseButton::mbLeft, 0); }, true);
}

void TControl::WMLButtonDblClk(TMessage& m) {
    // The second press of a double click never ends in a click.
    LeftPress(
        [&] {
            DblClick();
            DoMouseDown(m, TMouseButton::mbLeft, ssDouble);
        },
        false);
}

// A press that an error cut short (say the old control's exit handling raised while the focus
// moved here) has not happened for the control: its release must not click, and the mouse is
// not held for it, whether or not the error report takes the activation away.
template <class F> void TControl::LeftPress(F&& press, bool armClick) {
    // The capture is taken and the click armed before press runs, so the handlers inside press
    // already see the capture.
    SetMouseCapture(true);
    FClicked = armClick;
    try {
        press();
    } catch (...) {
        // Sent through Perform, so a subclass's WMCancelMode override also runs before the error
        // continues outward.
        Perform(WM_CANCELMODE);
        throw;
    }
}

void TControl::WMLButtonUp(TMessage& m) {
    // The armed flag is read and cleared before anything else, so a second release cannot click
    // again.
    const bool clicked = FClicked;
    FClicked = false;
    SetMouseCapture(false);
    // Click fires only inside the client rectangle: a 100x20 control released at (105,10) gets
    // MouseUp but no Click. Click always comes before MouseUp.
    if (clicked && ClientRect().Contains({LParamX(m.LParam), LParamY(m.LParam)})) Click();
    DoMouseUp(m, TMouseButton::mbLeft);
}

void TControl::WMRButtonDown(TMessage& m) {
    DoMouseDown(m, TMouseButton::mbRight, 0);
}
void TControl::WMRButtonUp(TMessage& m) {
    DoMouseUp(m, TMouseButton::mbRight);
}
void TControl::WMRButtonDblClk(TMessage& m) {
    DoMouseDown(m, TMouseButton::mbRight, ssDouble);
}
void TControl::WMMButtonDown(TMessage& m) {
    DoMouseDown(m, TMouseButton::mbMiddle, 0);
}
void TControl::WMMButtonUp(TMessage& m) {
    DoMouseUp(m, TMouseButton::mbMiddle);
}
void TControl::WMMButtonDblClk(TMessage& m) {
    DoMouseDown(m, TMouseButton::mbMiddle, ssDouble);
}

void TControl::WMMouseMove(TMessage& m) {
    MouseMove(MouseShift(m), LParamX(m.LParam), LParamY(m.LParam));
}

void TControl::WMCancelMode(TMessage&) {
    // Disarms the pending click and drops the capture if this control holds it.
    FClicked = false;
    SetMouseCapture(false);
}

void TControl::CMMouseEnter(TMessage& m) {
    // LParam names the control the pointer entered. It is zero at the first step, so the
    // originating control fills in itself, and each parent passes that value on unchanged up to
    // the root.
    if (FParent)
        FParent->Perform(CM_MOUSEENTER, 0,
                         m.LParam ? m.LParam : reinterpret_cast<std::intptr_t>(this));
}

void TControl::CMMouseLeave(TMessage& m) {
    if (FParent)
        FParent->Perform(CM_MOUSELEAVE, 0,
                         m.LParam ? m.LParam : reinterpret_cast<std::intptr_t>(this));
}

void TControl::CMFontChanged(TMessage&) {
    Invalidate();
}
void TControl::CMTextChanged(TMessage&) {
    Invalidate();
}
void TControl::CMColorChanged(TMessage&) {
    Invalidate();
}

void TControl::CMEnabledChanged(TMessage&) {
    // Disabling voids a pending press on this control or on any control inside it.
    if (!FEnabled) CancelCaptureWithin(this);
    Invalidate();
}

void TControl::CMVisibleChanged(TMessage&) {
    // Hiding voids a pending press on this control or on any control inside it.
    if (!FVisible) CancelCaptureWithin(this);
}

void TControl::CMParentFontChanged(TMessage&) {
    if (FParentFont && FParent) TakeParentFont();
}

void TControl::TakeParentFont() {
    // FUpdatingFont is held true while Assign fires OnChange, so FontChanged leaves ParentFont
    // set.
    const TRestore updating(FUpdatingFont, true);
    FFont.Assign(FParent->Font());
}

void TControl::CMParentColorChanged(TMessage&) {
    // Returns when the control does not follow its parent, has no parent, or already has the
    // parent's colour. A windowed control then passes CM_COLORCHANGED to its own children, so the
    // change runs down the tree.
    if (!FParentColor || !FParent || FColor == FParent->Color()) return;
    FColor = FParent->Color();
    Perform(CM_COLORCHANGED);
}

void TControl::CMCursorChanged(TMessage&) {
    if (TForm* form = GetParentForm(this)) form->UpdateCursor();
}

// ---------------------------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
    // Form references are dropped before the children are freed.
    ReleaseFormReferences();
    DestroyChildren();
}

void TWinControl::DestroyChildren() {
    // Frees children from the topmost down. Each child's destructor normally removes it from
    // FControls, which shortens the list.
    while (!FControls.empty()) {
        TControl* child = FControls.back();
        delete child;
        // A child unlinks itself; one that did not must not be freed twice.
        if (!FControls.empty() && FControls.back() == child) FControls.pop_back();
    }
}

void TWinControl::InsertControl(TControl* control) {
    if (auto* wc = dynamic_cast<TWinControl*>(control)) {
        // Assigned on every insertion, even when a tab order is already set, so a re-parented
        // control sorts after its older equals.
        wc->FTabSequence = NextTabSequence();
        if (wc->FTabOrder < 0) {
            // The default rank is the number of windowed siblings already present: with two
            // windowed children and one graphic child on the parent, the new control gets 2.
            int windowed = 0;
            for (auto* c : FControls)
                if (dynamic_cast<TWinControl*>(c)) ++windowed;
            wc->FTabOrder = windowed;
        }
    }
    FControls.push_back(control);
}

void TWinControl::RemoveControl(TControl* control) {
    auto it = std::find(FControls.begin(), FControls.end(), control);
    // Removing a control that is not in the list does nothing.
    if (it != FControls.end()) FControls.erase(it);
}

bool TWinControl::ContainsControl(const TControl* control) const {
    // True when control is this control itself or lies anywhere below it.
    for (const TControl* c = control; c; c = c->Parent())
        if (c == this) return true;
    return false;
}

TControl* TWinControl::ControlAtPos(TPoint p, bool allowDisabled, bool allowWinControls) const {
    // Child windows lie above the controls drawn on this one's surface.
    auto hit = [&](TControl* c) {
        // BoundsRect is in this control's client coordinates, the same space as p.
        return c->Visible() && (allowDisabled || c->Enabled()) && c->BoundsRect().Contains(p);
    };
    // Two passes, each from the topmost child down: windowed children first, then graphic ones.
    if (allowWinControls)
        for (auto it = FControls.rbegin(); it != FControls.rend(); ++it)
            if (dynamic_cast<TWinControl*>(*it) && hit(*it)) return *it;
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it)
        if (!dynamic_cast<TWinControl*>(*it) && hit(*it)) return *it;
    return nullptr;
}

std::vector<TWinControl*> TWinControl::TabList() const {
    std::vector<TWinControl*> list;
    for (auto* c : FControls)
        if (auto* wc = dynamic_cast<TWinControl*>(c)) list.push_back(wc);
    // A stable sort by rank, then by insertion sequence. Children with (order, sequence) of (1,7),
    // (0,9) and (1,3) come out as (0,9), (1,3), (1,7).
    std::stable_sort(list.begin(), list.end(), [](const TWinControl* a, const TWinControl* b) {
        if (a->FTabOrder != b->FTabOrder) return a->FTabOrder < b->FTabOrder;
        return a->FTabSequence < b->FTabSequence;
    });
    return list;
}

void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) const {
    // Appends each windowed child and then its whole subtree, whether or not they can take focus.
    // FindNextControl does the filtering.
    for (auto* c : TabList()) {
        list.push_back(c);
        c->GetTabOrderList(list);
    }
}

TWinControl* TWinControl::FindNextControl(TWinControl* current, bool goForward, bool checkTabStop,
                                          bool checkParent) const {
    std::vector<TWinControl*> list;
    GetTabOrderList(list);
    if (list.empty()) return nullptr;
    const int count = int(list.size());
    auto found = std::find(list.begin(), list.end(), current);
    // When current is not in the list, the start is set one step before the first candidate. Going
    // forward from count-1 lands on index 0 first, and going backward from 0 lands on the last
    // entry first.
    int start = found == list.end() ? (goForward ? count - 1 : 0) : int(found - list.begin());
    int i = start;
    // Each other entry is tried once, and current itself is tried last (when i returns to start),
    // so current is returned if it is the only match.
    do {
        i = goForward ? (i + 1) % count : (i + count - 1) % count;
        TWinControl* c = list[std::size_t(i)];
        if (c->CanFocus() && (!checkTabStop || c->TabStop()) &&
            (!checkParent || c->Parent() == this))
            return c;
    } while (i != start);
    return nullptr;
}

void TWinControl::SelectNext(TWinControl* current, bool goForward, bool checkTabStop) {
    // Without tab-stop checking, only direct children of this control are candidates.
    if (TWinControl* next = FindNextControl(current, goForward, checkTabStop, !checkTabStop))
        next->SetFocus();
}

bool TWinControl::CanFocus() const {
    TForm* form = GetParentForm(this);
    if (!form) return false;
    // The form itself is not checked, only the controls below it.
    for (const TControl* c = this; c && c != form; c = c->Parent())
        if (!c->Visible() || !c->Enabled()) return false;
    return true;
}

void TWinControl::SetFocus() {
    TForm* form = GetParentForm(this);
    if (!form) return;
    // A control with no form is silently ignored, but one that cannot take focus throws.
    if (!CanFocus()) throw Exception(u"Cannot focus a disabled or invisible window");
    form->SetFocusedControl(this);
    // Activates the form's window only when the form is inactive, has a window and is visible.
    if (!form->Active() && form->Window() && form->Visible()) form->Window()->Activate();
}

bool TWinControl::Focused() const {
    TForm* form = GetParentForm(this);
    // A control stays the form's focused control while the form is inactive, but Focused reports
    // false then.
    return form && form->Active() && form->FFocusedControl == this;
}

void TWinControl::WndProc(TMessage& m) {
    switch (m.Msg) {
    case WM_KEYDOWN:
        WMKeyDown(m);
        break;
    case WM_KEYUP:
        WMKeyUp(m);
        break;
    case WM_CHAR:
        WMChar(m);
        break;
    case WM_SETFOCUS:
        WMSetFocus(m);
        break;
    case WM_KILLFOCUS:
        WMKillFocus(m);
        break;
    case WM_GETDLGCODE:
        WMGetDlgCode(m);
        break;
    case WM_SIZE:
        WMSize(m);
        break;
    case WM_ERASEBKGND:
        WMEraseBkgnd(m);
        break;
    case CM_ENTER:
        CMEnter(m);
        break;
    case CM_EXIT:
        CMExit(m);
        break;
    case CM_DIALOGKEY:
        CMDialogKey(m);
        break;
    default:
        TControl::WndProc(m);
        break;
    }
}

void TWinControl::KeyDown(std::uint16_t& Key, TShiftState Shift) {
    if (OnKeyDown) OnKeyDown(this, Key, Shift);
}
void TWinControl::KeyUp(std::uint16_t& Key, TShiftState Shift) {
    if (OnKeyUp) OnKeyUp(this, Key, Shift);
}
void TWinControl::KeyPress(Char& Key) {
    if (OnKeyPress) OnKeyPress(this, Key);
}
void TWinControl::DoEnter() {
    if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
    if (OnExit) OnExit(this);
}

void TWinControl::WMKeyDown(TMessage& m) {
    // The key is cut to 16 bits. It is written back so that the caller of Perform sees a zeroed or
    // changed key.
    auto key = std::uint16_t(m.WParam);
    KeyDown(key, detail::LiveShiftState());
    m.WParam = key;
}

void TWinControl::WMKeyUp(TMessage& m) {
    auto key = std::uint16_t(m.WParam);
    KeyUp(key, detail::LiveShiftState());
    m.WParam = key;
}

void TWinControl::WMChar(TMessage& m) {
    auto ch = Char(m.WParam);
    KeyPress(ch);
    m.WParam = ch;
}

void TWinControl::WMSetFocus(TMessage&) {}
void TWinControl::WMKillFocus(TMessage&) {}
void TWinControl::WMGetDlgCode(TMessage& m) {
    m.Result = 0;
}
void TWinControl::WMSize(TMessage&) {}

void TWinControl::WMEraseBkgnd(TMessage& m) {
    TCanvas& canvas = SurfaceCanvas();
    const TCanvasState keep(canvas);
    canvas.Brush.SetColor(Color());
    canvas.FillRect(ClientRect());
    // Result 1 tells the sender the background has been erased.
    m.Result = 1;
}

void TWinControl::CMEnter(TMessage&) {
    DoEnter();
}
void TWinControl::CMExit(TMessage&) {
    DoExit();
}
void TWinControl::CMDialogKey(TMessage& m) {
    m.Result = 0;
}

void TWinControl::CMEnabledChanged(TMessage& m) {
    TControl::CMEnabledChanged(m);
    // After the base handling has cancelled the capture and repainted, the form is asked to move
    // its focus off this control.
    if (!Enabled())
        if (TForm* form = GetParentForm(this)) form->DefocusControl(this);
}

void TWinControl::CMVisibleChanged(TMessage& m) {
    TControl::CMVisibleChanged(m);
    if (!Visible())
        if (TForm* form = GetParentForm(this)) form->DefocusControl(this);
}

void TWinControl::CMFontChanged(TMessage& m) {
    TControl::CMFontChanged(m);
    // Loops over a copy, so a child's handler that adds or removes children of this control does
    // not disturb the loop.
    const auto children = FControls;
    for (auto* c : children)
        c->Perform(CM_PARENTFONTCHANGED);
}

void TWinControl::CMColorChanged(TMessage& m) {
    TControl::CMColorChanged(m);
    const auto children = FControls;
    for (auto* c : children)
        c->Perform(CM_PARENTCOLORCHANGED);
}

void TWinControl::PaintWindow(TCanvas&) {}

// ---------------------------------------------------------------------------------------------

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {}
void TCustomControl::Paint() {}
void TCustomControl::PaintWindow(TCanvas&) {
    // The paint cycle reaches a TCustomControl's Paint only through PaintWindow.
    Paint();
}

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}
void TGraphicControl::Paint() {}

} // namespace vor
