#include "paper/PaperServer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <poll.h>
#include <sys/socket.h>

namespace vor::paper {
namespace {

namespace proto = vor::bridge;

// The decoder has checked each value's kind against its function; these only read it. A
// Real that did not travel as a number becomes NaN, which the engine rejects.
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

PaperServer::PaperServer(sim::SimEngine& engine, Listener listener)
    : engine_(engine), listener_(std::move(listener)) {}

PanelLink PaperServer::link() const {
    return {panel_.Get() >= 0, panelPid_, listener_.path()};
}

proto::State PaperServer::state() const {
    proto::State s;
    s.shared = engine_.shared();
    s.digits = engine_.digits();
    s.maxPositions = engine_.maxPositions();
    s.maxOrders = engine_.maxOrders();
    for (const sim::Position& p : engine_.positions())
        s.positions.push_back(p.ticket);
    for (const sim::PendingOrder& o : engine_.orders())
        s.orders.push_back(o.ticket);
    return s;
}

void PaperServer::addPollFds(std::vector<pollfd>& fds) const {
    fds.push_back({listener_.fd(), POLLIN, 0});
    if (panel_.Get() >= 0)
        fds.push_back(
            {panel_.Get(), static_cast<short>(POLLIN | (unsent_.empty() ? 0 : POLLOUT)), 0});
}

void PaperServer::serve(const std::vector<pollfd>& fds) {
    for (const pollfd& p : fds) {
        if (p.revents == 0) continue;
        if (p.fd == listener_.fd()) {
            acceptAll();
        } else if (p.fd == panel_.Get()) {
            if (p.revents & POLLOUT) flush();
            if (panel_.Get() >= 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) readPanel();
        }
    }
    engine_.advance();
    if (helloDone_) sendState(false);
}

// ---- connections ----

void PaperServer::acceptAll() {
    for (;;) {
        int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                engine_.note(0, std::string("cannot accept a connection: ") + std::strerror(errno));
            return;
        }
        admit(file::UniqueFd(fd));
    }
}

void PaperServer::admit(file::UniqueFd fd) {
    std::string why;
    const std::optional<int> pid = proto::sameUserPeer(fd.Get(), why);
    if (!pid) return refuse("connection refused: " + why);
    if (panel_.Get() >= 0) {
        sendNow(fd.Get(), proto::encode(proto::Error{"another panel is connected"}));
        return refuse("second connection refused: another panel is connected");
    }
    panel_ = std::move(fd);
    panelPid_ = *pid;
    helloDone_ = false;
    reader_ = {}; // the last panel's unfinished line is not this one's
    unsent_.clear();
    refusals_.forget();
    engine_.notePanel(0, "panel connected (process " + std::to_string(panelPid_) + ")");
}

// A refused panel tries again every 200 ms: the journal hears of it once, until a panel
// connects or disconnects.
void PaperServer::refuse(const std::string& why) {
    if (refusals_.changed(why)) engine_.notePanel(0, why);
}

void PaperServer::disconnect(const std::string& why) {
    if (panel_.Get() < 0) return;
    panel_.Close();
    panelPid_ = 0;
    helloDone_ = false;
    refusals_.forget();
    engine_.notePanel(0, "panel disconnected: " + why);
    engine_.dropCommand("the panel disconnected before submitting it");
}

// ---- from the panel ----

void PaperServer::readPanel() {
    char buf[16384];
    for (;;) {
        ssize_t n = ::recv(panel_.Get(), buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            reader_.feed(
                std::string_view(buf, static_cast<std::size_t>(n)),
                [&](std::string_view line) { onLine(line); },
                [&] {
                    if (!helloDone_) return disconnect("the first line is over 65536 bytes");
                    noteDropped("a line over 65536 bytes");
                    lostCall(std::nullopt, "over 65536 bytes");
                });
            if (panel_.Get() < 0) return; // a line closed the connection
            continue;
        }
        if (n == 0) return disconnect("the panel closed the connection");
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            disconnect(std::string("cannot read: ") + std::strerror(errno));
        return;
    }
}

void PaperServer::onLine(std::string_view line) {
    if (panel_.Get() < 0) return; // closed by an earlier line of the same read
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

void PaperServer::onHello(const proto::Hello& hello) {
    if (hello.protocol != proto::kProtocolVersion)
        return disconnect("the panel speaks protocol " + std::to_string(hello.protocol) +
                          ", this engine " + std::to_string(proto::kProtocolVersion));
    if (hello.role != proto::Role::Panel) return disconnect("the hello is not a panel's");
    helloDone_ = true;
    engine_.notePanel(0, "hello from the panel, protocol " + std::to_string(hello.protocol));
    send(proto::encode(proto::Hello{proto::kProtocolVersion, proto::Role::Engine, kEngineName}));
    sendState(true);
}

void PaperServer::apply(const proto::Call& c) {
    using proto::Fn;
    sim::SimEngine& e = engine_;
    switch (c.fn) {
    case Fn::ResetAction:
        return e.resetAction();
    case Fn::SetLotSize:
        return e.setLotSize(real(c.value));
    case Fn::SetOrderPrice:
        return e.setOrderPrice(real(c.value));
    case Fn::SetStopLoss:
        return e.setStopLoss(real(c.value));
    case Fn::SetTakeProfit:
        return e.setTakeProfit(real(c.value));
    case Fn::SetOrder:
        return e.setOrder(flag(c.value));
    case Fn::SetBuy:
        return e.setAction(sim::Action::Buy, flag(c.value));
    case Fn::SetSell:
        return e.setAction(sim::Action::Sell, flag(c.value));
    case Fn::SetModify:
        return e.setAction(sim::Action::Modify, flag(c.value));
    case Fn::SetClose:
        return e.setAction(sim::Action::Close, flag(c.value));
    case Fn::SetPause:
        return e.setPause(flag(c.value));
    case Fn::SetBreakeven:
        // The decoder keeps an Int within 32 bits.
        return e.setBreakeven(static_cast<std::int32_t>(whole(c.value)));
    case Fn::SetSelectedPosition:
        return e.selectPosition(whole(c.value));
    case Fn::SetSelectedOrder:
        return e.selectOrder(whole(c.value));
    }
}

void PaperServer::noteDropped(const std::string& what) {
    engine_.notePanel(0, "dropped " + what);
}

// A line that may have been one of the panel's calls is lost: the open command must not run
// without it (a lost _SetOrder would turn a Delete into a Close), and a lost selection leaves
// none selected rather than a ticket the panel may no longer show.
void PaperServer::lostCall(std::optional<proto::Fn> fn, const std::string& why) {
    engine_.dropCommand("a call of it was dropped (" + why + ")");
    if (fn == proto::Fn::SetSelectedPosition) engine_.selectPosition(0);
    if (fn == proto::Fn::SetSelectedOrder) engine_.selectOrder(0);
}

// ---- to the panel ----

void PaperServer::sendState(bool always) {
    proto::State now = state();
    if (!always && now == lastSent_) return;
    send(proto::encode(now));
    lastSent_ = std::move(now);
}

void PaperServer::send(const std::string& line) {
    if (panel_.Get() < 0) return;
    unsent_ += line;
    flush();
}

void PaperServer::flush() {
    if (!proto::sendWaiting(panel_.Get(), unsent_))
        return disconnect(std::string("cannot write: ") + std::strerror(errno));
    if (unsent_.size() > kMaxUnsentBytes) disconnect("the panel stopped reading");
}

} // namespace vor::paper
