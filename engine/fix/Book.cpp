/*
 * Keeps the fix engine's book as JSON text. The enum and struct mappings let nlohmann turn
 * positions, orders and their changes into JSON, loadBook parses a file into a Book and counts a
 * new run, bookText dumps one, and saveBook hands that text to writeFileSafely. The Book's lookups
 * search its lists in order. finish and retire put an order's ClOrdIDs in the bounded done queue
 * before the order is erased, so isDone can still recognize a late report about it.
 */
#include "engine/fix/Book.h"

#include "engine/base/SafeFile.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace vor::fix {

// These strings are what the file holds; as with nlohmann's macro, a string not listed here reads
// back as the first pair's value.
NLOHMANN_JSON_SERIALIZE_ENUM(Side, {{Side::Buy, "buy"}, {Side::Sell, "sell"}})
NLOHMANN_JSON_SERIALIZE_ENUM(OrderType, {{OrderType::Market, "market"},
                                         {OrderType::Limit, "limit"},
                                         {OrderType::Stop, "stop"}})
NLOHMANN_JSON_SERIALIZE_ENUM(Role, {{Role::Entry, "entry"},
                                    {Role::Pending, "pending"},
                                    {Role::StopLoss, "stop loss"},
                                    {Role::TakeProfit, "take profit"},
                                    {Role::Exit, "exit"}})
NLOHMANN_JSON_SERIALIZE_ENUM(OrderChange::Kind, {{OrderChange::Kind::Replace, "replace"},
                                                 {OrderChange::Kind::Cancel, "cancel"}})

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Position, ticket, side, quantity, openPrice,
                                                stopLoss, takeProfit, breakevenDone)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(OrderChange, kind, clOrdId, type, quantity, price,
                                                stopLoss, takeProfit, command)

namespace {

// A file with any other version makes loadBook fail rather than guess at its layout.
constexpr int kBookVersion = 1;

using nlohmann::json;

// Digits are prepended, so the most significant one ends up first: 71 gives 'z' (71 % 36 = 35),
// then 1, so "1z"; 0 gives "0".
std::string base36(std::uint64_t n) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    do {
        s.insert(s.begin(), digits[n % 36]);
        n /= 36;
    } while (n > 0);
    return s;
}

} // namespace

// A VenueOrder's change is optional: written only while one is in flight.
void to_json(json& j, const VenueOrder& o) {
    // statusAsked is not written, so every order read back starts with it false.
    j = json{
        {"clOrdId", o.clOrdId},   {"orderId", o.orderId},       {"role", o.role},
        {"ticket", o.ticket},     {"fillTicket", o.fillTicket}, {"side", o.side},
        {"type", o.type},         {"quantity", o.quantity},     {"price", o.price},
        {"cumQty", o.cumQty},     {"avgPx", o.avgPx},           {"acknowledged", o.acknowledged},
        {"stopLoss", o.stopLoss}, {"takeProfit", o.takeProfit}, {"listedAt", o.listedAt},
        {"leftAsIs", o.leftAsIs}, {"command", o.command}};
    if (o.change) j["change"] = *o.change;
}

// Every key but change is required: at() throws on a missing one, and loadBook reports that as a
// book it cannot read.
void from_json(const json& j, VenueOrder& o) {
    j.at("clOrdId").get_to(o.clOrdId);
    j.at("orderId").get_to(o.orderId);
    j.at("role").get_to(o.role);
    j.at("ticket").get_to(o.ticket);
    j.at("fillTicket").get_to(o.fillTicket);
    j.at("side").get_to(o.side);
    j.at("type").get_to(o.type);
    j.at("quantity").get_to(o.quantity);
    j.at("price").get_to(o.price);
    j.at("cumQty").get_to(o.cumQty);
    j.at("avgPx").get_to(o.avgPx);
    j.at("acknowledged").get_to(o.acknowledged);
    j.at("stopLoss").get_to(o.stopLoss);
    j.at("takeProfit").get_to(o.takeProfit);
    j.at("listedAt").get_to(o.listedAt);
    j.at("leftAsIs").get_to(o.leftAsIs);
    j.at("command").get_to(o.command);
    if (j.contains("change")) o.change = j.at("change").get<OrderChange>();
}

// Rounds to the nearest step: 0.123456789 × 1e8 = 12345678.9 becomes 12345679.
Qty toQty(double quantity) {
    return std::llround(quantity * kQtyScale);
}

double fromQty(Qty quantity) {
    return static_cast<double>(quantity) / kQtyScale;
}

Position* Book::position(std::int64_t ticket) {
    auto it = std::find_if(positions.begin(), positions.end(),
                           [&](const Position& p) { return p.ticket == ticket; });
    return it == positions.end() ? nullptr : &*it;
}

