// The notifier that tells the desktop: events are gathered under a mutex by any thread and
// posted by a thread of the notifier's own, so that nobody who tells it waits on the bus.
#pragma once

#include "engine/notify/Desktop.h"
#include "engine/notify/Notices.h"
#include "engine/notify/Notifier.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vor::notify {

class DesktopNotifier final : public Notifier {
  public:
    explicit DesktopNotifier(JournalLine journal);
    // Posts nothing more; a post on its way is cut short rather than waited for.
    ~DesktopNotifier() override;
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    void refused(std::string reason) override;
    void connectionLost(std::string why) override;
    void connectionFound(std::string engine) override;
    void engineError(std::string text) override;

  private:
    template <class F> void add(F&& f);
    void run();
    void post(const Notice& notice);
    bool ending();

    JournalLine journal_;
    Desktop desktop_;
    std::string fault_; // the notifier's thread's: the last fault journalled, "" when none

    std::mutex mutex_;
    std::condition_variable wake_;
    Notices notices_;
    bool stopping_ = false;

    std::thread thread_; // last: started once everything above exists
};

} // namespace vor::notify
