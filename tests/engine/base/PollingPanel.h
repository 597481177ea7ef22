// The panel's side of one shown list, as its timer polls it: the count at each poll and, when
// it differs from the list the panel holds, a re-read (the count again, every ticket) that
// ends with the panel telling its selection.
#pragma once

#include "engine/base/ShownList.h"

namespace vor::engine {

class PollingPanel {
  public:
    explicit PollingPanel(ShownList& list) : list_(list) {}

    // One poll; the list the panel holds after it.
    const ShownList::Tickets& poll() {
        if (list_.count() == static_cast<std::int32_t>(holds_.size())) return holds_;
        holds_.clear();
        const std::int32_t count = list_.count();
        for (std::int32_t i = 1; i <= count; ++i)
            holds_.push_back(list_.ticket(i));
        list_.selectionTold();
        return holds_;
    }

    // Polls until the list the panel holds stops changing: each list it held on the way.
    std::vector<ShownList::Tickets> pollUntilSteady() {
        std::vector<ShownList::Tickets> seen;
        for (int i = 0; i < 10; ++i) {
            const ShownList::Tickets before = holds_;
            if (poll() == before) break;
            seen.push_back(holds_);
        }
        return seen;
    }

  private:
    ShownList& list_;
    ShownList::Tickets holds_;
};

} // namespace vor::engine
