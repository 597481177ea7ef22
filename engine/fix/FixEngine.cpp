/*
 * Opens the engine: it locks a file beside the book, loads the book, checks its symbol, raises
 * nextTicket and writes the book once before any order goes out. After that advance() drives it.
 * It takes the venue's reports, enforces the reconciliation deadline, releases held commands on a
 * new bar, hands a changed book to the BookWriter and checks that writer's last error.
 * nextWakeMs() tells the owner when that timed work is due. The send helpers add an order or
 * record a change only after the venue takes the request, setting dirty_ so the next save() writes
 * it.
 */
#include "engine/fix/FixEngine.h"

#include "engine/base/Numbers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <utility>

namespace vor::fix {
namespace {

// One engine per book: a second one would send orders the first knows nothing of, and each
// would write its own book over the other's. The lock goes with the process, however it ends.
engine::UniqueFd lockBook(const std::string& bookPath, std::string& error) {
    const std::string path = bookPath + ".lock";
    // O_NOFOLLOW refuses a symlink at the lock path, O_CLOEXEC keeps the descriptor out of child
    // processes, and a missing file is created with mode 0600.
    engine::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
    } else if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "another vorandel-fix trades on the book " + bookPath
                                     : "cannot lock " + path + ": " + std::strerror(errno);
        fd.close();
    }
    return fd;
}

} // namespace

std::unique_ptr<FixEngine> FixEngine::open(Venue& venue, const engine::Clock& clock,
                                           std::string& error) {
    const VenueConfig& config = venue.config();
    engine::UniqueFd lock = lockBook(config.bookPath, error);
    if (lock.get() < 0) return nullptr;
    Book book;
    if (!loadBook(config.bookPath, clock.wallMs(), book, error)) return nullptr;
    // An empty book may take any symbol; a book with contents must match the config.
    if (!book.empty() && book.symbol != config.symbol) {
        error = "the book " + config.bookPath + " holds positions or orders in " + book.symbol +
                ", and the config trades " + config.symbol;
        return nullptr;
    }
    book.symbol = config.symbol;
    // A book past its first run and not marked closed means the last run never reached the
    // destructor, which sets closed.
    const bool crashed = book.run > 1 && !book.closed;
    // Tickets of the engine's own, above those of any earlier run, of this book or another.
    book.nextTicket = std::max(book.nextTicket, engine::ticketFloor(clock.wallMs()));
    // After an unclean end, a further block of kTicketsSkipped numbers is passed over.
    if (crashed) book.nextTicket += Book::kTicketsSkipped;
    book.closed = false;
    // The run this opening counts is on disk before any ClOrdID of it goes out.
    if (const int err = saveBook(config.bookPath, book)) {
        error = "cannot write the book " + config.bookPath + ": " + std::strerror(err);
        return nullptr;
    }
    std::unique_ptr<FixEngine> engine(
        new FixEngine(venue, clock, std::move(lock), std::move(book)));
    engine->note(0, "book " + config.bookPath + ": " +
                        std::to_string(engine->book_.positions.size()) + " positions, " +
                        std::to_string(engine->book_.orders.size()) + " orders at the venue");
    if (crashed)
        engine->note(0, "the last run ended without closing the book: new tickets start at " +
                            std::to_string(engine->book_.nextTicket));
    return engine;
}

// pointsPerUnit_ comes from Digits: Digits 5 gives 100000.
FixEngine::FixEngine(Venue& venue, const engine::Clock& clock, engine::UniqueFd bookLock, Book book)
    : venue_(venue), config_(venue.config()), clock_(clock),
      pointsPerUnit_(std::pow(10.0, config_.digits)), bookLock_(std::move(bookLock)),
      book_(std::move(book)), writer_(config_.bookPath), journal_(clock) {}

FixEngine::~FixEngine() {
    // writer_ is destroyed after this body and before bookLock_, so this closed book is written
    // while the lock is still held.
    book_.closed = true;
    writer_.write(bookText(book_)); // the writer ends after writing it
}

// ---- state ----

std::vector<std::int64_t> FixEngine::positionTickets() const {
    std::vector<std::int64_t> tickets;
    for (const Position& p : book_.positions)
        tickets.push_back(p.ticket);
    return tickets;
}

std::vector<std::int64_t> FixEngine::orderTickets() const {
    std::vector<const VenueOrder*> listed;
    for (const VenueOrder& o : book_.orders)
        if (o.role == Role::Pending && o.listedAt > 0) listed.push_back(&o);
    std::sort(listed.begin(), listed.end(),
              [](const VenueOrder* a, const VenueOrder* b) { return a->listedAt < b->listedAt; });
    std::vector<std::int64_t> tickets;
    for (const VenueOrder* o : listed)
        tickets.push_back(o->ticket);
    return tickets;
}

// ---- the journal and the panel's errors ----

void FixEngine::fail(std::int64_t ticket, const std::string& text) {
    note(ticket, text);
    tell(ticket, text);
}

void FixEngine::tell(std::int64_t ticket, const std::string& text) {
    // Ticket 0 gives the bare text; otherwise it becomes, for example, "ticket 42: text".
    errors_.push_back(ticket == 0 ? text : "ticket " + std::to_string(ticket) + ": " + text);
}

std::vector<std::string> FixEngine::takeErrors() {
    return std::exchange(errors_, {});
}

std::string FixEngine::lots(Qty quantity) const {
    return engine::formatNumber(fromQty(quantity) / config_.lotQuantity);
}

std::string FixEngine::price(std::int64_t points) const {
    return engine::formatPrice(points, config_.digits);
}

std::string FixEngine::priceOf(double venuePrice) const {
    return price(pointsOf(venuePrice));
}

