// The panel, headless, on the real libVorandel.so in bridge mode: each command reaches an
// engine process with the calls the panel makes of the in-process engine, in the same order,
// less the questions the library answers from its mirror.
#include "panel/MainFrm.h"
#include "platform/sys/SysUtils.h"
#include "tests/engine/bridge/FakeEngine.h"
#include "tests/panel/CommandCases.h"
#include "tests/support/HeadlessTestKit.h"

#include "engine/LibraryFuncs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>

namespace vor {
namespace {

using test::FakeEngine;
using test::WaitFor;
using Log = std::vector<std::string>;

// The engine process outlives the tests: the library's mode and socket are read once.
class EngineProcess : public ::testing::Environment {
  public:
    void SetUp() override {
        folder = new test::TempFolder;
        engine = new FakeEngine(folder->path + "/engine.sock", folder->path + "/engine.log");
        engine->Greet(R"({"type":"hello","protocol":1,"role":"engine","name":"fake"})");
        ::setenv("VORANDEL_ENGINE", "bridge", 1);
        ::setenv("VORANDEL_ENGINE_SOCKET", (folder->path + "/engine.sock").c_str(), 1);
        ::setenv("VORANDEL_ENGINE_JOURNAL", (folder->path + "/journal.log").c_str(), 1);
    }
    void TearDown() override {
        delete engine;
        delete folder;
    }

    static inline test::TempFolder* folder = nullptr;
    static inline FakeEngine* engine = nullptr;
};
[[maybe_unused]] const auto* const kEngineProcess =
    ::testing::AddGlobalTestEnvironment(new EngineProcess);

// The panel in a folder of its own, in the C locale, on the engine process.
class PanelOnBridge : public ::testing::Test {
  protected:
    PanelOnBridge() {
        TMainForm::SetExecutableFolderForTesting(dir.path);
        ::setenv("LC_ALL", "C", 1);
        GetFormatSettings();
    }
    ~PanelOnBridge() override {
        ui.reset();
        TMainForm::SetExecutableFolderForTesting("");
        ::unsetenv("LC_ALL");
        GetFormatSettings();
    }

    TMainForm* StartPanel(const std::string& settings) {
        std::ofstream(dir.path + "/Vorandel.ini", std::ios::binary) << settings;
        ui = std::make_unique<HeadlessUi>(320, 200);
        TMainForm* form = ui->createForm<TMainForm>();
        ui->show();
        // The panel's first call started the bridge; the engine answers its hello.
        EXPECT_TRUE(WaitFor([&] { return !engine->Received(engine->Connections()).empty(); }));
        return form;
    }

    FakeEngine* const engine = EngineProcess::engine;
    test::TempFolder dir; // the executable's folder, with the settings
    std::unique_ptr<HeadlessUi> ui;
};

class PanelBridgeTest : public PanelOnBridge, public ::testing::WithParamInterface<CommandCase> {
  protected:
    // The engine's state for the case, once the library mirrors it.
    void SendState(Engine state) {
        const bool listed = state != Engine::Empty;
        const bool shared = state != Engine::NotShared;
        const int maxPositions = state == Engine::Full ? 2 : 100;
        const int maxOrders = state == Engine::Full ? 0 : 100;
        engine->Send(std::string(R"({"type":"state","digits":5,"shared":)") +
                     (shared ? "true" : "false") + ",\"max_positions\":" +
                     std::to_string(maxPositions) + ",\"max_orders\":" + std::to_string(maxOrders) +
                     (listed ? R"(,"positions":[11,12],"orders":[21]})"
                             : R"(,"positions":[],"orders":[]})"));
        ASSERT_TRUE(WaitFor([&] {
            return _Shared() == (shared ? 1 : 0) && _MaxPositions() == maxPositions &&
                   _MaxOrders() == maxOrders && _TotalPositions() == (listed ? 2 : 0) &&
                   _Digits() == 5;
        }));
    }

