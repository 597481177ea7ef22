/*
 * Gathers the engine's events into a Notices under one mutex and posts whatever comes due to the
 * desktop from a thread of the notifier's own. Callers only run add(), which feeds the notice
 * rules with the current steady time and wakes run(). run() takes the due notices, lets go of the
 * mutex while Desktop::show() speaks on the bus, then sleeps until the next held notice is due.
 * The destructor sets stopping_, wakes the thread and interrupts any show in progress, so run()
 * ends and closes the Desktop on its own thread before join returns.
 */
#include "engine/notify/DesktopNotifier.h"

#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

namespace vor::notify {

namespace {

// run() turns this count back into a steady_clock time point, so Notices' times and the waits
// share one epoch.
std::int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Unset means on, and a set value turns notifications off only when parseBool reads it as false:
// "off" silences them, while an unreadable "maybe" leaves them on.
bool notificationsOn(const engine::EnvLookup& env) {
    const char* value = env("VORANDEL_NOTIFY");
    return !value || engine::parseBool(value) != std::optional<bool>(false);
}

std::unique_ptr<Notifier> makeNotifier(bool on, JournalLine journal) {
    if (!on) return std::make_unique<SilentNotifier>();
    // std::thread's constructor reports a thread that cannot start with std::system_error.
    try {
        return std::make_unique<DesktopNotifier>(std::move(journal));
    } catch (const std::system_error& e) {
        // No thread to post from: the journal alone tells.
        if (journal) journal(std::string("no desktop notifications: no thread: ") + e.what());
        return std::make_unique<SilentNotifier>();
    }
}

DesktopNotifier::DesktopNotifier(JournalLine journal)
    : journal_(std::move(journal)), thread_(&DesktopNotifier::run, this) {}

DesktopNotifier::~DesktopNotifier() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex before the wake, so run() cannot test the flag and then sleep
        // through the notification.
        stopping_ = true;
    }
    wake_.notify_one();
    // Interrupted before the join, so a show stuck on a service that does not answer cannot hold
    // the join.
    desktop_.interrupt();
    thread_.join();
}

void DesktopNotifier::refused(std::string reason) {
    add([&](Notices& n, std::int64_t now) { n.refused(std::move(reason), now); });
}

void DesktopNotifier::connectionLost(std::string why) {
    add([&](Notices& n, std::int64_t now) { n.connectionLost(std::move(why), now); });
}

void DesktopNotifier::connectionFound(std::string engine) {
    add([&](Notices& n, std::int64_t now) { n.connectionFound(std::move(engine), now); });
}

void DesktopNotifier::engineError(std::string text) {
    add([&](Notices& n, std::int64_t now) { n.engineError(std::move(text), now); });
}

bool DesktopNotifier::ending() {
    std::lock_guard lock(mutex_);
    return stopping_;
}

template <class F> void DesktopNotifier::add(F&& f) {
    {
        std::lock_guard lock(mutex_);
        // Each caller's lambda captures its argument by reference and moves it into the Notices
        // while the lock is held.
        f(notices_, steadyMs());
    }
    wake_.notify_one();
}

void DesktopNotifier::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        std::vector<Notice> due = notices_.due(steadyMs());
        if (!due.empty()) {
            // Posting happens without the mutex, so add() never waits on the bus; continue then
            // looks again for notices that came due meanwhile.
            lock.unlock();
            for (const Notice& notice : due)
                post(notice);
            lock.lock();
            continue;
        }
        if (auto next = notices_.nextDueMs()) {
            wake_.wait_until(
                lock, std::chrono::steady_clock::time_point(std::chrono::milliseconds(*next)));
        } else {
            // With nothing held there is no deadline: only add() or the destructor wakes the
            // thread, and a spurious wake just goes round the loop.
            wake_.wait(lock);
        }
    }
    lock.unlock();
    // close() runs here, on the thread that called show(), as Desktop requires.
    desktop_.close();
}

// What the desktop could not be told is in the journal already, where every event goes; the
// journal hears only that notifications fail, and that they work again, once each.
void DesktopNotifier::post(const Notice& notice) {
    std::string fault = desktop_.show(notice);
    // A journal line is written only when the fault changes: a first "no session bus" fault is
    // journalled, the same fault again is not, and a later success ("") differs from it and gives
    // the "posted again" line.
    if (fault == fault_ || ending()) return; // a post cut short at the end is no fault
    if (journal_) {
        journal_(fault.empty() ? std::string("desktop notifications are posted again")
                               : "no desktop notifications (" + fault + "); the journal only");
    }
    fault_ = std::move(fault);
}

} // namespace vor::notify
