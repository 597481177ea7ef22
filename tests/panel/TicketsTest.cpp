// Following the engine's lists: re-reads on a count change, the selection calls, browsing,
// the mode switch, the start-up sequence and counts beyond what a list keeps.
#include "tests/panel/PanelFixture.h"

namespace vor {
namespace {

const std::initializer_list<std::string_view> Selections = {"_SetSelectedPosition",
                                                            "_SetSelectedOrder"};

TEST_F(PanelTest, PositionsAreFollowedAndBrowsed) {
    Start();
    EXPECT_EQ(form->TicketEdit->Text(), u"");
    EXPECT_EQ(engine.SelectedPosition, 0);
    engine.ClearLog();
    Click(at::PreviousButton);
    Click(at::NextButton);
    EXPECT_TRUE(engine.Log.empty()); // nothing to browse

    engine.Positions = {101, 102, 103};
    Tick();
    EXPECT_EQ(form->TicketEdit->Text(), u"103");
    EXPECT_EQ(engine.Only(Selections), Log{"_SetSelectedPosition(103)"});

    engine.ClearLog();
    Click(at::NextButton); // already at the last slot
    Click(at::PreviousButton);
    Click(at::PreviousButton);
    Click(at::PreviousButton); // already at the first
    EXPECT_EQ(form->TicketEdit->Text(), u"101");
    Click(at::NextButton);
    EXPECT_EQ(form->TicketEdit->Text(), u"102");
    EXPECT_EQ(engine.Log, (Log{"_SetSelectedPosition(102)", "_SetSelectedPosition(101)",
                               "_SetSelectedPosition(102)"}));

    // One closes and another opens between two ticks: the count stays, nothing is re-read.
    engine.Positions = {101, 103, 104};
    engine.ClearLog();
    Tick();
    EXPECT_EQ(form->TicketEdit->Text(), u"102");
    EXPECT_TRUE(engine.Only(Selections).empty());

    // A change selects the last slot again, whatever the user chose.
    engine.Positions = {101, 103};
    Tick();
    EXPECT_EQ(form->TicketEdit->Text(), u"103");
    EXPECT_EQ(engine.SelectedPosition, 103);
    EXPECT_TRUE(engine.Only({"_SetSelectedOrder"}).empty()); // orders never changed

    engine.Positions.clear();
    Tick();
    EXPECT_EQ(form->TicketEdit->Text(), u"");
    EXPECT_EQ(engine.Only(Selections).back(), "_SetSelectedPosition(0)");
}

TEST_F(PanelTest, TheOtherListIsFollowedButNotShown) {
    engine.Orders = {7};
    WriteSettings("[Trade]\r\nPendingOrders=1\r\n");
    Start();
    EXPECT_EQ(form->TicketEdit->Text(), u"7");
    engine.ClearLog();
    Click(at::PreviousButton); // the one order is both first and last
    Click(at::NextButton);
    EXPECT_TRUE(engine.Log.empty());
    engine.Positions = {55};
    Tick();
    EXPECT_EQ(form->TicketEdit->Text(), u"7");
    EXPECT_EQ(engine.Only(Selections), Log{"_SetSelectedPosition(55)"});
}

TEST_F(PanelTest, TheModeSwitchKeepsTheChosenTicketWhileItLives) {
    engine.Positions = {1, 2};
    engine.Orders = {31, 32, 33};
    WriteSettings("[Trade]\r\nPendingOrders=1\r\n");
    Start();
    Click(at::PreviousButton);
    EXPECT_EQ(form->TicketEdit->Text(), u"32");

    Click(at::OrderCheckBox); // to positions
    EXPECT_EQ(form->TicketEdit->Text(), u"2");
    EXPECT_EQ(form->CloseButton->Caption(), u"Close");
    EXPECT_FALSE(form->OrderPriceEdit->Enabled());
    EXPECT_FALSE(form->PriceLabel->Enabled());

    engine.ClearLog();
    Click(at::OrderCheckBox); // back: the last order first, then the remembered one
    EXPECT_EQ(engine.Only(Selections), (Log{"_SetSelectedOrder(33)", "_SetSelectedOrder(32)"}));
    EXPECT_EQ(form->TicketEdit->Text(), u"32");
    EXPECT_EQ(form->CloseButton->Caption(), u"Delete");
    EXPECT_TRUE(form->OrderPriceEdit->Enabled());

    // The remembered order is gone: the last one stands.
    Click(at::OrderCheckBox);
    engine.Orders = {31, 33};
    engine.ClearLog();
    Click(at::OrderCheckBox);
    EXPECT_EQ(engine.Only(Selections), Log{"_SetSelectedOrder(33)"});
    EXPECT_EQ(form->TicketEdit->Text(), u"33");

    // No orders at all.
    Click(at::OrderCheckBox);
    engine.Orders.clear();
    engine.ClearLog();
    Click(at::OrderCheckBox);
    EXPECT_EQ(engine.Only(Selections), Log{"_SetSelectedOrder(0)"});
    EXPECT_EQ(form->TicketEdit->Text(), u"");
}

TEST_F(PanelTest, AZeroDigitsNeverOverwritesDigits) {
    engine.Digits = 3;
    Start();
    EXPECT_EQ(TMainFormProbe::Digits(*form), 3);
    engine.Digits = 0;
    Tick();
    EXPECT_EQ(TMainFormProbe::Digits(*form), 3);
    engine.Digits = 4;
    Tick();
    EXPECT_EQ(TMainFormProbe::Digits(*form), 4);
}

struct StartCase {
    const char* Name;
    const char* Settings; // nullptr: no file
    bool Shared;
    Log Expected;
};

const StartCase Starts[] = {
    {"NoFile",
     nullptr,
     true,
     {"_Digits", "_SetBreakeven(0)", "_TotalPositions", "_TotalPositions", "_PositionTicket(1)",
      "_SetSelectedPosition(9)", "_Shared", "_SetPause(0)"}},
    {"PendingOrdersAndPause",
     "[Trade]\r\nBreakeven=15\r\nPendingOrders=1\r\nPauseOnNewBar=1\r\n",
     true,
     {"_Digits", "_SetBreakeven(15)", "_TotalOrders", "_OrderTicket(1)", "_OrderTicket(2)",
      "_SetSelectedOrder(22)", "_Shared", "_SetPause(1)"}},
    {"NotShared",
     "[Trade]\r\nPauseOnNewBar=1\r\n",
     false,
     {"_Digits", "_SetBreakeven(0)", "_TotalPositions", "_TotalPositions", "_PositionTicket(1)",
      "_SetSelectedPosition(9)", "_Shared"}},
};

class StartTest : public PanelTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartTest, ReachesTheEngineInOrder) {
    const StartCase& c = GetParam();
    if (c.Settings) WriteSettings(c.Settings);
    engine.Positions = {9};
    engine.Orders = {21, 22};
    engine.Shared = c.Shared;
    Start();
    EXPECT_EQ(engine.Log, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Panel, StartTest, ::testing::ValuesIn(Starts),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PanelTest, NoOrderSelectionUntilTheOrdersCountFirstChanges) {
    Start();
    Tick();
    Tick();
    EXPECT_TRUE(engine.Only({"_SetSelectedOrder"}).empty());
    engine.Orders = {5};
    Tick();
    EXPECT_EQ(engine.Only({"_SetSelectedOrder"}), Log{"_SetSelectedOrder(5)"});
}

// An engine may report more than a list keeps, or a negative count: no slot outside 1..100
// is read or written, the raw count is kept so that the list is not re-read at every tick.
TEST_F(PanelTest, CountsBeyondTheListStayInsideItsSlots) {
    for (int i = 1; i <= 150; ++i)
        engine.Positions.push_back(1000 + i);
    Start();
    EXPECT_EQ(TMainFormProbe::PositionsCount(*form), 150);
    EXPECT_EQ(form->TicketEdit->Text(), u"1100");
    EXPECT_EQ(engine.Only({"_PositionTicket"}).back(), "_PositionTicket(100)");
    engine.ClearLog();
    Tick();
    EXPECT_TRUE(engine.Only({"_PositionTicket"}).empty());
    Click(at::NextButton);
    EXPECT_EQ(form->TicketEdit->Text(), u"1100");
    Click(at::PreviousButton);
    EXPECT_EQ(form->TicketEdit->Text(), u"1099");

    engine.PositionsCountOverride = -3;
    Tick();
    EXPECT_EQ(TMainFormProbe::PositionsCount(*form), -3);
    EXPECT_EQ(form->TicketEdit->Text(), u"");
    EXPECT_EQ(engine.SelectedPosition, 0);
    engine.ClearLog();
    Click(at::NextButton);
    Click(at::PreviousButton);
    EXPECT_TRUE(engine.Log.empty());
}

} // namespace
} // namespace vor

namespace vor {
namespace {

// The 100 ms poll repaints nothing while nothing changes.
TEST_F(PanelTest, AnIdlePollPaintsNothing) {
    engine.Positions = {1, 2};
    Start();
    const int presented = ui->presentCount();
    engine.ClearLog();
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_EQ(ui->presentCount(), presented);
    EXPECT_EQ(engine.LogWithout({"_TotalPositions", "_TotalOrders", "_Digits"}).size(), 0u)
        << "only the counts and the digits are asked";
}

} // namespace
} // namespace vor

namespace vor {
namespace {

// The engine moves on while the panel asks: the list is filled from the count read after the
// change test, not from the one that started the refresh.
TEST_F(PanelTest, TheListIsFilledFromTheLatestCount) {
    Start();
    int asked = 0;
    engine.Positions = {1};
    engine.BeforeCall = [&](std::string_view name) {
        if (name == "_TotalPositions" && ++asked == 2) engine.Positions = {1, 2};
    };
    Tick();
    EXPECT_EQ(TMainFormProbe::PositionsCount(*form), 2);
    EXPECT_EQ(form->TicketEdit->Text(), u"2");
}

} // namespace
} // namespace vor
