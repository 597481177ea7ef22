#include "platform/ui/detail/DoubleClick.h"

#include "platform/ui/Controls.h"

namespace vor::detail {

bool DoubleClickRule::Press(const TWinControl* window, TMouseButton button, TPoint at,
                            std::uint64_t timeMs) {
    const TRect around{FAt.X - Size / 2, FAt.Y - Size / 2, FAt.X + Size / 2, FAt.Y + Size / 2};
    // A clock that went back (the window system's wrapped) gives a huge gap: no pair.
    const bool second = FWindow && window == FWindow && button == FButton &&
                        timeMs - FTime <= TimeMs && around.Contains(at);
    FWindow = second ? nullptr : window;
    FButton = button;
    FAt = at;
    FTime = timeMs;
    return second;
}

void DoubleClickRule::Forget(const TControl* window) {
    if (static_cast<const TControl*>(FWindow) == window) FWindow = nullptr;
}

DoubleClickRule& DoubleClicks() {
    static DoubleClickRule rule;
    return rule;
}

} // namespace vor::detail
