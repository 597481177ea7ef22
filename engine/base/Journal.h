// Journal output: one text line per entry, written to a file or to standard error.
#pragma once

#include "engine/paper/SimCore.h"

#include <string>
#include <vector>

namespace vor::sim {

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

} // namespace vor::sim
