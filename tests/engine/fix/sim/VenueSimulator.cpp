/*
 * Plays a FIX 4.4 venue for the tests: a QuickFIX socket acceptor on loopback holds one session
 * with the engine, records the logons, logouts and application messages it receives, and answers
 * orders, cancels, replaces, status and mass-status requests, position requests and market data
 * subscriptions from an in-memory order list. The test thread steers it through Impl's setters
 * (quotes, scripted refusals, drops, partial fills, logon refusals, held logouts, doubled reports)
 * while QuickFIX threads call fromAdmin and fromApp. One mutex guards this shared state, and a
 * separate version counter with its own condition variable lets waitUntil wake on every change.
 * Each answer goes out through sendToTarget, so answers made while the engine is disconnected wait
 * in the file store and come back with its resend.
 */
#include "tests/engine/fix/sim/VenueSimulator.h"

#include <quickfix/Application.h>
#include <quickfix/FieldConvertors.h>
#include <quickfix/FileLog.h>
#include <quickfix/FileStore.h>
#include <quickfix/FixFields.h>
#include <quickfix/FixValues.h>
#include <quickfix/Session.h>
#include <quickfix/SessionSettings.h>
#include <quickfix/SocketAcceptor.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace vor {
namespace fix {
namespace test {
namespace {

const char* const kSymbol = kSimSymbol;
// Tolerance for comparing double quantities: an order counts as filled once cumQty is within it of
// quantity, and a net position inside it counts as flat.
constexpr double kEpsilon = 1e-9;

// A port no one listens on now. Another process may take it before the acceptor binds it, so
// the caller tries again on a failure.
int freePort() {
    // sin_port stays 0 in the value-initialised address, so the kernel picks a free loopback port
    // and getsockname reads back which one; if bind or getsockname fails, port stays 0.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// An absent tag and an empty value read the same, so every caller treats a missing field as empty.
std::string field(const FIX::FieldMap& m, int tag) {
    return m.isSetField(tag) ? m.getField(tag) : std::string();
}

// A missing field reads as 0 rather than throwing a conversion error.
double number(const FIX::FieldMap& m, int tag) {
    const std::string s = field(m, tag);
    return s.empty() ? 0 : FIX::DoubleConvertor::convert(s);
}

// Every price and quantity that the simulator sets by tag, and every number it logs, goes through
// this one conversion.
std::string text(double value) {
    return FIX::DoubleConvertor::convert(value);
}

// Monotonic time for arrivedNs, so the gaps between recorded messages are not affected by
// wall-clock changes.
std::int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Venue-side state added to SimOrder; only the SimOrder slice is copied out to the tests by
// orders().
struct Order : SimOrder {
    std::vector<std::string> names; // every ClOrdID it had
    double avgPx = 0;
    // Only read once open is false; while the order is open, ordStatus derives the status from
    // cumQty instead.
    char status = '0';             // its OrdStatus once it is no longer open
    // Absolute quantities still to fill, one per quote change; marketMoved takes the front part
    // each time.
    std::vector<double> heldParts; // quantities that fill at the next quotes
    bool buy() const { return side == FIX::Side_BUY; }
    // Zero for any order that is done, whether filled, cancelled or rejected, so reports never
    // show a quantity left on a closed order.
    double leaves() const { return open ? quantity - cumQty : 0; }
    // Example: an open order with cumQty 5000 of 10000 reports partially filled; one with cumQty 0
    // reports new.
    char ordStatus() const {
        if (!open) return status;
        return cumQty > kEpsilon ? FIX::OrdStatus_PARTIALLY_FILLED : FIX::OrdStatus_NEW;
    }
    // "V3 (ClOrdID): sell stop 10000 at 1.09", as the simulator tells it.
    std::string described() const {
        // Market orders carry price 0, so they are told as "at market" rather than with a price.
        std::string s = orderId + " (" + clOrdId + "): " + (buy() ? "buy" : "sell");
        if (ordType == FIX::OrdType_LIMIT) s += " limit";
        if (ordType == FIX::OrdType_STOP) s += " stop";
        s += " " + text(quantity);
        return ordType == FIX::OrdType_MARKET ? s + " at market" : s + " at " + text(price);
    }
};

// One scripted refusal; takeRefusal consumes it on the first later message of msgType.
struct Script {
    std::string msgType;
    Refusal how;
    std::string text;
};

} // namespace

// QuickFIX calls the Application methods on its own threads, while the test calls the public
// setters on its own; both sides meet under mutex_.
class VenueSimulator::Impl : public FIX::Application {
  public:
    // A fixed port in options is used once, with no retry. Otherwise up to eleven fresh ports are
    // tried (attempt 0 to 10), and the last RuntimeError is rethrown.
    explicit Impl(const Options& options) : options_(options) {
        if (options_.port != 0) {
            listen(options_.port);
            return;
        }
        for (int attempt = 0;; ++attempt) {
            try {
                listen(freePort());
                return;
            } catch (const FIX::RuntimeError&) {
                if (attempt == 10) throw; // every free port was taken in between
            }
        }
    }