std::string FixEngine::because(const std::string& text) {
    // "" gives " (no reason given)"; "bad price" gives ": bad price".
    return text.empty() ? std::string(" (no reason given)") : ": " + text;
}

std::int64_t FixEngine::pointsOf(double venuePrice) const {
    // With Digits 5, 1.23456 times 100000 rounds to 123456; rounding to the nearest absorbs the
    // error of binary fractions.
    return std::llround(venuePrice * pointsPerUnit_);
}

double FixEngine::venuePrice(std::int64_t points) const {
    return static_cast<double>(points) / pointsPerUnit_;
}

// ---- time ----

void FixEngine::advance() {
    // Reports are dispatched before save(), so the book handed to the writer includes their
    // changes, and checkWrite() then reads the writer's latest result.
    journal_.noteLeftOutPanelLines();
    venue_.dispatch(*this);
    if (reconciliation_ && clock_.nowMs() >= reconciliation_->deadlineMs) giveUpReconciliation();
    // held_ is in arrival order, so the front holds the oldest bar; releaseHeld() runs all of
    // them.
    if (!held_.empty() && bar() > held_.front().bar) releaseHeld();
    save();
    checkWrite();
}

std::int64_t FixEngine::nextWakeMs() const {
    std::int64_t wake = journal_.countDueMs().value_or(kNever);
    // While a reconciliation runs, its deadline is taken in place of the journal's time.
    if (reconciliation_) wake = reconciliation_->deadlineMs;
    if (!held_.empty()) {
        const std::int64_t barMs = std::int64_t{config_.barSeconds} * 1000;
        // The wall clock's distance to the next bar boundary, added to the monotonic now. With
        // barSeconds 60 and wallMs % 60000 = 45000, the wake is nowMs + 15000.
        wake = std::min(wake, clock_.nowMs() + barMs - clock_.wallMs() % barMs);
    }
    // The writer tries a failed write again by itself; this notices when it succeeds.
    if (saveFailed_) wake = std::min(wake, clock_.nowMs() + BookWriter::kRetryMs);
    return wake;
}

// Bars are counted in UTC from the epoch, as a venue's charts count them.
std::int64_t FixEngine::bar() const {
    // With barSeconds 60, wall time 120500 ms is bar 2.
    return clock_.wallMs() / (std::int64_t{config_.barSeconds} * 1000);
}

// The book goes to the writer's thread: the disk's flush never holds up an order.
void FixEngine::save() {
    if (!dirty_) return;
    writer_.write(bookText(book_));
    // A failed write is retried by the writer itself, not by marking the book dirty again.
    dirty_ = false;
}

void FixEngine::checkWrite() {
    if (const int err = writer_.lastError()) {
        // The failure is told once, and the flag stays set until a write succeeds.
        if (!std::exchange(saveFailed_, true))
            fail(0, "cannot write the book " + config_.bookPath + ": " + std::strerror(err) +
                        "; trying again");
        return;
    }
    // The success line appears only after a failure was told.
    if (std::exchange(saveFailed_, false)) note(0, "the book is written again");
}

// ---- settings that act at once ----

void FixEngine::setPause(bool on) {
    if (on == pause_) return;
    pause_ = on;
    journal_.notePanel(0, on ? "pause on new bar: on" : "pause on new bar: off");
    // Turning pause off runs the held commands now instead of at the next bar.
    if (!on) releaseHeld();
}

void FixEngine::setBreakeven(std::int32_t points) {
    if (engine::setBreakevenPoints(breakeven_, points, journal_)) checkBreakeven();
}

void FixEngine::releaseHeld() {
    // Moved out first, so the loop walks a local list and held_ ends up empty.
    std::vector<Held> held = std::exchange(held_, {});
    for (const Held& h : held) {
        note(0, "command " + std::to_string(h.command.id) +
                    " released: " + (pause_ ? "a new bar opened" : "pause on new bar is off"));
        // It calls run() rather than execute(), so the pause check is skipped but shared() is
        // checked now; a held command may still be refused.
        run(h.command);
    }
    save();
}

// ---- orders at the venue ----

OrderRequest FixEngine::request(const VenueOrder& o) const {
    // Quantity and price are converted from the book's units to the venue's.
    return {o.clOrdId, o.side, o.type, fromQty(o.quantity), venuePrice(o.price)};
}

bool FixEngine::send(VenueOrder order) {
    if (!venue_.newOrder(request(order))) return false;
    book_.orders.push_back(std::move(order));
    dirty_ = true;
    return true;
}

bool FixEngine::sendReplace(VenueOrder& o, OrderChange change) {
    // The copy only builds the request; o keeps its fields, and only the change is stored on it.
    VenueOrder next = o;
    next.clOrdId = change.clOrdId;
    next.type = change.type;
    next.quantity = change.quantity;
    next.price = change.price;
    // The order is named by its current ClOrdID, the venue's orderId and its side.
    if (!venue_.replaceOrder({o.clOrdId, o.orderId, o.side}, request(next))) return false;
    o.change = std::move(change);
    dirty_ = true;
    return true;
}

bool FixEngine::sendCancel(VenueOrder& o, std::uint64_t command) {
    OrderChange change;
    change.kind = OrderChange::Kind::Cancel;
    change.clOrdId = book_.newId();
    change.command = command;
    // The cancel names the order's quantity. Command 0 marks a cancel the engine sends itself, as
    // protect() does.
    if (!venue_.cancelOrder({o.clOrdId, o.orderId, o.side}, change.clOrdId, fromQty(o.quantity)))
        return false;
    o.change = std::move(change);
    dirty_ = true;
    return true;
}

void FixEngine::finish(const VenueOrder& o) {
    // Marks the book dirty so the next save() writes it.
    book_.finish(o);
    dirty_ = true;
}

} // namespace vor::fix
