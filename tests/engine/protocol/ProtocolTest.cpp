// The protocol's messages: what encodes, what decodes, what is dropped and why, and the line
// splitter's bound.
#include "engine/protocol/Protocol.h"
#include "engine/protocol/Socket.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

using namespace vor::protocol;

namespace {

// Checks that an encoded message is exactly one line ending in its newline, then strips the
// newline so the text can go to decode, which takes a line without it.
std::string withoutNewline(std::string line) {
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one message, one line";
    line.pop_back();
    return line;
}

// Fails the test when the line is dropped or decodes to another kind of message, and then returns
// a default T so the caller's comparisons still run.
template <class T> T decoded(const std::string& line) {
    Decoded d = decode(line);
    EXPECT_TRUE(d.message) << line << ": " << d.dropReason;
    if (!d.message || !std::holds_alternative<T>(*d.message)) {
        ADD_FAILURE() << "not the expected kind of message: " << line;
        return T{};
    }
    return std::get<T>(*d.message);
}

} // namespace

TEST(ProtocolTest, MessagesSurviveTheirOwnEncoding) {
    // The largest int64 ticket checks that tickets survive at the top of their range.
    State s{true, 5, 20, 3, {12, 15, std::numeric_limits<std::int64_t>::max()}, {14}};
    EXPECT_EQ(decoded<State>(withoutNewline(encode(s))), s);

    // Quotes and a newline in the name must be escaped for the message to stay on one line.
    Hello h{1, Role::Engine, "paper \"engine\"\nwith a newline"};
    Hello back = decoded<Hello>(withoutNewline(encode(h)));
    EXPECT_EQ(back.protocol, 1);
    EXPECT_EQ(back.role, Role::Engine);
    EXPECT_EQ(back.name, h.name);

    EXPECT_EQ(decoded<Error>(withoutNewline(encode(Error{"another panel is connected"}))).text,
              "another panel is connected");
}

