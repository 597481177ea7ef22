#include "engine/processes/fix/FixServer.h"

#include <utility>

namespace vor::fixprocess {
namespace {

// The protocol carries at most kMaxTickets a list. The venue can leave the book with more
// positions than the limit allows (an order found at the venue, a close that filled too much):
// the panel then follows the newest, which it selects, and the rest stay in the book.
std::vector<std::int64_t> newest(std::vector<std::int64_t> tickets) {
    if (tickets.size() > protocol::kMaxTickets)
        tickets.erase(tickets.begin(),
                      tickets.end() - static_cast<std::ptrdiff_t>(protocol::kMaxTickets));
    return tickets;
}

} // namespace

FixServer::FixServer(fix::FixEngine& engine, server::Listener listener)
    : engine_(engine), commands_(engine.journal()),
      server_(*this, std::move(listener), kEngineName) {}

protocol::State FixServer::state() const {
    protocol::State s;
    s.shared = engine_.shared();
    s.digits = engine_.digits();
    s.maxPositions = engine_.maxPositions();
    s.maxOrders = engine_.maxOrders();
    s.positions = newest(engine_.positionTickets());
    s.orders = newest(engine_.orderTickets());
    return s;
}

} // namespace vor::fixprocess
