// The venue over QuickFIX: a FIX 4.4 initiator for the config's one session. QuickFIX calls
// back on its own thread; each report is queued and an eventfd wakes the engine's thread, which
// takes the queue with dispatch(). Requests go out from the engine's thread at once: QuickFIX's
// session locks itself, and its socket writes what it can on the caller's thread.
#include "engine/fix/venue/Masking.h"
#include "engine/fix/venue/Messages.h"
#include "engine/fix/venue/Settings.h"
#include "engine/fix/venue/Venue.h"

#include <quickfix/Application.h>
#include <quickfix/FixFields.h>
#include <quickfix/FixValues.h>
#include <quickfix/Session.h>
#include <quickfix/SocketInitiator.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace vor {
namespace fix {
namespace {

using Delivery = std::function<void(VenueListener&)>;

// How long a stop waits for the venue to answer the logout.
constexpr int kLogoutWaitSeconds = 5;

// Reports waiting for the engine's thread, and the descriptor that says so.
class Inbox {
  public:
    Inbox() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Inbox() {
        if (fd_ >= 0) ::close(fd_);
    }
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    int fd() const { return fd_; }

    void post(Delivery delivery) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            waiting_.push_back(std::move(delivery));
        }
        const std::uint64_t one = 1;
        ssize_t n = ::write(fd_, &one, sizeof one);
        (void)n; // a full counter is still readable
    }

    void dispatch(VenueListener& listener) {
        std::uint64_t count = 0;
        ssize_t n = ::read(fd_, &count, sizeof count); // drained before the take: a later post
        (void)n;                                       // wakes the engine again
        std::deque<Delivery> taken;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            taken.swap(waiting_);
        }
        for (Delivery& d : taken)
            d(listener);
    }

  private:
    int fd_;
    std::mutex mutex_;
    std::deque<Delivery> waiting_;
};

// What each message this side sent was about, by its sequence number, so that a session
// reject (which names only the number) finds the order it refused.
class SentIndex {
  public:
    struct Sent {
        std::string msgType;
        std::string reference;
    };

    void record(int seqNum, Sent sent) {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_[seqNum] = std::move(sent);
        while (sent_.size() > kKept)
            sent_.erase(sent_.begin());
    }
    bool find(int seqNum, Sent& sent) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sent_.find(seqNum);
        if (it == sent_.end()) return false;
        sent = it->second;
        return true;
    }

  private:
    static constexpr std::size_t kKept = 4096; // far more than a reject ever lags behind
    mutable std::mutex mutex_;
    std::map<int, Sent> sent_;
};

// QuickFIX's session events that the trader should find in the journal: what went wrong with
// the connection or with a message, and the resends that mend a gap.
bool worthJournal(const std::string& event) {
    static const char* const kinds[] = {"Rejected",          "Timed out",     "ResendRequest",
                                        "SequenceReset",     "MsgSeqNum too", "not valid",
                                        "Connection failed", "Socket Error"};
    for (const char* kind : kinds)
        if (event.find(kind) != std::string::npos) return true;
    return false;
}

class Application : public FIX::Application {
  public:
    Application(Inbox& inbox, SentIndex& sent, const LoadedSettings& settings)
        : inbox_(inbox), sent_(sent), credentials_(settings.credentials),
          symbol_(settings.config.symbol) {}

    bool loggedOn() const { return loggedOn_; }

    // Waits until the session is over, at most `limit`; true when it is.
    bool waitLoggedOut(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(logoutMutex_);
        return loggedOut_.wait_for(lock, limit, [&] { return !loggedOn_; });
    }

    // A session event, already masked: to the journal when it matters, a connection failure
    // once until the next logon. A connection the venue's host refuses shows as a socket
    // error at each try, which is a connection failure too.
    void onEvent(const std::string& event) {
        if (event == "Disconnecting") connectionClosed_ = true;
        if (!worthJournal(event)) return;
        const bool connectFailure = event.find("Connection failed") != std::string::npos ||
                                    (!loggedOn_ && event.find("Socket Error") != std::string::npos);
        if (connectFailure && connectFailureNoted_.exchange(true)) return;
        inbox_.post([event](VenueListener& l) { l.onNote(event); });
    }

    void onCreate(const FIX::SessionID&) override {}

    void onLogon(const FIX::SessionID&) override {
        loggedOn_ = true;
        connectFailureNoted_ = false;
        inbox_.post([](VenueListener& l) { l.onLogon(); });
    }