    ~Impl() override {
        // Releasing held logouts first lets a QuickFIX thread blocked in holdLogout return before
        // the acceptor is stopped.
        holdLogouts(false);
        if (acceptor_) acceptor_->stop(true);
    }

    int port() const { return port_; }

    // ---- the test's side ----

    void setQuote(double bid, double ask) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            bid_ = bid;
            ask_ = ask;
            // Once set, quoted_ lets market orders fill and resting orders cross; before the first
            // quote, market orders are rejected.
            quoted_ = true;
            // Each subscription gets the new prices as an incremental refresh, and each order gets
            // one step: either its next held part or a crossing check.
            for (const std::string& reqId : subscriptions_)
                send(quoteUpdate(reqId));
            for (Order& o : orders_)
                marketMoved(o);
        }
        // Called after mutex_ is released; changed only takes waitMutex_.
        changed();
    }

    // Refusals queue in the order they are asked for, and each applies to exactly one message.
    void refuseNext(const std::string& msgType, Refusal how, const std::string& why) {
        std::lock_guard<std::mutex> lock(mutex_);
        refusals_.push_back({msgType, how, why});
    }
    // The fractions apply to the next order that reaches a fill, market or crossed. For example,
    // {0.5, 0.5} on 10000 fills 5000 at once and 5000 at the next quote.
    void fillNextInParts(const std::vector<double>& fractions) {
        std::lock_guard<std::mutex> lock(mutex_);
        parts_ = fractions;
    }
    // Kept in a set, so asking twice for the same type before it arrives still drops only one
    // message.
    void dropOnNext(const std::string& msgType) {
        std::lock_guard<std::mutex> lock(mutex_);
        drops_.insert(msgType);
    }
    // An empty text turns the refusal off; the password check in fromAdmin still applies.
    void refuseLogons(const std::string& why) {
        std::lock_guard<std::mutex> lock(mutex_);
        logonRefusal_ = why;
    }