    // What reached the engine between the two marks the test sets around the click.
    Log CallsOfTheClick() {
        const int connection = engine->Connections();
        const std::string before = "_SetBreakeven(" + std::to_string(markBefore) + ")";
        const std::string after = "_SetBreakeven(" + std::to_string(markAfter) + ")";
        Log calls;
        EXPECT_TRUE(WaitFor([&] {
            calls = engine->Calls(connection);
            return std::find(calls.begin(), calls.end(), after) != calls.end();
        }));
        auto from = std::find(calls.begin(), calls.end(), before);
        auto to = std::find(from, calls.end(), after);
        return from != calls.end() ? Log(from + 1, to) : Log{};
    }

    // Marks of this test's own: the earlier tests of this process set theirs too.
    static inline int lastMark = 9000;
    const int markBefore = ++lastMark, markAfter = ++lastMark;
};

// The questions the library answers without the engine.
Log WithoutPolled(const Log& calls) {
    Log out;
    for (const auto& c : calls) {
        if (c != "_Shared" && c != "_TotalPositions" && c != "_TotalOrders" &&
            c != "_MaxPositions" && c != "_MaxOrders")
            out.push_back(c);
    }
    return out;
}

TEST_P(PanelBridgeTest, SendsTheCommandsCallsInOrder) {
    const CommandCase& c = GetParam();
    TMainForm* form = StartPanel(CommandSettings(c.Pending));
    SendState(c.State);
    ui->advance(100); // the panel reads the lists

    _SetBreakeven(markBefore);
    ui->click(c.Button.X, c.Button.Y);
    _SetBreakeven(markAfter);

    EXPECT_EQ(CallsOfTheClick(), WithoutPolled(c.Expected));
    EXPECT_TRUE(form->PauseCheckBox->Checked() == (c.Button == at::PauseCheckBox));
}

INSTANTIATE_TEST_SUITE_P(Bridge, PanelBridgeTest, ::testing::ValuesIn(Commands),
                         [](const auto& info) { return std::string(info.param.Name); });

// An engine swaps its one position for another between two polls, as when a stop loss and a
// pending order's fill come in the same 100 ms: the panel still sees a closing and then an
// opening, selects the new ticket and leaves a picture of each change.
TEST_F(PanelOnBridge, APositionSwappedBetweenTwoPollsIsClosedThenOpened) {
    TMainForm* form = StartPanel("[Screens]\r\nSaveScreen=1\r\n");
    auto sendPositions = [&](const std::string& positions) {
        engine->Send(R"({"type":"state","shared":true,"digits":5,"max_positions":20,)"
                     R"("max_orders":20,"orders":[],"positions":)" +
                     positions + "}");
    };
    auto captures = [&] {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir.path + "/Screens", ec))
            names.insert(e.path().filename().string());
        return names;
    };
    sendPositions("[7]");
    ASSERT_TRUE(WaitFor([&] {
        ui->advance(100);
        return form->TicketEdit->Text() == u"7";
    }));
    const std::set<std::string> before = captures();

    sendPositions("[8]");
    ASSERT_TRUE(WaitFor([&] { return _PositionTicket(1) != 7; })) << "the state did not arrive";
    ui->advance(200); // two polls
    EXPECT_EQ(form->TicketEdit->Text(), u"8");
    std::set<std::string> added;
    std::ranges::set_difference(captures(), before, std::inserter(added, added.end()));
    EXPECT_EQ(added, (std::set<std::string>{"#7_Close.png", "#8_Open.png"}));
    EXPECT_TRUE(WaitFor([&] {
        const Log calls = engine->Calls(engine->Connections());
        return !calls.empty() && calls.back() == "_SetSelectedPosition(8)";
    }));

    // The next test's panel starts from no positions.
    sendPositions("[]");
    EXPECT_TRUE(WaitFor([&] {
        ui->advance(100);
        return form->TicketEdit->Text().empty();
    }));
}

} // namespace
} // namespace vor
