#pragma once
// Window and component messages. The numbers are the classic Windows values so that a trace of
// the message flow reads naturally.
#include "platform/backend/Keys.h"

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

} // namespace vor
