#include "engine/bridge/Bridge.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace vor::bridge {

using namespace protocol;

namespace {

// The engine's own clock, made where it is read: the bridge's thread reads it until the
// library's teardown, when a clock of static life may be gone already.
std::int64_t steadyMs() {
    return engine::SteadyClock().nowMs();
}

std::int64_t wallMs() {
    return engine::SteadyClock().wallMs();
}

// The start of a line the engine sent, printable, for the journal line that drops it.
std::string excerpt(std::string_view line) {
    constexpr std::size_t kShown = 60;
    std::string out;
    for (char c : line.substr(0, kShown))
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    if (line.size() > kShown) out += "...";
    return out;
}

template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

// ---- Mirror ----

void Mirror::replace(State state) {
    std::lock_guard lock(mutex_);
    shown_.positions.follow(std::exchange(state.positions, {}));
    shown_.orders.follow(std::exchange(state.orders, {}));
    state_ = std::move(state);
    stateConnection_ = link_.connection();
    hasState_ = true;
}

bool Mirror::hasState() const {
    std::lock_guard lock(mutex_);
    return hasState_;
}

bool Mirror::shared() const {
    std::lock_guard lock(mutex_);
    // The next engine is not shared until its own state says so.
    return link_.greetedOn(stateConnection_) && state_.shared;
}

std::int32_t Mirror::digits() const {
    std::lock_guard lock(mutex_);
    return state_.digits;
}

std::int32_t Mirror::maxPositions() const {
    std::lock_guard lock(mutex_);
    return state_.maxPositions;
}

std::int32_t Mirror::maxOrders() const {
    std::lock_guard lock(mutex_);
    return state_.maxOrders;
}

State Mirror::state() const {
    std::lock_guard lock(mutex_);
    State s = state_;
    s.positions = shown_.positions.engine();
    s.orders = shown_.orders.engine();
    return s;
}

// ---- OneShot ----

void OneShot::raise() {
    if (raised_.load(std::memory_order_acquire)) return;
    {
        std::lock_guard lock(mutex_);
        raised_.store(true, std::memory_order_release);
    }
    cv_.notify_all();
}

void OneShot::waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, limit, [&] { return raised_.load(std::memory_order_acquire); });
}

// ---- Notes ----

void Notes::note(std::string text) {
    std::lock_guard lock(mutex_);
    entries_.push_back({wallMs(), 0, std::move(text)});
}

void Notes::notePeer(std::string text, std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    countLeftOut(nowMs);
    if (limit_.admit()) entries_.push_back({wallMs(), 0, std::move(text)});
}

std::vector<engine::JournalEntry> Notes::take(std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    countLeftOut(nowMs);
    return std::exchange(entries_, {});
}

void Notes::countLeftOut(std::int64_t nowMs) {
    if (auto n = limit_.leftOutOfEndedSecond(nowMs)) {
        entries_.push_back({wallMs(), 0,
                            std::to_string(n) +
                                " more lines about the engine's messages left out of the journal"});
    }
}

// ---- Session ----

bool Session::feed(std::string_view bytes, std::int64_t nowMs) {
    auto onTooLong = [&] {
        if (closing_) return;
        const Link::Stage stage = link_.stage();
        if (stage == Link::Stage::AwaitingHello) {
            return close("its first line is longer than " + std::to_string(kMaxLineBytes) +
                         " bytes, no hello");
        }
        if (stage != Link::Stage::Greeted) return; // the connection is over
        notes_.notePeer("dropped a line from the engine longer than " +
                            std::to_string(kMaxLineBytes) + " bytes",
                        nowMs);
    };
    reader_.feed(
        bytes, [&](std::string_view line) { onLine(line, nowMs); }, onTooLong);
    return !closing_;
}

void Session::onLine(std::string_view line, std::int64_t nowMs) {
    if (closing_) return;
    const Link::Stage stage = link_.stage();
    if (stage == Link::Stage::AwaitingHello) return onFirstLine(line);
    if (stage != Link::Stage::Greeted) return; // given up: what the engine says counts no more
    Decoded d = decode(line);
    if (!d.message) {
        return notes_.notePeer(
            "dropped a message from the engine (" + d.dropReason + "): " + excerpt(line), nowMs);
    }
    onMessage(*d.message, nowMs);
}

void Session::onFirstLine(std::string_view line) {
    Decoded d = decode(line);
    // An engine that serves another panel says so instead of its hello, and closes.
    if (const Error* refusal = d.message ? std::get_if<Error>(&*d.message) : nullptr)
        return close("the engine refuses this panel: " + refusal->text, /*byEngine=*/true);
    const Hello* hello = d.message ? std::get_if<Hello>(&*d.message) : nullptr;
    if (!hello) {
        return close("its first message is no hello: " +
                     (d.message ? excerpt(line) : d.dropReason + ": " + excerpt(line)));
    }
    if (hello->protocol != kProtocolVersion) {
        return close("it speaks protocol " + std::to_string(hello->protocol) + ", not " +
                     std::to_string(kProtocolVersion));
    }
    if (hello->role != Role::Engine) return close("its hello is a panel's, not an engine's");
    engineName_ = hello->name;
    greet_(*this);
}

