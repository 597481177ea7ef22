// The FIX 4.4 messages vorandel-fix sends, built from our plain requests, and the ones it reads,
// turned into our plain reports. Nothing here knows about sessions or threads.
#pragma once

#include "engine/fix/venue/Venue.h"

#include <quickfix/Message.h>

#include <string>

namespace vor {
namespace fix {

// What every order message carries besides the request itself.
struct Instrument {
    std::string symbol;
    std::string account; // empty: no Account field
    int digits = 0;      // the decimals prices are written with
};

FIX::Message newOrderSingle(const Instrument& in, const OrderRequest& order);
FIX::Message cancelReplaceRequest(const Instrument& in, const OrderRef& current,
                                  const OrderRequest& replacement);
FIX::Message cancelRequest(const Instrument& in, const OrderRef& current,
                           const std::string& clOrdId, double quantity);
FIX::Message orderStatusRequest(const Instrument& in, const OrderRef& order);
FIX::Message orderMassStatusRequest(const Instrument& in, const std::string& reqId);
FIX::Message requestForPositions(const Instrument& in, const std::string& reqId);
FIX::Message marketDataRequest(const Instrument& in, const std::string& reqId);

// What a message this side sends is about, for matching a reject to it: its ClOrdID, or the
// id of its request; empty for a message about nothing in particular.
std::string referenceOf(const FIX::Message& message);

// Readers of what the venue sends. A field that is present but malformed throws QuickFIX's
// FieldConvertError; the data dictionary has already refused most of those.
Execution readExecution(const FIX::Message& message);
CancelReject readCancelReject(const FIX::Message& message);
Reject readReject(const FIX::Message& message);
PositionReport readPositions(const FIX::Message& message);
// The bid and ask of a snapshot (35=W) or an incremental refresh (35=X) about `symbol`.
Quote readQuote(const FIX::Message& message, const std::string& symbol);

// `value` with `decimals` decimals, trailing zeros dropped when `trim` is set: FIX's decimal
// text, exact to the digits the venue expects.
std::string decimalText(double value, int decimals, bool trim);

} // namespace fix
} // namespace vor
