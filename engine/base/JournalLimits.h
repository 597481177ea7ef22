// What keeps the journal readable whatever a peer does: the one rule for lines a peer can cause
// at will, and the one for a state that a peer's retries report again and again. The paper
// engine's core, vorandel-paper and the library's bridge all keep their journals by them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vor::engine {

// How many lines about what a peer sends reach the journal: at most kPerSecond a second; the
// rest are counted, and the count is due once their second is over, so no peer can flood the
// journal. Times are milliseconds of a monotonic clock.
class NoteLimit {
  public:
    static constexpr int kPerSecond = 10;

    // The count of lines left out of a second that is over, to journal now (0: none); a new
    // second starts. Called before each admit() and whenever the journal is written, so a
    // count comes before the lines of a later second and is never held back.
    std::uint64_t leftOutOfEndedSecond(std::int64_t nowMs) {
        if (nowMs - secondStartMs_ < 1000) return 0;
        secondStartMs_ = nowMs;
        inSecond_ = 0;
        return std::exchange(leftOut_, 0);
    }
    // Whether a line noted now goes to the journal; one that does not is counted.
    bool admit() {
        if (inSecond_ < kPerSecond) {
            ++inSecond_;
            return true;
        }
        ++leftOut_;
        return false;
    }
    // When a count waits, the time its second ends.
    std::optional<std::int64_t> countDueMs() const {
        if (leftOut_ == 0) return std::nullopt;
        return secondStartMs_ + 1000;
    }

  private:
    std::int64_t secondStartMs_ = 0;
    int inSecond_ = 0;
    std::uint64_t leftOut_ = 0;
};

// A line journalled once per change: a peer that tries again every 200 ms and meets the same
// answer each time (no engine, refused) leaves one line until the answer changes.
class OncePerChange {
  public:
    // Whether `text` is news: it differs from the last line passed since the last forget().
    bool changed(const std::string& text) {
        if (last_ == text) return false;
        last_ = text;
        return true;
    }
    // Something happened in between (a connection came or went): the next line is news.
    void forget() { last_.reset(); }

  private:
    std::optional<std::string> last_;
};

} // namespace vor::engine
