#include "platform/ui/ExtCtrls.h"

#include "platform/backend/Backend.h"
#include "platform/ui/Forms.h"

#include <algorithm>

namespace vor {

TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) {
    SetBounds(0, 0, 185, 41);
    SetColor(clBtnFace);
}

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
    Application->FTimers.push_back(this);
    Restart();
}

TTimer::~TTimer() {
    auto& timers = Application->FTimers;
    timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
}

void TTimer::SetInterval(unsigned ms) {
    if (ms == FInterval) return;
    FInterval = ms;
    Restart();
}

void TTimer::SetEnabled(bool v) {
    if (v == FEnabled) return;
    FEnabled = v;
    Restart();
}

void TTimer::Restart() {
    // Without a backend yet, the count starts at the loop's first look at this timer.
    Backend* b = CurrentBackendOrNull();
    FScheduled = b != nullptr;
    if (b) FDue = b->NowMs() + FInterval;
}

std::uint64_t TTimer::NextDue() const {
    if (!FEnabled || FInterval == 0 || !OnTimer) return ~std::uint64_t(0);
    return FScheduled ? FDue : 0;
}

void TTimer::Fire(std::uint64_t now) {
    if (!FEnabled || FInterval == 0 || !OnTimer) return;
    if (!FScheduled) {
        FDue = now + FInterval;
        FScheduled = true;
        return;
    }
    if (FDue > now) return;
    // Ticks the loop could not serve in time merge into this one.
    FDue += FInterval;
    if (FDue <= now) FDue = now + FInterval;
    OnTimer(this);
}

} // namespace vor
