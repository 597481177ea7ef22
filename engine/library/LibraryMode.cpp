#include "engine/library/LibraryMode.h"

#include "engine/base/Journal.h"
#include "engine/notify/Notifier.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vor::library {

namespace {

// The bridge lives from the first call in bridge mode to the library's teardown at exit or
// unload, where its thread is stopped and joined and its journal flushed.
class BridgeHolder {
  public:
    ~BridgeHolder() {
        destroyed_.store(true, std::memory_order_release);
        bridge_.reset();
    }
    void start() { bridge_ = std::make_unique<bridge::Bridge>(options()); }
    bridge::Bridge* get() const {
        return destroyed_.load(std::memory_order_acquire) ? nullptr : bridge_.get();
    }

  private:
    static bridge::Bridge::Options options() {
        return {.socket = protocol::engineSocketPath(),
                .journal = engine::journalPlace(),
                .notify = notify::notificationsOn(engine::processEnvironment())};
    }

    std::unique_ptr<bridge::Bridge> bridge_;
    std::atomic<bool> destroyed_{false};
};

BridgeHolder holder; // built when the library loads, like the paper engine's runtime

void journalNow(std::string text) {
    engine::JournalSink sink(engine::journalPlace());
    const std::int64_t now = engine::SteadyClock().wallMs();
    std::vector<engine::JournalEntry> lines;
    if (!sink.error().empty()) lines.push_back({now, 0, sink.error()});
    lines.push_back({now, 0, std::move(text)});
    sink.write(lines);
}

LibraryMode choose() noexcept {
    const char* value = std::getenv("VORANDEL_ENGINE");
    LibraryMode mode = modeNamed(value);
    try {
        if (mode == LibraryMode::Bridge) holder.start();
        if (mode == LibraryMode::Off) {
            journalNow(std::string("VORANDEL_ENGINE=\"") + value +
                       "\" names no engine (\"paper\" or \"bridge\"): the library does nothing "
                       "and the panel sees an engine that is not shared");
        }
    } catch (...) {
        // Out of memory at the first call: the calls do nothing (libraryBridge() is null).
    }
    return mode;
}

} // namespace

LibraryMode modeNamed(const char* value) {
    if (!value || !*value || std::strcmp(value, "paper") == 0) return LibraryMode::Paper;
    if (std::strcmp(value, "bridge") == 0) return LibraryMode::Bridge;
    return LibraryMode::Off;
}

LibraryMode libraryMode() noexcept {
    static const LibraryMode mode = choose();
    return mode;
}

bridge::Bridge* libraryBridge() noexcept {
    return holder.get();
}

} // namespace vor::library
