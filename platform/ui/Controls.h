#pragma once
// Controls: the base of everything visible. TControl (position, text, font, colour, mouse),
// TWinControl (children, focus, keyboard), TCustomControl (a canvas and Paint) and
// TGraphicControl (drawn on its parent's surface).
//
// Messages reach a control through the one virtual entry WndProc, which dispatches them to the
// named virtual handlers below. A subclass that wants "the platform's handling first" overrides
// a handler and calls the base class's handler before doing its own work.
#include "platform/backend/Input.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Types.h"
#include "platform/sys/Strings.h"
#include "platform/ui/Classes.h"
#include "platform/ui/Messages.h"

#include <cstdint>
#include <vector>

namespace vor {

class TControl;
class TWinControl;
class TForm;
void SetCaptureControl(TControl* control);
namespace detail {
class PaintCycle;
}

class TControl : public TComponent {
  public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    // Parent: the windowed control this one sits on. Setting it appends the control on top of
    // its new siblings; with ParentFont/ParentColor the parent's font/colour are taken over.
    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* AParent);

    // Position in the parent's client coordinates (a form: screen coordinates).
    virtual int Left() const { return FLeft; }
    virtual int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int v) { SetBounds(v, Top(), FWidth, FHeight); }
    void SetTop(int v) { SetBounds(Left(), v, FWidth, FHeight); }
    void SetWidth(int v) { SetBounds(Left(), Top(), v, FHeight); }
    void SetHeight(int v) { SetBounds(Left(), Top(), FWidth, v); }
    // A size change sends WM_SIZE to a windowed control; the old and new places are repainted.
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    TRect BoundsRect() const { return {Left(), Top(), Left() + FWidth, Top() + FHeight}; }

    // Controls have no frames of their own: the client area is the whole control.
    virtual TRect ClientRect() const { return {0, 0, FWidth, FHeight}; }
    int ClientWidth() const { return ClientRect().Width(); }
    int ClientHeight() const { return ClientRect().Height(); }
    void SetClientWidth(int v) { SetWidth(v); }
    void SetClientHeight(int v) { SetHeight(v); }

    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible, and every parent up to the form visible too.
    bool Showing() const;

    // A disabled control gets no mouse or keyboard input and gives up the focus.
    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool v); // CM_ENABLEDCHANGED on a change

    // Caption and Text are one string. CM_TEXTCHANGED is sent synchronously on an actual change.
    const String& Caption() const { return FText; }
    void SetCaption(const String& s) { SetText(s); }
    const String& Text() const { return FText; }
    void SetText(const String& s);

    // Changing the font (any property of it) sends CM_FONTCHANGED and clears ParentFont.
    TFont& Font() { return FFont; }
    const TFont& Font() const { return FFont; }
    void SetFont(const TFont& f) { FFont.Assign(f); }
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool v);

    // The control's colour: what the platform erases a windowed control's background with.
    TColor Color() const { return FColor; }
    void SetColor(TColor c); // clears ParentColor; CM_COLORCHANGED and a repaint on a change
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool v);

    // The mouse cursor shown while the pointer is over this control (crDefault: the arrow).
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor c);

    // Left press capture: moves and the release go to the capturing control.
    bool MouseCapture() const;
    void SetMouseCapture(bool v);

    // Marks the control for repainting in the next paint cycle (when the input queue is empty).
    void Invalidate();
    // Invalidates and paints the form at once.
    void Repaint();
    void Update(); // paints the form now if anything is invalid

    // Sends a message synchronously; returns its Result.
    std::intptr_t Perform(std::uint32_t Msg, std::uintptr_t WParam = 0, std::intptr_t LParam = 0);
    virtual void WndProc(TMessage& Message);

    // Coordinates: client point of this control to the client area of the form it sits on.
    TPoint ClientToForm(TPoint p) const;
    TPoint FormToClient(TPoint p) const;
    TPoint ClientToScreen(TPoint p) const;
    TPoint ScreenToClient(TPoint p) const;

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

  protected:
    // The setter of a property that only changes the control's look: stores the value and
    // repaints when it differs.
    template <class T> void SetLook(T& field, const T& value) {
        if (field == value) return;
        field = value;
        Invalidate();
    }

    // The dynamic methods that controls override; the base ones raise the matching events.
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual void Click();
    virtual void DblClick();

    // Mouse messages. A left press captures the mouse and arms the click; the left release
    // drops the capture, raises Click when armed and inside the client rectangle, and then
    // MouseUp. The second press of a double click raises DblClick, then MouseDown with
    // ssDouble, and arms no click. Other buttons capture nothing.
    virtual void WMLButtonDown(TMessage& Message);
    virtual void WMLButtonUp(TMessage& Message);
    virtual void WMLButtonDblClk(TMessage& Message);
    virtual void WMRButtonDown(TMessage& Message);
    virtual void WMRButtonUp(TMessage& Message);
    virtual void WMRButtonDblClk(TMessage& Message);
    virtual void WMMButtonDown(TMessage& Message);
    virtual void WMMButtonUp(TMessage& Message);
    virtual void WMMButtonDblClk(TMessage& Message);
    virtual void WMMouseMove(TMessage& Message);
    virtual void WMCancelMode(TMessage& Message);

    // Component messages.
    virtual void CMMouseEnter(TMessage& Message);     // passes the notification on to the parent
    virtual void CMMouseLeave(TMessage& Message);     // passes the notification on to the parent
    virtual void CMFontChanged(TMessage& Message);    // repaints
    virtual void CMTextChanged(TMessage& Message);    // repaints
    virtual void CMEnabledChanged(TMessage& Message); // repaints
    virtual void CMColorChanged(TMessage& Message);   // repaints
    virtual void CMVisibleChanged(TMessage& Message);
    virtual void CMParentFontChanged(TMessage& Message);
    virtual void CMParentColorChanged(TMessage& Message);
    virtual void CMCursorChanged(TMessage& Message);

    // Messages no handler took: Result stays 0.
    virtual void DefaultHandler(TMessage& Message);

    // Called by the platform before the control is destroyed or leaves its form: drops every
    // reference the form keeps to it (focus, capture, pointer, caret).
    void ReleaseFormReferences();

  private:
    friend class TWinControl;
    friend class TForm;
    friend class TApplication;
    friend void SetCaptureControl(TControl* control);
    void DoMouseDown(TMessage& Message, TMouseButton Button, TShiftState extra);
    // Takes the capture, arms the click or not, and runs press; cancels both if press raises.
    template <class F> void LeftPress(F&& press, bool armClick);
    void DoMouseUp(TMessage& Message, TMouseButton Button);
    void FontChanged();
    void TakeParentFont(); // copies the parent's font, leaving ParentFont set

    TWinControl* FParent = nullptr;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    bool FVisible = true;
    bool FEnabled = true;
    bool FParentFont = true;
    bool FParentColor = false;
    bool FClicked = false;      // a left single press is waiting for its release
    bool FUpdatingFont = false; // a parent's font is being taken over
    String FText;
    TFont FFont;
    TColor FColor = clBtnFace;
    TCursor FCursor = TCursor::crDefault;
};

