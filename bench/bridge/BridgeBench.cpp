// The engine library in bridge mode against an engine on the other end of its socket: what the
// panel's polled calls cost (answered from the library's copy of the engine's state), and how
// long a command call takes to reach the engine.
#include "engine/LibraryFuncs.h"
#include "engine/protocol/Protocol.h"
#include "engine/protocol/Socket.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace vor::protocol;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// A minimal engine on its own thread: answers the hello with a state of a few tickets, then
// notes when each call line arrives.
class Engine {
  public:
    explicit Engine(const std::string& path) {
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un addr = socketAddress(path);
        ::unlink(path.c_str());
        if (::bind(listen_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_, 1) != 0)
            throw std::runtime_error("cannot listen at " + path);
        thread_ = std::thread([this] { serve(); });
    }
    ~Engine() {
        ::shutdown(listen_, SHUT_RDWR);
        if (peer_ >= 0) ::shutdown(peer_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
        if (peer_ >= 0) ::close(peer_);
    }

    std::atomic<std::uint64_t> calls{0};
    std::atomic<std::int64_t> lastArrivalNs{0};

  private:
    void send(const std::string& line) {
        if (::send(peer_, line.data(), line.size(), MSG_NOSIGNAL) < 0) return;
    }
    void serve() {
        peer_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer_ < 0) return;
        send(encode(Hello{kProtocolVersion, Role::Engine, "bench"}));
        send(encode(State{true, 5, 100, 100, {11, 12, 13, 14, 15}, {21, 22}}));
        LineReader reader;
        char buf[65536];
        for (;;) {
            ssize_t n = ::recv(peer_, buf, sizeof buf, 0);
            if (n <= 0) return;
            reader.feed(
                std::string_view(buf, static_cast<std::size_t>(n)),
                [&](std::string_view line) {
                    if (line.find("\"call\"") == std::string_view::npos) return;
                    lastArrivalNs.store(nowNs(), std::memory_order_release);
                    calls.fetch_add(1, std::memory_order_release);
                },
                [] {});
        }
    }

    int listen_ = -1;
    int peer_ = -1;
    std::thread thread_;
};

Engine* engine = nullptr;

void BM_BridgePanelTick(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(_TotalPositions());
        benchmark::DoNotOptimize(_TotalOrders());
        benchmark::DoNotOptimize(_Digits());
    }
}
BENCHMARK(BM_BridgePanelTick);

void BM_BridgeShared(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(_Shared());
}
BENCHMARK(BM_BridgeShared);

void BM_BridgePositionTicket(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(_PositionTicket(3));
}
BENCHMARK(BM_BridgePositionTicket);

// From the panel's call to the line's arrival in the engine: the goal is under 1 ms.
void BM_BridgeCallToEngine(benchmark::State& state) {
    for (auto _ : state) {
        std::uint64_t before = engine->calls.load(std::memory_order_acquire);
        std::int64_t t0 = nowNs();
        _SetSelectedPosition(12);
        while (engine->calls.load(std::memory_order_acquire) == before) {
        }
        state.SetIterationTime(
            static_cast<double>(engine->lastArrivalNs.load(std::memory_order_acquire) - t0) * 1e-9);
    }
}
BENCHMARK(BM_BridgeCallToEngine)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/vorandel-bridge-bench.XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    std::string path = std::string(folder) + "/engine.sock";
    ::setenv("VORANDEL_ENGINE", "bridge", 1);
    ::setenv("VORANDEL_ENGINE_SOCKET", path.c_str(), 1);
    int rc = 0;
    {
        Engine served(path);
        engine = &served;
        // The library connects in the background; wait for the engine's state to arrive.
        auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!(_Shared() && _TotalPositions() == 5) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!_Shared()) {
            std::fprintf(stderr, "the bridge did not connect to the engine at %s\n", path.c_str());
            rc = 1;
        } else {
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
    }
    ::unlink(path.c_str());
    ::rmdir(folder);
    return rc;
}
