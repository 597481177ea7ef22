#pragma once
// The system functions a control calls directly: the caret, the live key state, mouse capture
// and the plain message box.
#include "platform/sys/Strings.h"

#include <cstdint>

namespace vor {

class TControl;
class TWinControl;

// One caret per thread, owned by one window. It is drawn by the window system over the
// presented frame (blinking on X11), never into a back buffer, and only while its owner holds
// the focus. A new caret starts hidden, with a hide count of 1.
bool CreateCaret(TWinControl* owner, int width, int height); // replaces any previous caret
bool DestroyCaret();
bool SetCaretPos(int x, int y); // in the owner's client coordinates
// Hiding nests: each HideCaret needs its own ShowCaret. ShowCaret on a visible caret does
// nothing. With an owner given, the call fails unless it owns the caret.
bool ShowCaret(TWinControl* owner = nullptr);
bool HideCaret(TWinControl* owner = nullptr);

// Hides the owner's caret while the text under it changes, and shows it again when the scope
// ends, also when an early return or an error leaves it.
class THiddenCaret {
  public:
    explicit THiddenCaret(TWinControl* owner) : FOwner(owner) { HideCaret(owner); }
    ~THiddenCaret() { ShowCaret(FOwner); }
    THiddenCaret(const THiddenCaret&) = delete;
    THiddenCaret& operator=(const THiddenCaret&) = delete;

  private:
    TWinControl* FOwner;
};

// The live state of a key: the high bit is set (the value is negative) while it is down.
std::int16_t GetKeyState(std::uint16_t vk);

// Mouse capture: the control that gets every mouse message until the capture is released.
TControl* GetCaptureControl();
void SetCaptureControl(TControl* control);
// Drops the capture (also the window system's pointer grab, so that the window manager can
// take the pointer for a move).
bool ReleaseCapture();

// The plain message box with one OK button, titled with the application's title.
void ShowMessage(const String& text);

} // namespace vor
