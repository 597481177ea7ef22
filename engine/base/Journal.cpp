#include "engine/base/Journal.h"

#include "engine/base/PrivateFolder.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

namespace {

using Kind = JournalPlace::Kind;

// O_NOFOLLOW: a symbolic link planted at the journal's place is refused, not followed.
UniqueFd openJournal(const std::string& path) {
    return UniqueFd(
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
}

std::string folderOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

} // namespace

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

// ---- where the journal goes ----

JournalPlace JournalPlace::named(std::string path) {
    if (path.empty()) return {};
    return {Kind::Named, std::move(path), {}};
}

std::string JournalPlace::name() const {
    return kind == Kind::StandardError ? "standard error" : path;
}

JournalPlace journalPlace(const EnvLookup& env, bool errorIsTerminal) {
    // An empty variable counts as not set, as with the engine's settings.
    auto value = [&](const char* name) -> std::string {
        const char* v = env(name);
        return v ? v : "";
    };
    if (std::string named = value("VORANDEL_ENGINE_JOURNAL"); !named.empty())
        return JournalPlace::named(std::move(named));
    if (errorIsTerminal) return {};
    const std::string state = value("XDG_STATE_HOME");
    const std::string home = value("HOME");
    std::string folder;
    if (!state.empty() && state.front() == '/')
        folder = state + "/vorandel";
    else if (!home.empty() && home.front() == '/')
        folder = home + "/.local/state/vorandel";
    if (folder.empty()) {
        return {Kind::StandardError,
                {},
                "no folder to keep the journal in (neither XDG_STATE_HOME nor HOME is an "
                "absolute path); journal goes to standard error"};
    }
    return {Kind::Kept, folder + "/journal.log", {}};
}

JournalPlace journalPlace() {
    return journalPlace(processEnvironment(), ::isatty(2) == 1);
}

// ---- the journal's file ----

JournalSink::JournalSink(JournalPlace place, std::uint64_t keptBytes)
    : place_(std::move(place)), keptBytes_(keptBytes), error_(place_.fault) {
    if (place_.kind == Kind::Kept) {
        const std::string fault =
            privateFolderFault(folderOf(place_.path), MakeMissing::WithParents);
        if (!fault.empty()) {
            error_ = "cannot keep the journal: " + fault + "; journal goes to standard error";
            return;
        }
    }
    if (place_.kind != Kind::StandardError) open();
}

bool JournalSink::open() {
    file_ = openJournal(place_.path);
    if (file_.get() >= 0) return true;
    error_ = "cannot open journal \"" + place_.path + "\": " + std::strerror(errno) +
             "; journal goes to standard error";
    return false;
}

void JournalSink::write(const std::vector<JournalEntry>& entries) {
    if (entries.empty()) return;
    std::string text;
    for (const auto& e : entries)
        text += formatEntry(e);
    if (place_.kind == Kind::Kept && toFile()) keepBounded(text.size());
    const int fd = toFile() ? file_.get() : 2;
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // a full disk loses journal lines, never the engine's state
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// The library and an engine process may keep the same journal. Under the file's lock one of
// them rotates it when it is full, and any other, finding another file at the path (or none),
// follows to the new one; a file that cannot be opened leaves the lines in the old one.
void JournalSink::keepBounded(std::size_t adding) {
    const int fd = file_.get();
    if (::flock(fd, LOCK_EX) != 0) return;
    struct stat mine {
    }, named{};
    const bool moved = ::fstat(fd, &mine) != 0 || ::lstat(place_.path.c_str(), &named) != 0 ||
                       mine.st_ino != named.st_ino || mine.st_dev != named.st_dev;
    const bool full =
        !moved && mine.st_size > 0 && std::uint64_t(mine.st_size) + adding > keptBytes_;
    if (full) (void)::rename(place_.path.c_str(), (place_.path + ".1").c_str());
    UniqueFd previous; // closed after the unlock below
    if (moved || full) {
        if (UniqueFd next = openJournal(place_.path); next.get() >= 0)
            previous = std::exchange(file_, std::move(next));
    }
    ::flock(fd, LOCK_UN);
}

} // namespace vor::engine
