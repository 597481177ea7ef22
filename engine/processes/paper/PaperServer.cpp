#include "engine/processes/paper/PaperServer.h"

#include <utility>

namespace vor::paper {

// A command the engine refuses is in its journal; the panel's library shows it to the trader,
// who would otherwise see nothing happen.
PaperServer::PaperServer(sim::SimEngine& engine, server::Listener listener)
    : engine_(engine), server_(*this, std::move(listener), kEngineName) {
    engine_.onRefusal([this](const std::string& why) {
        if (refusals_.size() < kMaxWaitingRefusals)
            refusals_.push_back("command refused: " + why);
        else
            ++leftOut_;
    });
}

std::vector<std::string> PaperServer::takeErrors() {
    if (leftOut_ > 0) {
        refusals_.push_back(std::to_string(std::exchange(leftOut_, 0)) + " more commands refused");
    }
    return std::exchange(refusals_, {});
}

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