    void holdLogouts(bool hold) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            holdLogouts_ = hold;
        }
        // Notified after the flag is written under the lock, so a waiter in holdLogout sees the
        // new value when it wakes.
        logoutsLetGo_.notify_all();
    }

    // There is no call that turns this off again.
    void sendReportsTwice() {
        std::lock_guard<std::mutex> lock(mutex_);
        reportsTwice_ = true;
    }

    void dropConnection() {
        // Does nothing when QuickFIX has no session registered under this ID.
        if (FIX::Session* session = FIX::Session::lookupSession(session_)) session->disconnect();
    }

    // Returns true as soon as condition holds. Returns false once the deadline passes with no
    // change since the last false check.
    bool waitUntil(const std::function<bool()>& condition, int seconds) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::unique_lock<std::mutex> lock(waitMutex_);
        for (;;) {
            // The version is read before the condition runs, so a change made while the condition
            // is evaluated wakes the wait at once instead of being missed.
            const std::uint64_t seen = version_;
            // The condition runs without waitMutex_, so it may call received(), orders() or
            // netPosition(), which take mutex_.
            lock.unlock();
            if (condition()) return true;
            lock.lock();
            if (!changed_.wait_until(lock, deadline, [&] { return version_ != seen; }))
                return false;
        }
    }

    // Returns a copy, so the caller can read it while QuickFIX threads keep appending.
    std::vector<SimMessage> received() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    std::vector<SimOrder> orders() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::vector<SimOrder>(orders_.begin(), orders_.end());
    }
    double netPosition() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return net_;
    }
    // Atomics, read without mutex_ because onLogon and onLogout do not take it.
    int logons() const { return logons_; }
    bool loggedOn() const { return loggedOn_; }

    // ---- QuickFIX's side ----

    void onCreate(const FIX::SessionID&) override {}
    void onLogon(const FIX::SessionID&) override {
        ++logons_;
        loggedOn_ = true;
        say("session: the engine logged on");
        changed();
    }
    void onLogout(const FIX::SessionID&) override {
        // exchange ensures a session is reported as ended only once, even when QuickFIX calls
        // onLogout more than once.
        if (loggedOn_.exchange(false)) say("session: the engine logged out");
        changed();
    }
    void toAdmin(FIX::Message&, const FIX::SessionID&) override {}
    void toApp(FIX::Message&, const FIX::SessionID&) throw(FIX::DoNotSend) override {}

    // Only logouts and logons are recorded; heartbeats and other admin messages pass through
    // without a trace.
    void fromAdmin(const FIX::Message& message,
                   const FIX::SessionID&) throw(FIX::FieldNotFound, FIX::IncorrectDataFormat,
                                                FIX::IncorrectTagValue, FIX::RejectLogon) override {
        const std::string type = field(message.getHeader(), FIX::FIELD::MsgType);
        if (type == FIX::MsgType_Logout) {
            // May block this QuickFIX thread until the test releases logouts.
            holdLogout(message);
            return;
        }
        if (type != FIX::MsgType_Logon) return;
        std::string refusal;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            record(message);
            // A scripted logon refusal wins over the password check; the password is only compared
            // when options set one.
            refusal = logonRefusal_;
            if (refusal.empty() && !options_.password.empty() &&
                field(message, FIX::FIELD::Password) != options_.password)
                refusal = "invalid password";
        }
        // Signalled before the refusal is thrown, so waiters also see a logon that is about to be
        // refused.
        changed();
        if (refusal.empty()) return;
        say("session: logon refused: " + refusal);
        // QuickFIX answers a RejectLogon with a logout that carries this text.
        throw FIX::RejectLogon(refusal);
    }

    void fromApp(const FIX::Message& message,
                 const FIX::SessionID&) throw(FIX::FieldNotFound, FIX::IncorrectDataFormat,
                                              FIX::IncorrectTagValue,
                                              FIX::UnsupportedMessageType) override {
        {
            // Recording, dropping and answering happen under one lock, so a message is handled
            // atomically with respect to the test's setters.
            std::lock_guard<std::mutex> lock(mutex_);
            record(message);
            const std::string type = field(message.getHeader(), FIX::FIELD::MsgType);
            // The drop comes after recording and before the answer, so the answer is stored while
            // the engine is away and reaches it through the resend after the next logon.
            if (drops_.erase(type)) FIX::Session::lookupSession(session_)->disconnect();
            Script refusal;
            // SessionReject and BusinessReject replace the answer; Unanswered sends nothing; any
            // other kind is passed to handle, whose order handlers reject through their own paths.
            const bool refused = takeRefusal(type, refusal);
            if (!refused)
                handle(type, message, nullptr);
            else if (refusal.how == Refusal::SessionReject)
                send(sessionReject(message, refusal.text));
            else if (refusal.how == Refusal::BusinessReject)
                send(businessReject(message, refusal.text));
            else if (refusal.how != Refusal::Unanswered) // unanswered: the venue lets it fall
                handle(type, message, &refusal);
        }
        changed();
    }

  private:
    // QuickFIX answers the logout once this returns.
    void holdLogout(const FIX::Message& message) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            record(message);
        }
        changed();
        std::unique_lock<std::mutex> lock(mutex_);
        // Waits on mutex_ itself, which is released while waiting, so the test's
        // holdLogouts(false) can take it.
        logoutsLetGo_.wait(lock, [&] { return !holdLogouts_; });
    }

    // The store and log folders live under options.folder; the file store keeps sent messages so
    // QuickFIX can answer the engine's resend requests.
    void listen(int port) {
        FIX::Dictionary defaults;
        defaults.setString(FIX::CONNECTION_TYPE, "acceptor");
        defaults.setString(FIX::SOCKET_ACCEPT_PORT, std::to_string(port));
        defaults.setString(FIX::SOCKET_REUSE_ADDRESS, "Y");
        defaults.setString(FIX::SOCKET_NODELAY, "Y");
        defaults.setString(FIX::START_TIME, "00:00:00");
        defaults.setString(FIX::END_TIME, "00:00:00");
        defaults.setString(FIX::FILE_STORE_PATH, options_.folder + "/venue-store");
        defaults.setString(FIX::FILE_LOG_PATH, options_.folder + "/venue-log");
        defaults.setString(FIX::DATA_DICTIONARY, options_.dictionary);
        FIX::SessionSettings settings;
        settings.set(defaults);
        // The one session gets an empty dictionary and so inherits every default above.
        settings.set(session_, FIX::Dictionary());
        // On a retry these resets replace the objects of the failed attempt.
        settings_.reset(new FIX::SessionSettings(settings));
        stores_.reset(new FIX::FileStoreFactory(*settings_));
        logs_.reset(new FIX::FileLogFactory(*settings_));
        acceptor_.reset(new FIX::SocketAcceptor(*this, *stores_, *settings_, *logs_));
        acceptor_->start();
        // Set only once start returns; when start throws, the constructor's loop tries another
        // port.
        port_ = port;
    }

    void say(const std::string& line) const {
        if (options_.tell) options_.tell(line);
    }

    void changed() {
        {
            std::lock_guard<std::mutex> lock(waitMutex_);
            // Each change bumps the version under waitMutex_, so waitUntil can tell "changed since
            // my check" from "no change yet".
            ++version_;
        }
        changed_.notify_all();
    }

    void record(const FIX::Message& m) {
        SimMessage s;
        s.msgType = field(m.getHeader(), FIX::FIELD::MsgType);
        s.clOrdId = field(m, FIX::FIELD::ClOrdID);
        s.origClOrdId = field(m, FIX::FIELD::OrigClOrdID);
        // Lets tests tell a resent copy from a first sending.
        s.possDup = field(m.getHeader(), FIX::FIELD::PossDupFlag) == "Y";
        s.fix = m.toString();
        s.arrivedNs = steadyNs();
        received_.push_back(s);
    }

    // Takes the oldest matching script and leaves the others for later messages.
    bool takeRefusal(const std::string& type, Script& out) {
        for (auto it = refusals_.begin(); it != refusals_.end(); ++it) {
            if (it->msgType != type) continue;
            out = *it;
            refusals_.erase(it);
            return true;
        }
        return false;
    }

    // Taken by value because the second sending changes the header of this copy.
    void send(FIX::Message m) {
        // Without a session the message waits in the store for the engine's resend request.
        FIX::Session::sendToTarget(m, session_);
        // Only execution reports (MsgType 8) are doubled; the copy carries PossResend=Y so the
        // engine can tell it is a repeat.
        if (!reportsTwice_ || field(m.getHeader(), FIX::FIELD::MsgType) != "8") return;
        m.getHeader().setField(FIX::PossResend(true));
        FIX::Session::sendToTarget(m, session_);
    }

    // The refusal reaches only the new-order, cancel and replace handlers; status, mass-status,
    // position and market-data requests are answered normally. Other message types get no answer.
    void handle(const std::string& type, const FIX::Message& m, const Script* refusal) {
        if (type == FIX::MsgType_NewOrderSingle) return newOrder(m, refusal);
        if (type == FIX::MsgType_OrderCancelRequest) return cancel(m, refusal);
        if (type == FIX::MsgType_OrderCancelReplaceRequest) return replace(m, refusal);
        if (type == FIX::MsgType_OrderStatusRequest) return status(m);
        if (type == FIX::MsgType_OrderMassStatusRequest) return massStatus(m);
        if (type == FIX::MsgType_RequestForPositions) return positions(m);
        if (type == FIX::MsgType_MarketDataRequest) return subscribe(m);
    }

    // ---- orders ----

    void newOrder(const FIX::Message& m, const Script* refusal) {
        // Even a rejected order is kept in orders_, so later status requests and cancels can find
        // it.
        Order o;
        o.clOrdId = field(m, FIX::FIELD::ClOrdID);
        o.names.push_back(o.clOrdId);
        // Venue IDs run V1, V2, … and the counter is never reset, so an ID is never reused while
        // the simulator lives.
        o.orderId = "V" + std::to_string(++orderIds_);
        o.side = field(m, FIX::FIELD::Side)[0];
        o.quantity = number(m, FIX::FIELD::OrderQty);
        setTerms(o, m);
        o.open = true;
        orders_.push_back(o);
        // This reference stays valid because nothing below adds to orders_.
        Order& placed = orders_.back();
        if (refusal) return rejectOrder(placed, refusal->text);
        if (placed.ordType == FIX::OrdType_MARKET) {
            if (!quoted_) return rejectOrder(placed, "no market price");
            // A buy fills at the ask and a sell at the bid, all at once or in the scripted parts.
            return fillAll(placed, placed.buy() ? ask_ : bid_);
        }
        say("order " + placed.described() + ": rests");
        // A resting order is first acknowledged as new, then checked against the current quote, so
        // one already reached fills right after its acknowledgement.
        send(report(placed, FIX::ExecType_NEW, 0, 0, ""));
        cross(placed);
    }

    static void setTerms(Order& o, const FIX::Message& m) {
        o.ordType = field(m, FIX::FIELD::OrdType)[0];
        // price holds the limit price for limits and the stop price for stops; for market orders
        // it is 0.
        o.price = o.ordType == FIX::OrdType_LIMIT  ? number(m, FIX::FIELD::Price)
                  : o.ordType == FIX::OrdType_STOP ? number(m, FIX::FIELD::StopPx)
                                                   : 0;
    }

    void rejectOrder(Order& o, const std::string& why) {
        say("order " + o.described() + ": rejected: " + why);
        o.open = false;
        o.status = FIX::OrdStatus_REJECTED;
        send(report(o, FIX::ExecType_REJECTED, 0, 0, why));
    }

    // Searches every ClOrdID the order ever had, so a request naming an earlier ID in a cancel or
    // replace chain still finds it. An empty argument never matches.
    Order* find(const std::string& clOrdId, const std::string& orderId) {
        for (Order& o : orders_) {
            for (const std::string& name : o.names)
                if (!clOrdId.empty() && name == clOrdId) return &o;
            if (!orderId.empty() && o.orderId == orderId) return &o;
        }
        return nullptr;
    }

    // A cancel or replace the venue cannot do: refused on purpose, too late, or unknown.
    bool refuseChange(const FIX::Message& m, Order* o, const Script* refusal, char responseTo) {
        // Order of precedence: a scripted refusal, then an unknown order, then an order already
        // done. An open, known order with no script returns false and the change goes ahead.
        std::string why;
        if (refusal)
            why = refusal->text;
        else if (!o)
            why = "unknown order";
        else if (!o->open)
            why = "too late: the order is done";
        if (why.empty()) return false;
        say(std::string(responseTo == FIX::CxlRejResponseTo_ORDER_CANCEL_REQUEST ? "cancel"
                                                                                 : "replace") +
            " of " + field(m, FIX::FIELD::OrigClOrdID) + " refused: " + why);
        FIX::Message r;
        r.getHeader().setField(FIX::MsgType(FIX::MsgType_OrderCancelReject));
        r.setField(FIX::OrderID(o ? o->orderId : "NONE"));
        r.setField(FIX::ClOrdID(field(m, FIX::FIELD::ClOrdID)));
        r.setField(FIX::OrigClOrdID(field(m, FIX::FIELD::OrigClOrdID)));
        r.setField(FIX::OrdStatus(o ? o->ordStatus() : FIX::OrdStatus_REJECTED));
        r.setField(FIX::CxlRejResponseTo(responseTo));
        // In FIX, 0 means too late to cancel and 1 means unknown order; a scripted refusal of a
        // known order also gets 0.
        r.setField(FIX::CxlRejReason(o ? 0 : 1));
        r.setField(FIX::Text(why));
        send(r);
        return true;
    }

    void cancel(const FIX::Message& m, const Script* refusal) {
        Order* o = find(field(m, FIX::FIELD::OrigClOrdID), field(m, FIX::FIELD::OrderID));
        if (refuseChange(m, o, refusal, FIX::CxlRejResponseTo_ORDER_CANCEL_REQUEST)) return;
        const std::string before = o->clOrdId;
        // The cancel's ClOrdID becomes the current one and joins names, and the report carries the
        // previous ID as OrigClOrdID.
        o->clOrdId = field(m, FIX::FIELD::ClOrdID);
        o->names.push_back(o->clOrdId);
        o->open = false;
        o->status = FIX::OrdStatus_CANCELED;
        // Clearing the held parts means a partly filled order's remaining parts never fill after
        // the cancel.
        o->heldParts.clear();
        say("order " + o->described() + ": cancelled");
        send(report(*o, FIX::ExecType_CANCELED, 0, 0, "", before));
    }

    void replace(const FIX::Message& m, const Script* refusal) {
        Order* o = find(field(m, FIX::FIELD::OrigClOrdID), field(m, FIX::FIELD::OrderID));
        if (refuseChange(m, o, refusal, FIX::CxlRejResponseTo_ORDER_CANCEL_REPLACE_REQUEST)) return;
        const std::string before = o->clOrdId;
        o->clOrdId = field(m, FIX::FIELD::ClOrdID);
        o->names.push_back(o->clOrdId);
        // cumQty is kept, so leaves becomes the new quantity minus what already filled.
        o->quantity = number(m, FIX::FIELD::OrderQty);
        setTerms(*o, m);
        say("order " + o->described() + ": replaces " + before);
        send(report(*o, FIX::ExecType_REPLACED, 0, 0, "", before));
        // A replaced price the market has already reached fills right after the replaced report.
        cross(*o);
    }

    void status(const FIX::Message& m) {
        Order* o = find(field(m, FIX::FIELD::ClOrdID), field(m, FIX::FIELD::OrderID));
        if (o) return send(report(*o, FIX::ExecType_ORDER_STATUS, 0, 0, ""));
        Order unknown;
        unknown.orderId = "NONE";
        unknown.clOrdId = field(m, FIX::FIELD::ClOrdID);
        unknown.side = field(m, FIX::FIELD::Side)[0];
        unknown.status = FIX::OrdStatus_REJECTED;
        // The unknown answer has quantity 0 and no order type, so report leaves out OrderQty,
        // OrdType and prices; the side is echoed from the request.
        FIX::Message r = report(unknown, FIX::ExecType_ORDER_STATUS, 0, 0, "unknown order");
        r.setField(FIX::OrdRejReason(FIX::OrdRejReason_UNKNOWN_ORDER));
        send(r);
    }

    void massStatus(const FIX::Message& m) {
        std::vector<const Order*> open;
        // Only open orders are listed. For example, with two open orders the reports carry
        // TotNumReports 2 and LastRptRequested false, then 2 and true.
        for (const Order& o : orders_)
            if (o.open) open.push_back(&o);
        const std::string reqId = field(m, FIX::FIELD::MassStatusReqID);
        if (open.empty()) {
            // Nothing open: one report that says so ends the answer.
            Order none;
            none.orderId = "NONE";
            none.side = FIX::Side_BUY;
            none.status = FIX::OrdStatus_REJECTED;
            // The placeholder has no ClOrdID, so report leaves that field out.
            return send(massReport(none, reqId, 0, true));
        }
        for (std::size_t i = 0; i < open.size(); ++i)
            send(massReport(*open[i], reqId, static_cast<int>(open.size()), i + 1 == open.size()));
    }

    FIX::Message massReport(const Order& o, const std::string& reqId, int total, bool last) {
        FIX::Message r = report(o, FIX::ExecType_ORDER_STATUS, 0, 0, "");
        r.setField(FIX::MassStatusReqID(reqId));
        r.setField(FIX::TotNumReports(total));
        r.setField(FIX::LastRptRequested(last));
        return r;
    }

    FIX::Message report(const Order& o, char execType, double lastQty, double lastPx,
                        const std::string& why, const std::string& origClOrdId = "") {
        FIX::Message r;
        r.getHeader().setField(FIX::MsgType(FIX::MsgType_ExecutionReport));
        r.setField(FIX::OrderID(o.orderId));
        if (!o.clOrdId.empty()) r.setField(FIX::ClOrdID(o.clOrdId));
        if (!origClOrdId.empty()) r.setField(FIX::OrigClOrdID(origClOrdId));
        // One ExecID counter serves every report of every order, so IDs run E1, E2, … across the
        // whole run.
        r.setField(FIX::ExecID("E" + std::to_string(++execIds_)));
        r.setField(FIX::ExecType(execType));
        r.setField(FIX::OrdStatus(o.ordStatus()));
        r.setField(FIX::Symbol(kSymbol));
        r.setField(FIX::Side(o.side));
        if (o.quantity > 0) r.setField(FIX::OrderQty(o.quantity));
        if (o.ordType) r.setField(FIX::OrdType(o.ordType));
        if (o.ordType == FIX::OrdType_LIMIT) r.setField(FIX::FIELD::Price, text(o.price));
        if (o.ordType == FIX::OrdType_STOP) r.setField(FIX::FIELD::StopPx, text(o.price));
        // LastQty and LastPx appear only on fills, where lastQty is positive.
        if (lastQty > 0) {
            r.setField(FIX::FIELD::LastQty, text(lastQty));
            r.setField(FIX::FIELD::LastPx, text(lastPx));
        }
        r.setField(FIX::FIELD::LeavesQty, text(o.leaves()));
        r.setField(FIX::FIELD::CumQty, text(o.cumQty));
        r.setField(FIX::FIELD::AvgPx, text(o.avgPx));
        // The 3 asks for millisecond precision in TransactTime.
        r.setField(FIX::TransactTime(FIX::UtcTimeStamp(), 3));
        if (!why.empty()) r.setField(FIX::Text(why));
        return r;
    }

    // ---- fills ----

    // Fills what is left of the order, or its first part when the test asked for parts.
    void fillAll(Order& o, double px) {
        // Fractions are of the whole quantity, not of what is left, and they are consumed by this
        // one order.
        if (!parts_.empty()) {
            for (double f : parts_)
                o.heldParts.push_back(f * o.quantity);
            parts_.clear();
        } else {
            o.heldParts.push_back(o.quantity - o.cumQty);
        }
        fillNextPart(o, px);
    }

    void fillNextPart(Order& o, double px) {
        const double qty = o.heldParts.front();
        o.heldParts.erase(o.heldParts.begin());
        // A weighted average: 5000 at 1.10 and then 5000 at 1.12 give avgPx 1.11.
        o.avgPx = (o.avgPx * o.cumQty + px * qty) / (o.cumQty + qty);
        o.cumQty += qty;
        // net_ is signed: buys add to it and sells subtract, which is what positions() and
        // netPosition report.
        net_ += o.buy() ? qty : -qty;
        if (o.cumQty >= o.quantity - kEpsilon) {
            o.open = false;
            o.status = FIX::OrdStatus_FILLED;
        }
        say("order " + o.described() + ": " + (o.open ? "partly filled, " : "filled, ") +
            text(qty) + " at " + text(px));
        send(report(o, FIX::ExecType_TRADE, qty, px, ""));
    }

    double fillPrice(const Order& o) const {
        // A limit fills at its own price; stops and market orders fill at the touch, the ask for a
        // buy and the bid for a sell.
        if (o.ordType == FIX::OrdType_LIMIT) return o.price;
        return o.buy() ? ask_ : bid_;
    }

    void marketMoved(Order& o) {
        if (!o.open) return;
        // While parts are held, each quote change fills exactly one part and no crossing check is
        // made.
        if (!o.heldParts.empty()) return fillNextPart(o, fillPrice(o));
        cross(o);
    }

    // A resting order whose price the market reached fills.
    void cross(Order& o) {
        // Skipped while parts are held, so a partly filled order does not start a second fill
        // sequence.
        if (!o.open || !quoted_ || !o.heldParts.empty()) return;
        bool hit = false;
        // A buy limit fills when the ask is at or below its price, and a sell limit when the bid
        // is at or above it. Example: a sell stop at 1.09 with a quote of 1.0895/1.0897 has bid
        // 1.0895 ≤ 1.09, so it fills at 1.0895.
        if (o.ordType == FIX::OrdType_LIMIT) hit = o.buy() ? ask_ <= o.price : bid_ >= o.price;
        if (o.ordType == FIX::OrdType_STOP) hit = o.buy() ? ask_ >= o.price : bid_ <= o.price;
        if (hit) fillAll(o, fillPrice(o));
    }

    // ---- positions and market data ----

    void positions(const FIX::Message& m) {
        const std::string reqId = field(m, FIX::FIELD::PosReqID);
        // Only the net over all fills is known, so at most one position report follows the
        // acknowledgement.
        const bool any = net_ > kEpsilon || net_ < -kEpsilon;
        FIX::Message ack;
        ack.getHeader().setField(FIX::MsgType(FIX::MsgType_RequestForPositionsAck));
        ack.setField(FIX::PosMaintRptID("P" + reqId));
        ack.setField(FIX::PosReqID(reqId));
        ack.setField(FIX::TotalNumPosReports(any ? 1 : 0));
        // In FIX, 0 means a valid request and 2 means no positions were found; for a flat book the
        // acknowledgement alone is the whole answer.
        ack.setField(FIX::PosReqResult(any ? 0 : 2));
        ack.setField(FIX::PosReqStatus(0));
        send(ack);
        if (!any) return;
        FIX::Message report;
        report.getHeader().setField(FIX::MsgType(FIX::MsgType_PositionReport));
        report.setField(FIX::PosMaintRptID("P" + reqId + "-1"));
        report.setField(FIX::PosReqID(reqId));
        report.setField(FIX::TotalNumPosReports(1));
        report.setField(FIX::PosReqResult(0));
        report.setField(FIX::Symbol(kSymbol));
        FIX::Group entry(FIX::FIELD::NoPositions, FIX::FIELD::PosType);
        entry.setField(FIX::PosType("TQ"));
        // The net position goes to one side: a long net fills LongQty and a short one fills
        // ShortQty, with the other side 0.
        entry.setField(FIX::FIELD::LongQty, text(net_ > 0 ? net_ : 0));
        entry.setField(FIX::FIELD::ShortQty, text(net_ < 0 ? -net_ : 0));
        report.addGroup(entry);
        send(report);
    }

    void subscribe(const FIX::Message& m) {
        const std::string reqId = field(m, FIX::FIELD::MDReqID);
        // The request ID is kept even before any quote, so the first setQuote reaches it as an
        // incremental update without a snapshot.
        subscriptions_.push_back(reqId);
        if (!quoted_) return;
        FIX::Message w;
        w.getHeader().setField(FIX::MsgType(FIX::MsgType_MarketDataSnapshotFullRefresh));
        w.setField(FIX::MDReqID(reqId));
        w.setField(FIX::Symbol(kSymbol));
        for (int i = 0; i < 2; ++i) {
            FIX::Group entry(FIX::FIELD::NoMDEntries, FIX::FIELD::MDEntryType);
            entry.setField(
                FIX::MDEntryType(i == 0 ? FIX::MDEntryType_BID : FIX::MDEntryType_OFFER));
            entry.setField(FIX::FIELD::MDEntryPx, text(i == 0 ? bid_ : ask_));
            w.addGroup(entry);
        }
        send(w);
    }

    // After the snapshot, changes come as incremental refreshes, as most venues send them.
    FIX::Message quoteUpdate(const std::string& reqId) const {
        FIX::Message x;
        x.getHeader().setField(FIX::MsgType(FIX::MsgType_MarketDataIncrementalRefresh));
        x.setField(FIX::MDReqID(reqId));
        // Both sides are sent on every update, even when only one of them moved.
        for (int i = 0; i < 2; ++i) {
            FIX::Group entry(FIX::FIELD::NoMDEntries, FIX::FIELD::MDUpdateAction);
            entry.setField(FIX::MDUpdateAction(FIX::MDUpdateAction_CHANGE));
            entry.setField(
                FIX::MDEntryType(i == 0 ? FIX::MDEntryType_BID : FIX::MDEntryType_OFFER));
            entry.setField(FIX::Symbol(kSymbol));
            entry.setField(FIX::FIELD::MDEntryPx, text(i == 0 ? bid_ : ask_));
            x.addGroup(entry);
        }
        return x;
    }

    // ---- rejects ----

    static FIX::Message sessionReject(const FIX::Message& m, const std::string& why) {
        FIX::Message r;
        r.getHeader().setField(FIX::MsgType(FIX::MsgType_Reject));
        // RefSeqNum and RefMsgType let the engine tie the reject to the request it sent.
        r.setField(FIX::RefSeqNum(
            FIX::IntConvertor::convert(field(m.getHeader(), FIX::FIELD::MsgSeqNum))));
        r.setField(FIX::RefMsgType(field(m.getHeader(), FIX::FIELD::MsgType)));
        r.setField(FIX::SessionRejectReason(FIX::SessionRejectReason_OTHER));
        r.setField(FIX::Text(why));
        return r;
    }

    static FIX::Message businessReject(const FIX::Message& m, const std::string& why) {
        FIX::Message r;
        r.getHeader().setField(FIX::MsgType(FIX::MsgType_BusinessMessageReject));
        r.setField(FIX::RefSeqNum(
            FIX::IntConvertor::convert(field(m.getHeader(), FIX::FIELD::MsgSeqNum))));
        r.setField(FIX::RefMsgType(field(m.getHeader(), FIX::FIELD::MsgType)));
        const std::string ref = field(m, FIX::FIELD::ClOrdID);
        if (!ref.empty()) r.setField(FIX::BusinessRejectRefID(ref));
        r.setField(FIX::BusinessRejectReason(FIX::BusinessRejectReason_OTHER));
        r.setField(FIX::Text(why));
        return r;
    }

    const Options options_;
    // The only configured session: the venue sends as kVenueCompId to kEngineCompId, and
    // lookupSession and sendToTarget use this ID.
    const FIX::SessionID session_{FIX::BeginString("FIX.4.4"), FIX::SenderCompID(kVenueCompId),
                                  FIX::TargetCompID(kEngineCompId)};
    std::unique_ptr<FIX::SessionSettings> settings_;
    std::unique_ptr<FIX::FileStoreFactory> stores_;
    std::unique_ptr<FIX::FileLogFactory> logs_;
    std::unique_ptr<FIX::SocketAcceptor> acceptor_;
    int port_ = 0;

    // Also the mutex that holdLogout waits on with logoutsLetGo_.
    mutable std::mutex mutex_; // everything below, but the atomics
    double bid_ = 0, ask_ = 0;
    bool quoted_ = false;
    std::vector<std::string> subscriptions_;
    std::vector<Order> orders_;
    std::vector<Script> refusals_;
    std::vector<double> parts_;
    std::set<std::string> drops_;
    bool reportsTwice_ = false;
    std::string logonRefusal_;
    bool holdLogouts_ = false;
    std::condition_variable logoutsLetGo_;
    std::vector<SimMessage> received_;
    double net_ = 0;
    // Never reset, so IDs stay unique across reconnections within one simulator.
    int execIds_ = 0, orderIds_ = 0;
    std::atomic<int> logons_{0};
    std::atomic<bool> loggedOn_{false};

    // Kept apart from mutex_, so changed() can be called while mutex_ is held and waitUntil's
    // condition can take mutex_ without deadlocking.
    mutable std::mutex waitMutex_;
    mutable std::condition_variable changed_;
    std::uint64_t version_ = 0;
};

