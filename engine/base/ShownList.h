// How the engine library shows the panel a list of tickets (positions or pending orders), in
// either of its engines. The panel re-reads a list only when its count changes, so a list
// that lost tickets and gained as many between two of its polls would look unchanged: the
// panel would keep a ticket that is gone, Close would aim at it, and neither change would
// leave a capture. A list that lost some tickets and gained others is therefore shown in two
// steps: first without the tickets that went, and with the new ones only once the panel has
// read that shorter list, which it ends by telling its selection in it. The panel then sees a
// closing and then an opening, and re-reads the list at both.
//
// Not thread-safe: its owner keeps it behind the lock of the engine's lists.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vor::engine {

class ShownList {
  public:
    using Tickets = std::vector<std::int64_t>;

    // The engine's list is now `tickets`: distinct, in the engine's order.
    void follow(Tickets tickets);
    // The same for a list of entries with a ticket each (positions, orders), whose tickets are
    // copied only when they differ from the list followed.
    template <class Entries> void followTicketsOf(const Entries& entries);
    const Tickets& engine() const { return engine_; }

    // The panel's questions. A count also notes the list the panel read.
    std::int32_t count();
    std::int64_t ticket(std::int32_t index) const; // 1-based; 0 outside the list

    // The panel told its selection in this list, as it does after each re-read: it holds the
    // list it last counted, and the tickets held back from it may follow.
    void selectionTold();

  private:
    void show();

    Tickets engine_;          // the engine's list
    Tickets shown_;           // what the panel's questions are answered from
    Tickets read_;            // shown_ as the panel last counted it
    Tickets held_;            // what the panel holds, sorted: read_ when it last told its selection
    bool readIsShown_ = true; // read_ is shown_: a count copies nothing
    bool heldIsRead_ = true;  // held_ is read_: a selection told changes nothing
};

// Both lists of one engine.
struct ShownLists {
    ShownList positions, orders;

    template <class Positions, class Orders>
    void followTicketsOf(const Positions& positionList, const Orders& orderList) {
        positions.followTicketsOf(positionList);
        orders.followTicketsOf(orderList);
    }
};

template <class Entries> void ShownList::followTicketsOf(const Entries& entries) {
    if (std::ranges::equal(entries, engine_, {}, &Entries::value_type::ticket)) return;
    Tickets tickets;
    tickets.reserve(entries.size());
    for (const auto& entry : entries)
        tickets.push_back(entry.ticket);
    follow(std::move(tickets));
}

} // namespace vor::engine
