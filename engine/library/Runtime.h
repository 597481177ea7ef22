// The process-wide engine behind the exported functions: one SimEngine, one mutex, and a
// worker thread that runs the market and executes commands once their latency has passed. The
// panel is shown the engine's lists by the shown lists' rule (engine/base/ShownList.h), which
// follow the engine's after each of the worker's turns.
#pragma once

#include "engine/base/Journal.h"
#include "engine/base/ShownList.h"
#include "engine/notify/Notifier.h"
#include "engine/paper/SimCore.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace vor::library {

class Runtime {
  public:
    static Runtime& instance() { return instance_; }
    // Set once the instance is torn down (process exit or unload); calls then do nothing.
    static bool destroyed() { return destroyed_.load(std::memory_order_acquire); }

    ~Runtime();

    // Runs f on the engine under the mutex, starting the engine at the first call. With
    // wake, the worker re-plans its sleep (a command was queued or the pause changed).
    template <class F> auto with(F&& f, bool wake = false) {
        std::unique_lock lock(mutex_);
        start();
        if constexpr (std::is_void_v<decltype(f(*engine_))>) {
            f(*engine_);
            if (wake) wakeWorker(lock);
        } else {
            auto result = f(*engine_);
            if (wake) wakeWorker(lock);
            return result;
        }
    }

    bool running() const { return running_; } // under the mutex
    // The lists as the panel is shown them; under the mutex, so from within with().
    engine::ShownLists& shown() { return shown_; }

  private:
    Runtime() = default;
    void start();
    void run();
    void wakeWorker(std::unique_lock<std::mutex>& lock);

    static Runtime instance_; // built when the library loads, torn down at exit or unload
    static std::atomic<bool> destroyed_;

    engine::SteadyClock clock_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::unique_ptr<sim::SimEngine> engine_;
    std::unique_ptr<notify::Notifier> notifier_; // goes before the engine, which it may journal to
    engine::ShownLists shown_;
    std::thread worker_;
    engine::JournalPlace journal_; // set before the worker starts, never changed
    std::uint64_t generation_ = 0; // bumped to make the worker re-plan
    bool running_ = false;
    bool stopping_ = false;
};

} // namespace vor::library
