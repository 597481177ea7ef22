// A FIX 4.4 venue for the tests and for trying vorandel-fix (vorandel-fix-sim): a QuickFIX
// acceptor on localhost. It fills market orders at the price it is given, rests limit and stop
// orders until the price crosses them, answers cancels, replaces, status requests, mass status
// and position requests, publishes the bid and ask, and can be told to refuse, fill in parts,
// drop the connection or refuse logons. Its own thread answers; a test waits for what it
// expects with waitUntil. Plain types only: the tests and the program (C++20) read this header,
// its source (C++14) includes QuickFIX.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vor {
namespace fix {
namespace test {

// The engine's session as the simulator expects it: these CompIDs, the other way round, and
// this instrument.
constexpr const char* kEngineCompId = "VORANDEL";
constexpr const char* kVenueCompId = "VENUE";
constexpr const char* kSimSymbol = "EURUSD";

// An order as the venue holds it.
struct SimOrder {
    std::string clOrdId; // the current one, after any replace
    std::string orderId;
    char side = 0;    // '1' buy, '2' sell
    char ordType = 0; // '1' market, '2' limit, '3' stop
    double quantity = 0;
    double price = 0; // limit or stop price
    double cumQty = 0;
    bool open = false;
};

// A message the venue received.
struct SimMessage {
    std::string msgType;
    std::string clOrdId;
    std::string origClOrdId;
    bool possDup = false;
    std::string fix;            // the whole message, fields separated by SOH
    std::int64_t arrivedNs = 0; // when the venue's application received it, steady clock
};

// How the venue refuses the next message of a type.
enum class Refusal {
    Rejected,       // an execution report with ExecType Rejected (a new order)
    CancelRejected, // an order cancel reject (a cancel or a replace)
    SessionReject,  // a session-level reject (35=3)
    BusinessReject, // a business message reject (35=j)
    Unanswered,     // no answer at all
};

class VenueSimulator {
  public:
    struct Options {
        std::string folder;     // its message store goes here
        std::string dictionary; // the data dictionary both sides use
        std::string password;   // a logon must carry it; empty: any logon is welcome
        int port = 0;           // 0: a free port of localhost
        // Told what the venue does, one line each (sessions, orders, fills, cancels), on the
        // venue's thread; none: nothing is told.
        std::function<void(const std::string&)> tell;
    };

    explicit VenueSimulator(const Options& options);
    ~VenueSimulator();
    VenueSimulator(const VenueSimulator&) = delete;
    VenueSimulator& operator=(const VenueSimulator&) = delete;

    int port() const;

    // The market moves: the new bid and ask go to every subscriber, resting orders the price
    // crosses fill, and a fill held back by fillNextInParts takes its next part.
    void setQuote(double bid, double ask);

    // Scripts for what comes next.
    void refuseNext(const std::string& msgType, Refusal how, const std::string& text);
    // The next order that fills does so in these fractions of its quantity: the first at
    // once, each further one at the next setQuote.
    void fillNextInParts(const std::vector<double>& fractions);
    // When the next message of this type arrives, the connection drops first; the venue then
    // handles the message as usual, so its answers wait in the gap for the resend.
    void dropOnNext(const std::string& msgType);
    // Every logon is refused with this text until it is called with an empty one.
    void refuseLogons(const std::string& text);
    // A logout that arrives is taken in (received() holds it) but answered only once
    // holdLogouts(false) lets it go, as a slow venue answers it.
    void holdLogouts(bool hold);
    // From now on every execution report goes out twice, the copy marked PossResend, as a
    // venue that is not sure the first reached the engine sends it.
    void sendReportsTwice();
    // Drops the connection now; the engine's side connects again on its own.
    void dropConnection();

    // Waits until `condition` holds, re-checking whenever the venue receives something or a
    // session starts or ends; false when `seconds` pass first.
    bool waitUntil(const std::function<bool()>& condition, int seconds = 30) const;

    std::vector<SimMessage> received() const;
    int count(const std::string& msgType) const;
    std::vector<SimOrder> orders() const;
    double netPosition() const; // bought less sold
    int logons() const;
    bool loggedOn() const;

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace test
} // namespace fix
} // namespace vor
