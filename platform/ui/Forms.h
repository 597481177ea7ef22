#pragma once
// TForm (a top-level window), TApplication (the message loop, the default error report) and
// TScreen (the primary screen).
#include "platform/backend/Backend.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ExtCtrls.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace vor {

class TForm;
namespace detail {
void ForgetControl(TControl* control);
void ForgetForm(TForm* form);
class PaintCycle;
} // namespace detail

enum class TFormBorderStyle : std::uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow };
enum TBorderIcon : std::uint8_t { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
using TBorderIcons = std::uint8_t;
enum class TFormStyle : std::uint8_t { fsNormal, fsStayOnTop };
enum class TPosition : std::uint8_t { poDesigned, poDefault, poScreenCenter };

// A top-level window. Left/Top are screen coordinates of the client area (read back from the
// window system while the window is shown); the client size is the window's size (the platform
// draws no frames). The whole form is painted into one back buffer of its client size and
// presented in one step.
//
// Focus: the form keeps its active control. Keys go to the focused control, or to the form
// when none has the focus. Tab moves among enabled, visible tab stops; arrows (when the focused
// control does not claim them through WM_GETDLGCODE) move among the focusable controls of the
// same parent.
class TForm : public TWinControl, private WindowSink {
  public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override; // frees its components and children while it is still a form

    int Left() const override;
    int Top() const override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle v) { FBorderStyle = v; }
    // Kept for the form's description: the window manager picks a frame's buttons itself.
    TBorderIcons BorderIcons() const { return FBorderIcons; }
    void SetBorderIcons(TBorderIcons v) { FBorderIcons = v; }
    TFormStyle FormStyle() const { return FFormStyle; }
    void SetFormStyle(TFormStyle v) { FFormStyle = v; }
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition v) { FPosition = v; }
    int PixelsPerInch() const { return 96; }

    void SetVisible(bool v) override; // showing creates and maps the window
    void SetFocus() override;         // activates the window
    bool Focused() const override;    // the window is active and no control holds the focus

    TCanvas& Canvas() { return SurfaceCanvas(); }

    // The control that holds (or will hold, once the window is active) the focus.
    TWinControl* ActiveControl() const { return FActiveControl; }
    void SetActiveControl(TWinControl* control);
    // The window is the active one (it has the keyboard).
    bool Active() const { return FActive; }

    // Runs OnClose with caHide; unless the handler set caNone: the main form ends the
    // application (Application->Terminate), another form is hidden (caHide/caMinimize) or freed
    // later (caFree). An exception escaping OnClose abandons the close and leaves this call.
    void Close();

    // Focus bookkeeping. Moves the focus to control (nullptr: the form itself): OnExit of the old
    // control, then OnEnter of the new one, then WM_KILLFOCUS / WM_SETFOCUS while the window is
    // active. Returns false when the change was abandoned (an OnExit moved the focus elsewhere).
    bool SetFocusedControl(TWinControl* control);

    // The window (nullptr until first shown) and its back buffer.
    BackendWindow* Window() const { return FWindow.get(); }
    const TBitmap& BackBuffer() const { return FBackBuffer; }
    // Paints what was invalidated into the back buffer and presents it. Returns true when it
    // painted anything.
    bool PaintPending();
    bool NeedsPaint() const;
    // Marks a rectangle of the client area (form coordinates) for repainting.
    void InvalidateRect(const TRect& r);

    void WndProc(TMessage& Message) override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnShow;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TCloseEvent OnClose;

    // Run by TApplication::CreateForm after construction. An exception escaping OnCreate goes
    // to the default error report and the form is kept, as the classic platform does.
    void DoCreate();

  protected:
    // The platform's own activation handling: deactivation sends WM_KILLFOCUS to the focused
    // control (no OnExit); activation gives the focus back with WM_SETFOCUS (no OnEnter).
    virtual void WMActivate(TMessage& Message);
    virtual void WMClose(TMessage& Message); // Close()
    // SC_MOVE | HTCAPTION (0xF012) starts the system's move of the window; SC_MINIMIZE minimises.
    virtual void WMSysCommand(TMessage& Message);
    void CMDialogKey(TMessage& Message) override; // Tab and arrow navigation
    virtual void DoClose(TCloseAction& Action);

  private:
    friend class TControl;
    friend class TWinControl;
    friend class TApplication;
    friend class detail::PaintCycle;
    friend void detail::ForgetControl(TControl* control);
    friend TControl* GetCaptureControl();
    friend void SetCaptureControl(TControl* control);

    // WindowSink: what the window system reports. Every handler runs its work under the
    // default error report.
    void BackendMouseDown(TMouseButton button, TShiftState shift, int x, int y,
                          std::uint64_t timeMs) override;
    void BackendMouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void BackendMouseMove(TShiftState shift, int x, int y) override;
    void BackendMouseLeave() override;
    void BackendKeyDown(std::uint16_t vk, std::uint32_t keyData) override;
    void BackendKeyUp(std::uint16_t vk, std::uint32_t keyData) override;
    void BackendChar(Char ch) override;
    void BackendActivate(bool active, bool minimized) override;
    void BackendCloseRequest() override;
    void BackendExpose() override;
    void BackendMoved(int left, int top) override;

    void CreateWindowIfNeeded();
    TControl* MouseTarget(TPoint formPoint) const;         // who gets a press at that point
    TControl* ControlUnderPointer(TPoint formPoint) const; // enter/leave and cursor
    void UpdateMouseControl(TPoint formPoint, bool inside);
    void UpdateCursor();
    void ControlGone(TControl* control);       // a control is being destroyed or left the form
    void DefocusControl(TWinControl* control); // the control (or a parent) lost Enabled/Visible
    bool MoveFocus(TWinControl* control, bool force);
    void SendFocusMessages(TWinControl* control); // WM_KILLFOCUS / WM_SETFOCUS, when active
    TControl* OwnCapture() const;                 // the capture control when it is on this form
    // Who gets the press, release or move at a form point: the capture, or else the control
    // there.
    TControl* MouseReceiver(TPoint formPoint) const;
    void SendMouse(TControl* receiver, std::uint32_t msg, TShiftState shift, TPoint formPoint);
    template <class F> void Guarded(F&& work);

    TFormBorderStyle FBorderStyle = TFormBorderStyle::bsSizeable;
    TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize;
    TFormStyle FFormStyle = TFormStyle::fsNormal;
    TPosition FPosition = TPosition::poDefault;

    TWinControl* FActiveControl = nullptr;
    TWinControl* FFocusedControl = nullptr; // the control the focus messages were sent to
    bool FActive = false;
    bool FShownOnce = false;
    bool FClosing = false;
    Char FSuppressChar = 0;            // the character of a key the navigation consumed
    TControl* FMouseControl = nullptr; // the control under the pointer
    TPoint FLastMouse{};
    bool FMouseInside = false;
    TMouseButton FLastPress = TMouseButton::mbLeft; // the button a system move follows
    TCursor FShownCursor = TCursor::crDefault;
    bool FPainted = false; // the back buffer holds a whole frame

    std::unique_ptr<BackendWindow> FWindow;
    TBitmap FBackBuffer;
    TRect FDirty{};
};

