#include "engine/processes/paper/PaperServer.h"

namespace vor::paper {

PaperServer::PaperServer(sim::SimEngine& engine, server::Listener listener)
    : engine_(engine), server_(*this, std::move(listener), kEngineName) {}

protocol::State PaperServer::state() const {
    protocol::State s;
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

} // namespace vor::paper
