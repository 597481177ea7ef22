// A panel's end of a connection to an engine process's server, as tests drive it: the lines it
// sends, and every message it has received.
#pragma once

#include "engine/base/UniqueFd.h"
#include "engine/protocol/Protocol.h"
#include "engine/protocol/Socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

namespace vor::test {

namespace proto = vor::protocol;

// Defaults make a valid panel greeting. The arguments let tests send a wrong protocol number or
// role.
inline std::string hello(int protocol = 1, const char* role = "panel") {
    return "{\"type\":\"hello\",\"protocol\":" + std::to_string(protocol) + ",\"role\":\"" + role +
           "\"}\n";
}
// seq is static, so it is shared by every call in the test process and starts at 1, never the 0
// the decoder rejects. value is raw JSON text put in as it is, and an empty one leaves out the
// "value" field.
inline std::string call(const char* fn, const std::string& value = {}) {
    static int seq = 0;
    std::string v = value.empty() ? "" : ",\"value\":" + value;
    return "{\"type\":\"call\",\"seq\":" + std::to_string(++seq) + ",\"fn\":\"" + fn + "\"" + v +
           "}\n";
}

// A failed connect only records a failure, and the fd is still returned to the caller.
inline engine::UniqueFd connectTo(const std::string& path) {
    engine::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un addr = proto::socketAddress(path);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0)
        << path << ": " << std::strerror(errno);
    return fd;
}

// A panel's end of the connection: what it sends, and every line it has received.
struct Client {
    explicit Client(engine::UniqueFd f) : fd(std::move(f)) {}
    engine::UniqueFd fd;
    // Bytes after the last newline received, kept until the rest of their line arrives.
    std::string partial;
    std::deque<std::string> lines;
    bool closed = false;

    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE. The ASSERT
    // returns only from this function.
    void send(const std::string& bytes) const {
        ASSERT_EQ(::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Reads without blocking until no more bytes are waiting, or end of stream or a reset marks
    // the connection closed. It then moves each complete line to lines. Callers must wait
    // themselves for the server's answer to arrive.
    void receive() {
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(fd.get(), buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno == ECONNRESET)) closed = true;
            if (n <= 0) break;
            partial.append(buf, static_cast<std::size_t>(n));
        }
        for (auto nl = partial.find('\n'); nl != std::string::npos; nl = partial.find('\n')) {
            lines.push_back(partial.substr(0, nl));
            partial.erase(0, nl + 1);
        }
    }
    // Pops and decodes the oldest complete line. A missing or dropped line fails the test and
    // yields Unknown.
    proto::Message next() {
        receive();
        if (lines.empty()) {
            ADD_FAILURE() << "no message";
            return proto::Unknown{};
        }
        proto::Decoded d = proto::decode(lines.front());
        lines.pop_front();
        EXPECT_TRUE(d.message) << d.dropReason;
        return d.message ? *d.message : proto::Unknown{};
    }
    proto::State nextState() {
        proto::Message m = next();
        EXPECT_TRUE(std::holds_alternative<proto::State>(m));
        return std::holds_alternative<proto::State>(m) ? std::get<proto::State>(m) : proto::State{};
    }
    // True when no complete line is pending; a partial line still counts as quiet.
    bool quiet() {
        receive();
        return lines.empty();
    }
};

} // namespace vor::test
