#pragma once
// TCustomPanel (a windowed container) and TTimer.
#include "platform/ui/Controls.h"

#include <cstdint>

namespace vor {

// A windowed control that holds other controls. It takes the button-face colour and raises
// the usual mouse events (a left press captures the mouse). It draws no caption or bevel of its
// own beyond the background the platform erases.
class TCustomPanel : public TCustomControl {
  public:
    explicit TCustomPanel(TComponent* AOwner);
};

// Fires OnTimer every Interval milliseconds on the UI thread, from the message loop, while
// Enabled, Interval > 0 and OnTimer is set. Ticks that the loop could not serve in time are
// merged into one, as with window timers. The count starts when the timer is enabled or its
// interval is set. The headless backend's virtual clock drives it in tests.
class TTimer : public TComponent {
  public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;

    unsigned Interval() const { return FInterval; }
    void SetInterval(unsigned ms);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);

    TNotifyEvent OnTimer;

    // The loop's view: when the next tick is due (backend milliseconds); ~0 when idle.
    std::uint64_t NextDue() const;

  private:
    friend class TApplication;
    void Restart();
    void Fire(std::uint64_t now);
    unsigned FInterval = 1000;
    bool FEnabled = true;
    bool FScheduled = false; // FDue is known
    std::uint64_t FDue = 0;
};

} // namespace vor
