// vorandel-fix: the FIX engine as a process. It trades on a FIX 4.4 venue through QuickFIX and
// serves the engine protocol to one panel (a panel whose library runs with
// VORANDEL_ENGINE=bridge).
#include "engine/base/Clock.h"
#include "engine/base/Journal.h"
#include "engine/base/UniqueFd.h"
#include "engine/fix/FixEngine.h"
#include "engine/fix/venue/Venue.h"
#include "engine/processes/fix/FixServer.h"
#include "engine/protocol/Protocol.h"
#include "engine/protocol/Socket.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace vor;

constexpr const char* kUsage = R"(Usage: vorandel-fix CONFIG

The engine that trades on a FIX 4.4 venue, as a process of its own. It connects to the venue
through QuickFIX as an initiator and serves the engine protocol on a Unix socket to one panel
at a time (a panel whose engine library runs with VORANDEL_ENGINE=bridge).

CONFIG is a QuickFIX settings file with one [SESSION]: QuickFIX's own keys (SenderCompID,
TargetCompID, SocketConnectHost, SocketConnectPort, FileStorePath, FileLogPath, ...) and
  Symbol        the instrument traded, as the venue names it
  LotQuantity   the OrderQty of 1.00 lot
  Digits        the price decimals, 0 to 8
  Username, Password or PasswordFile   the logon's credentials, when the venue wants them
docs/fix.md describes every key; paths are taken from the working folder. The engine's book
is kept beside QuickFIX's store, in FileStorePath.

Settings, from the environment (an empty variable counts as unset):
  VORANDEL_ENGINE_SOCKET   the socket; default vorandel-engine.sock in $XDG_RUNTIME_DIR, or
                           in a private vorandel-<uid> folder under $TMPDIR or /tmp
  VORANDEL_ENGINE_JOURNAL  journal file, appended to; without it the journal goes to
                           standard error when that is a terminal, else to
                           $XDG_STATE_HOME/vorandel/journal.log (~/.local/state/vorandel/
                           journal.log), kept to 4 MiB with the previous one as journal.log.1

Ctrl-C (SIGINT), SIGTERM or SIGHUP end it: it removes the socket file, logs out of the venue
and writes its book.
)";

int fail(const std::string& why) {
    std::fprintf(stderr, "vorandel-fix: %s\n", why.c_str());
    return 1;
}

// The data dictionary used when the config names none: installed beside the program, as it
// is built beside it.
std::string dictionaryBesideProgram() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string exe = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
    return exe.substr(0, exe.rfind('/') + 1) + "vorandel-fix44.xml";
}

int signalFd() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    return ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

int readSignal(int fd) {
    signalfd_siginfo info{};
    if (::read(fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
    return static_cast<int>(info.ssi_signo);
}

int pollTimeout(std::int64_t wakeMs, std::int64_t nowMs) {
    if (wakeMs == engine::kNever) return -1;
    return static_cast<int>(std::clamp<std::int64_t>(wakeMs - nowMs, 0, INT_MAX));
}

} // namespace

int main(int argc, char** argv) {
    // QuickFIX's store and logs, the book and its lock are the user's alone.
    ::umask(077);
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "vorandel-fix: %s\n\n%s",
                     argc == 1 ? "no config given" : "give one config, and nothing else", kUsage);
        return 2;
    }
    const std::string config = argv[1];
    // Before any thread starts (the book's writer, QuickFIX's): a thread inherits the blocked
    // signals, and one that did not block them would be ended by them.
    engine::UniqueFd signals(signalFd());
    if (signals.get() < 0)
        return fail(std::string("no signal descriptor: ") + std::strerror(errno));
    ::signal(SIGPIPE, SIG_IGN);

    std::string error;
    std::unique_ptr<fix::Venue> venue = fix::openVenue(config, dictionaryBesideProgram(), error);
    if (!venue) return fail(error);
    engine::SteadyClock clock;
    std::unique_ptr<fix::FixEngine> engine = fix::FixEngine::open(*venue, clock, error);
    if (!engine) return fail(error);
    protocol::SocketPath socket = protocol::engineSocketPath();
    if (socket.path.empty()) return fail(socket.error);
    std::optional<server::Listener> listener = server::Listener::open(socket.path, error);
    if (!listener) return fail(error);

    const engine::JournalPlace place = engine::journalPlace();
    engine::JournalSink journal(place);
    engine::Journal& lines = engine->journal();
    const fix::VenueConfig& c = venue->config();
    lines.note(0, "engine started: vorandel-fix, session " + c.session + ", " + c.symbol +
                      ", config " + config + ", journal " + place.name());
    if (!journal.error().empty()) lines.note(0, journal.error());
    lines.note(0, "serving the engine protocol " + std::to_string(protocol::kProtocolVersion) +
                      " on " + socket.path);
    std::optional<fixprocess::FixServer> server;
    server.emplace(*engine, std::move(*listener));
    listener.reset();
    venue->start();

    int stopSignal = 0;
    std::vector<pollfd> fds;
    while (stopSignal == 0) {
        journal.write(engine->takeJournal());
        fds.assign({{signals.get(), POLLIN, 0}, {venue->eventFd(), POLLIN, 0}});
        server->addPollFds(fds);
        const int timeout = pollTimeout(engine->nextWakeMs(), clock.nowMs());
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            return fail(std::string("poll: ") + std::strerror(errno));
        if (fds[0].revents) stopSignal = readSignal(signals.get());
        server->serve(fds); // the engine takes the venue's reports in its advance
    }
    // The panel sees the engine go at once, and the socket goes with it: the logout may take
    // the venue a few seconds, in which a panel that tries again finds no engine rather than
    // one that takes its connection and drops it.
    server->disconnect("the engine is stopping");
    server.reset();
    lines.note(0, std::string("engine stopping by SIG") + sigabbrev_np(stopSignal) +
                      ": logging out of the venue");
    journal.write(engine->takeJournal());
    venue->stop();
    engine->advance();
    lines.note(0, "engine stopped");
    journal.write(engine->takeJournal());
    engine.reset(); // its last book is on the disk, before the venue it trades on goes
    return 0;
}