VenueSimulator::VenueSimulator(const Options& options) : impl_(new Impl(options)) {}
VenueSimulator::~VenueSimulator() = default;

int VenueSimulator::port() const {
    return impl_->port();
}
void VenueSimulator::setQuote(double bid, double ask) {
    impl_->setQuote(bid, ask);
}
void VenueSimulator::refuseNext(const std::string& msgType, Refusal how, const std::string& text) {
    impl_->refuseNext(msgType, how, text);
}
void VenueSimulator::fillNextInParts(const std::vector<double>& fractions) {
    impl_->fillNextInParts(fractions);
}
void VenueSimulator::dropOnNext(const std::string& msgType) {
    impl_->dropOnNext(msgType);
}
void VenueSimulator::refuseLogons(const std::string& text) {
    impl_->refuseLogons(text);
}
void VenueSimulator::holdLogouts(bool hold) {
    impl_->holdLogouts(hold);
}
void VenueSimulator::sendReportsTwice() {
    impl_->sendReportsTwice();
}
void VenueSimulator::dropConnection() {
    impl_->dropConnection();
}
bool VenueSimulator::waitUntil(const std::function<bool()>& condition, int seconds) const {
    return impl_->waitUntil(condition, seconds);
}
std::vector<SimMessage> VenueSimulator::received() const {
    return impl_->received();
}
// Counts a copy of the recorded messages by type; for example, count("D") is every NewOrderSingle
// the venue recorded.
int VenueSimulator::count(const std::string& msgType) const {
    int n = 0;
    for (const SimMessage& m : impl_->received())
        n += m.msgType == msgType;
    return n;
}
std::vector<SimOrder> VenueSimulator::orders() const {
    return impl_->orders();
}
double VenueSimulator::netPosition() const {
    return impl_->netPosition();
}
int VenueSimulator::logons() const {
    return impl_->logons();
}
bool VenueSimulator::loggedOn() const {
    return impl_->loggedOn();
}

} // namespace test
} // namespace fix
} // namespace vor
