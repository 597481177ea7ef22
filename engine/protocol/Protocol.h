// The engine protocol's messages (docs/engine-protocol.md): one JSON object a line between the
// engine library in bridge mode and an engine process. Both sides of this project use them: the
// library's bridge and the engine processes' server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vor::protocol {

inline constexpr int kProtocolVersion = 1;
inline constexpr std::size_t kMaxLineBytes = 65536; // with its newline
inline constexpr std::size_t kMaxTickets = 100;     // per list
inline constexpr std::int32_t kMaxDigits = 8;
inline constexpr std::int32_t kMaxCount = 100; // max_positions and max_orders

// The engine library's functions that change the engine: the ones a bridge sends.
enum class Fn : std::uint8_t {
    ResetAction,
    SetLotSize,
    SetOrderPrice,
    SetStopLoss,
    SetTakeProfit,
    SetOrder,
    SetBuy,
    SetSell,
    SetModify,
    SetClose,
    SetPause,
    SetBreakeven,
    SetSelectedPosition,
    SetSelectedOrder,
};

// The function's name as it is exported and sent ("_SetLotSize").
std::string_view fnName(Fn fn);

// A call's argument: none (_ResetAction), a Real, a Bool, or an Int or Ticket. A Real that is
// not finite travels as null and arrives as std::nullopt.
using Value = std::variant<std::monostate, std::optional<double>, bool, std::int64_t>;

struct Call {
    std::uint64_t seq = 0;
    Fn fn = Fn::ResetAction;
    Value value;
};

struct State {
    bool shared = false;
    std::int32_t digits = 0;
    std::int32_t maxPositions = 0;
    std::int32_t maxOrders = 0;
    std::vector<std::int64_t> positions, orders;
    bool operator==(const State&) const = default;
};

enum class Role { Panel, Engine };

struct Hello {
    std::int64_t protocol = kProtocolVersion;
    Role role = Role::Panel;
    std::string name; // free text; the engine's name
};

struct Error {
    std::string text;
};

// A type this side does not know; ignored by the receiver.
struct Unknown {
    std::string type;
};

using Message = std::variant<Hello, State, Call, Error, Unknown>;

// Each encoder returns one line, newline included.
std::string encode(const Hello& hello);
std::string encode(const State& state);
std::string encode(const Call& call);
std::string encode(const Error& error);

// Decodes one line (without its newline). A line that is not a well-formed message of this
// version's shape (not JSON, not an object, no string type, a known type with a field
// missing, mistyped or out of range) yields the reason it was dropped instead.
struct Decoded {
    std::optional<Message> message;
    std::string dropReason;       // set exactly when message is empty
    std::string type;             // the line's type when it has one, also when dropped
    bool unknownFunction = false; // dropped as a call of a function this version does not know
    std::optional<Fn> fn;         // a dropped call's function, when this version knows it
};
Decoded decode(std::string_view line);

// Splits a byte stream into lines, holding at most kMaxLineBytes: a longer line is skipped up
// to its newline and reported once. Memory stays bounded whatever the peer sends.
class LineReader {
  public:
    // Hands each complete line (without newline) to onLine(std::string_view), and calls
    // onTooLong() once for each line too long to keep.
    template <class OnLine, class OnTooLong>
    void feed(std::string_view bytes, OnLine&& onLine, OnTooLong&& onTooLong);

  private:
    std::string pending_;
    bool skipping_ = false;
};

template <class OnLine, class OnTooLong>
void LineReader::feed(std::string_view bytes, OnLine&& onLine, OnTooLong&& onTooLong) {
    while (!bytes.empty()) {
        auto nl = bytes.find('\n');
        std::string_view part = bytes.substr(0, nl);
        bool ended = nl != std::string_view::npos;
        bytes.remove_prefix(ended ? nl + 1 : bytes.size());
        if (skipping_) {
            if (ended) skipping_ = false;
            continue;
        }
        if (pending_.size() + part.size() + 1 > kMaxLineBytes) {
            pending_.clear();
            skipping_ = !ended;
            onTooLong();
            continue;
        }
        if (!ended) {
            pending_.append(part);
            continue;
        }
        if (pending_.empty()) {
            onLine(part);
        } else {
            pending_.append(part);
            onLine(std::string_view(pending_));
            pending_.clear();
        }
    }
}

} // namespace vor::protocol
