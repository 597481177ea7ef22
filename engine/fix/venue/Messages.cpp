/*
 * Builds the FIX 4.4 requests the engine sends out of its plain order and request structs, and
 * reads the venue's messages back into plain report structs. The builders share small setters:
 * setInstrument for Symbol and Account, setOrder for the order's own fields, and setOrigin for the
 * order being changed. The readers go through text, letter, number, whole and yes, which turn an
 * absent field into an empty string, 0 or a chosen sentinel instead of throwing. Decimal fields
 * are written as text from decimalText. No state is kept, so the functions can be called in any
 * order.
 */
#include "engine/fix/venue/Messages.h"

#include <quickfix/FieldConvertors.h>
#include <quickfix/FixFields.h>
#include <quickfix/FixValues.h>
#include <quickfix/fix44/MarketDataRequest.h>

#include <cstdio>
#include <ctime>

namespace vor {
namespace fix {
namespace {

// Quantities are written with up to eight decimals: finer than any venue's lot step.
constexpr int kQuantityDecimals = 8;

// Every side other than Buy is written as a sell.
char sideChar(Side side) {
    return side == Side::Buy ? FIX::Side_BUY : FIX::Side_SELL;
}

char typeChar(OrderType type) {
    switch (type) {
    case OrderType::Market:
        return FIX::OrdType_MARKET;
    case OrderType::Limit:
        return FIX::OrdType_LIMIT;
    case OrderType::Stop:
        return FIX::OrdType_STOP;
    }
    // Reached only for a value outside the three listed cases, which goes out as a market order
    // type.
    return FIX::OrdType_MARKET;
}

// Only the header's MsgType is set here; each builder adds the body fields itself.
FIX::Message messageOf(const char* msgType) {
    FIX::Message m;
    m.getHeader().setField(FIX::MsgType(msgType));
    return m;
}

// The field is set as text, not as a double, so the wire carries exactly the digits decimalText
// chose.
void setDecimal(FIX::FieldMap& m, int tag, double value, int decimals, bool trim) {
    m.setField(tag, decimalText(value, decimals, trim));
}

void setNow(FIX::FieldMap& m) {
    // The second argument asks for three fractional digits (milliseconds), and a default
    // UtcTimeStamp holds the current time.
    m.setField(FIX::TransactTime(FIX::UtcTimeStamp(), 3));
}

void setInstrument(FIX::FieldMap& m, const Instrument& in) {
    // An empty account leaves the Account field out of the message.
    if (!in.account.empty()) m.setField(FIX::Account(in.account));
    m.setField(FIX::Symbol(in.symbol));
}

// The order's own fields, shared by 35=D and 35=G.
void setOrder(FIX::FieldMap& m, const Instrument& in, const OrderRequest& order) {
    // In a 35=G this is the replacement's new id; the id being replaced goes in OrigClOrdID
    // through setOrigin.
    m.setField(FIX::ClOrdID(order.clOrdId));
    setInstrument(m, in);
    m.setField(FIX::Side(sideChar(order.side)));
    setNow(m);
    // Quantities are trimmed, so 3 goes out as "3" and 0.25 as "0.25".
    setDecimal(m, FIX::FIELD::OrderQty, order.quantity, kQuantityDecimals, true);
    m.setField(FIX::OrdType(typeChar(order.type)));
    // Limit and stop orders both take order.price, as Price or StopPx; a market order carries
    // neither. With 5 digits, 1.1 is written "1.10000", untrimmed.
    if (order.type == OrderType::Limit)
        setDecimal(m, FIX::FIELD::Price, order.price, in.digits, false);
    if (order.type == OrderType::Stop)
        setDecimal(m, FIX::FIELD::StopPx, order.price, in.digits, false);
    // A resting order stays until it fills or is cancelled; a market order takes the venue's
    // own time in force.
    if (order.type != OrderType::Market)
        m.setField(FIX::TimeInForce(FIX::TimeInForce_GOOD_TILL_CANCEL));
}

// OrigClOrdID is always set; OrderID is set only once the venue's id is known.
void setOrigin(FIX::FieldMap& m, const OrderRef& current) {
    m.setField(FIX::OrigClOrdID(current.clOrdId));
    if (!current.orderId.empty()) m.setField(FIX::OrderID(current.orderId));
}

// An absent field yields an empty string instead of a FieldNotFound, so the readers below treat
// absent and empty alike.
std::string text(const FIX::FieldMap& m, int tag) {
    return m.isSetField(tag) ? m.getField(tag) : std::string();
}

// Only the first character is kept; an absent field gives 0.
char letter(const FIX::FieldMap& m, int tag) {
    const std::string s = text(m, tag);
    return s.empty() ? 0 : s[0];
}

// Absent gives 0, so a missing price cannot be told apart from a zero one; a present but malformed
// value throws FieldConvertError.
double number(const FIX::FieldMap& m, int tag) {
    const std::string s = text(m, tag);
    return s.empty() ? 0 : FIX::DoubleConvertor::convert(s);
}

// The caller picks the value for an absent field, so it can choose one the field would not carry
// itself.
std::int32_t whole(const FIX::FieldMap& m, int tag, std::int32_t absent) {
    const std::string s = text(m, tag);
    return s.empty() ? absent : FIX::IntConvertor::convert(s);
}

// Only an exact "Y" is true; "N", an absent field or any other text is false.
bool yes(const FIX::FieldMap& m, int tag) {
    return text(m, tag) == "Y";
}

// Today's date at the venue's clearing, as FIX writes a local market date; UTC stands for it.
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buf[16];
    // The buffer fits the eight digits of year, month and day plus the terminator.
    std::strftime(buf, sizeof buf, "%Y%m%d", &utc);
    return buf;
}

// A bid or an offer entry of a market data message, when it is about our symbol.
void readEntry(const FIX::FieldMap& entry, const std::string& symbol, Quote& q) {
    const std::string entrySymbol = text(entry, FIX::FIELD::Symbol);
    // An entry that names no symbol is taken as ours; one that names another symbol is skipped.
    if (!entrySymbol.empty() && entrySymbol != symbol) return;
    // An entry without a price leaves the quote as it was.
    if (!entry.isSetField(FIX::FIELD::MDEntryPx)) return;
    const char type = letter(entry, FIX::FIELD::MDEntryType);
    const double px = number(entry, FIX::FIELD::MDEntryPx);
    // Entry types other than bid and offer are ignored; a later bid entry overwrites an earlier
    // one, so the last one wins.
    if (type == FIX::MDEntryType_BID) {
        q.hasBid = true;
        q.bid = px;
    } else if (type == FIX::MDEntryType_OFFER) {
        q.hasAsk = true;
        q.ask = px;
    }
}

} // namespace

std::string decimalText(double value, int decimals, bool trim) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = buf;
    // Trimming needs a '.', or "100" would lose its zeros. With 8 decimals, 2.5 becomes
    // "2.50000000" and then "2.5"; 2.0 becomes "2." and then "2".
    if (trim && s.find('.') != std::string::npos) {
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
    }
    return s;
}

