// The FIX engine against the venue simulator over a real FIX session on localhost: a private
// folder for the config, QuickFIX's store and logs and the book; commands built as the panel
// builds them; waits that end with the event they wait for.
#pragma once

#include "engine/fix/FixEngine.h"
#include "engine/fix/venue/Venue.h"
#include "tests/engine/base/FakeClock.h"
#include "tests/engine/fix/sim/VenueSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vor::fix::test {

// Long enough for a loaded machine; a wait ends as soon as its event comes.
inline constexpr int kWaitSeconds = 30;
inline constexpr double kBid = 1.10000, kAsk = 1.10002;
inline constexpr double kLot = 100000; // the config's LotQuantity

// A test's own folder, removed after it unless VORANDEL_FIX_TEST_KEEP is set (to read
// QuickFIX's logs and the book of a failed test).
class TempFolder {
  public:
    TempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorandel-fix-XXXXXX";
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() {
        if (std::getenv("VORANDEL_FIX_TEST_KEEP")) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A session key set to a value, or taken out with an empty one.
using ConfigChanges = std::vector<std::pair<std::string, std::string>>;

class FixTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        std::filesystem::create_directories(folder_.path() + "/venue");
        VenueSimulator::Options options;
        options.folder = folder_.path() + "/venue";
        options.dictionary = VORANDEL_FIX_DICTIONARY;
        options.password = venuePassword_;
        sim_ = std::make_unique<VenueSimulator>(options);
        sim_->setQuote(kBid, kAsk);
    }
    void TearDown() override {
        // QuickFIX's threads end at their next one-second tick: both sides end at once.
        std::thread venueEnds([&] { sim_.reset(); });
        stopEngine();
        venueEnds.join();
        if (HasFailure()) { // the engine's own account of what happened
            for (const std::string& line : journal_)
                std::printf("journal: %s\n", line.c_str());
        }
    }

    std::string enginePath(const std::string& name) const {
        return folder_.path() + "/engine/" + name;
    }

    // The keys a venue's test environment needs and no more, changed as asked; `tail` is
    // added after the session.
    std::string writeConfig(const ConfigChanges& changes = {}, const std::string& tail = "") {
        std::map<std::string, std::string> session{
            {"SenderCompID", kEngineCompId},
            {"TargetCompID", kVenueCompId},
            {"SocketConnectHost", "127.0.0.1"},
            {"SocketConnectPort", std::to_string(sim_->port())},
            {"HeartBtInt", "30"},
            {"FileStorePath", enginePath("store")},
            {"FileLogPath", enginePath("log")},
            {"Symbol", "EURUSD"},
            {"LotQuantity", "100000"},
            {"Digits", "5"},
        };
        for (const auto& [key, value] : changes) {
            if (value.empty())
                session.erase(key);
            else
                session[key] = value;
        }
        std::string text = "[DEFAULT]\n# one second between reconnections keeps the tests short\n"
                           "ReconnectInterval=1\n\n[SESSION]\n";
        for (const auto& [key, value] : session)
            text += key + "=" + value + "\n";
        text += tail;
        std::filesystem::create_directories(folder_.path() + "/engine");
        const std::string path = enginePath("vorandel-fix.cfg");
        std::ofstream(path) << text;
        return path;
    }

    std::string openError(const ConfigChanges& changes, const std::string& tail = "") {
        std::string error;
        auto venue = openVenue(writeConfig(changes, tail), VORANDEL_FIX_DICTIONARY, error);
        return venue ? std::string() : error;
    }

    // Opens the venue and the engine on a config, starts the session and waits until the
    // engine is shared (unless told not to wait).
    void startEngine(const ConfigChanges& changes = {}, bool waitShared = true) {
        std::string error;
        venue_ = openVenue(writeConfig(changes), VORANDEL_FIX_DICTIONARY, error);
        ASSERT_TRUE(venue_) << error;
        engine_ = FixEngine::open(*venue_, clock_, error);
        ASSERT_TRUE(engine_) << error;
        venue_->start();
        if (waitShared) {
            ASSERT_TRUE(pumpUntil([&] { return engine_->shared(); })) << errors();
        }
    }

    void stopEngine() {
        if (venue_) venue_->stop();
        if (engine_) {
            engine_->advance();
            collect();
        }
        engine_.reset();
        venue_.reset();
    }

    // Runs the engine until `done` holds: each round takes what the venue sent, then waits on
    // the venue's descriptor for the next report.
    bool pumpUntil(const std::function<bool()>& done, int seconds = kWaitSeconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            engine_->advance();
            collect();
            if (done()) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            // As the engine's owner waits: for the venue, or for the engine's next timed work.
            std::int64_t wait = left.count();
            if (engine_->nextWakeMs() != FixEngine::kNever)
                wait = std::clamp<std::int64_t>(engine_->nextWakeMs() - clock_.nowMs(), 0, wait);
            pollfd p{venue_->eventFd(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(wait));
        }
    }

