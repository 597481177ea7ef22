#include "engine/library/Runtime.h"

#include <chrono>
#include <system_error>

namespace vor::library {

std::atomic<bool> Runtime::destroyed_{false};
// A namespace-scope object rather than a function-local static: no guard on the hot path, and
// it exists before any caller can reach the library. The engine itself starts at the first call.
Runtime Runtime::instance_;

void Runtime::start() {
    if (engine_) return;
    const engine::EnvLookup env = engine::processEnvironment();
    std::vector<std::string> warnings;
    sim::Settings s = sim::readSettings(env, warnings);
    if (!s.seedGiven) s.seed = sim::freshSeed();
    // The desktop hears of each command the engine refuses; what keeps it from hearing goes to
    // the journal. Made before the engine, which exists only once all it tells is there.
    auto notifier = notify::makeNotifier(notify::notificationsOn(env), [this](std::string line) {
        with([&](sim::SimEngine& engine) { engine.note(0, std::move(line)); });
    });
    engine_ = std::make_unique<sim::SimEngine>(s, clock_);
    notifier_ = std::move(notifier);
    engine_->onRefusal(
        [notifier = notifier_.get()](const std::string& why) { notifier->refused(why); });
    journal_ = engine::journalPlace();
    engine_->note(0, sim::startLine(s, journal_.name()));
    for (auto& w : warnings)
        engine_->note(0, std::move(w));
    try {
        worker_ = std::thread(&Runtime::run, this);
        running_ = true;
    } catch (const std::system_error& e) {
        // Without a worker no command would ever execute: report the engine as not shared.
        engine_->note(0, std::string("engine not running: no worker thread: ") + e.what());
    }
}

void Runtime::wakeWorker(std::unique_lock<std::mutex>& lock) {
    ++generation_;
    lock.unlock();
    wake_.notify_one();
}

void Runtime::run() {
    // The worker opens and writes the journal, so no exported call ever waits on a file.
    engine::JournalSink sink(journal_);
    std::unique_lock lock(mutex_);
    if (!sink.error().empty()) engine_->note(0, sink.error());
    for (;;) {
        engine_->advance();
        shown_.followTicketsOf(engine_->positions(), engine_->orders());
        auto entries = engine_->takeJournal();
        std::int64_t wakeAt = engine_->nextWakeMs();
        std::uint64_t seen = generation_;
        bool stop = stopping_;
        lock.unlock();
        sink.write(entries);
        lock.lock();
        if (stop) break;
        // Wake at least once a second so that lines noted by calls reach the journal.
        wakeAt = std::min(wakeAt, clock_.nowMs() + 1000);
        wake_.wait_until(lock,
                         std::chrono::steady_clock::time_point(std::chrono::milliseconds(wakeAt)),
                         [&] { return stopping_ || generation_ != seen; });
    }
}

Runtime::~Runtime() {
    destroyed_.store(true, std::memory_order_release);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        running_ = false;
        ++generation_;
    }
    wake_.notify_all();
    if (worker_.joinable()) {
        worker_.join(); // the worker flushes the journal on its way out
    } else if (engine_) {
        engine::JournalSink sink(journal_);
        sink.write(engine_->takeJournal());
    }
}

} // namespace vor::library
