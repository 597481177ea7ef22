#pragma once
// Window and component messages. The numbers are the classic Windows values so that a trace of
// the message flow reads naturally.
#include <cstdint>

namespace vor {

struct TMessage {
    std::uint32_t Msg = 0;
    std::uintptr_t WParam = 0;
    std::intptr_t LParam = 0;
    std::intptr_t Result = 0;
};

// Packing of two signed 16-bit values into an LPARAM (mouse positions, sizes).
constexpr std::intptr_t MakeLParam(int lo, int hi) {
    return std::intptr_t(std::uint32_t(std::uint16_t(lo)) |
                         (std::uint32_t(std::uint16_t(hi)) << 16));
}
constexpr int LParamX(std::intptr_t lp) {
    return std::int16_t(std::uint16_t(lp & 0xFFFF));
}
constexpr int LParamY(std::intptr_t lp) {
    return std::int16_t(std::uint16_t((lp >> 16) & 0xFFFF));
}
constexpr unsigned LoWord(std::uintptr_t v) {
    return unsigned(v & 0xFFFF);
}
constexpr unsigned HiWord(std::uintptr_t v) {
    return unsigned((v >> 16) & 0xFFFF);
}

// Window messages.
constexpr std::uint32_t WM_SIZE = 0x0005;      // WParam SIZE_RESTORED, LParam client w | h << 16
constexpr std::uint32_t WM_ACTIVATE = 0x0006;  // LOWORD(WParam) WA_*, HIWORD(WParam) minimized
constexpr std::uint32_t WM_SETFOCUS = 0x0007;  // WParam: the TWinControl* losing the focus or 0
constexpr std::uint32_t WM_KILLFOCUS = 0x0008; // WParam: the TWinControl* taking the focus or 0
constexpr std::uint32_t WM_PAINT = 0x000F;
constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t WM_ERASEBKGND = 0x0014; // Result nonzero: the background is done
constexpr std::uint32_t WM_CANCELMODE = 0x001F;
constexpr std::uint32_t WM_SETCURSOR = 0x0020;
constexpr std::uint32_t WM_GETDLGCODE = 0x0087;
constexpr std::uint32_t WM_KEYDOWN = 0x0100; // WParam virtual key, LParam key data
constexpr std::uint32_t WM_KEYUP = 0x0101;
constexpr std::uint32_t WM_CHAR = 0x0102; // WParam one UTF-16 unit
constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
constexpr std::uint32_t WM_TIMER = 0x0113;
// Mouse messages: WParam holds the TShiftState bits (ssShift, ssCtrl, ssAlt, the held buttons,
// ssDouble on a double click), LParam the position in the target's client coordinates.
constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
constexpr std::uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr std::uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr std::uint32_t WM_MBUTTONUP = 0x0208;
constexpr std::uint32_t WM_MBUTTONDBLCLK = 0x0209;
constexpr std::uint32_t WM_CAPTURECHANGED = 0x0215;

constexpr std::uintptr_t WA_INACTIVE = 0;
constexpr std::uintptr_t WA_ACTIVE = 1;
constexpr std::uintptr_t WA_CLICKACTIVE = 2;

constexpr std::uintptr_t SIZE_RESTORED = 0;

constexpr std::uintptr_t SC_MOVE = 0xF010;
constexpr std::uintptr_t SC_MINIMIZE = 0xF020;
constexpr std::uintptr_t SC_CLOSE = 0xF060;
constexpr std::uintptr_t HTCAPTION = 2;

// Component messages (CM_BASE 0xB000).
constexpr std::uint32_t CM_BASE = 0xB000;
constexpr std::uint32_t CM_ACTIVATE = CM_BASE + 0x00;
constexpr std::uint32_t CM_DEACTIVATE = CM_BASE + 0x01;
constexpr std::uint32_t CM_DIALOGKEY = CM_BASE + 0x05; // WParam key; Result nonzero: consumed
constexpr std::uint32_t CM_PARENTFONTCHANGED = CM_BASE + 0x08;
constexpr std::uint32_t CM_PARENTCOLORCHANGED = CM_BASE + 0x09;
constexpr std::uint32_t CM_VISIBLECHANGED = CM_BASE + 0x0B;
constexpr std::uint32_t CM_ENABLEDCHANGED = CM_BASE + 0x0C;
constexpr std::uint32_t CM_COLORCHANGED = CM_BASE + 0x0D;
constexpr std::uint32_t CM_FONTCHANGED = CM_BASE + 0x0E;
constexpr std::uint32_t CM_CURSORCHANGED = CM_BASE + 0x0F;
constexpr std::uint32_t CM_TEXTCHANGED = CM_BASE + 0x12;
// Enter/leave: LParam 0 when the pointer entered or left the receiver itself; a control passes
// the notification on to its parent with LParam = the TControl* concerned.
constexpr std::uint32_t CM_MOUSEENTER = CM_BASE + 0x13;
constexpr std::uint32_t CM_MOUSELEAVE = CM_BASE + 0x14;
constexpr std::uint32_t CM_ENTER = CM_BASE + 0x1A; // raises OnEnter
constexpr std::uint32_t CM_EXIT = CM_BASE + 0x1B;  // raises OnExit

// Dialog codes (WM_GETDLGCODE results).
constexpr std::intptr_t DLGC_WANTARROWS = 0x0001;
constexpr std::intptr_t DLGC_WANTTAB = 0x0002;
constexpr std::intptr_t DLGC_WANTALLKEYS = 0x0004;
constexpr std::intptr_t DLGC_WANTCHARS = 0x0080;

// Virtual-key codes.
constexpr std::uint16_t VK_LBUTTON = 0x01;
constexpr std::uint16_t VK_RBUTTON = 0x02;
constexpr std::uint16_t VK_MBUTTON = 0x04;
constexpr std::uint16_t VK_BACK = 0x08;
constexpr std::uint16_t VK_TAB = 0x09;
constexpr std::uint16_t VK_RETURN = 0x0D;
constexpr std::uint16_t VK_SHIFT = 0x10;
constexpr std::uint16_t VK_CONTROL = 0x11;
constexpr std::uint16_t VK_MENU = 0x12;
constexpr std::uint16_t VK_PAUSE = 0x13;
constexpr std::uint16_t VK_CAPITAL = 0x14;
constexpr std::uint16_t VK_ESCAPE = 0x1B;
constexpr std::uint16_t VK_SPACE = 0x20;
constexpr std::uint16_t VK_PRIOR = 0x21;
constexpr std::uint16_t VK_NEXT = 0x22;
constexpr std::uint16_t VK_END = 0x23;
constexpr std::uint16_t VK_HOME = 0x24;
constexpr std::uint16_t VK_LEFT = 0x25;
constexpr std::uint16_t VK_UP = 0x26;
constexpr std::uint16_t VK_RIGHT = 0x27;
constexpr std::uint16_t VK_DOWN = 0x28;
constexpr std::uint16_t VK_INSERT = 0x2D;
constexpr std::uint16_t VK_DELETE = 0x2E;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A, as their characters.
constexpr std::uint16_t VK_NUMPAD0 = 0x60; // .. VK_NUMPAD9 = 0x69
constexpr std::uint16_t VK_MULTIPLY = 0x6A;
constexpr std::uint16_t VK_ADD = 0x6B;
constexpr std::uint16_t VK_SEPARATOR = 0x6C;
constexpr std::uint16_t VK_SUBTRACT = 0x6D;
constexpr std::uint16_t VK_DECIMAL = 0x6E;
constexpr std::uint16_t VK_DIVIDE = 0x6F;
constexpr std::uint16_t VK_F1 = 0x70; // .. VK_F12 = 0x7B
constexpr std::uint16_t VK_F2 = 0x71;
constexpr std::uint16_t VK_F3 = 0x72;
constexpr std::uint16_t VK_F4 = 0x73;
constexpr std::uint16_t VK_F5 = 0x74;
constexpr std::uint16_t VK_F6 = 0x75;
constexpr std::uint16_t VK_F7 = 0x76;
constexpr std::uint16_t VK_F8 = 0x77;
constexpr std::uint16_t VK_F9 = 0x78;
constexpr std::uint16_t VK_F10 = 0x79;
constexpr std::uint16_t VK_F11 = 0x7A;
constexpr std::uint16_t VK_F12 = 0x7B;
constexpr std::uint16_t VK_OEM_PERIOD = 0xBE;
constexpr std::uint16_t VK_OEM_COMMA = 0xBC;
constexpr std::uint16_t VK_OEM_MINUS = 0xBD;

} // namespace vor
