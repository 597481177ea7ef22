// The journal every engine keeps: its lines as they wait to be written out, with the bounds
// that keep it readable whatever a panel does, and their output, one text line per entry, to a
// file or to standard error, by the one rule for where the journal goes that the engine library
// and every engine process follow.
#pragma once

#include "engine/base/Clock.h"
#include "engine/base/Environment.h"
#include "engine/base/JournalLimits.h"
#include "engine/base/UniqueFd.h"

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

// Where the journal goes.
struct JournalPlace {
    enum class Kind : std::uint8_t {
        StandardError,
        Named, // a file the user named: appended to, never cut
        Kept,  // the journal kept in the user's state folder: bounded, the previous one kept
    };
    Kind kind = Kind::StandardError;
    std::string path;  // the file, for Named and Kept
    std::string fault; // StandardError only: why the kept journal has no place, or ""

    static JournalPlace named(std::string path); // an empty path is standard error
    std::string name() const;                    // "standard error" or the path
};

// A kept journal grows to this size; then it becomes journal.log.1 and a new one starts.
inline constexpr std::uint64_t kKeptJournalBytes = std::uint64_t(4) << 20;

// The journal goes to VORANDEL_ENGINE_JOURNAL when it is set. Else to standard error when that
// is a terminal, where somebody reads it as it comes. Else it is kept: journal.log in the
// program's folder of the user's state, $XDG_STATE_HOME/vorandel (when that is an absolute
// path) or ~/.local/state/vorandel, made private (mode 0700) when the journal opens.
JournalPlace journalPlace(const EnvLookup& env, bool errorIsTerminal);
// The same rule for this process: its environment and its standard error.
JournalPlace journalPlace();

// The journal's file, or standard error when the place is standard error or the file cannot
// be opened; error() then says why, for the journal's first lines. A kept journal's folder is
// made when missing, and the file is rotated at kKeptJournalBytes.
class JournalSink {
  public:
    explicit JournalSink(JournalPlace place, std::uint64_t keptBytes = kKeptJournalBytes);
    JournalSink(const JournalSink&) = delete;
    JournalSink& operator=(const JournalSink&) = delete;

    void write(const std::vector<JournalEntry>& entries);
    const std::string& error() const { return error_; }
    bool toFile() const { return file_.get() >= 0; }

  private:
    bool open();
    void keepBounded(std::size_t adding);

    JournalPlace place_;
    std::uint64_t keptBytes_;
    UniqueFd file_; // none: standard error
    std::string error_;
};

} // namespace vor::engine
