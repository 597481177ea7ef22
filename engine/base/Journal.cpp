#include "engine/base/Journal.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace vor::engine {

void Journal::note(std::int64_t ticket, std::string text) {
    if (entries_.size() >= kMaxEntries) {
        ++dropped_;
        return;
    }
    entries_.push_back({clock_.wallMs(), ticket, std::move(text)});
}

void Journal::notePanel(std::int64_t ticket, std::string text) {
    noteLeftOutPanelLines();
    if (panelLines_.admit()) note(ticket, std::move(text));
}

void Journal::noteLeftOutPanelLines() {
    if (auto n = panelLines_.leftOutOfEndedSecond(clock_.nowMs()))
        note(0, std::to_string(n) + " more lines about the panel's calls left out of the journal");
}

std::vector<JournalEntry> Journal::take() {
    if (dropped_ > 0) {
        entries_.push_back(
            {clock_.wallMs(), 0, std::to_string(dropped_) + " journal lines dropped"});
        dropped_ = 0;
    }
    std::vector<JournalEntry> out;
    out.swap(entries_);
    return out;
}

std::string formatEntry(const JournalEntry& e) {
    std::time_t secs = static_cast<std::time_t>(e.wallMs / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(e.wallMs % 1000));
    std::string line = stamp;
    if (e.ticket != 0) {
        char t[32];
        std::snprintf(t, sizeof t, " ticket %" PRId64 ": ", e.ticket);
        line += t;
    } else {
        line += " ticket -: ";
    }
    // One entry is one line, whatever its text holds.
    for (char c : e.text)
        line += (c == '\n' || c == '\r') ? ' ' : c;
    line += '\n';
    return line;
}

JournalSink::JournalSink(const std::string& path) {
    if (path.empty()) return;
    // O_NOFOLLOW: a symbolic link planted at the journal's place is refused, not followed.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = "cannot open journal \"" + path + "\": " + std::strerror(errno) +
                 "; journal goes to standard error";
        return;
    }
    fd_ = fd;
}

JournalSink::~JournalSink() {
    if (fd_ != 2) ::close(fd_);
}

void JournalSink::write(const std::vector<JournalEntry>& entries) {
    if (entries.empty()) return;
    std::string text;
    for (const auto& e : entries)
        text += formatEntry(e);
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // a full disk loses journal lines, never the engine's state
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace vor::engine
