// vorandel-fix-sim: the tests' venue simulator as a program, to try vorandel-fix without a
// venue. It moves its market by itself and prints what it does.
#include "tests/engine/fix/sim/VenueSimulator.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <sys/stat.h>

namespace {

using vor::fix::test::VenueSimulator;

// Printed alone on stdout for --help or -h, and after the reason on stderr when the arguments are
// wrong.
constexpr const char* kUsage =
    R"(Usage: vorandel-fix-sim [--port N] [--folder DIR] [--bid PRICE] [--step-ms MS]

A FIX 4.4 venue to try vorandel-fix on, with nothing real at stake: a QuickFIX acceptor for the
session FIX.4.4 VORANDEL -> VENUE trading EURUSD at five digits, as docs/vorandel-fix.sim.cfg
sets vorandel-fix up for it. It fills market orders at its price, rests limit and stop orders
until the price crosses them, answers cancels, replaces and status requests, publishes its bid
and ask, and prints each logon, order, fill and cancel.

  --port N      the port to accept on (9878); 0: a free one, printed at the start. QuickFIX
                accepts on every address of the machine, not on localhost alone
  --folder DIR  its QuickFIX store and logs (vorandel-fix-sim, in the working folder)
  --bid PRICE   the first bid (1.10000); the ask is 2 points above it
  --step-ms MS  the bid moves by -3 to +3 points every MS milliseconds (1000); 0 keeps it still

Ctrl-C (SIGINT) or SIGTERM end it.
)";

// One point is the fifth decimal, the smallest price step; the bid, the spread and each random
// move are whole multiples of it.
constexpr double kPoint = 0.00001;
constexpr int kSpreadPoints = 2;

// Defaults that hold when an option is not given.
struct Options {
    int port = 9878;
    std::string folder = "vorandel-fix-sim";
    double bid = 1.10000;
    long stepMs = 1000;
};

// True only when all of the text is one finite number: "" fails because end stays at text, "12x"
// fails because *end is 'x', and an out-of-range value fails through ERANGE. errno is cleared
// first so an older error is not read as this one's.
bool number(const char* text, double& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && std::isfinite(out);
}

// "" or why the arguments are wrong.
std::string parse(int argc, char** argv, Options& o) {
    // Every option takes a value, so arguments are read in pairs; a last argument without one is
    // an error. A value out of range or not whole, such as "--port 80.5", falls to the final
    // branch and is reported with its option.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return "\"" + arg + "\" is not an option with a value";
        const char* value = argv[++i];
        double n = 0;
        if (arg == "--folder") {
            o.folder = value;
        } else if (arg == "--port" && number(value, n) && n >= 0 && n <= 65535 &&
                   n == std::floor(n)) {
            o.port = static_cast<int>(n);
        } else if (arg == "--bid" && number(value, n) && n > 0 && n < 10000) {
            o.bid = n;
        } else if (arg == "--step-ms" && number(value, n) && n >= 0 && n <= 3600000 &&
                   n == std::floor(n)) {
            o.stepMs = static_cast<long>(n);
        } else {
            return "\"" + arg + " " + value + "\" is not an option this program takes";
        }
    }
    return {};
}

std::mutex outputMutex;

// Both main and the venue's tell callback on the venue's thread call this, so the mutex keeps
// their lines whole; the flush shows each line at once even when stdout is a pipe.
void print(const std::string& line) {
    std::lock_guard<std::mutex> lock(outputMutex);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string price(double p) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5f", p);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options options;
    if (const std::string why = parse(argc, argv, options); !why.empty()) {
        std::fprintf(stderr, "vorandel-fix-sim: %s\n\n%s", why.c_str(), kUsage);
        return 2;
    }
    ::umask(077);
    ::mkdir(options.folder.c_str(), 0700);
    // Blocked here, SIGINT and SIGTERM reach the program only through the sigtimedwait or
    // sigwaitinfo in the loop below.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop, nullptr); // before QuickFIX's threads start: they inherit it

    std::unique_ptr<VenueSimulator> venue;
    try {
        venue = std::make_unique<VenueSimulator>(VenueSimulator::Options{
            options.folder, VORANDEL_FIX_DICTIONARY, "", options.port, print});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorandel-fix-sim: cannot accept on port %d: %s\n", options.port,
                     e.what());
        return 1;
    }
    // Snaps the bid to a whole point: 1.100004 gives round(110000.4) = 110000, so 1.10000.
    double bid = std::round(options.bid / kPoint) * kPoint;
    venue->setQuote(bid, bid + kSpreadPoints * kPoint);
    print("listening on port " + std::to_string(venue->port()) + ", store and logs in " +
          options.folder + "; EURUSD bid " + price(bid) + ", ask " +
          price(bid + kSpreadPoints * kPoint));

    std::mt19937 walk(static_cast<unsigned>(std::time(nullptr)));
    std::uniform_int_distribution<int> step(-3, 3);
    // Milliseconds split into seconds and nanoseconds: 1500 gives {1, 500000000}.
    timespec wait{options.stepMs / 1000, (options.stepMs % 1000) * 1000000};
    for (;;) {
        // A timeout returns -1 with EAGAIN, which moves the market; with stepMs 0 only a signal
        // ends the wait and the bid never moves.
        const int signal =
            options.stepMs > 0 ? sigtimedwait(&stop, nullptr, &wait) : sigwaitinfo(&stop, nullptr);
        if (signal == SIGINT || signal == SIGTERM) break;
        if (signal < 0 && errno != EAGAIN) continue; // interrupted
        // Never below 100 points (0.00100), so the bid stays positive however far the walk goes
        // down.
        bid = std::max(bid + step(walk) * kPoint, 100 * kPoint);
        venue->setQuote(bid, bid + kSpreadPoints * kPoint);
    }
    print("stopping");
    // The venue is destroyed here, while print and the rest of main are still in place.
    venue.reset(); // QuickFIX ends its sessions at its next one-second tick
    return 0;
}
