// Arbitrary bytes from an engine, cut into reads of arbitrary sizes, through what one bridge
// connection does with them. Invariants: nothing crashes; the mirror only ever holds a state
// of the protocol's shape; the journal's waiting lines stay bounded however much arrives.
#include "engine/bridge/Bridge.h"

#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <set>

using namespace vor::bridge;
using namespace vor::protocol;

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool WellFormed(const std::vector<std::int64_t>& tickets) {
    std::set<std::int64_t> seen;
    for (std::int64_t t : tickets)
        if (t < 1 || !seen.insert(t).second) return false;
    return tickets.size() <= kMaxTickets;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Link link;
    Mirror mirror(link);
    Notes notes;
    link.open();
    Session session(mirror, notes, link, [&](const Session&) { link.greet(); });
    std::int64_t nowMs = 0;
    while (in.remaining_bytes() > 0) {
        auto read = in.ConsumeIntegralInRange<std::size_t>(1, 4096);
        nowMs += in.ConsumeIntegralInRange<int>(0, 300);
        std::string bytes = in.ConsumeBytesAsString(read);
        bool open = session.feed(bytes, nowMs);
        // The bridge's thread takes the journal's lines after each read; between takes, the
        // lines about one read are bounded by the limit a second, plus the few of the hello.
        Check(notes.take(nowMs).size() <= Notes::kPerSecond + 4,
              "more journal lines than the limit lets through");
        if (!open) break;
    }
    State s = mirror.state();
    Check(s.digits >= 0 && s.digits <= kMaxDigits, "digits out of range");
    Check(s.maxPositions >= 0 && s.maxPositions <= kMaxCount, "max_positions out of range");
    Check(s.maxOrders >= 0 && s.maxOrders <= kMaxCount, "max_orders out of range");
    Check(WellFormed(s.positions) && WellFormed(s.orders), "a ticket list of the wrong shape");
    mirror.withShown([&](vor::engine::ShownLists& l) {
        const std::int32_t count = l.positions.count();
        Check(count == static_cast<std::int32_t>(s.positions.size()),
              "the count disagrees with the list");
        Check(l.positions.ticket(0) == 0 && l.positions.ticket(count + 1) == 0,
              "a ticket outside the list");
    });
    return 0;
}