void Session::close(std::string why, bool byEngine) {
    closing_ = true;
    closeReason_ = std::move(why);
    refusedByEngine_ = byEngine;
}

void Session::onMessage(Message& message, std::int64_t nowMs) {
    std::visit(
        Overloaded{
            [&](State& s) { mirror_.replace(std::move(s)); },
            [&](Error& e) {
                notes_.notePeer("the engine says: " + e.text, nowMs);
                if (onError_) onError_(e.text);
            },
            [&](Unknown& u) {
                notes_.notePeer("ignored a message of unknown type \"" + excerpt(u.type) +
                                    "\" from the engine",
                                nowMs);
            },
            [&](Hello&) { notes_.notePeer("ignored a second hello from the engine", nowMs); },
            [&](Call&) { notes_.notePeer("ignored a call from the engine", nowMs); },
        },
        message);
}

// ---- Bridge ----

Bridge::Bridge(Options options)
    : options_(std::move(options)),
      notifier_(notify::makeNotifier(options_.notify,
                                     [this](std::string line) { notes_.note(std::move(line)); })) {
    wake_ = engine::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake_.get() < 0) {
        notes_.note(std::string("bridge not running: no wake-up descriptor: ") +
                    std::strerror(errno));
        engine::JournalSink(options_.journal).write(notes_.take(steadyMs()));
        return;
    }
    try {
        thread_ = std::thread(&Bridge::run, this);
    } catch (const std::system_error& e) {
        // Without its thread the bridge never connects: the panel sees an engine not shared.
        notes_.note(std::string("bridge not running: no thread: ") + e.what());
        engine::JournalSink(options_.journal).write(notes_.take(steadyMs()));
        return;
    }
    firstTry_.waitFor(options_.firstTry);
}

Bridge::~Bridge() {
    stopping_.store(true);
    wake();
    if (thread_.joinable()) thread_.join(); // the thread closes the socket and the journal
}

void Bridge::call(Fn fn, Value value) {
    std::lock_guard lock(outMutex_);
    remember(fn, value);
    if (link_.stage() != Link::Stage::Greeted) return;
    queue(encode(Call{++seq_, fn, std::move(value)}));
}

void Bridge::remember(Fn fn, const Value& value) {
    for (Lasting& lasting : lasting_)
        if (lasting.fn == fn) lasting.value = value;
}

// What the socket does not take at once waits for the bridge's thread; past the bound the
// engine is taken to have stopped reading: the connection is given up at once, which the panel
// sees as an engine that is not shared, and the bridge's thread closes it and connects again.
void Bridge::queue(std::string line) {
    const bool idle = waiting_.empty();
    waiting_ += line;
    if (idle && !flush()) return wake(); // the bridge's thread finds the fault
    if (waiting_.size() > kMaxWaitingBytes) {
        link_.giveUp();
        waiting_.clear();
        waiting_.shrink_to_fit();
        wake();
    } else if (idle && !waiting_.empty()) {
        wake(); // the bridge's thread now watches the socket for room
    }
}

bool Bridge::flush() {
    return sendWaiting(socket_.get(), waiting_);
}

void Bridge::wake() {
    if (wake_.get() >= 0) (void)::eventfd_write(wake_.get(), 1);
}

// Written at once: a change of the connection is in the journal before the mirror shows it.
bool Bridge::status(std::string text) {
    if (!status_.changed(text)) return false;
    notes_.note(std::move(text));
    writeJournal();
    return true;
}

void Bridge::writeJournal() {
    sink_->write(notes_.take(steadyMs()));
}

void Bridge::run() {
    sink_.emplace(options_.journal);
    if (!sink_->error().empty()) notes_.note(sink_->error());
    if (!options_.socket.error.empty())
        notes_.note("no engine to connect to: " + options_.socket.error);
    try {
        loop();
    } catch (const std::exception& e) {
        // Out of memory, most likely: the panel goes on with an engine that is not shared.
        drop(std::string("bridge stopped: ") + e.what());
    }
    writeJournal();
}

void Bridge::loop() {
    while (!stopping_.load()) {
        if (options_.socket.error.empty() && connect()) {
            Session session(
                mirror_, notes_, link_, [this](const Session& s) { greet(s); },
                [this](const std::string& text) { notifier_->engineError(text); });
            serve(session);
        }
        firstTry_.raise();
        writeJournal();
        if (stopping_.load()) return; // its wake-up may have been taken while serving
        pollfd p{wake_.get(), POLLIN, 0};
        if (::poll(&p, 1, kRetryMs) > 0) {
            eventfd_t ignored;
            (void)::eventfd_read(wake_.get(), &ignored);
        }
    }
}

