// The engine library's bridge mode: the panel's calls go to an engine process over a Unix
// socket, and its questions are answered from the last state that process sent
// (docs/engine-protocol.md). The panel's thread never waits on the socket; one thread of the
// bridge's own connects, reads, writes what could not go out at once and keeps the journal.
#pragma once

#include "engine/base/Journal.h"
#include "engine/base/JournalLimits.h"
#include "engine/base/ShownList.h"
#include "engine/base/UniqueFd.h"
#include "engine/bridge/Link.h"
#include "engine/notify/Notifier.h"
#include "engine/protocol/Protocol.h"
#include "engine/protocol/Socket.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vor::bridge {

// The library's copy of the engine's last state, read by the panel's thread and replaced whole
// by the bridge's. Before the first state every answer is 0. A lost connection keeps the lists,
// so the panel sees no position close, but not the shared flag: shared() holds only while the
// link is greeted, and on a new connection only once that engine's own state says so.
class Mirror {
  public:
    explicit Mirror(const Link& link) : link_(link) {}

    // A state the engine sent on the link's current connection.
    void replace(protocol::State state);

    bool shared() const;
    std::int32_t digits() const;
    std::int32_t maxPositions() const;
    std::int32_t maxOrders() const;
    // Runs f on the lists as the panel is shown them (engine/base/ShownList.h), under the lock.
    template <class F> auto withShown(F&& f) {
        std::lock_guard lock(mutex_);
        return f(shown_);
    }

    protocol::State state() const; // a copy, for the tests: the lists as the engine sent them
    bool hasState() const;         // a state has arrived since the bridge started

  private:
    mutable std::mutex mutex_;
    protocol::State state_; // but for its lists, which the shown lists follow
    engine::ShownLists shown_;
    std::uint64_t stateConnection_ = 0; // the connection state_ came on
    bool hasState_ = false;
    const Link& link_;
};

// Raised once by one thread, awaited (for a while at most) by another.
class OneShot {
  public:
    void raise();
    void waitFor(std::chrono::milliseconds limit);

  private:
    std::atomic<bool> raised_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
};

// Journal lines on their way to the journal, noted on any thread and taken by the bridge's.
// Lines about what the engine sent are limited to kPerSecond a second; the rest are counted,
// and the count is journalled once their second is over, so a peer cannot flood the journal.
class Notes {
  public:
    static constexpr int kPerSecond = engine::NoteLimit::kPerSecond;

    void note(std::string text);
    void notePeer(std::string text, std::int64_t nowMs);
    std::vector<engine::JournalEntry> take(std::int64_t nowMs);

  private:
    void countLeftOut(std::int64_t nowMs); // under the mutex

    std::mutex mutex_;
    std::vector<engine::JournalEntry> entries_;
    engine::NoteLimit limit_;
};

// What one connection does with the bytes the engine sends, with no socket: split into lines,
// decode, check the hello, replace the mirror, note what is dropped. It reads where the
// connection is from the link, which its owner has opened. The fuzz entry point.
class Session {
  public:
    // Called at the engine's hello, before the lines after it are handled: greets the link,
    // with whatever its owner does with the greeting.
    using Greet = std::function<void(const Session&)>;
    // Called with the text of each error the engine sends, besides its journal line.
    using OnError = std::function<void(const std::string&)>;

    Session(Mirror& mirror, Notes& notes, const Link& link, Greet greet, OnError onError = {})
        : mirror_(mirror), notes_(notes), link_(link), greet_(std::move(greet)),
          onError_(std::move(onError)) {}

    // False when the connection must close: the engine refused this panel (an error instead
    // of its hello), or its first message was no engine hello of this version; closeReason()
    // says why.
    bool feed(std::string_view bytes, std::int64_t nowMs);

    const std::string& engineName() const { return engineName_; }
    const std::string& closeReason() const { return closeReason_; }
    bool refusedByEngine() const { return refusedByEngine_; }