    void collect() {
        for (auto& e : engine_->takeJournal())
            journal_.push_back(std::move(e.text));
        for (auto& e : engine_->takeErrors())
            errors_.push_back(std::move(e));
    }

    static bool has(const std::vector<std::string>& lines, const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    bool journalHas(const std::string& text) const { return has(journal_, text); }
    bool errorHas(const std::string& text) const { return has(errors_, text); }
    std::string errors() const {
        std::string all;
        for (const std::string& e : errors_)
            all += e + "\n";
        return all;
    }

    // ---- commands as the panel builds them ----

    engine::Command command(engine::Action action, bool onOrders) {
        engine::Command c;
        c.id = ++commands_;
        c.action = action;
        c.onOrders = onOrders;
        return c;
    }
    void submit(const engine::Command& c) {
        engine_->execute(c);
        collect();
    }
    void market(engine::Action side, double lot) {
        engine::Command c = command(side, false);
        c.lot = lot;
        submit(c);
    }
    void pending(engine::Action side, double lot, double price) {
        engine::Command c = command(side, true);
        c.lot = lot;
        c.price = price;
        submit(c);
    }
    void modifyPosition(std::int64_t ticket, double sl, double tp) {
        engine::Command c = command(engine::Action::Modify, false);
        c.selectedPosition = ticket;
        c.stopLoss = sl;
        c.takeProfit = tp;
        submit(c);
    }
    void modifyOrder(std::int64_t ticket, double price, double sl, double tp) {
        engine::Command c = command(engine::Action::Modify, true);
        c.selectedOrder = ticket;
        c.price = price;
        c.stopLoss = sl;
        c.takeProfit = tp;
        submit(c);
    }
    void closePosition(std::int64_t ticket) {
        engine::Command c = command(engine::Action::Close, false);
        c.selectedPosition = ticket;
        submit(c);
    }
    void deleteOrder(std::int64_t ticket) {
        engine::Command c = command(engine::Action::Close, true);
        c.selectedOrder = ticket;
        submit(c);
    }

    // ---- what the engine and the venue hold ----

    std::size_t positions() const { return engine_->positionTickets().size(); }
    std::size_t orders() const { return engine_->orderTickets().size(); }

    // Waits for the list to grow past `before` and returns its newest ticket, 0 on a timeout.
    std::int64_t waitNewPosition(std::size_t before) {
        if (!pumpUntil([&] { return positions() > before; })) return 0;
        return engine_->positionTickets().back();
    }
    std::int64_t waitNewOrder(std::size_t before) {
        if (!pumpUntil([&] { return orders() > before; })) return 0;
        return engine_->orderTickets().back();
    }

    const Position* position(std::int64_t ticket) const {
        for (const Position& p : engine_->book().positions)
            if (p.ticket == ticket) return &p;
        return nullptr;
    }
    const VenueOrder* bookOrder(std::int64_t ticket, Role role) const {
        for (const VenueOrder& o : engine_->book().orders)
            if (o.ticket == ticket && o.role == role) return &o;
        return nullptr;
    }

    // Whether an order of the ticket still waits for the venue's answer.
    bool busyAtVenue(std::int64_t ticket) const {
        for (const VenueOrder& o : engine_->book().orders)
            if (o.ticket == ticket && (o.change || !o.acknowledged)) return true;
        return false;
    }

    // The venue's open orders of a side and type ('2' limit, '3' stop).
    std::vector<SimOrder> venueOrders(char side, char type) const {
        std::vector<SimOrder> out;
        for (const SimOrder& o : sim_->orders())
            if (o.open && o.side == side && o.ordType == type) out.push_back(o);
        return out;
    }
    std::size_t venueOpenOrders() const {
        std::size_t n = 0;
        for (const SimOrder& o : sim_->orders())
            n += o.open;
        return n;
    }
    // Waits until the venue holds exactly one open order of this side and type, at `price`.
    bool waitVenueOrder(char side, char type, double price, double quantity) {
        return pumpUntil([&] {
            auto v = venueOrders(side, type);
            return v.size() == 1 && std::abs(v[0].price - price) < 1e-9 &&
                   std::abs(v[0].quantity - v[0].cumQty - quantity) < 1e-6;
        });
    }

    std::string venuePassword_; // set before SetUp for a venue that checks the logon
    TempFolder folder_;
    std::unique_ptr<VenueSimulator> sim_;
    engine::FakeClock clock_;
    std::unique_ptr<Venue> venue_;
    std::unique_ptr<FixEngine> engine_;
    std::vector<std::string> journal_, errors_;
    std::uint64_t commands_ = 0;
};

} // namespace vor::fix::test
