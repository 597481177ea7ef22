#include "engine/server/Server.h"

#include "engine/protocol/Socket.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <poll.h>
#include <sys/socket.h>

namespace vor::server {
namespace {

namespace proto = vor::protocol;

// The decoder has checked each value's kind against its function; these only read it. A
// Real that did not travel as a number becomes NaN, which an engine rejects.
double real(const proto::Value& v) {
    auto r = std::get_if<std::optional<double>>(&v);
    return r && *r ? **r : std::numeric_limits<double>::quiet_NaN();
}
bool flag(const proto::Value& v) {
    auto b = std::get_if<bool>(&v);
    return b && *b;
}
std::int64_t whole(const proto::Value& v) {
    auto n = std::get_if<std::int64_t>(&v);
    return n ? *n : 0;
}

// A fresh connection's buffer is empty: a short message goes out without waiting.
void sendNow(int fd, const std::string& line) {
    [[maybe_unused]] ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace

Server::Server(ServedEngine& engine, Listener listener, std::string name)
    : engine_(engine), listener_(std::move(listener)), name_(std::move(name)) {}

PanelLink Server::link() const {
    return {panel_.get() >= 0, panelPid_, listener_.path()};
}

void Server::addPollFds(std::vector<pollfd>& fds) const {
    fds.push_back({listener_.fd(), POLLIN, 0});
    if (panel_.get() >= 0)
        fds.push_back(
            {panel_.get(), static_cast<short>(POLLIN | (unsent_.empty() ? 0 : POLLOUT)), 0});
}

void Server::serve(const std::vector<pollfd>& fds) {
    for (const pollfd& p : fds) {
        if (p.revents == 0) continue;
        if (p.fd == listener_.fd()) {
            acceptAll();
        } else if (p.fd == panel_.get()) {
            if (p.revents & POLLOUT) flush();
            if (panel_.get() >= 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) readPanel();
        }
    }
    engine_.advance();
    std::vector<std::string> errors = engine_.takeErrors();
    if (!helloDone_) return;
    sendState(false);
    for (std::string& text : errors)
        send(proto::encode(proto::Error{std::move(text)}));
}

// ---- connections ----

void Server::acceptAll() {
    for (;;) {
        int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                engine_.journal().note(0, std::string("cannot accept a connection: ") +
                                              std::strerror(errno));
            return;
        }
        admit(engine::UniqueFd(fd));
    }
}

void Server::admit(engine::UniqueFd fd) {
    std::string why;
    const std::optional<int> pid = proto::sameUserPeer(fd.get(), why);
    if (!pid) return refuse("connection refused: " + why);
    if (panel_.get() >= 0) {
        sendNow(fd.get(), proto::encode(proto::Error{"another panel is connected"}));
        return refuse("second connection refused: another panel is connected");
    }
    panel_ = std::move(fd);
    panelPid_ = *pid;
    helloDone_ = false;
    reader_ = {}; // the last panel's unfinished line is not this one's
    unsent_.clear();
    refusals_.forget();
    engine_.journal().notePanel(0, "panel connected (process " + std::to_string(panelPid_) + ")");
}

// A refused panel tries again every 200 ms: the journal hears of it once, until a panel
// connects or disconnects.
void Server::refuse(const std::string& why) {
    if (refusals_.changed(why)) engine_.journal().notePanel(0, why);
}

void Server::disconnect(const std::string& why) {
    if (panel_.get() < 0) return;
    panel_.close();
    panelPid_ = 0;
    helloDone_ = false;
    refusals_.forget();
    engine_.journal().notePanel(0, "panel disconnected: " + why);
    engine_.commands().drop("the panel disconnected before submitting it");
}

// ---- from the panel ----

void Server::readPanel() {
    char buf[16384];
    for (;;) {
        ssize_t n = ::recv(panel_.get(), buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            reader_.feed(
                std::string_view(buf, static_cast<std::size_t>(n)),
                [&](std::string_view line) { onLine(line); },
                [&] {
                    if (!helloDone_) return disconnect("the first line is over 65536 bytes");
                    noteDropped("a line over 65536 bytes");
                    lostCall(std::nullopt, "over 65536 bytes");
                });
            if (panel_.get() < 0) return; // a line closed the connection
            continue;
        }
        if (n == 0) return disconnect("the panel closed the connection");
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            disconnect(std::string("cannot read: ") + std::strerror(errno));
        return;
    }
}

void Server::onLine(std::string_view line) {
    if (panel_.get() < 0) return; // closed by an earlier line of the same read
    proto::Decoded d = proto::decode(line);
    if (!helloDone_) {
        if (d.message && std::holds_alternative<proto::Hello>(*d.message))
            return onHello(std::get<proto::Hello>(*d.message));
        return disconnect("the first message is not a hello" +
                          (d.message ? std::string() : ": " + d.dropReason));
    }
    if (!d.message) {
        noteDropped("a line (" + d.dropReason + ")");
        // A function of a later version is only ignored, as is a message that is not a call.
        if (!d.unknownFunction && (d.type.empty() || d.type == "call"))
            lostCall(d.fn, d.dropReason);
        return;
    }
    if (auto call = std::get_if<proto::Call>(&*d.message)) return apply(*call);
    if (std::holds_alternative<proto::Hello>(*d.message)) return noteDropped("a second hello");
    if (std::holds_alternative<proto::State>(*d.message) ||
        std::holds_alternative<proto::Error>(*d.message))
        return noteDropped("a message only an engine sends");
    // A type of a later version: ignored, as the protocol lets a side add them.
}

void Server::onHello(const proto::Hello& hello) {
    if (hello.protocol != proto::kProtocolVersion)
        return disconnect("the panel speaks protocol " + std::to_string(hello.protocol) +
                          ", this engine " + std::to_string(proto::kProtocolVersion));
    if (hello.role != proto::Role::Panel) return disconnect("the hello is not a panel's");
    helloDone_ = true;
    engine_.journal().notePanel(0,
                                "hello from the panel, protocol " + std::to_string(hello.protocol));
    send(proto::encode(proto::Hello{proto::kProtocolVersion, proto::Role::Engine, name_}));
    sendState(true);
}

// Each call as the engine library's function of that name would apply it: the command calls
// build the engine's commands, and the one an action flag submits goes to the engine.
void Server::apply(const proto::Call& c) {
    using engine::Action;
    using proto::Fn;
    engine::CommandAssembly& commands = engine_.commands();
    auto submit = [&](Action action) {
        if (auto command = commands.setAction(action, flag(c.value)))
            engine_.submit(std::move(*command));
    };
    switch (c.fn) {
    case Fn::ResetAction:
        return commands.resetAction();
    case Fn::SetLotSize:
        return commands.setLotSize(real(c.value));
    case Fn::SetOrderPrice:
        return commands.setOrderPrice(real(c.value));
    case Fn::SetStopLoss:
        return commands.setStopLoss(real(c.value));
    case Fn::SetTakeProfit:
        return commands.setTakeProfit(real(c.value));
    case Fn::SetOrder:
        return commands.setOrder(flag(c.value));
    case Fn::SetBuy:
        return submit(Action::Buy);
    case Fn::SetSell:
        return submit(Action::Sell);
    case Fn::SetModify:
        return submit(Action::Modify);
    case Fn::SetClose:
        return submit(Action::Close);
    case Fn::SetPause:
        return engine_.setPause(flag(c.value));
    case Fn::SetBreakeven:
        // The decoder keeps an Int within 32 bits.
        return engine_.setBreakeven(static_cast<std::int32_t>(whole(c.value)));
    case Fn::SetSelectedPosition:
        return commands.selectPosition(whole(c.value));
    case Fn::SetSelectedOrder:
        return commands.selectOrder(whole(c.value));
    }
}

void Server::noteDropped(const std::string& what) {
    engine_.journal().notePanel(0, "dropped " + what);
}

// A line that may have been one of the panel's calls is lost (engine::CommandAssembly::callLost
// says what becomes of the command and the selections).
void Server::lostCall(std::optional<proto::Fn> fn, const std::string& why) {
    using engine::LostCall;
    const LostCall call = fn == proto::Fn::SetSelectedPosition ? LostCall::SelectedPosition
                          : fn == proto::Fn::SetSelectedOrder  ? LostCall::SelectedOrder
                                                               : LostCall::Other;
    engine_.commands().callLost(call, why);
}

// ---- to the panel ----

void Server::sendState(bool always) {
    proto::State now = engine_.state();
    if (!always && now == lastSent_) return;
    send(proto::encode(now));
    lastSent_ = std::move(now);
}

void Server::send(const std::string& line) {
    if (panel_.get() < 0) return;
    unsent_ += line;
    flush();
}

void Server::flush() {
    if (!proto::sendWaiting(panel_.get(), unsent_))
        return disconnect(std::string("cannot write: ") + std::strerror(errno));
    if (unsent_.size() > kMaxUnsentBytes) disconnect("the panel stopped reading");
}

} // namespace vor::server