// The application object: the message loop, the forms it owns, the default error report.
class TApplication : public TComponent {
  public:
    TApplication();
    ~TApplication() override;

    const String& Title() const { return FTitle; }
    void SetTitle(const String& t) { FTitle = t; }
    // Kept for the start-up code; no effect here: the main form's own window always carries
    // the task-bar entry.
    bool MainFormOnTaskBar() const { return FMainFormOnTaskBar; }
    void SetMainFormOnTaskBar(bool v) { FMainFormOnTaskBar = v; }
    TForm* MainForm() const { return FMainForm; }
    // The icon that every form's window shows, at several sizes.
    const std::vector<TIcon>& Icons() const { return FIcons; }
    void SetIcons(std::vector<TIcon> icons) { FIcons = std::move(icons); }

    void Initialize();

    // Constructs a form owned by the application, makes the first one the main form and runs
    // its OnCreate.
    template <class T> T* CreateForm() {
        T* form = new T(this);
        if (FMainForm == nullptr) FMainForm = form;
        form->DoCreate();
        return form;
    }
    template <class T> void CreateForm(T*& reference) { reference = CreateForm<T>(); }

    // Shows the main form and runs the message loop until the application is terminated
    // (closing the main form does that).
    void Run();
    // One turn of the loop: dispatches pending input and due timers; when there was nothing,
    // paints what is invalid and waits for the next input or timer. Returns false once
    // terminated.
    bool HandleMessage();
    // Dispatches all pending input and due timers, then paints what is invalid. No waiting.
    void ProcessMessages();
    void Terminate();
    bool Terminated() const { return FTerminated; }
    void Minimize();

    // The default error report: shows the message of the exception being handled (call it
    // from a catch block) in a message box titled with Title, and returns. vor::Exception gives
    // its Message, another std::exception its what().
    void HandleException(TObject* Sender = nullptr);
    void ShowException(const std::exception_ptr& error);

    // Runs work under the default error report: an exception that escapes it is reported
    // (HandleException, Sender passed on) before this returns, and the caller goes on.
    template <class F> void Guarded(F&& work, TObject* Sender = nullptr) {
        try {
            work();
        } catch (...) {
            HandleException(Sender);
        }
    }
    // Runs work and returns the exception that escaped it, null when none did: for a caller
    // that must finish its own work before the error goes on (to ShowException, or rethrown),
    // since a message box's loop must not find it half done.
    template <class F> static std::exception_ptr CaptureException(F&& work) {
        try {
            work();
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    }
    // The text the default error report shows for an exception.
    static String ExceptionMessage(const std::exception_ptr& error);

    // The platform's plain message box with one OK button; returns 1 (OK) once the user has
    // answered it. The message loop runs on meanwhile, for everything but input.
    int MessageBox(const String& text, const String& caption);

    // Frees every form and returns to the start state (title, main form, terminated flag).
    // For tests that run several applications in one process.
    void Reset();

  private:
    friend class TTimer;
    friend class TForm;
    friend class TScreen;
    // One turn of the application's loop (box null) or of a message box's.
    void Turn(const BackendMessageBox* box);
    bool DispatchTimers();    // fires the due timers; true when any fired
    bool PaintForms();        // true when any form painted
    void FreeReleasedForms(); // deletes the forms closed with caFree
    int NextWaitMs() const;   // until the next timer, -1 when none
    std::vector<TTimer*> FTimers;
    std::vector<TForm*> FForms;
    std::vector<TForm*> FReleased; // closed with caFree: freed at the next turn of the loop
    String FTitle;
    std::vector<TIcon> FIcons;
    bool FMainFormOnTaskBar = false;
    bool FTerminated = false;
    int FModalLevel = 0; // message boxes up
    TForm* FMainForm = nullptr;
};

// The primary screen and the forms shown on it.
class TScreen : public TComponent {
  public:
    TScreen();
    int Width() const;
    int Height() const;
    int FormCount() const;
    TForm* Forms(int index) const;
    TForm* ActiveForm() const;
};

extern TApplication* Application;
extern TScreen* Screen;

} // namespace vor
