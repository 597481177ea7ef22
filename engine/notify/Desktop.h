// The desktop's notification service, org.freedesktop.Notifications on the session bus, through
// libnotify. libnotify and the GLib it brings are loaded at the first notice rather than linked:
// a panel that never posts one starts without them (a dozen libraries, some milliseconds and
// megabytes), and the library unloads cleanly. Only this file's source includes libnotify.
#pragma once

#include "engine/notify/Notices.h"

#include <memory>
#include <mutex>
#include <string>

namespace vor::notify {

class Desktop {
  public:
    Desktop();
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // On the notifier's thread only. Shows `notice` in place of its topic's last one; returns
    // "" or why the desktop could not be told (no library, no session bus, no service).
    std::string show(const Notice& notice);
    // On the notifier's thread, when it ends: lets go of everything show() took. A Desktop
    // that showed is closed before it goes.
    void close();
    // From any thread: a show on its way, or any later one, ends at once (the notifier is
    // going, and a notification service that stopped answering must not hold it).
    void interrupt();

  private:
    struct Session;
    bool connect(std::string& fault);

    std::mutex mutex_; // the session's bus, which interrupt() reaches from another thread
    bool interrupted_ = false;
    bool calling_ = false;             // show() speaks on the bus
    std::unique_ptr<Session> session_; // made by the first show
};

} // namespace vor::notify
