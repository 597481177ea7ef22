// What the desktop is told and when: the rules every notifier shares, above the desktop itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vor::notify {

// What a notice is about. Each topic has one notice on the desktop at a time: a new one
// replaces the last, so a found connection takes the place of the lost one.
enum class Topic : std::uint8_t { Refusal, Connection, EngineError };

struct Notice {
    Topic topic = Topic::Refusal;
    std::string summary;
    std::string body;
    bool urgent = false; // stays until replaced: the connection is lost
};

// The first event of a topic is told at once. Events that follow within kWindowMs of the last
// notice of their topic are held and told together at the end of that window, with their
// count and the last one's text: ten refusals in a second are one notice, "10 commands
// refused", not ten. No thread and no clock of its own: the caller gives the times, in
// milliseconds of a monotonic clock.
class Notices {
  public:
    static constexpr std::int64_t kWindowMs = 1000;
    // A body longer than this is cut, at a character, and ends with an ellipsis.
    static constexpr std::size_t kMaxBodyBytes = 400;

    void refused(std::string reason, std::int64_t nowMs);
    void connectionLost(std::string why, std::int64_t nowMs);
    void connectionFound(std::string engine, std::int64_t nowMs);
    void engineError(std::string text, std::int64_t nowMs);

    // The notices to show now; each is told once.
    std::vector<Notice> due(std::int64_t nowMs);
    // When the next held notice is due; none when nothing is held.
    std::optional<std::int64_t> nextDueMs() const;

  private:
    struct Slot {
        std::optional<std::int64_t> toldMs; // the topic's last notice
        std::uint64_t events = 0;           // since the notice on the desktop was new
        bool held = false;                  // events wait to be told
        std::string text;                   // the last event's
        bool found = false;                 // Connection: the last event was a connection
    };

    void add(Topic topic, std::string text, bool found, std::int64_t nowMs);
    bool isDue(const Slot& slot, std::int64_t nowMs) const;
    static Notice compose(Topic topic, const Slot& slot);

    std::array<Slot, 3> slots_;
};

} // namespace vor::notify