VenueOrder* Book::order(std::int64_t ticket, Role role) {
    auto it = std::find_if(orders.begin(), orders.end(), [&](const VenueOrder& o) {
        return o.ticket == ticket && o.role == role;
    });
    return it == orders.end() ? nullptr : &*it;
}

VenueOrder* Book::find(const std::string& clOrdId, const std::string& origClOrdId,
                       const std::string& orderId) {
    // An empty id matches nothing, so a report with no OrigClOrdID or OrderID cannot pick an order
    // whose field is also empty.
    auto is = [](const std::string& a, const std::string& b) { return !a.empty() && a == b; };
    // The first order in list order that matches on any of the four ids wins.
    for (VenueOrder& o : orders) {
        const std::string changeId = o.change ? o.change->clOrdId : std::string();
        if (is(clOrdId, o.clOrdId) || is(clOrdId, changeId) || is(origClOrdId, o.clOrdId) ||
            is(orderId, o.orderId))
            return &o;
    }
    return nullptr;
}

bool Book::isDone(const std::string& clOrdId) const {
    return !clOrdId.empty() && std::find(done.begin(), done.end(), clOrdId) != done.end();
}

void Book::retire(const std::string& clOrdId) {
    done.push_back(clOrdId);
    // Only the newest kDoneKept (1000) are kept, so isDone no longer recognizes ClOrdIDs older
    // than that.
    while (done.size() > kDoneKept)
        done.pop_front();
}

void Book::finish(const VenueOrder& finished) {
    retire(finished.clOrdId);
    if (finished.change) retire(finished.change->clOrdId);
    // The order is erased by address, so `finished` must be an element of `orders`. Its ClOrdIDs
    // are retired first, because the reference no longer refers to an order once it is erased.
    std::erase_if(orders, [&](const VenueOrder& o) { return &o == &finished; });
}

std::string Book::newId() {
    // For example, prefix "Vk", run 3 and nextId 7 give "Vk-3-7", and nextId moves to 8.
    return idPrefix + "-" + std::to_string(run) + "-" + std::to_string(nextId++);
}

bool Book::ours(const std::string& clOrdId) const {
    // The dash is part of the check, so a longer prefix that merely starts with this one does not
    // count as ours.
    return clOrdId.starts_with(idPrefix + "-");
}

bool loadBook(const std::string& path, std::int64_t nowMs, Book& book, std::string& error) {
    std::string bytes;
    const engine::ReadResult read = engine::readWholeFile(path, bytes);
    if (read == engine::ReadResult::Missing) {
        // A missing file is a new book, and this opening is its first run.
        book = Book{};
        // The book's birth time keeps its ClOrdIDs apart from those of an earlier book that
        // was deleted, which the venue may still remember.
        book.idPrefix = "V" + base36(static_cast<std::uint64_t>(nowMs));
        book.run = 1;
        return true;
    }
    try {
        // Throwing here sends a failed read to the same catch, so it gets the same kind of error
        // text as a bad file.
        if (read == engine::ReadResult::Failed)
            throw std::runtime_error("it is not a readable file");
        const json j = json::parse(bytes);
        if (j.at("version").get<int>() != kBookVersion)
            throw std::runtime_error("it is of another version");
        Book b;
        j.at("symbol").get_to(b.symbol);
        j.at("idPrefix").get_to(b.idPrefix);
        // Each load counts one more run than the file recorded, so newId cannot repeat an id from
        // an earlier run.
        b.run = j.at("run").get<std::int64_t>() + 1;
        j.at("closed").get_to(b.closed);
        j.at("nextTicket").get_to(b.nextTicket);
        j.at("nextListed").get_to(b.nextListed);
        j.at("positions").get_to(b.positions);
        j.at("orders").get_to(b.orders);
        j.at("done").get_to(b.done);
        // The caller's book is replaced only after every field has parsed, so a failed load leaves
        // it as it was.
        book = std::move(b);
        return true;
    } catch (const std::exception& e) {
        error = "the book " + path + " cannot be read: " + e.what();
        return false;
    }
}

std::string bookText(const Book& book) {
    const json j{{"version", kBookVersion},       {"symbol", book.symbol},
                 {"idPrefix", book.idPrefix},     {"run", book.run},
                 {"closed", book.closed},         {"nextTicket", book.nextTicket},
                 {"nextListed", book.nextListed}, {"positions", book.positions},
                 {"orders", book.orders},         {"done", book.done}};
    // dump(1) indents each level by one space; the text ends with a newline.
    return j.dump(1) + "\n";
}

int saveBook(const std::string& path, const Book& book) {
    return engine::writeFileSafely(path, bookText(book));
}

} // namespace vor::fix
