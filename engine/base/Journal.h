// The journal every engine keeps: its lines as they wait to be written out, with the bounds
// that keep it readable whatever a panel does, and their output, one text line per entry, to a
// file or to standard error.
#pragma once

#include "engine/base/Clock.h"
#include "engine/base/JournalLimits.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vor::engine {

struct JournalEntry {
    std::int64_t wallMs = 0;
    std::int64_t ticket = 0; // 0: the line concerns no ticket
    std::string text;
};

// The lines an engine noted and its owner has not taken yet. Not thread-safe: its owner keeps
// it behind its engine's lock.
class Journal {
  public:
    // However long nobody takes the lines, at most this many wait; a count of the rest follows.
    static constexpr std::size_t kMaxEntries = 10000;

    explicit Journal(const Clock& clock) : clock_(clock) {}

    void note(std::int64_t ticket, std::string text);
    // A line that the panel caused (a call, a command and its outcome, a connection): at most
    // NoteLimit::kPerSecond of them a second are kept, then a count of the rest once the
    // second is over, so that no client can flood the journal.
    void notePanel(std::int64_t ticket, std::string text);
    // Notes the count of the panel's lines left out of a second that is over, if any: it comes
    // before any line of a later second.
    void noteLeftOutPanelLines();
    // When a count of the panel's lines waits, the time its second ends.
    std::optional<std::int64_t> countDueMs() const { return panelLines_.countDueMs(); }

    std::vector<JournalEntry> take();

  private:
    const Clock& clock_;
    std::vector<JournalEntry> entries_;
    std::size_t dropped_ = 0;
    NoteLimit panelLines_;
};

// "2026-12-16T20:41:03.123Z ticket 12: position opened ..." (UTC; "ticket -" for none).
std::string formatEntry(const JournalEntry& e);

// An append-only journal file. An empty path or a file that cannot be opened falls back to
// standard error; error() then says why.
class JournalSink {
  public:
    explicit JournalSink(const std::string& path);
    ~JournalSink();
    JournalSink(const JournalSink&) = delete;
    JournalSink& operator=(const JournalSink&) = delete;

    void write(const std::vector<JournalEntry>& entries);
    const std::string& error() const { return error_; }
    bool toFile() const { return fd_ != 2; }

  private:
    int fd_ = 2;
    std::string error_;
};

} // namespace vor::engine