FIX::Message newOrderSingle(const Instrument& in, const OrderRequest& order) {
    FIX::Message m = messageOf(FIX::MsgType_NewOrderSingle);
    setOrder(m, in, order);
    return m;
}

FIX::Message cancelReplaceRequest(const Instrument& in, const OrderRef& current,
                                  const OrderRequest& replacement) {
    FIX::Message m = messageOf(FIX::MsgType_OrderCancelReplaceRequest);
    // OrigClOrdID and OrderID come from the current order; setOrder then fills the replacement's
    // own fields into the same message.
    setOrigin(m, current);
    setOrder(m, in, replacement);
    return m;
}

FIX::Message cancelRequest(const Instrument& in, const OrderRef& current,
                           const std::string& clOrdId, double quantity) {
    FIX::Message m = messageOf(FIX::MsgType_OrderCancelRequest);
    setOrigin(m, current);
    // The cancel gets its own new ClOrdID, while current.clOrdId goes in as OrigClOrdID.
    m.setField(FIX::ClOrdID(clOrdId));
    setInstrument(m, in);
    // The side comes from the current order; the quantity is whatever the caller passes.
    m.setField(FIX::Side(sideChar(current.side)));
    setNow(m);
    setDecimal(m, FIX::FIELD::OrderQty, quantity, kQuantityDecimals, true);
    return m;
}