bool Bridge::connect() {
    const std::string& path = options_.socket.path;
    engine::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) {
        status(std::string("cannot make a socket: ") + std::strerror(errno));
        return false;
    }
    const sockaddr_un addr = socketAddress(path);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        status("no engine at " + path + " (" + std::strerror(errno) + "); trying every " +
               std::to_string(kRetryMs) + " ms");
        return false;
    }
    std::string why;
    if (!sameUserPeer(fd.get(), why)) {
        status("refused the engine at " + path + ": " + why);
        return false;
    }
    std::lock_guard lock(outMutex_);
    socket_ = std::move(fd);
    link_.open();
    seq_ = 0;
    waiting_ = encode(Hello{kProtocolVersion, Role::Panel, {}});
    (void)flush(); // a fault shows in the first poll
    return true;
}

void Bridge::serve(Session& session) {
    while (!stopping_.load()) {
        pollfd p[2] = {{wake_.get(), POLLIN, 0}, {socket_.get(), POLLIN, 0}};
        bool givenUp = false;
        {
            std::lock_guard lock(outMutex_);
            givenUp = link_.stage() == Link::Stage::GivenUp;
            if (!waiting_.empty()) p[1].events |= POLLOUT;
        }
        if (givenUp) {
            return drop("the engine stopped reading: more than " +
                        std::to_string(kMaxWaitingBytes) +
                        " bytes of calls waited for it; connecting again");
        }
        writeJournal();
        // At least once a second, so that a count of left-out lines reaches the journal.
        if (::poll(p, 2, 1000) < 0 && errno != EINTR) return drop(std::strerror(errno));
        if (p[0].revents & POLLIN) {
            eventfd_t ignored;
            (void)::eventfd_read(wake_.get(), &ignored);
        }
        if (p[1].revents & POLLOUT) {
            std::unique_lock lock(outMutex_);
            if (!flush()) {
                lock.unlock();
                return drop(std::string("cannot write to the engine: ") + std::strerror(errno));
            }
        }
        if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) && !readFrom(session)) return;
        if (link_.stage() == Link::Stage::Greeted && mirror_.hasState()) firstTry_.raise();
    }
    drop("");
}

// Reads what is there and hands it to the session; false once the connection is gone.
bool Bridge::readFrom(Session& session) {
    char buffer[16384];
    ssize_t n = ::read(socket_.get(), buffer, sizeof buffer); // changed only on this thread
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    if (n <= 0) {
        const std::string why = n == 0 ? "the engine closed it" : std::strerror(errno);
        drop(link_.stage() != Link::Stage::AwaitingHello
                 ? "lost the connection to the engine: " + why
                 : "the engine at " + options_.socket.path +
                       " closed the connection before its hello: " + why);
        return false;
    }
    if (!session.feed(std::string_view(buffer, std::size_t(n)), steadyMs())) {
        if (!session.refusedByEngine()) {
            drop("refused the engine at " + options_.socket.path + ": " + session.closeReason());
            return false;
        }
        // An engine that serves another panel: the trader hears why nothing trades once, not
        // at each try.
        drop("");
        if (status(session.closeReason())) notifier_->engineError(session.closeReason());
        return false;
    }
    return true;
}

// The engine said hello: it hears again what the panel set that outlasts a command, before
// any call of the panel's, and the panel may trade. The journal says so first: whoever sees the
// engine connected finds the line that says so.
void Bridge::greet(const Session& session) {
    status("connected to the engine \"" + session.engineName() + "\" at " + options_.socket.path);
    {
        std::lock_guard lock(outMutex_);
        link_.greet();
        for (const Lasting& lasting : lasting_)
            if (lasting.value) queue(encode(Call{++seq_, lasting.fn, *lasting.value}));
    }
    // The first connection is what the trader expects; one after a loss is news.
    if (std::exchange(toldLost_, false)) notifier_->connectionFound(session.engineName());
}

// Ends the connection; an empty why journals nothing (the bridge is stopping, or says why
// itself). The journal says why before the link closes: whoever sees the engine gone finds the
// line that says so.
void Bridge::drop(const std::string& why) {
    if (!why.empty()) status(why);
    bool greeted = false;
    {
        std::lock_guard lock(outMutex_);
        greeted = link_.stage() == Link::Stage::Greeted || link_.stage() == Link::Stage::GivenUp;
        link_.close();
        socket_.close();
        waiting_.clear();
        waiting_.shrink_to_fit();
    }
    // An engine the panel traded through is gone: the trader must know at once.
    if (greeted && !why.empty()) {
        notifier_->connectionLost(why);
        toldLost_ = true;
    }
}

} // namespace vor::bridge
