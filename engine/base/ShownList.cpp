#include "engine/base/ShownList.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace vor::engine {

namespace {

ShownList::Tickets sorted(ShownList::Tickets tickets) {
    std::ranges::sort(tickets);
    return tickets;
}

} // namespace

void ShownList::follow(Tickets tickets) {
    if (tickets == engine_) return;
    engine_ = std::move(tickets);
    show();
}

std::int32_t ShownList::count() {
    if (!readIsShown_) {
        read_ = shown_;
        readIsShown_ = true;
        heldIsRead_ = false;
    }
    return static_cast<std::int32_t>(shown_.size());
}

std::int64_t ShownList::ticket(std::int32_t index) const {
    return index >= 1 && std::size_t(index) <= shown_.size() ? shown_[std::size_t(index) - 1] : 0;
}

void ShownList::selectionTold() {
    if (heldIsRead_) return; // the trader stepping through the list the panel holds
    held_ = sorted(read_);
    heldIsRead_ = true;
    show();
}

// The engine's list, unless it lost tickets that the panel holds and also gained new ones:
// then the tickets the panel holds that are still there, in the engine's order, until the panel
// has read that list and so seen the loss. Several losses and gains show the same way, and so
// does a list that changes again while its new tickets are held back.
void ShownList::show() {
    const Tickets engine = sorted(engine_);
    const bool lost = !std::ranges::includes(engine, held_);
    const bool gained = !std::ranges::includes(held_, engine);
    Tickets next;
    next.reserve(engine_.size());
    if (lost && gained) {
        std::ranges::copy_if(engine_, std::back_inserter(next),
                             [&](std::int64_t t) { return std::ranges::binary_search(held_, t); });
    } else {
        next = engine_;
    }
    if (next == shown_) return;
    shown_ = std::move(next);
    readIsShown_ = false;
}

} // namespace vor::engine
