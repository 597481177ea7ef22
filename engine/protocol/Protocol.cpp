/*
 * Turns protocol messages into single JSON lines and back with nlohmann::json. Encoding builds one
 * object per message type and dumps it compactly with a trailing newline. Decoding parses without
 * exceptions, then decodeObject dispatches on "type"; the field readers throw Malformed, or its
 * subclasses UnknownFunction and BadCall for calls, and decode catches these to fill in the drop
 * reason. The kFns table ties each Fn to its sent name and to the kind of value that decides how a
 * call's value is read and written.
 */
#include "engine/protocol/Protocol.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>

namespace vor::protocol {
namespace {

using nlohmann::json;

// What a function's value is, and so how it travels.
enum class Kind { None, Real, Bool, Int, Ticket };

struct FnInfo {
    Fn fn;
    std::string_view name;
    Kind kind;
};

// clang-format off
constexpr std::array<FnInfo, 14> kFns{{
    {Fn::ResetAction,         "_ResetAction",         Kind::None},
    {Fn::SetLotSize,          "_SetLotSize",          Kind::Real},
    {Fn::SetOrderPrice,       "_SetOrderPrice",       Kind::Real},
    {Fn::SetStopLoss,         "_SetStopLoss",         Kind::Real},
    {Fn::SetTakeProfit,       "_SetTakeProfit",       Kind::Real},
    {Fn::SetOrder,            "_SetOrder",            Kind::Bool},
    {Fn::SetBuy,              "_SetBuy",              Kind::Bool},
    {Fn::SetSell,             "_SetSell",             Kind::Bool},
    {Fn::SetModify,           "_SetModify",           Kind::Bool},
    {Fn::SetClose,            "_SetClose",            Kind::Bool},
    {Fn::SetPause,            "_SetPause",            Kind::Bool},
    {Fn::SetBreakeven,        "_SetBreakeven",        Kind::Int},
    {Fn::SetSelectedPosition, "_SetSelectedPosition", Kind::Ticket},
    {Fn::SetSelectedOrder,    "_SetSelectedOrder",    Kind::Ticket},
}};
// clang-format on

const FnInfo& info(Fn fn) {
    // The table is indexed by the enum's value, so its rows must stay in the order Fn declares
    // them: SetPause, value 10, reads row 10.
    return kFns[static_cast<std::size_t>(fn)];
}

// An indent of -1 gives compact output with no newline inside, so the appended '\n' is the line's
// only one.
std::string line(const json& j) {
    // A name with broken UTF-8 must not make encoding throw: such bytes become U+FFFD.
    return j.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
}

// The message's shape is wrong: the reason travels up as the drop reason.
struct Malformed {
    std::string why;
};

// A call of a function this version does not know: dropped, but a later version may send it.
struct UnknownFunction : Malformed {};

// A call of a known function with its seq or value missing, mistyped or out of range.
struct BadCall : Malformed {
    // Carries the known function so decode can report which call was dropped.
    Fn fn;
};

const json& field(const json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end()) throw Malformed{std::string("no \"") + name + "\""};
    return *it;
}

std::int64_t wholeNumber(const json& v, std::string_view name, std::int64_t lo, std::int64_t hi) {
    bool inRange = false;
    std::int64_t n = 0;
    // A non-negative whole number parses as unsigned, so it is checked against hi before the cast,
    // where a value above INT64_MAX would wrap: 2^63 against a hi of INT64_MAX is out of range. A
    // number with a fraction or exponent, such as 3.0, is neither kind and is refused.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        inRange = u <= static_cast<std::uint64_t>(hi);
        n = static_cast<std::int64_t>(u);
    } else if (v.is_number_integer()) {
        n = v.get<std::int64_t>();
        inRange = true;
    } else {
        throw Malformed{"\"" + std::string(name) + "\" is not a whole number"};
    }
    if (!inRange || n < lo || n > hi)
        throw Malformed{"\"" + std::string(name) + "\" out of range " + std::to_string(lo) +
                        " to " + std::to_string(hi)};
    return n;
}