FIX::Message orderStatusRequest(const Instrument& in, const OrderRef& order) {
    FIX::Message m = messageOf(FIX::MsgType_OrderStatusRequest);
    if (!order.orderId.empty()) m.setField(FIX::OrderID(order.orderId));
    m.setField(FIX::ClOrdID(order.clOrdId));
    setInstrument(m, in);
    m.setField(FIX::Side(sideChar(order.side)));
    return m;
}

FIX::Message orderMassStatusRequest(const Instrument& in, const std::string& reqId) {
    FIX::Message m = messageOf(FIX::MsgType_OrderMassStatusRequest);
    m.setField(FIX::MassStatusReqID(reqId));
    // The request covers all orders; the only filter added is Account, when one is set.
    m.setField(FIX::MassStatusReqType(FIX::MassStatusReqType_STATUS_FOR_ALL_ORDERS));
    if (!in.account.empty()) m.setField(FIX::Account(in.account));
    return m;
}

FIX::Message requestForPositions(const Instrument& in, const std::string& reqId) {
    FIX::Message m = messageOf(FIX::MsgType_RequestForPositions);
    m.setField(FIX::PosReqID(reqId));
    m.setField(FIX::PosReqType(FIX::PosReqType_POSITIONS));
    setInstrument(m, in);
    // AccountType is sent only with an Account, since it describes that account.
    if (!in.account.empty())
        m.setField(FIX::AccountType(FIX::AccountType_ACCOUNT_IS_CARRIED_ON_CUSTOMER_SIDE_OF_BOOKS));
    m.setField(FIX::ClearingBusinessDate(today()));
    setNow(m);
    return m;
}

FIX::Message marketDataRequest(const Instrument& in, const std::string& reqId) {
    // Snapshot plus updates at depth 1, which is the top of the book only.
    FIX44::MarketDataRequest m(
        FIX::MDReqID(reqId),
        FIX::SubscriptionRequestType(FIX::SubscriptionRequestType_SNAPSHOT_PLUS_UPDATES),
        FIX::MarketDepth(1));
    m.set(FIX::MDUpdateType(FIX::MDUpdateType_FULL_REFRESH));
    FIX44::MarketDataRequest::NoMDEntryTypes types;
    // Each pass adds one NoMDEntryTypes entry, so the request asks for bids and offers.
    for (char type : {FIX::MDEntryType_BID, FIX::MDEntryType_OFFER}) {
        types.set(FIX::MDEntryType(type));
        m.addGroup(types);
    }
    FIX44::MarketDataRequest::NoRelatedSym symbol;
    symbol.set(FIX::Symbol(in.symbol));
    m.addGroup(symbol);
    return m;
}

std::string referenceOf(const FIX::Message& m) {
    // The first tag present wins, searched in this order; order messages resolve to their ClOrdID.
    for (int tag : {FIX::FIELD::ClOrdID, FIX::FIELD::MDReqID, FIX::FIELD::MassStatusReqID,
                    FIX::FIELD::PosReqID})
        if (m.isSetField(tag)) return m.getField(tag);
    return std::string();
}

Execution readExecution(const FIX::Message& m) {
    Execution e;
    e.clOrdId = text(m, FIX::FIELD::ClOrdID);
    e.origClOrdId = text(m, FIX::FIELD::OrigClOrdID);
    e.orderId = text(m, FIX::FIELD::OrderID);
    e.execId = text(m, FIX::FIELD::ExecID);
    e.execType = letter(m, FIX::FIELD::ExecType);
    e.ordStatus = letter(m, FIX::FIELD::OrdStatus);
    e.ordType = letter(m, FIX::FIELD::OrdType);
    // Any side other than sell, including an absent one, is read as Buy.
    e.side = letter(m, FIX::FIELD::Side) == FIX::Side_SELL ? Side::Sell : Side::Buy;
    e.orderQty = number(m, FIX::FIELD::OrderQty);
    e.price = number(m, FIX::FIELD::Price);
    e.stopPx = number(m, FIX::FIELD::StopPx);
    e.lastQty = number(m, FIX::FIELD::LastQty);
    e.lastPx = number(m, FIX::FIELD::LastPx);
    e.cumQty = number(m, FIX::FIELD::CumQty);
    e.leavesQty = number(m, FIX::FIELD::LeavesQty);
    e.avgPx = number(m, FIX::FIELD::AvgPx);
    // -1 marks an absent OrdRejReason, and also an absent TotNumReports below.
    e.ordRejReason = whole(m, FIX::FIELD::OrdRejReason, -1);
    e.massStatusReqId = text(m, FIX::FIELD::MassStatusReqID);
    e.totalReports = whole(m, FIX::FIELD::TotNumReports, -1);
    e.lastReport = yes(m, FIX::FIELD::LastRptRequested);
    // PossDupFlag sits in the header, not the body.
    e.possDup = yes(m.getHeader(), FIX::FIELD::PossDupFlag);
    e.symbol = text(m, FIX::FIELD::Symbol);
    e.text = text(m, FIX::FIELD::Text);
    return e;
}

