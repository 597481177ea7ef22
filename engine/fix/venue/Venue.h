// A FIX 4.4 venue as vorandel-fix's engine sees it: requests in plain types go out as FIX
// messages, and what the venue answers comes back as plain types on the engine's own thread.
// Only fix/venue's sources include QuickFIX, whose headers need C++14; this header is read by
// that C++14 layer and by the C++20 engine alike, so it uses nothing newer than C++14.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vor {
namespace fix {

enum class Side : std::uint8_t { Buy, Sell };
enum class OrderType : std::uint8_t { Market, Limit, Stop };

// What the engine needs of the config: the instrument, the lot, the limits and which venue
// behaviours to count on. The logon credentials stay inside the venue.
struct VenueConfig {
    std::string session;     // "FIX.4.4:SENDER->TARGET", for the journal
    std::string bookPath;    // the engine's book, beside QuickFIX's store
    std::string dictionary;  // the data dictionary in use
    std::string symbol;      // Symbol: the one instrument traded
    double lotQuantity = 0;  // LotQuantity: the OrderQty of 1.00 lot
    std::int32_t digits = 0; // Digits: the price decimals the panel shows, 0 to 8
    std::int32_t maxPositions = 20;
    std::int32_t maxOrders = 20;
    std::int32_t barSeconds = 60;       // BarSeconds: the timeframe of pause on new bar
    std::int32_t reconcileSeconds = 10; // how long a reconciliation waits for the venue
    bool massStatus = false;            // OrderMassStatus: the venue answers 35=AF
    bool positionsRequest = false;      // RequestForPositions: the venue answers 35=AN
};

// A new order (35=D) or, with the order it replaces, a cancel/replace (35=G). `price` is the
// limit price of a limit order, the stop price of a stop order; a market order has none.
struct OrderRequest {
    std::string clOrdId;
    Side side = Side::Buy;
    OrderType type = OrderType::Market;
    double quantity = 0;
    double price = 0;
};

// Names a live order at the venue: its current ClOrdID and, once known, the venue's OrderID.
struct OrderRef {
    std::string clOrdId;
    std::string orderId;
    Side side = Side::Buy;
};

// An execution report (35=8). Numbers the venue left out are 0; chars it left out are 0.
struct Execution {
    std::string clOrdId, origClOrdId, orderId, execId;
    char execType = 0;
    char ordStatus = 0;
    char ordType = 0;
    Side side = Side::Buy;
    double orderQty = 0, price = 0, stopPx = 0;
    double lastQty = 0, lastPx = 0, cumQty = 0, leavesQty = 0, avgPx = 0;
    std::int32_t ordRejReason = -1; // -1: none given
    std::string massStatusReqId;    // set on the answers to an OrderMassStatusRequest
    std::int32_t totalReports = -1; // TotNumReports, -1: none given
    bool lastReport = false;        // LastRptRequested
    bool possDup = false;           // a resent copy of a report sent before
    std::string symbol;             // empty: the venue did not say
    std::string text;
};

// An order cancel reject (35=9): the cancel (responseTo '1') or replace ('2') of the order
// named by origClOrdId, asked for as clOrdId, was refused.
struct CancelReject {
    std::string clOrdId, origClOrdId, orderId;
    char ordStatus = 0;
    char responseTo = 0;
    std::string text;
};

// A session reject (35=3) or a business message reject (35=j) of a message this side sent.
// refId is what the rejected message was about: its ClOrdID, or the id of the request.
struct Reject {
    bool business = false;
    std::string refMsgType;
    std::string refId;
    std::int32_t refSeqNum = 0;
    std::string text;
};

// The best bid and ask, as far as one market data message told them.
struct Quote {
    bool hasBid = false, hasAsk = false;
    double bid = 0, ask = 0;
};

// An answer to a RequestForPositions: its acknowledgement (35=AO) or one report (35=AP).
struct PositionReport {
    std::string reqId;
    bool ack = false;
    std::int32_t result = 0;        // PosReqResult: 0 valid, 2 no positions, others refused
    std::int32_t totalReports = -1; // TotalNumPosReports, -1: none given
    double longQty = 0, shortQty = 0;
    std::string symbol; // empty: the venue did not say
    std::string text;
};

// The end of a session or of an attempt at one.
struct Logout {
    bool wasLoggedOn = false; // false: the logon itself failed or was refused
    bool answered = false;    // the venue sent a Logout; false: the connection just closed
    std::string text;         // the venue's Logout text, or why QuickFIX gave up
};

// What the venue reports, delivered by Venue::dispatch on the caller's thread.
class VenueListener {
  public:
    virtual void onLogon() = 0;
    virtual void onLogout(const Logout& logout) = 0;
    virtual void onExecution(const Execution& report) = 0;
    virtual void onCancelReject(const CancelReject& reject) = 0;
    virtual void onReject(const Reject& reject) = 0;
    virtual void onQuote(const Quote& quote) = 0;
    virtual void onPositions(const PositionReport& report) = 0;
    // A session event worth the journal (a message QuickFIX refused, a resend, a timeout).
    virtual void onNote(const std::string& text) = 0;

  protected:
    ~VenueListener() = default;
};

class Venue {
  public:
    virtual ~Venue() = default;

    virtual const VenueConfig& config() const = 0;

    // Connects and logs on in QuickFIX's own thread, reconnecting as its settings say.
    virtual void start() = 0;
    // Logs out (waiting a few seconds for the venue's answer) and closes the connection.
    virtual void stop() = 0;

    // Each request goes out at once; false when there is no session to send it on.
    virtual bool newOrder(const OrderRequest& order) = 0;
    virtual bool replaceOrder(const OrderRef& current, const OrderRequest& replacement) = 0;
    virtual bool cancelOrder(const OrderRef& current, const std::string& clOrdId,
                             double quantity) = 0;
    virtual bool orderStatus(const OrderRef& order) = 0;
    virtual bool massStatus(const std::string& reqId) = 0;
    virtual bool requestPositions(const std::string& reqId) = 0;
    virtual bool subscribeQuotes(const std::string& reqId) = 0;

    // Readable while reports wait: poll() it, then dispatch.
    virtual int eventFd() const = 0;
    // Hands every waiting report to the listener, in the order they came.
    virtual void dispatch(VenueListener& listener) = 0;
};

// Reads the QuickFIX settings file at `path` with the keys of our own (Symbol, LotQuantity,
// Digits, Username, Password or PasswordFile, ...) and prepares an initiator for its one
// session; `dictionary` is the data dictionary used when the file names none. Nothing connects
// before start(). On a fault in the settings it returns nullptr and says why in `error`.
std::unique_ptr<Venue> openVenue(const std::string& path, const std::string& dictionary,
                                 std::string& error);

} // namespace fix
} // namespace vor
