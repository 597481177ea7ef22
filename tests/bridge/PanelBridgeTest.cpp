// The panel, headless, on the real libVorandel.so in bridge mode: each command reaches an
// engine process with the calls the panel makes of the in-process engine, in the same order,
// less the questions the library answers from its mirror.
#include "panel/MainFrm.h"
#include "platform/sys/SysUtils.h"
#include "tests/bridge/FakeEngine.h"
#include "tests/panel/CommandCases.h"
#include "tests/support/HeadlessTestKit.h"

#include "engine/LibraryFuncs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace vor {
namespace {

using test::FakeEngine;
using test::WaitFor;
using Log = std::vector<std::string>;

// The engine process outlives each test: the library's mode and socket are read once.
class PanelBridgeTest : public ::testing::TestWithParam<CommandCase> {
  protected:
    static void SetUpTestSuite() {
        folder = new test::TempFolder;
        engine = new FakeEngine(folder->path + "/engine.sock", folder->path + "/engine.log");
        engine->Greet(R"({"type":"hello","protocol":1,"role":"engine","name":"fake"})");
        ::setenv("VORANDEL_ENGINE", "bridge", 1);
        ::setenv("VORANDEL_ENGINE_SOCKET", (folder->path + "/engine.sock").c_str(), 1);
        ::setenv("VORANDEL_ENGINE_JOURNAL", (folder->path + "/journal.log").c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete engine;
        delete folder;
    }

    PanelBridgeTest() {
        TMainForm::SetExecutableFolderForTesting(dir.path);
        ::setenv("LC_ALL", "C", 1);
        GetFormatSettings();
    }
    ~PanelBridgeTest() override {
        ui.reset();
        TMainForm::SetExecutableFolderForTesting("");
        ::unsetenv("LC_ALL");
        GetFormatSettings();
    }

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
    static inline test::TempFolder* folder = nullptr;
    static inline FakeEngine* engine = nullptr;
    test::TempFolder dir; // the executable's folder, with the settings
    std::unique_ptr<HeadlessUi> ui;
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
    std::ofstream(dir.path + "/Vorandel.ini", std::ios::binary) << CommandSettings(c.Pending);
    ui = std::make_unique<HeadlessUi>(320, 200);
    TMainForm* form = ui->createForm<TMainForm>();
    ui->show();
    // The panel's first call started the bridge; the engine answers its hello.
    ASSERT_TRUE(WaitFor([&] { return !engine->Received(engine->Connections()).empty(); }));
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

} // namespace
} // namespace vor
