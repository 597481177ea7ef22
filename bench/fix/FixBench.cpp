// A Buy on a FIX venue as the panel sends it: from the call of _SetBuy into libVorandel.so in
// bridge mode, over the engine protocol to vorandel-fix (a process of its own), through its
// QuickFIX session on localhost, to the NewOrderSingle's arrival in the application of the
// venue simulator's acceptor. The goal is under 1 ms. Each position is closed again between
// two Buys, outside the time taken, so that the book stays small.
#include "engine/LibraryFuncs.h"
#include "tests/engine/fix/sim/VenueSimulator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace vor::fix::test;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Polls the library's copy of the engine's state until `holds`; false after 10 s.
bool waitFor(const std::function<bool()>& holds) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!holds()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

VenueSimulator* venue = nullptr;

// When the venue's application received its newest NewOrderSingle.
std::int64_t lastOrderArrivalNs() {
    const std::vector<SimMessage> received = venue->received();
    const auto order = std::find_if(received.rbegin(), received.rend(),
                                    [](const SimMessage& m) { return m.msgType == "D"; });
    return order == received.rend() ? 0 : order->arrivedNs;
}

double percentile(std::vector<double> sorted, double p) {
    std::sort(sorted.begin(), sorted.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[at];
}

void BM_FixBuyToVenue(benchmark::State& state) {
    std::vector<double> micros;
    for (auto _ : state) {
        const int before = venue->count("D");
        _ResetAction();
        _SetLotSize(0.1);
        const std::int64_t t0 = nowNs();
        _SetBuy(true);
        if (!venue->waitUntil([&] { return venue->count("D") > before; }, 10)) {
            state.SkipWithError("the venue received no order");
            break;
        }
        const double seconds = static_cast<double>(lastOrderArrivalNs() - t0) * 1e-9;
        state.SetIterationTime(seconds);
        micros.push_back(seconds * 1e6);

        // The position back out, untimed.
        if (!waitFor([] { return _TotalPositions() == 1; })) {
            state.SkipWithError("the Buy opened no position");
            break;
        }
        _SetSelectedPosition(_PositionTicket(1));
        _ResetAction();
        _SetClose(true);
        if (!waitFor([] { return _TotalPositions() == 0; })) {
            state.SkipWithError("the position did not close");
            break;
        }
        // As the panel does after each re-read of a list: the library shows the next Buy's
        // ticket once the panel has seen this one go.
        _SetSelectedPosition(0);
    }
    if (micros.empty()) return;
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
}
BENCHMARK(BM_FixBuyToVenue)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);

// vorandel-fix on a config for the simulator, serving on `socket`; its journal to a file.
pid_t startEngine(const std::string& folder, const std::string& socket) {
    const std::string config = folder + "/vorandel-fix.cfg";
    std::ofstream(config) << "[SESSION]\nSenderCompID=" << kEngineCompId
                          << "\nTargetCompID=" << kVenueCompId
                          << "\nSocketConnectHost=127.0.0.1\nSocketConnectPort=" << venue->port()
                          << "\nFileStorePath=" << folder << "/store\nFileLogPath=" << folder
                          << "/log\nSymbol=" << kSimSymbol
                          << "\nLotQuantity=100000\nDigits=5\nMaxPositions=100\n";
    const std::string journal = folder + "/journal.log";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("VORANDEL_ENGINE_SOCKET", socket.c_str(), 1);
        ::setenv("VORANDEL_ENGINE_JOURNAL", journal.c_str(), 1);
        ::execl(VORANDEL_FIX, VORANDEL_FIX, config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

} // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/vorandel-fix-bench.XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    const std::string socket = std::string(folder) + "/engine.sock";
    int rc = 0;
    {
        VenueSimulator::Options options;
        options.folder = std::string(folder) + "/venue";
        options.dictionary = VORANDEL_FIX_DICTIONARY;
        VenueSimulator simulator(options);
        venue = &simulator;
        simulator.setQuote(1.10000, 1.10002);
        const pid_t engine = startEngine(folder, socket);

        ::setenv("VORANDEL_ENGINE", "bridge", 1);
        ::setenv("VORANDEL_ENGINE_SOCKET", socket.c_str(), 1);
        // The library connects in the background; trading opens once the engine has logged on
        // and reconciled its book.
        if (!waitFor([] { return _Shared(); })) {
            std::fprintf(stderr, "vorandel-fix did not open trading; its journal is in %s\n",
                         folder);
            rc = 1;
        } else {
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
        ::kill(engine, SIGTERM);
        ::waitpid(engine, nullptr, 0);
    }
    if (rc == 0) std::filesystem::remove_all(folder);
    return rc;
}