std::int64_t integer(const json& j, const char* name, std::int64_t lo, std::int64_t hi) {
    return wholeNumber(field(j, name), name, lo, hi);
}

bool boolean(const json& j, const char* name) {
    const json& v = field(j, name);
    if (!v.is_boolean()) throw Malformed{std::string("\"") + name + "\" is not true or false"};
    return v.get<bool>();
}

std::string text(const json& j, const char* name) {
    const json& v = field(j, name);
    if (!v.is_string()) throw Malformed{std::string("\"") + name + "\" is not a string"};
    return v.get<std::string>();
}

std::vector<std::int64_t> tickets(const json& j, const char* name) {
    const json& v = field(j, name);
    if (!v.is_array()) throw Malformed{std::string("\"") + name + "\" is not an array"};
    // The size is checked before any element is read, so an oversized list is refused without
    // scanning it.
    if (v.size() > kMaxTickets)
        throw Malformed{std::string("\"") + name + "\" holds more than " +
                        std::to_string(kMaxTickets) + " tickets"};
    std::vector<std::int64_t> out;
    out.reserve(v.size());
    std::set<std::int64_t> seen;
    // Each ticket must be at least 1 and appear once; for [4, 7, 4] the set refuses the second 4.
    // The output keeps the order sent.
    for (const json& t : v) {
        std::int64_t ticket =
            wholeNumber(t, "a ticket", 1, std::numeric_limits<std::int64_t>::max());
        if (!seen.insert(ticket).second)
            throw Malformed{std::string("\"") + name + "\" holds ticket " + std::to_string(ticket) +
                            " twice"};
        out.push_back(ticket);
    }
    return out;
}

Hello decodeHello(const json& j) {
    Hello h;
    // Any int64 is accepted as the protocol version here and returned as sent.
    h.protocol = integer(j, "protocol", std::numeric_limits<std::int64_t>::min(),
                         std::numeric_limits<std::int64_t>::max());
    std::string role = text(j, "role");
    if (role == "panel")
        h.role = Role::Panel;
    else if (role == "engine")
        h.role = Role::Engine;
    else
        throw Malformed{"\"role\" is neither panel nor engine"};
    // The name may be absent, but when present it must be a string.
    if (j.contains("name")) h.name = text(j, "name");
    return h;
}

State decodeState(const json& j) {
    State s;
    s.shared = boolean(j, "shared");
    s.digits = static_cast<std::int32_t>(integer(j, "digits", 0, kMaxDigits));
    s.maxPositions = static_cast<std::int32_t>(integer(j, "max_positions", 0, kMaxCount));
    s.maxOrders = static_cast<std::int32_t>(integer(j, "max_orders", 0, kMaxCount));
    s.positions = tickets(j, "positions");
    s.orders = tickets(j, "orders");
    return s;
}

Value decodeValue(const json& j, Kind kind) {
    switch (kind) {
    case Kind::None:
        return std::monostate{};
    case Kind::Real: {
        const json& v = field(j, "value");
        // Null stands for a non-finite or absent Real and becomes an empty optional; any JSON
        // number, whole or not, is read as a double.
        if (v.is_null()) return std::optional<double>();
        if (!v.is_number()) throw Malformed{"\"value\" is not a number or null"};
        return std::optional<double>(v.get<double>());
    }
    case Kind::Bool:
        return boolean(j, "value");
    case Kind::Int:
        // An Int is bounded to int32 on the wire but held in the variant's int64; a Ticket takes
        // any int64, zero and negatives included, unlike the ticket lists of a State.
        return integer(j, "value", std::numeric_limits<std::int32_t>::min(),
                       std::numeric_limits<std::int32_t>::max());
    case Kind::Ticket:
        return integer(j, "value", std::numeric_limits<std::int64_t>::min(),
                       std::numeric_limits<std::int64_t>::max());
    }
    return std::monostate{};
}

