// vorandel-paper: the paper engine as a process. It serves the engine protocol to one panel
// (a panel whose library runs with VORANDEL_ENGINE=bridge) and shows its market live.
#include "engine/base/Journal.h"
#include "engine/paper/Settings.h"
#include "engine/processes/paper/FrameWriter.h"
#include "engine/processes/paper/PaperServer.h"
#include "engine/processes/paper/View.h"
#include "engine/protocol/Protocol.h"
#include "engine/protocol/Socket.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace vor;

// Printed to standard output for --help and -h, and to standard error, with exit code 2, after an
// unknown argument.
constexpr const char* kUsage = R"(Usage: vorandel-paper [--help]

The paper-trading engine as a process of its own. It serves the engine protocol on a Unix
socket to one panel at a time (a panel whose engine library runs with VORANDEL_ENGINE=bridge)
and shows its market, positions, pending orders and journal live.

Settings, from the environment (an empty variable counts as unset):
  VORANDEL_ENGINE_SOCKET         the socket; default vorandel-engine.sock in $XDG_RUNTIME_DIR,
                                 or in a private vorandel-<uid> folder under $TMPDIR or /tmp
  VORANDEL_ENGINE_SEED           seed of the market's random walk (default: chosen, journalled)
  VORANDEL_ENGINE_DIGITS         price decimals, 0 to 8 (5)
  VORANDEL_ENGINE_LATENCY_MS     delay before a command executes, 0 to 60000 (150)
  VORANDEL_ENGINE_BAR_SECONDS    bar length, 1 to 86400 (60)
  VORANDEL_ENGINE_MAX_POSITIONS  most positions, 0 to 100 (20)
  VORANDEL_ENGINE_MAX_ORDERS     most pending orders, 0 to 100 (20)
  VORANDEL_ENGINE_SHARED         0 makes the panel refuse to trade (1)
  VORANDEL_ENGINE_JOURNAL        journal file, appended to; without it the journal goes to
                                 standard error when that is a terminal the view is not
                                 drawn on, else to $XDG_STATE_HOME/vorandel/journal.log
                                 (~/.local/state/vorandel/journal.log), kept to 4 MiB with
                                 the previous one as journal.log.1

Output: on a terminal, the view is redrawn in place; otherwise each changed view is written
as a frame of plain text between the lines "--- frame N" and "--- end of frame N".
Ctrl-C (SIGINT), SIGTERM or SIGHUP end it; the socket file is removed.
)";

// The journal: written to its place, and its last lines kept for the view.
class JournalOut {
  public:
    // The sink and the name reported by where() both come from the same place, fixed at
    // construction.
    explicit JournalOut(const engine::JournalPlace& place) : sink_(place), where_(place.name()) {}
    const std::string& where() const { return where_; }
    // Why the journal goes to standard error instead of its file, or empty.
    const std::string& error() const { return sink_.error(); }

    // Each batch goes to the sink first, then its entries move into the tail, which keeps only the
    // newest kViewJournalLines: with 6 held and 5 new, the 3 oldest are dropped to leave 8. An
    // empty batch returns at once, so the sink never gets an empty write.
    void write(std::vector<engine::JournalEntry> entries) {
        if (entries.empty()) return;
        sink_.write(entries);
        for (auto& e : entries)
            tail_.push_back(std::move(e));
        while (tail_.size() > paper::kViewJournalLines)
            tail_.pop_front();
    }
    const std::deque<engine::JournalEntry>& tail() const { return tail_; }

  private:
    engine::JournalSink sink_;
    std::string where_;
    std::deque<engine::JournalEntry> tail_;
};

// Blocks the stop signals and SIGWINCH for the calling thread so they stay pending instead of
// taking their default action, and returns a non-blocking descriptor that reads them; -1 when
// signalfd fails, which main reports.
int signalFd() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGWINCH})
        sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    return ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

// The signal that asks the engine to stop, or 0; a resize redraws the view.
int readSignals(int fd, paper::FrameWriter& frames) {
    signalfd_siginfo info{};
    // Reads one queued signal per pass until the non-blocking read finds none; each SIGWINCH
    // redraws and the loop goes on, while the first other signal returns at once, leaving any
    // later ones queued.
    while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGWINCH)
            frames.redraw();
        else
            return static_cast<int>(info.ssi_signo);
    }
    return 0;
}