TEST(ProtocolTest, CallsCarryTheirValueOfTheRightKind) {
    struct Case {
        Call call;
        const char* line;
    };
    // An infinite price has no JSON number, so it encodes as null and decodes as an empty
    // optional.
    const double inf = std::numeric_limits<double>::infinity();
    // clang-format off
    const Case cases[] = {
        {{1, Fn::ResetAction, {}},                     R"({"fn":"_ResetAction","seq":1,"type":"call"})"},
        {{2, Fn::SetLotSize, std::optional(0.1)},      R"({"fn":"_SetLotSize","seq":2,"type":"call","value":0.1})"},
        {{3, Fn::SetOrderPrice, std::optional(inf)},   R"({"fn":"_SetOrderPrice","seq":3,"type":"call","value":null})"},
        {{4, Fn::SetBuy, true},                        R"({"fn":"_SetBuy","seq":4,"type":"call","value":true})"},
        {{5, Fn::SetBreakeven, std::int64_t{-7}},      R"({"fn":"_SetBreakeven","seq":5,"type":"call","value":-7})"},
        {{6, Fn::SetSelectedOrder, std::int64_t{1} << 60},
                                                       R"({"fn":"_SetSelectedOrder","seq":6,"type":"call","value":1152921504606846976})"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The expected lines list keys in alphabetical order, and ResetAction carries no "value"
        // key at all. The value 1<<60 must come out as full digits, not an exponent.
        std::string line = withoutNewline(encode(c.call));
        EXPECT_EQ(line, c.line);
        Call back = decoded<Call>(line);
        EXPECT_EQ(back.seq, c.call.seq);
        EXPECT_EQ(back.fn, c.call.fn);
        // Only the price case differs from its input, because null comes back as an empty optional
        // rather than infinity.
        if (c.call.fn == Fn::SetOrderPrice)
            EXPECT_EQ(back.value, Value(std::optional<double>())) << "a non-finite price is null";
        else
            EXPECT_EQ(back.value, c.call.value) << line;
    }
}

TEST(ProtocolTest, AnythingButAWellFormedMessageIsDroppedWithItsReason) {
    // The state fields shared by most cases below, so each case can break just one thing.
    const std::string good = R"("shared":true,"digits":5,"max_positions":20,"max_orders":20)";
    struct Case {
        std::string line;
        const char* reason;
    };
    // Bounds traced by these cases: digits 9 is over 8, 5.0 is not whole, and max_positions 101 is
    // over 100. A ticket of 0 or 2^63 is out of range, seq 0 is rejected, and 2147483648, which is
    // 2^31, is too big for a breakeven value. A byte that is not valid UTF-8 counts as not JSON.
    const Case cases[] = {
        {"", "not JSON"},
        {"{\"type\":\"state\"", "not JSON"},
        {"{\"type\":\"error\",\"text\":\"\xff\"}", "not JSON"},
        {"[1,2]", "not a JSON object"},
        {"{}", "no \"type\""},
        {R"({"type":7})", "\"type\" is not a string"},
        {R"({"type":"hello","protocol":"1","role":"engine"})",
         "\"protocol\" is not a whole number"},
        {R"({"type":"hello","protocol":1,"role":"broker"})", "neither panel nor engine"},
        {R"({"type":"state",)" + good + R"(,"positions":[]})", "no \"orders\""},
        {R"({"type":"state","shared":1,"digits":5,"max_positions":20,"max_orders":20,"positions":[],"orders":[]})",
         "\"shared\" is not true or false"},
        {R"({"type":"state","shared":true,"digits":9,"max_positions":20,"max_orders":20,"positions":[],"orders":[]})",
         "\"digits\" out of range 0 to 8"},
        {R"({"type":"state","shared":true,"digits":5.0,"max_positions":20,"max_orders":20,"positions":[],"orders":[]})",
         "\"digits\" is not a whole number"},
        {R"({"type":"state","shared":true,"digits":5,"max_positions":101,"max_orders":20,"positions":[],"orders":[]})",
         "\"max_positions\" out of range"},
        {R"({"type":"state",)" + good + R"(,"positions":[0],"orders":[]})",
         "\"a ticket\" out of range"},
        {R"({"type":"state",)" + good + R"(,"positions":[9223372036854775808],"orders":[]})",
         "\"a ticket\" out of range"},
        {R"({"type":"state",)" + good + R"(,"positions":[3,3],"orders":[]})", "ticket 3 twice"},
        {R"({"type":"state",)" + good + R"(,"positions":{},"orders":[]})",
         "\"positions\" is not an array"},
        {R"({"type":"call","seq":1,"fn":"_Shared"})", "unknown function \"_Shared\""},
        {R"({"type":"call","seq":0,"fn":"_ResetAction"})", "\"seq\" out of range"},
        {R"({"type":"call","seq":1,"fn":"_SetBuy","value":1})", "\"value\" is not true or false"},
        {R"({"type":"call","seq":1,"fn":"_SetLotSize","value":"0.1"})",
         "\"value\" is not a number or null"},
        {R"({"type":"call","seq":1,"fn":"_SetBreakeven","value":2147483648})",
         "\"value\" out of range"},
        {R"({"type":"error"})", "no \"text\""},
    };
    // Each reason is matched as a substring of dropReason, so the stored texts can carry more
    // detail than the table.
    for (const Case& c : cases) {
        Decoded d = decode(c.line);
        EXPECT_FALSE(d.message) << c.line;
        // A receiver learns what kind of message it lost: a bad call spoils the open command.
        if (c.line.starts_with(R"({"type":"call")")) {
            // Even a dropped call reports its type, so a receiver can tell that a call was lost.
            EXPECT_EQ(d.type, "call") << c.line;
        }
        // The unknownFunction flag is set exactly when the drop names an unknown function.
        EXPECT_EQ(d.unknownFunction, d.dropReason.starts_with("unknown function")) << c.line;
        // and which function a bad call was for: a lost selection selects none.
        EXPECT_EQ(d.fn.has_value(), d.type == "call" && !d.unknownFunction) << c.line;
        EXPECT_NE(d.dropReason.find(c.reason), std::string::npos)
            << c.line << ": said \"" << d.dropReason << "\"";
    }

    // Tickets 1 to 101 make one more than the 100 allowed. Orders come before positions here, so
    // field order does not matter to the decoder.
    std::string tooMany = R"({"type":"state",)" + good + R"(,"orders":[],"positions":[1)";
    for (int t = 2; t <= 101; ++t)
        tooMany += "," + std::to_string(t);
    EXPECT_NE(decode(tooMany + "]}").dropReason.find("more than 100 tickets"), std::string::npos);
}

// An unknown type decodes to Unknown with its type kept. An unknown field such as "bid" is
// ignored.
TEST(ProtocolTest, UnknownTypesAndFieldsAreNotErrors) {
    EXPECT_EQ(decoded<Unknown>(R"({"type":"quote","bid":1.1})").type, "quote");
    // digits 0, max_positions 0 and max_orders 100 are all accepted, so the range ends are
    // inclusive.
    State s = decoded<State>(
        R"({"type":"state","shared":false,"digits":0,"max_positions":0,"max_orders":100,"positions":[],"orders":[5],"bid":1.2})");
    EXPECT_EQ(s, (State{false, 0, 0, 100, {}, {5}}));
}

TEST(ProtocolTest, TheLineReaderSplitsAnyChunkingAndSkipsOverlongLines) {
    LineReader reader;
    std::vector<std::string> lines;
    int tooLong = 0;
    auto feed = [&](std::string_view bytes) {
        reader.feed(
            bytes, [&](std::string_view l) { lines.emplace_back(l); }, [&] { ++tooLong; });
    };
    // The three chunks split lines anywhere: "abc" and "fg" each cross a chunk, and the empty line
    // between two newlines is still delivered.
    feed("ab");
    feed("c\nde\n\nf");
    feed("g\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"abc", "de", "", "fg"}));

    // The longest line kept fills the bound with its newline; one byte more is skipped up to
    // the next newline, however it arrives, and the line after it is whole again.
    lines.clear();
    // kMaxLineBytes - 1 bytes plus the newline is exactly the bound, so this line is kept.
    feed(std::string(kMaxLineBytes - 1, 'x') + "\n");
    // These y's add up to more than the bound before any newline. Only one too-long report comes
    // however many chunks it spans, and skipping ends at the newline fed with "y\n".
    feed(std::string(kMaxLineBytes / 2, 'y'));
    feed(std::string(kMaxLineBytes / 2, 'y'));
    feed(std::string(3 * kMaxLineBytes, 'y'));
    feed("y\nnext\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), kMaxLineBytes - 1);
    EXPECT_EQ(lines[1], "next");
    EXPECT_EQ(tooLong, 1);
}

// The setting comes from the VORANDEL_ENGINE_SOCKET environment variable. 107 bytes is accepted
// and 108 is rejected with an empty path, since a Unix socket path needs room for its terminating
// NUL.
TEST(ProtocolTest, TheSocketIsWhereTheSettingSaysOrNowhere) {
    struct Case {
        std::string setting;
        std::string path, error;
    };
    const std::string longest(107, 'a');
    const Case cases[] = {
        {"/tmp/my.sock", "/tmp/my.sock", ""},
        {longest, longest, ""},
        {longest + "a", "", "longer than 107 bytes"},
    };
    for (const Case& c : cases) {
        ::setenv("VORANDEL_ENGINE_SOCKET", c.setting.c_str(), 1);
        SocketPath p = engineSocketPath();
        EXPECT_EQ(p.path, c.path);
        // An empty expected error is found at position 0 in any text, so the next line checks that
        // no error was given.
        EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
        EXPECT_EQ(p.error.empty(), c.error.empty()) << p.error;
    }
    ::unsetenv("VORANDEL_ENGINE_SOCKET");
    std::string fallback = engineSocketPath().path;
    EXPECT_TRUE(fallback.ends_with("/vorandel-engine.sock")) << fallback;
}