Call decodeCall(const json& j) {
    std::string name = text(j, "fn");
    auto f =
        std::find_if(kFns.begin(), kFns.end(), [&](const FnInfo& i) { return i.name == name; });
    // The name is checked before seq and value, so an unknown function is reported as such even
    // when its other fields are wrong too.
    if (f == kFns.end()) throw UnknownFunction{{"unknown function \"" + name + "\""}};
    try {
        Call c;
        c.fn = f->fn;
        // seq starts at 1: a seq of 0, or none, is refused.
        c.seq = static_cast<std::uint64_t>(
            integer(j, "seq", 1, std::numeric_limits<std::int64_t>::max()));
        c.value = decodeValue(j, f->kind);
        return c;
    } catch (const Malformed& m) {
        throw BadCall{{m.why}, f->fn};
    }
}

Message decodeObject(const json& j) {
    std::string type = text(j, "type");
    if (type == "hello") return decodeHello(j);
    if (type == "state") return decodeState(j);
    if (type == "call") return decodeCall(j);
    if (type == "error") return Error{text(j, "text")};
    // An unknown type is not dropped but returned as Unknown for the receiver to ignore; a missing
    // or non-string type is dropped.
    return Unknown{type};
}

json valueJson(const Value& value) {
    if (auto real = std::get_if<std::optional<double>>(&value)) {
        // JSON has no infinity or NaN: such a value travels as null, a value nobody can use.
        if (!*real || !std::isfinite(**real)) return nullptr;
        return **real;
    }
    if (auto b = std::get_if<bool>(&value)) return *b;
    if (auto n = std::get_if<std::int64_t>(&value)) return *n;
    // The monostate of a no-value call ends here as null, though encode(Call) writes no value for
    // such a call.
    return nullptr;
}

} // namespace

std::string_view fnName(Fn fn) {
    return info(fn).name;
}

std::string encode(const Hello& hello) {
    json j{{"type", "hello"},
           {"protocol", hello.protocol},
           {"role", hello.role == Role::Panel ? "panel" : "engine"}};
    // An empty name is left out, and decodeHello leaves the name empty when it is absent, so both
    // sides read it the same.
    if (!hello.name.empty()) j["name"] = hello.name;
    return line(j);
}

std::string encode(const State& state) {
    return line(json{{"type", "state"},
                     {"shared", state.shared},
                     {"digits", state.digits},
                     {"max_positions", state.maxPositions},
                     {"max_orders", state.maxOrders},
                     {"positions", state.positions},
                     {"orders", state.orders}});
}

std::string encode(const Call& call) {
    json j{{"type", "call"}, {"seq", call.seq}, {"fn", fnName(call.fn)}};
    // A value is written only for functions that take one, matching decodeValue, which reads
    // nothing for Kind::None.
    if (info(call.fn).kind != Kind::None) j["value"] = valueJson(call.value);
    return line(j);
}

std::string encode(const Error& error) {
    return line(json{{"type", "error"}, {"text", error.text}});
}

Decoded decode(std::string_view text) {
    Decoded d;
    json j = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) {
        d.dropReason = "not JSON";
    } else if (!j.is_object()) {
        d.dropReason = "not a JSON object";
    } else {
        // The type is taken before decoding, so it is reported even for a line dropped over
        // another field.
        if (auto it = j.find("type"); it != j.end() && it->is_string())
            d.type = it->get<std::string>();
        try {
            d.message = decodeObject(j);
        } catch (const UnknownFunction& u) {
            d.dropReason = u.why;
            d.unknownFunction = true;
        } catch (const BadCall& b) {
            d.dropReason = b.why;
            d.fn = b.fn;
        } catch (const Malformed& m) {
            d.dropReason = m.why;
        }
    }
    return d;
}

} // namespace vor::protocol
