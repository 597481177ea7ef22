// Where the bridge's connection to the engine is: the one fact that says whether the engine's
// hello has arrived, whether the panel's calls go out, and whether the engine can be shared.
// The bridge's thread moves it along a connection's life; the panel's thread gives a
// connection up the moment the engine stops reading, so that from that call on the panel sees
// an engine that is not shared rather than one that takes its calls and sends them nowhere.
// The mirror and the session read it.
#pragma once

#include <atomic>
#include <cstdint>

namespace vor::bridge {

class Link {
  public:
    enum class Stage : std::uint8_t {
        Closed,        // no connection
        AwaitingHello, // connected, the engine's hello not yet in
        Greeted,       // the engine said hello: calls go out, and it may be shared
        GivenUp,       // the engine stopped reading: nothing goes out, the bridge closes it
    };

    Stage stage() const { return stageOf(word_.load(std::memory_order_acquire)); }
    // The connections made so far; the current one's number while there is one.
    std::uint64_t connection() const { return word_.load(std::memory_order_acquire) >> 2; }
    // The engine said hello on connection `number`, and it has not been given up or closed.
    bool greetedOn(std::uint64_t number) const {
        return word_.load(std::memory_order_acquire) == (number << 2 | raw(Stage::Greeted));
    }

    // The moves, made under the bridge's lock of the way out.
    void open() { set(connection() + 1, Stage::AwaitingHello); }
    void greet() { set(connection(), Stage::Greeted); }
    void giveUp() { set(connection(), Stage::GivenUp); }
    void close() { set(connection(), Stage::Closed); }

  private:
    // The connection's number and its stage in one word, so that a reader never sees the
    // stage of one connection with the number of another.
    static constexpr std::uint64_t raw(Stage stage) { return static_cast<std::uint64_t>(stage); }
    static constexpr Stage stageOf(std::uint64_t word) { return static_cast<Stage>(word & 3); }
    void set(std::uint64_t number, Stage stage) {
        word_.store(number << 2 | raw(stage), std::memory_order_release);
    }

    std::atomic<std::uint64_t> word_{0};
};

} // namespace vor::bridge
