#include "platform/backend/x11/X11Scale.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace vor::x11 {

int ScaleFromDpi(double dpi) {
    if (!(dpi > 0) || !std::isfinite(dpi)) return 1;
    // A 150 % desktop gets 1 rather than 2: whole factors miss it by the same ratio either way,
    // and the smaller panel covers a quarter of the area the larger one would.
    const double factor = std::ceil(dpi / 96.0 - 0.5);
    if (factor < 1) return 1;
    return factor > kMaxScale ? kMaxScale : int(factor);
}

int ScaleFromSetting(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.size() != 1 || text[0] < '1' || text[0] > char('0' + kMaxScale)) return 0;
    return text[0] - '0';
}

namespace {
// Xft.dpi as the resource database resolves it, with its wildcards ("*dpi" matches too).
double XftDpi(const char* resourceManager) {
    if (!resourceManager || !*resourceManager) return 0;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resourceManager);
    if (!db) return 0;
    char* type = nullptr;
    XrmValue value{};
    double dpi = 0;
    if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
        dpi = std::strtod(std::string(value.addr, value.size).c_str(), nullptr);
    XrmDestroyDatabase(db);
    return dpi;
}
} // namespace

int DesktopScale(const char* scaleSetting, const char* resourceManager) {
    if (scaleSetting)
        if (int s = ScaleFromSetting(scaleSetting)) return s;
    return ScaleFromDpi(XftDpi(resourceManager));
}

} // namespace vor::x11