    void onLogout(const FIX::SessionID&) override {
        // QuickFIX starts the next logon before there is a connection for it and, when the
        // connection comes, ends that one with a logout of its own: only a logout that closed
        // a connection is one.
        if (!connectionClosed_.exchange(false)) return;
        Logout logout;
        {
            std::lock_guard<std::mutex> lock(logoutMutex_);
            logout.wasLoggedOn = loggedOn_.exchange(false);
            logout.answered = std::exchange(logoutReceived_, false);
            logout.text.swap(logoutText_);
        }
        loggedOut_.notify_all();
        inbox_.post([logout](VenueListener& l) { l.onLogout(logout); });
    }

    void toAdmin(FIX::Message& message, const FIX::SessionID&) override {
        if (!isType(message, FIX::MsgType_Logon)) return;
        if (!credentials_.username.empty()) message.setField(FIX::Username(credentials_.username));
        if (!credentials_.password.empty()) message.setField(FIX::Password(credentials_.password));
    }

    // A request made while no session is up is never sent: QuickFIX would otherwise keep it
    // and send it on the venue's resend request after the next logon, long after the moment
    // it was meant for. A resend of what went out in a session passes.
    void toApp(FIX::Message& message, const FIX::SessionID&) throw(FIX::DoNotSend) override {
        if (!loggedOn_) throw FIX::DoNotSend();
        const FIX::Header& header = message.getHeader();
        sent_.record(std::stoi(header.getField(FIX::FIELD::MsgSeqNum)),
                     {header.getField(FIX::FIELD::MsgType), referenceOf(message)});
    }

    void fromAdmin(const FIX::Message& message,
                   const FIX::SessionID&) throw(FIX::FieldNotFound, FIX::IncorrectDataFormat,
                                                FIX::IncorrectTagValue, FIX::RejectLogon) override {
        if (isType(message, FIX::MsgType_Logout)) {
            std::lock_guard<std::mutex> lock(logoutMutex_);
            logoutReceived_ = true;
            logoutText_ = message.isSetField(FIX::FIELD::Text) ? message.getField(FIX::FIELD::Text)
                                                               : std::string();
        } else if (isType(message, FIX::MsgType_Reject)) {
            postReject(readReject(message));
        }
    }

    void fromApp(const FIX::Message& message,
                 const FIX::SessionID&) throw(FIX::FieldNotFound, FIX::IncorrectDataFormat,
                                              FIX::IncorrectTagValue,
                                              FIX::UnsupportedMessageType) override {
        const std::string type = message.getHeader().getField(FIX::FIELD::MsgType);
        try {
            deliver(type, message);
        } catch (const FIX::FieldConvertError& e) {
            const std::string why = "a message of type " + type +
                                    " from the venue could not be read (" + e.what() +
                                    "): " + maskSecrets(message.toString());
            inbox_.post([why](VenueListener& l) { l.onNote(why); });
        }
    }

  private:
    static bool isType(const FIX::Message& message, const char* type) {
        return message.getHeader().getField(FIX::FIELD::MsgType) == type;
    }

    void deliver(const std::string& type, const FIX::Message& message) {
        if (type == FIX::MsgType_ExecutionReport) {
            Execution e = readExecution(message);
            inbox_.post([e](VenueListener& l) { l.onExecution(e); });
        } else if (type == FIX::MsgType_OrderCancelReject) {
            CancelReject r = readCancelReject(message);
            inbox_.post([r](VenueListener& l) { l.onCancelReject(r); });
        } else if (type == FIX::MsgType_BusinessMessageReject) {
            postReject(readReject(message));
        } else if (type == FIX::MsgType_MarketDataSnapshotFullRefresh ||
                   type == FIX::MsgType_MarketDataIncrementalRefresh) {
            Quote q = readQuote(message, symbol_);
            if (q.hasBid || q.hasAsk) inbox_.post([q](VenueListener& l) { l.onQuote(q); });
        } else if (type == FIX::MsgType_MarketDataRequestReject) {
            postReject(quotesRefused(message));
        } else if (type == FIX::MsgType_RequestForPositionsAck ||
                   type == FIX::MsgType_PositionReport) {
            PositionReport p = readPositions(message);
            inbox_.post([p](VenueListener& l) { l.onPositions(p); });
        } else {
            // QuickFIX answers with a business message reject: we do not trade on it.
            throw FIX::UnsupportedMessageType();
        }
    }

    static Reject quotesRefused(const FIX::Message& message) {
        Reject r;
        r.business = true;
        r.refMsgType = FIX::MsgType_MarketDataRequest;
        r.refId = message.getField(FIX::FIELD::MDReqID);
        if (message.isSetField(FIX::FIELD::Text)) r.text = message.getField(FIX::FIELD::Text);
        return r;
    }

