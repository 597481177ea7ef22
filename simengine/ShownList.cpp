#include "simengine/ShownList.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace vor::sim {

namespace {

bool holds(const ShownList::Tickets& list, std::int64_t ticket) {
    return std::ranges::find(list, ticket) != list.end();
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
    }
    return static_cast<std::int32_t>(shown_.size());
}

std::int64_t ShownList::ticket(std::int32_t index) const {
    return index >= 1 && std::size_t(index) <= shown_.size() ? shown_[std::size_t(index) - 1] : 0;
}

void ShownList::selectionTold() {
    held_ = read_;
    show();
}

// The engine's list, unless it lost tickets that the panel holds and also gained new ones:
// then the tickets the panel holds that are still there, in the engine's order, until the panel
// has read that list and so seen the loss. Several losses and gains show the same way, and so
// does a list that changes again while its new tickets are held back.
void ShownList::show() {
    const bool lost =
        std::ranges::any_of(held_, [&](std::int64_t t) { return !holds(engine_, t); });
    const bool gained =
        std::ranges::any_of(engine_, [&](std::int64_t t) { return !holds(held_, t); });
    Tickets next;
    if (lost && gained) {
        std::ranges::copy_if(engine_, std::back_inserter(next),
                             [&](std::int64_t t) { return holds(held_, t); });
    } else {
        next = engine_;
    }
    if (next == shown_) return;
    shown_ = std::move(next);
    readIsShown_ = false;
}

} // namespace vor::sim
