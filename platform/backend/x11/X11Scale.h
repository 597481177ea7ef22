#pragma once
// The whole-number factor by which the X11 backend enlarges its windows on dense screens. The
// ui layer lays out and paints at 96 pixels per inch; the backend turns each of those pixels
// into a square of factor x factor device pixels. Pure functions, testable without a display.
#include <string_view>

namespace vor::x11 {

constexpr int kMaxScale = 4;

// The factor for a desktop's dots per inch: the nearest whole multiple of 96, a half rounding
// down (144 -> 1, 145 -> 2, 192 -> 2, 288 -> 3), at least 1 and at most kMaxScale. Anything
// that is not a positive number (an unset or garbled Xft.dpi) gives 1.
int ScaleFromDpi(double dpi);

// The factor a setting names: a whole number from 1 to kMaxScale, surrounding blanks allowed;
// 0 for anything else (the setting is then ignored).
int ScaleFromSetting(std::string_view text);

// The factor for a desktop: VORANDEL_SCALE when it names one, else the Xft.dpi resource of the
// resource database the server holds (empty or null when there is none).
int DesktopScale(const char* scaleSetting, const char* resourceManager);

} // namespace vor::x11