    // What the rejected message was about comes from our own record of it where the reject
    // does not say (a session reject never does).
    void postReject(Reject r) {
        SentIndex::Sent sent;
        if (r.refSeqNum > 0 && sent_.find(r.refSeqNum, sent)) {
            if (r.refMsgType.empty()) r.refMsgType = sent.msgType;
            if (r.refId.empty()) r.refId = sent.reference;
        }
        inbox_.post([r](VenueListener& l) { l.onReject(r); });
    }

    Inbox& inbox_;
    SentIndex& sent_;
    const Credentials credentials_;
    const std::string symbol_;
    std::atomic<bool> loggedOn_{false};
    std::atomic<bool> connectFailureNoted_{false};
    std::atomic<bool> connectionClosed_{false}; // since the last logout
    std::mutex logoutMutex_;
    std::condition_variable loggedOut_;
    bool logoutReceived_ = false; // the venue sent a Logout, for the logout it ends
    std::string logoutText_;      // the venue's last Logout text, for the logout it ends
};

class QuickFixVenue final : public Venue {
  public:
    explicit QuickFixVenue(LoadedSettings settings)
        : settings_(std::move(settings)), instrument_{settings_.config.symbol, settings_.account,
                                                      settings_.config.digits},
          application_(inbox_, sent_, settings_), stores_(settings_.quickfix),
          logs_(settings_.quickfix, [this](const std::string& e) { application_.onEvent(e); }),
          initiator_(application_, stores_, settings_.quickfix, logs_) {}

    ~QuickFixVenue() override { stop(); }

    const VenueConfig& config() const override { return settings_.config; }

    void start() override {
        if (started_) return;
        initiator_.start();
        started_ = true;
    }

    void stop() override {
        if (!started_) return;
        started_ = false;
        // A logout the venue answers ends the session cleanly; QuickFIX's own stop would wait
        // for it in whole seconds.
        if (FIX::Session* session = FIX::Session::lookupSession(settings_.session)) {
            if (application_.loggedOn()) {
                session->logout();
                application_.waitLoggedOut(std::chrono::seconds(kLogoutWaitSeconds));
            }
        }
        initiator_.stop(true);
    }

    bool newOrder(const OrderRequest& order) override {
        return send(newOrderSingle(instrument_, order));
    }
    bool replaceOrder(const OrderRef& current, const OrderRequest& replacement) override {
        return send(cancelReplaceRequest(instrument_, current, replacement));
    }
    bool cancelOrder(const OrderRef& current, const std::string& clOrdId,
                     double quantity) override {
        return send(cancelRequest(instrument_, current, clOrdId, quantity));
    }
    bool orderStatus(const OrderRef& order) override {
        return send(orderStatusRequest(instrument_, order));
    }
    bool massStatus(const std::string& reqId) override {
        return send(orderMassStatusRequest(instrument_, reqId));
    }
    bool requestPositions(const std::string& reqId) override {
        return send(requestForPositions(instrument_, reqId));
    }
    bool subscribeQuotes(const std::string& reqId) override {
        return send(marketDataRequest(instrument_, reqId));
    }

    int eventFd() const override { return inbox_.fd(); }
    void dispatch(VenueListener& listener) override { inbox_.dispatch(listener); }

  private:
    bool send(FIX::Message message) {
        try {
            return FIX::Session::sendToTarget(message, settings_.session);
        } catch (const FIX::SessionNotFound&) {
            return false;
        }
    }

    const LoadedSettings settings_;
    const Instrument instrument_;
    Inbox inbox_;
    SentIndex sent_;
    Application application_;
    MaskingStoreFactory stores_;
    MaskingLogFactory logs_;
    FIX::SocketInitiator initiator_;
    bool started_ = false;
};

} // namespace

std::unique_ptr<Venue> openVenue(const std::string& path, const std::string& dictionary,
                                 std::string& error) {
    LoadedSettings settings;
    if (!loadSettings(path, dictionary, settings, error)) return nullptr;
    try {
        return std::unique_ptr<Venue>(new QuickFixVenue(std::move(settings)));
    } catch (const FIX::Exception& e) {
        // QuickFIX refuses its part of the settings here: a data dictionary it cannot read, a
        // store folder it cannot make, a time it cannot parse.
        error = "the config " + path + ": " + e.what();
        return nullptr;
    }
}

} // namespace fix
} // namespace vor