// A control with a window of its own: it can hold children, take the focus and get keys.
class TWinControl : public TControl {
  public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override; // frees the children that are still on it

    // Children in z-order: the first is at the bottom, the last on top.
    int ControlCount() const { return int(FControls.size()); }
    TControl* Controls(int index) const { return FControls.at(std::size_t(index)); }
    bool ContainsControl(const TControl* control) const; // itself or any descendant

    // One step of hit testing: the topmost visible child whose bounds hold the point (client
    // coordinates), or nullptr. Child windows lie above graphic controls. Disabled children
    // count only with allowDisabled.
    TControl* ControlAtPos(TPoint p, bool allowDisabled, bool allowWinControls = true) const;

    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool v) { FTabStop = v; }
    // The rank in the parent's tab order (lower first; equal ranks in order of insertion). A
    // control put on a parent without a rank gets the number of windowed siblings before it.
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int v) { FTabOrder = v < 0 ? 0 : v; }
    // The windowed children in tab order.
    std::vector<TWinControl*> TabList() const;
    // All focusable windowed descendants, depth first, in tab order.
    void GetTabOrderList(std::vector<TWinControl*>& list) const;
    // The control after (or before) current among the descendants, wrapping around.
    TWinControl* FindNextControl(TWinControl* current, bool goForward, bool checkTabStop,
                                 bool checkParent) const;
    void SelectNext(TWinControl* current, bool goForward, bool checkTabStop);

    // It and every parent up to the form are visible and enabled.
    virtual bool CanFocus() const;
    // Makes this control the form's focused control (OnExit of the old one, then OnEnter of
    // this one, then WM_KILLFOCUS / WM_SETFOCUS while the window is active).
    virtual void SetFocus();
    // Holds the keyboard focus: the form's active control while the window is active.
    virtual bool Focused() const;

    // Every form is painted off-screen and presented in one step, so this flag only records
    // what the control asked for.
    bool DoubleBuffered() const { return FDoubleBuffered; }
    void SetDoubleBuffered(bool v) { FDoubleBuffered = v; }

    void WndProc(TMessage& Message) override;

    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;

  protected:
    // The dynamic key methods; the base ones raise OnKeyDown / OnKeyUp / OnKeyPress.
    virtual void KeyDown(std::uint16_t& Key, TShiftState Shift);
    virtual void KeyUp(std::uint16_t& Key, TShiftState Shift);
    virtual void KeyPress(Char& Key);
    virtual void DoEnter(); // raises OnEnter
    virtual void DoExit();  // raises OnExit

    // The base WMKeyDown raises OnKeyDown (through KeyDown) and writes the possibly zeroed key
    // back into WParam; WMKeyUp likewise; WMChar raises OnKeyPress and writes the possibly
    // replaced or zeroed character back into WParam.
    virtual void WMKeyDown(TMessage& Message);
    virtual void WMKeyUp(TMessage& Message);
    virtual void WMChar(TMessage& Message);
    virtual void WMSetFocus(TMessage& Message);
    virtual void WMKillFocus(TMessage& Message);
    virtual void WMGetDlgCode(TMessage& Message); // Result 0: the form navigates
    virtual void WMSize(TMessage& Message);
    virtual void WMEraseBkgnd(TMessage& Message); // fills the client area with Color; Result 1
    virtual void CMEnter(TMessage& Message);
    virtual void CMExit(TMessage& Message);
    virtual void CMDialogKey(TMessage& Message);
    void CMEnabledChanged(TMessage& Message) override; // a disabled control gives up the focus
    void CMVisibleChanged(TMessage& Message) override; // a hidden control gives up the focus
    void CMFontChanged(TMessage& Message) override;    // passes the font on to ParentFont children
    void CMColorChanged(TMessage& Message) override; // passes the colour on to ParentColor children

    // Paints the control's own content on its surface (the canvas is clipped to what needs
    // painting). TCustomControl calls Paint here; the base paints nothing.
    virtual void PaintWindow(TCanvas& canvas);

    // The off-screen surface of this window, of its client size, and the canvas on it.
    TBitmap& Surface() { return FSurface; }
    TCanvas& SurfaceCanvas() { return FSurface.Canvas(); }

  private:
    friend class TControl;
    friend class TForm;
    friend class detail::PaintCycle;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    void DestroyChildren(); // frees the children still on this control

    std::vector<TControl*> FControls;
    int FTabOrder = -1;             // position in the parent's tab order, -1 before a parent
    std::uint64_t FTabSequence = 0; // breaks ties between equal tab orders: older first
    bool FTabStop = false;
    bool FDoubleBuffered = false;
    TBitmap FSurface;
};

// A windowed control that draws itself through its own canvas in Paint.
class TCustomControl : public TWinControl {
  public:
    explicit TCustomControl(TComponent* AOwner);
    TCanvas& Canvas() { return SurfaceCanvas(); }

  protected:
    // Called by the paint cycle whenever the control has to be drawn; the canvas is clipped
    // to the part that needs it. Nothing else should call it.
    virtual void Paint();
    void PaintWindow(TCanvas& canvas) override;
};

// A control without a window: drawn on its parent's surface after the parent's own painting,
// clipped to its bounds and to the parent's windowed children. Its canvas starts each paint
// holding the parent's pixels under it, so an unpainted pixel shows the parent (transparent).
class TGraphicControl : public TControl {
  public:
    explicit TGraphicControl(TComponent* AOwner);
    TCanvas& Canvas() { return FSurface.Canvas(); }

  protected:
    virtual void Paint();

  private:
    friend class detail::PaintCycle;
    TBitmap FSurface;
};

// The form a control sits on, or nullptr.
TForm* GetParentForm(const TControl* control);

} // namespace vor