  private:
    void onLine(std::string_view line, std::int64_t nowMs);
    void onFirstLine(std::string_view line);
    void onMessage(protocol::Message& message, std::int64_t nowMs);
    void close(std::string why, bool byEngine = false);

    Mirror& mirror_;
    Notes& notes_;
    const Link& link_;
    Greet greet_;
    OnError onError_;
    protocol::LineReader reader_;
    bool closing_ = false;
    bool refusedByEngine_ = false;
    std::string engineName_;
    std::string closeReason_;
};

// The bridge: its thread keeps a connection to the engine at the socket path, retrying every
// kRetryMs, and stops when the bridge is destroyed.
class Bridge {
  public:
    static constexpr int kRetryMs = 200;
    // How long the first call waits for the first try to end: an engine already running is
    // followed from the panel's first question, so the pause its settings restore reaches it.
    // A missing engine ends the try at once; only a slow or silent one costs the whole wait.
    static constexpr int kFirstContactMs = 100;
    static constexpr std::size_t kMaxWaitingBytes = std::size_t(1) << 20;

    struct Options {
        protocol::SocketPath socket; // an error here is journalled and no connection is tried
        engine::JournalPlace journal;
        std::chrono::milliseconds firstTry{kFirstContactMs};
        // The desktop is told when the engine is lost and found again, and its errors.
        bool notify = false;
    };

    explicit Bridge(Options options);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // A call that changes the engine, from the panel's thread: sent in order while connected,
    // dropped otherwise; the values a new engine is told again are remembered either way.
    void call(protocol::Fn fn, protocol::Value value);

    const Mirror& mirror() const { return mirror_; }
    Mirror& mirror() { return mirror_; }

  private:
    void run();
    void loop();
    bool connect();
    void serve(Session& session);
    bool readFrom(Session& session);
    void greet(const Session& session);
    void drop(const std::string& why);
    void remember(protocol::Fn fn, const protocol::Value& value); // under outMutex_
    void queue(std::string line);                                 // under outMutex_
    bool flush();                  // under outMutex_; false when the socket failed
    bool status(std::string text); // false: the same as the last, not journalled again
    void wake();
    void writeJournal();

    Options options_;
    // The mirror keeps a reference to the link, read only once the thread runs. The link sits
    // after it so that the mirror, which each polled call locks, keeps its place in the object:
    // moved by the link's 8 bytes, the polled calls measured 4% slower (bench/bridge).
    Mirror mirror_{link_};
    Notes notes_;
    Link link_;                                  // its moves are made under outMutex_
    std::unique_ptr<notify::Notifier> notifier_; // journals to notes_
    std::optional<engine::JournalSink> sink_;    // the bridge's thread owns it
    engine::OncePerChange status_;               // the bridge's thread's
    engine::UniqueFd wake_; // an eventfd: the panel's thread rouses the bridge's
    std::atomic<bool> stopping_{false};
    OneShot firstTry_;      // raised once the first try connected with a state, or failed
    bool toldLost_ = false; // the bridge's thread's: the desktop heard the engine was lost

    // The way out, shared by the panel's thread and the bridge's.
    std::mutex outMutex_;
    engine::UniqueFd socket_;
    std::uint64_t seq_ = 0;
    std::string waiting_; // encoded calls the socket did not take yet

    // What the panel set that outlasts a command, told again to each new engine in this order:
    // the last value the panel called it with, else 0, and the pause only once it was set.
    struct Lasting {
        protocol::Fn fn;
        std::optional<protocol::Value> value;
    };
    std::array<Lasting, 4> lasting_{{{protocol::Fn::SetBreakeven, std::int64_t(0)},
                                     {protocol::Fn::SetSelectedPosition, std::int64_t(0)},
                                     {protocol::Fn::SetSelectedOrder, std::int64_t(0)},
                                     {protocol::Fn::SetPause, std::nullopt}}};

    std::thread thread_; // last: started once everything above exists
};

} // namespace vor::bridge
