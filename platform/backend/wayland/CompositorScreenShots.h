#pragma once
// Pictures of the desktop from a Wayland compositor, for a program under XWayland, whose X root
// holds none of the Wayland clients' pixels: a copy of it is black. Two routes, in this order:
// the desktop's Screenshot portal on the session bus (GNOME, KDE Plasma and others), and where
// the session offers none, grim, the screen copy of the wlroots compositors (sway and its kin).
// Either gives the whole desktop as the compositor lays it out, in its pixels. Where neither
// works, or the desktop refuses or does not answer in time, the capture fails and says why:
// never a black picture.
#include "platform/backend/Backend.h"

#include <poll.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct sd_bus;
struct sd_bus_slot;

namespace vor::wayland {

class CompositorShot;
struct PortalAnswers;

struct CompositorOptions {
    // How long a capture may wait for the desktop, which may ask its user the first time.
    int TimeoutMs = 60'000;
    // The screen copy program of the wlroots compositors, looked up in PATH.
    std::string Grim = "grim";
};

class CompositorScreenShots {
  public:
    explicit CompositorScreenShots(CompositorOptions options = {});
    ~CompositorScreenShots();
    CompositorScreenShots(const CompositorScreenShots&) = delete;
    CompositorScreenShots& operator=(const CompositorScreenShots&) = delete;

    // Asks for a picture now; `arrived` runs from Dispatch once it is in or has failed.
    std::unique_ptr<BackendScreenShot> Take(std::function<void()> arrived);

    // The event loop's part. Watch adds what to wait for and returns the milliseconds until the
    // next deadline: -1 for none, 0 when an answer waits to be reported. Dispatch, after the
    // wait, takes in what came, ends what ran out of time and reports what is done; true when
    // it reported anything.
    int Watch(std::vector<pollfd>& fds);
    bool Dispatch();

  private:
    friend class CompositorShot;
    struct SlotUnref {
        void operator()(sd_bus_slot* slot) const;
    };
    using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

    bool Connect();
    void Disconnect();
    void AskPortal(CompositorShot& shot);
    void ClosePortalRequest(const std::string& handle);
    void RunGrim(CompositorShot& shot);
    friend struct PortalAnswers; // sd-bus's callbacks

    CompositorOptions FOptions;
    sd_bus* FBus = nullptr;
    Slot FResponses; // the portal's answers to every request of ours
    std::vector<CompositorShot*> FShots;
    unsigned FTaken = 0;
};

} // namespace vor::wayland
