// What the trader must know at once, told to the desktop beside the journal: a command the
// engine refused, the engine's connection lost and found again, an error an engine sends. The
// panel has no window for messages; the desktop's notification service shows them.
#pragma once

#include "engine/base/Environment.h"

#include <functional>
#include <memory>
#include <string>

namespace vor::notify {

// Called on any thread: the engine's worker, the bridge's thread, the panel's. A call never
// waits on the desktop; what is told and when follows the rules in engine/notify/Notices.h.
class Notifier {
  public:
    virtual ~Notifier() = default;

    virtual void refused(std::string reason) = 0;
    virtual void connectionLost(std::string why) = 0;
    virtual void connectionFound(std::string engine) = 0;
    virtual void engineError(std::string text) = 0;
};

// Tells nobody: notifications are off.
class SilentNotifier final : public Notifier {
  public:
    void refused(std::string) override {}
    void connectionLost(std::string) override {}
    void connectionFound(std::string) override {}
    void engineError(std::string) override {}
};

// Takes a line for the journal about the notifications themselves (the desktop cannot be
// reached, and again can be); called on the notifier's own thread.
using JournalLine = std::function<void(std::string)>;

// Whether the engine side tells the desktop what the trader must know at once: yes unless
// VORANDEL_NOTIFY says no (0, false, no or off, in any case).
bool notificationsOn(const engine::EnvLookup& env);

// The desktop's notifier, posting on a thread of its own, or with `on` false a silent one.
std::unique_ptr<Notifier> makeNotifier(bool on, JournalLine journal);

} // namespace vor::notify
