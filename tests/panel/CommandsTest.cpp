// What each command sends to the engine, in which order, in both modes; with the engine not
// shared, at capacity and with an empty list.
#include "tests/panel/CommandCases.h"
#include "tests/panel/PanelFixture.h"

namespace vor {
namespace {

class CommandTest : public PanelTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, SendsItsCallsInOrder) {
    const CommandCase& c = GetParam();
    WriteSettings(CommandSettings(c.Pending));
    if (c.State != Engine::Empty) {
        engine.Positions = {11, 12};
        engine.Orders = {21};
    }
    if (c.State == Engine::Full) {
        engine.MaxPositions = 2; // at the maximum
        engine.MaxOrders = 0;    // a maximum of 0 refuses every order
    }
    Start();
    engine.Shared = c.State != Engine::NotShared;
    engine.ClearLog();

    Click(c.Button);

    EXPECT_EQ(engine.Log, c.Expected);
    // The pause box takes its new state whatever the engine says.
    EXPECT_TRUE(form->PauseCheckBox->Checked() == (c.Button == at::PauseCheckBox));
}

INSTANTIATE_TEST_SUITE_P(Panel, CommandTest, ::testing::ValuesIn(Commands),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PanelTest, CommasReachTheEngineAsNumbers) {
    SetLocale("ru_RU.UTF-8");
    WriteSettings("[Trade]\r\nLotSize=0,01\r\n");
    Start();
    EXPECT_EQ(form->LotEdit->Text(), u"0,01");
    engine.ClearLog();
    Click(at::BuyButton);
    EXPECT_EQ(engine.Only({"_SetLotSize"}), Log{"_SetLotSize(0.01)"});
}

TEST_F(PanelTest, ALotThatDoesNotConvertStopsBuyWithTheErrorReport) {
    Start();
    form->LotEdit->SetText(u""); // only the program can leave it so: leaving the field commits
    engine.ClearLog();
    Click(at::BuyButton);
    EXPECT_EQ(engine.Log, (Log{"_Shared", "_TotalPositions", "_MaxPositions", "_ResetAction"}));
    ASSERT_TRUE(ui->lastMessageBox());
    EXPECT_EQ(ui->lastMessageBox()->Text, u"'' is not a valid floating point value");
}

// Every switch is a window of its own: two quick presses across the edge that "Save screen"
// (from row 309) and "Pause on new bar" (to row 308) share are a click on each, never a double
// click on the second.
TEST_F(PanelTest, QuickPressesAcrossTwoSwitchesClickEach) {
    Start();
    engine.ClearLog();
    ui->mouseDown(12, 309);
    ui->mouseUp(12, 309);
    ui->mouseDown(12, 308);
    ui->mouseUp(12, 308);
    EXPECT_TRUE(form->ScreenCheckBox->Checked());
    EXPECT_TRUE(TMainFormProbe::SaveScreen(*form));
    EXPECT_TRUE(form->PauseCheckBox->Checked());
    EXPECT_EQ(engine.Log, (Log{"_Shared", "_SetPause(1)"}));
}

// A field whose commit raises (here no rounding takes 25 decimals) keeps the focus, and the
// button or switch pressed to leave it does nothing: the press is cut short by the error
// report and its release clicks nothing.
TEST_F(PanelTest, APressThatCannotCommitTheFieldDoesNothing) {
    engine.Digits = 25;
    Start();
    Type(at::StopEdit, u"1.5");
    for (TPoint p : {at::BuyButton, at::PauseCheckBox}) {
        engine.ClearLog();
        ui->backend().ClearMessageBoxes();
        Click(p);
        EXPECT_EQ(engine.Log, Log{});
        ASSERT_EQ(ui->messageBoxes().size(), 1u);
        EXPECT_EQ(ui->lastMessageBox()->Text, u"Invalid argument");
        EXPECT_EQ(form->ActiveControl(), form->StopEdit);
        EXPECT_EQ(form->StopEdit->Text(), u"1.5");
    }
    EXPECT_FALSE(form->PauseCheckBox->Checked());
}

TEST_F(PanelTest, SaveScreenFollowsItsBoxWithoutTheEngine) {
    Start();
    engine.Shared = false;
    engine.ClearLog();
    Click(at::ScreenCheckBox);
    EXPECT_TRUE(TMainFormProbe::SaveScreen(*form));
    Click(at::ScreenCheckBox);
    EXPECT_FALSE(TMainFormProbe::SaveScreen(*form));
    EXPECT_TRUE(engine.Log.empty());
}

} // namespace
} // namespace vor