int pollTimeout(std::int64_t wakeMs, std::int64_t nowMs) {
    // kNever becomes -1, a poll without timeout. Otherwise the wait is the time left, clamped: a
    // wake at 1000 with now at 1250 gives 0, a poll that returns at once, and a gap beyond INT_MAX
    // is cut to INT_MAX.
    if (wakeMs == engine::kNever) return -1;
    return static_cast<int>(std::clamp<std::int64_t>(wakeMs - nowMs, 0, INT_MAX));
}

int fail(const std::string& why) {
    std::fprintf(stderr, "vorandel-paper: %s\n", why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // The first argument decides: --help or -h prints the usage and exits 0, anything else exits
    // 2, so arguments after the first are never looked at.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::fprintf(stderr, "vorandel-paper: unknown argument \"%s\"\n\n%s", argv[i], kUsage);
        return 2;
    }

    std::vector<std::string> warnings;
    sim::Settings settings = sim::readSettings(engine::processEnvironment(), warnings);
    // Without a seed in the settings a fresh one is picked here, before the engine is built from
    // them.
    if (!settings.seedGiven) settings.seed = sim::freshSeed();
    protocol::SocketPath socket = protocol::engineSocketPath();
    if (socket.path.empty()) return fail(socket.error);
    std::string error;
    std::optional<server::Listener> listener = server::Listener::open(socket.path, error);
    if (!listener) return fail(error);

    ::signal(SIGPIPE, SIG_IGN);
    engine::UniqueFd signals(signalFd());
    if (signals.get() < 0)
        return fail(std::string("no signal descriptor: ") + std::strerror(errno));

    const bool terminal = ::isatty(1) == 1;
    // Lines written to the terminal the view is drawn on would scribble over it: the journal
    // then goes where it goes without a terminal, and the view shows its last lines.
    JournalOut journal(
        engine::journalPlace(engine::processEnvironment(), ::isatty(2) == 1 && !terminal));
    engine::SteadyClock clock;
    sim::SimEngine engine(settings, clock);
    engine.note(0, sim::startLine(settings, journal.where()));
    if (!journal.error().empty()) engine.note(0, journal.error());
    for (auto& w : warnings)
        engine.note(0, std::move(w));
    engine.note(0, "serving the engine protocol " + std::to_string(protocol::kProtocolVersion) +
                       " on " + socket.path);
    paper::PaperServer server(engine, std::move(*listener));
    // The listener has been moved into the server; reset drops the moved-from object.
    listener.reset();
    paper::FrameWriter frames(1, terminal, clock);

    int stopSignal = 0;
    std::vector<pollfd> fds;
    while (stopSignal == 0) {
        // Each turn writes the journal before rendering, so the frame's tail holds what the engine
        // noted since the last turn; offering a frame every turn is cheap to the screen because
        // FrameWriter skips an unchanged frame and paces the rest.
        journal.write(engine.takeJournal());
        frames.offer(paper::renderView(engine, server.link(), journal.tail()));
        // The signal descriptor is always fds[0], which the check after poll relies on; the server
        // appends its own descriptors after it.
        fds.assign({{signals.get(), POLLIN, 0}});
        server.addPollFds(fds);
        // Poll sleeps until the earlier of the engine's next wake and a waiting frame's due time,
        // or until the signal or server descriptors are ready.
        int timeout = pollTimeout(std::min(engine.nextWakeMs(), frames.nextDueMs()), clock.nowMs());
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            return fail(std::string("poll: ") + std::strerror(errno));
        if (fds[0].revents) stopSignal = readSignals(signals.get(), frames);
        server.serve(fds);
    }
    // On stop the panel is disconnected, the stopping signal is noted, and the journal and one
    // last frame are written before returning.
    server.disconnect("the engine is stopping");
    engine.note(0, std::string("engine stopped by SIG") + sigabbrev_np(stopSignal));
    journal.write(engine.takeJournal());
    frames.offer(paper::renderView(engine, server.link(), journal.tail()));
    frames.finish();
    return 0;
}