CancelReject readCancelReject(const FIX::Message& m) {
    CancelReject r;
    r.clOrdId = text(m, FIX::FIELD::ClOrdID);
    r.origClOrdId = text(m, FIX::FIELD::OrigClOrdID);
    r.orderId = text(m, FIX::FIELD::OrderID);
    r.ordStatus = letter(m, FIX::FIELD::OrdStatus);
    r.responseTo = letter(m, FIX::FIELD::CxlRejResponseTo);
    r.text = text(m, FIX::FIELD::Text);
    return r;
}

Reject readReject(const FIX::Message& m) {
    Reject r;
    // True only for a 35=j business reject; any other message read here counts as a session
    // reject.
    r.business = text(m.getHeader(), FIX::FIELD::MsgType) == FIX::MsgType_BusinessMessageReject;
    r.refMsgType = text(m, FIX::FIELD::RefMsgType);
    r.refId = text(m, FIX::FIELD::BusinessRejectRefID);
    // 0 marks an absent RefSeqNum.
    r.refSeqNum = whole(m, FIX::FIELD::RefSeqNum, 0);
    r.text = text(m, FIX::FIELD::Text);
    return r;
}

PositionReport readPositions(const FIX::Message& m) {
    PositionReport p;
    // True for the acknowledgement of a request, false for a position report.
    p.ack = text(m.getHeader(), FIX::FIELD::MsgType) == FIX::MsgType_RequestForPositionsAck;
    p.reqId = text(m, FIX::FIELD::PosReqID);
    p.result = whole(m, FIX::FIELD::PosReqResult, 0);
    p.totalReports = whole(m, FIX::FIELD::TotalNumPosReports, -1);
    p.symbol = text(m, FIX::FIELD::Symbol);
    p.text = text(m, FIX::FIELD::Text);
    // QuickFIX numbers groups from 1, so the loop runs from 1 to n inclusive. Quantities add up
    // across groups: LongQty 2 and 3 give longQty 5.
    const std::size_t n = m.groupCount(FIX::FIELD::NoPositions);
    for (std::size_t i = 1; i <= n; ++i) {
        const FIX::FieldMap& g = m.getGroupRef(static_cast<int>(i), FIX::FIELD::NoPositions);
        p.longQty += number(g, FIX::FIELD::LongQty);
        p.shortQty += number(g, FIX::FIELD::ShortQty);
    }
    return p;
}

Quote readQuote(const FIX::Message& m, const std::string& symbol) {
    Quote q;
    const std::string bodySymbol = text(m, FIX::FIELD::Symbol);
    // A message about another symbol returns a quote with neither hasBid nor hasAsk set.
    if (!bodySymbol.empty() && bodySymbol != symbol) return q;
    const std::size_t n = m.groupCount(FIX::FIELD::NoMDEntries);
    for (std::size_t i = 1; i <= n; ++i) {
        const FIX::FieldMap& entry = m.getGroupRef(static_cast<int>(i), FIX::FIELD::NoMDEntries);
        // An incremental delete takes a level away; the next new entry brings the price.
        if (letter(entry, FIX::FIELD::MDUpdateAction) == FIX::MDUpdateAction_DELETE) continue;
        readEntry(entry, symbol, q);
    }
    return q;
}

} // namespace fix
} // namespace vor
