// The server with an engine of the test's own, as any engine process uses it: the panel's calls
// reach the engine as assembled commands and settings, and what the engine's user must be told
// reaches the panel as error messages. (The rest of what the server does is tested through
// vorandel-paper's, in tests/engine/processes/paper.)
#include "engine/server/Server.h"
#include "tests/engine/base/FakeClock.h"
#include "tests/engine/server/PanelClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <poll.h>
#include <unistd.h>

namespace vor::server {
namespace {

using engine::Action;
using test::call;
using test::Client;
using test::hello;

// Records what the server hands it and answers with what the test sets.
class TestEngine final : public ServedEngine {
  public:
    engine::Journal& journal() override { return journal_; }
    engine::CommandAssembly& commands() override { return commands_; }
    void submit(engine::Command command) override { submitted.push_back(std::move(command)); }
    void setPause(bool on) override { pause = on; }
    void setBreakeven(std::int32_t points) override { breakeven = points; }
    void advance() override {}
    protocol::State state() const override { return current; }
    std::vector<std::string> takeErrors() override { return std::exchange(errors, {}); }

    std::vector<engine::Command> submitted;
    bool pause = false;
    std::int32_t breakeven = 0;
    protocol::State current{true, 3, 7, 9, {}, {}};
    std::vector<std::string> errors;

  private:
    engine::FakeClock clock_;
    engine::Journal journal_{clock_};
    engine::CommandAssembly commands_{journal_};
};

class ServerTest : public testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vorandel-server-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::string error;
        auto listener = Listener::open(dir + "/engine.sock", error);
        ASSERT_TRUE(listener) << error;
        server = std::make_unique<Server>(engine, std::move(*listener), "test engine");
    }
    void TearDown() override {
        server.reset();
        ::rmdir(dir.c_str());
    }
    // One turn of the engine process's loop, without waiting: what the sockets hold is served.
    void pump() {
        for (int i = 0; i < 3; ++i) {
            std::vector<pollfd> fds;
            server->addPollFds(fds);
            ASSERT_GE(::poll(fds.data(), fds.size(), 0), 0);
            server->serve(fds);
        }
    }
    Client connect() {
        Client c(test::connectTo(dir + "/engine.sock"));
        pump();
        return c;
    }

    std::string dir;
    TestEngine engine;
    std::unique_ptr<Server> server;
};

TEST_F(ServerTest, ThePanelsCallsReachTheEngineAsAssembledCommands) {
    Client c = connect();
    c.send(hello());
    pump();
    const protocol::Message greeting = c.next();
    ASSERT_TRUE(std::holds_alternative<protocol::Hello>(greeting));
    EXPECT_EQ(std::get<protocol::Hello>(greeting).name, "test engine");
    EXPECT_EQ(c.nextState(), engine.current);

    c.send(call("_SetSelectedOrder", "14") + call("_ResetAction") + call("_SetLotSize", "0.5") +
           call("_SetOrderPrice", "1.25") + call("_SetOrder", "true") + call("_SetSell", "true") +
           call("_SetPause", "true") + call("_SetBreakeven", "7"));
    pump();
    ASSERT_EQ(engine.submitted.size(), 1u);
    const engine::Command& sell = engine.submitted[0];
    EXPECT_EQ(sell.id, 1u);
    EXPECT_EQ(sell.action, Action::Sell);
    EXPECT_TRUE(sell.onOrders);
    EXPECT_EQ(sell.lot, 0.5);
    EXPECT_EQ(sell.price, 1.25);
    EXPECT_EQ(sell.stopLoss, std::nullopt);
    EXPECT_EQ(sell.selectedOrder, 14);
    EXPECT_TRUE(engine.pause);
    EXPECT_EQ(engine.breakeven, 7);
}

TEST_F(ServerTest, WhatTheUserMustBeToldReachesAPanelPastItsHelloAfterTheState) {
    Client c = connect();
    engine.errors = {"no session with the venue"};
    pump(); // no panel to tell yet: only the engine's journal has it
    c.send(hello());
    pump();
    EXPECT_TRUE(std::holds_alternative<protocol::Hello>(c.next()));
    EXPECT_EQ(c.nextState(), engine.current);
    EXPECT_TRUE(c.quiet());

    engine.current.positions = {12};
    engine.errors = {"command 1 rejected: the venue refused it", "the session is lost"};
    pump();
    EXPECT_EQ(c.nextState().positions, std::vector<std::int64_t>{12});
    for (const char* text : {"command 1 rejected: the venue refused it", "the session is lost"}) {
        const protocol::Message m = c.next();
        ASSERT_TRUE(std::holds_alternative<protocol::Error>(m)) << text;
        EXPECT_EQ(std::get<protocol::Error>(m).text, text);
    }
    EXPECT_TRUE(c.quiet());
}

} // namespace
} // namespace vor::server
