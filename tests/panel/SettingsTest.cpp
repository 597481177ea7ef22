// Vorandel.ini: what the panel writes at closing, what it keeps of a file it did not write,
// how it reads values back, and a write that fails.
#include "tests/panel/PanelFixture.h"
#include "tests/support/Unprivileged.h"

#include <cstdio>
#include <iterator>
#include <sys/stat.h>

namespace vor {
namespace {

TEST_F(PanelTest, AFirstStartPlacesTheWindowAndWritesTheWholeFileAtExit) {
    Start();
    EXPECT_EQ(ui->window().Position(), (TPoint{10, 95}));
    EXPECT_EQ(form->LotEdit->Text(), u"0.01");
    EXPECT_EQ(form->StopEdit->Text(), u"0.00000");
    EXPECT_EQ(form->OrderPriceEdit->Text(), u"0.00000");
    EXPECT_EQ(form->BreakevenEdit->Text(), u"0");
    EXPECT_EQ(form->ActiveControl(), nullptr); // no control holds the focus until clicked

    Click(at::MinimizeButton);
    EXPECT_TRUE(ui->window().Minimized());
    EXPECT_FALSE(std::filesystem::exists(dir + "/Vorandel.ini"));
    ui->window().Restore();
    ui->settle();

    Click(at::ExitButton);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(Settings(), "[Position]\r\nTop=95\r\nLeft=10\r\n"
                          "[Trade]\r\nDigits=5\r\nBreakeven=0\r\nLotSize=0.01\r\nStopLoss=0\r\n"
                          "TakeProfit=0\r\nOrderPrice=0\r\nPendingOrders=0\r\nPauseOnNewBar=0\r\n"
                          "[Screens]\r\nSaveScreen=0\r\n");
}

TEST_F(PanelTest, ASavedFileComesBackAsItWas) {
    WriteSettings("[Position]\r\nTop=-40\r\nLeft=2500\r\n"
                  "[Trade]\r\nDigits=3\r\nBreakeven=12\r\nLotSize=0.5\r\nStopLoss=1.25\r\n"
                  "TakeProfit=1.5\r\nOrderPrice=1.125\r\nPendingOrders=1\r\nPauseOnNewBar=1\r\n"
                  "[Screens]\r\nSaveScreen=1\r\n");
    engine.Digits = 0; // the file's digits count
    Start();
    EXPECT_EQ(ui->window().Position(), (TPoint{2500, -40})); // off the screen: kept
    EXPECT_EQ(form->BreakevenEdit->Text(), u"12");
    EXPECT_EQ(form->LotEdit->Text(), u"0.50");
    EXPECT_EQ(form->StopEdit->Text(), u"1.250");
    EXPECT_EQ(form->ProfitEdit->Text(), u"1.500");
    EXPECT_EQ(form->OrderPriceEdit->Text(), u"1.125");
    EXPECT_TRUE(form->OrderCheckBox->Checked());
    EXPECT_TRUE(form->PauseCheckBox->Checked());
    EXPECT_TRUE(form->ScreenCheckBox->Checked());
    EXPECT_EQ(form->CloseButton->Caption(), u"Delete");

    // A breakeven typed but not committed is not written.
    Click(at::BreakevenEdit);
    ui->typeText(u"9");
    form->Close();
    EXPECT_EQ(Settings(), "[Position]\r\nTop=-40\r\nLeft=2500\r\n"
                          "[Trade]\r\nDigits=3\r\nBreakeven=12\r\nLotSize=0.5\r\nStopLoss=1.25\r\n"
                          "TakeProfit=1.5\r\nOrderPrice=1.125\r\nPendingOrders=1\r\n"
                          "PauseOnNewBar=1\r\n[Screens]\r\nSaveScreen=1\r\n");
}

TEST_F(PanelTest, WhatThePanelDoesNotUseSurvivesASave) {
    WriteSettings("; kept\r\n[Other]\r\nColour=blue\r\n\r\n[trade]\r\nlotsize = 2\r\n"
                  "Extra=1\r\n\r\n[Position]\r\nTop=5\r\n");
    Start();
    EXPECT_EQ(form->LotEdit->Text(), u"2.00");
    form->Close();
    EXPECT_EQ(Settings(), "; kept\r\n[Other]\r\nColour=blue\r\n\r\n[trade]\r\nlotsize = 2\r\n"
                          "Extra=1\r\nDigits=5\r\nBreakeven=0\r\nStopLoss=0\r\nTakeProfit=0\r\n"
                          "OrderPrice=0\r\nPendingOrders=0\r\nPauseOnNewBar=0\r\n\r\n"
                          "[Position]\r\nTop=5\r\nLeft=10\r\n[Screens]\r\nSaveScreen=0\r\n");
}

struct ReadCase {
    const char* Name;
    const char* Locale;
    const char* Trade; // lines of the [Trade] section
    TSPCEdit* TMainForm::*Edit;
    const char16_t* Shown;
};

const ReadCase Reads[] = {
    {"HalfRoundsAwayFromZero", "C", "LotSize=0.125", &TMainForm::LotEdit, u"0.13"},
    {"ShownUnbounded", "C", "LotSize=150", &TMainForm::LotEdit, u"150.00"},
    {"NegativePrice", "C", "StopLoss=-5", &TMainForm::StopEdit, u"-5.00000"},
    {"CommaUnderPoint", "C", "LotSize=0,05", &TMainForm::LotEdit, u"0.01"},
    {"PointUnderComma", "ru_RU.UTF-8", "LotSize=0.05", &TMainForm::LotEdit, u"0,01"},
    {"WholeUnderComma", "ru_RU.UTF-8", "OrderPrice=0", &TMainForm::OrderPriceEdit, u"0,00000"},
    {"Exponent", "C", "TakeProfit=5E-5", &TMainForm::ProfitEdit, u"0.00005"},
    {"Garbage", "C", "LotSize=lots", &TMainForm::LotEdit, u"0.01"},
};

class ReadTest : public PanelTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTest, ShowsTheValueAsRead) {
    const ReadCase& c = GetParam();
    SetLocale(c.Locale);
    WriteSettings(std::string("[Trade]\r\n") + c.Trade + "\r\n");
    Start();
    EXPECT_EQ(ToUtf8((form->*c.Edit)->Text()), ToUtf8(c.Shown));
}

INSTANTIATE_TEST_SUITE_P(Panel, ReadTest, ::testing::ValuesIn(Reads),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PanelTest, OnlyIntegersAreBooleans) {
    WriteSettings(
        "[Trade]\r\nPendingOrders=true\r\nPauseOnNewBar=2\r\n[Screens]\r\nSaveScreen=yes\r\n");
    Start();
    EXPECT_FALSE(form->OrderCheckBox->Checked());
    EXPECT_EQ(form->CloseButton->Caption(), u"Close");
    EXPECT_TRUE(form->PauseCheckBox->Checked());
    EXPECT_FALSE(TMainFormProbe::SaveScreen(*form));
}

TEST_F(PanelTest, TheEnginesDigitsWinAndAreWritten) {
    WriteSettings("[Trade]\r\nDigits=2\r\n");
    engine.Digits = 4;
    Start();
    EXPECT_EQ(form->StopEdit->Text(), u"0.0000");
    form->Close();
    EXPECT_NE(Settings().find("Digits=4\r\n"), std::string::npos);
}

// The settings cannot be written (a folder where the file should be stops root too): the
// error shows, the window stays, and neither a capture nor a second close touches what the
// first close released.
TEST_F(PanelTest, AFailedWriteKeepsThePanelOpenAndUsable) {
    std::filesystem::create_directory(dir + "/Vorandel.ini");
    WriteSettings(""); // no effect: it is a folder
    Start();
    Click(at::ScreenCheckBox);
    Click(at::ExitButton);
    ASSERT_TRUE(ui->lastMessageBox());
    EXPECT_EQ(ToUtf8(ui->lastMessageBox()->Text), "Unable to write to " + dir + "/Vorandel.ini");
    EXPECT_FALSE(Application->Terminated());
    EXPECT_TRUE(ui->window().Shown());

    engine.Positions = {77};
    Tick();
    EXPECT_EQ(form->TicketEdit->Text(), u"77");
    EXPECT_TRUE(std::filesystem::exists(dir + "/Screens/#77_Open.png"));

    ui->closeRequest();
    EXPECT_EQ(ui->messageBoxes().size(), 2u);
    EXPECT_FALSE(Application->Terminated());

    std::filesystem::remove(dir + "/Vorandel.ini");
    Click(at::ExitButton);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_NE(Settings().find("SaveScreen=1"), std::string::npos);
}

// A line that starts with "[" but has no "]" is no header: the keys below it stay in the
// section above, so they load and are written back in place, not added a second time.
TEST_F(PanelTest, AStrayBracketLineKeepsTheKeysBelowIt) {
    const std::string file = "[Position]\r\nTop=40\r\n[moved it by hand\r\nLeft=30\r\n"
                             "[Trade]\r\nDigits=5\r\nBreakeven=0\r\nLotSize=0.01\r\nStopLoss=0\r\n"
                             "TakeProfit=0\r\nOrderPrice=0\r\nPendingOrders=0\r\n"
                             "PauseOnNewBar=0\r\n[Screens]\r\nSaveScreen=0\r\n";
    WriteSettings(file);
    Start();
    EXPECT_EQ(ui->window().Position(), (TPoint{30, 40}));
    Click(at::ExitButton);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(Settings(), file);
}

// The executable's folder takes no new file, the prepared Vorandel.ini can be written: Exit
// and the window manager's close both write it in place and end the panel.
TEST_F(PanelTest, AProtectedFolderWithAWritableFileStillCloses) {
    for (const bool byWindowManager : {false, true}) {
        WriteSettings("[Screens]\r\nSaveScreen=0\r\n");
        Start();
        Click(at::ScreenCheckBox);
        ASSERT_EQ(::chmod((dir + "/Vorandel.ini").c_str(), 0666), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
        const int rc = test::RunUnprivileged([&] {
            if (byWindowManager)
                ui->closeRequest();
            else
                Click(at::ExitButton);
            if (ui->lastMessageBox())
                std::fprintf(stderr, "%s\n", ToUtf8(ui->lastMessageBox()->Text).c_str());
            return Application->Terminated() ? 0 : 1;
        });
        ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
        if (rc == test::kCannotDrop) GTEST_SKIP() << "cannot run as an unprivileged user";
        EXPECT_EQ(rc, 0) << (byWindowManager ? "close request" : "Exit");
        const std::string ini = Settings();
        EXPECT_NE(ini.find("[Screens]\r\nSaveScreen=1\r\n"), std::string::npos) << ini;
        EXPECT_NE(ini.find("[Position]\r\nTop=95\r\nLeft=10\r\n"), std::string::npos) << ini;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    }
}

// A write-protected Vorandel.ini is not replaced, though the folder would allow it: the close
// fails with the platform's message and the panel stays.
TEST_F(PanelTest, AWriteProtectedFileKeepsThePanelOpen) {
    const std::string file = "[Position]\r\nTop=95\r\n";
    WriteSettings(file);
    Start();
    ASSERT_EQ(::chmod((dir + "/Vorandel.ini").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    const std::string expected = "Unable to write to " + dir + "/Vorandel.ini";
    const int rc = test::RunUnprivileged([&] {
        Click(at::ExitButton);
        if (Application->Terminated()) return 1;
        if (!ui->lastMessageBox() || ToUtf8(ui->lastMessageBox()->Text) != expected) return 2;
        return ui->window().Shown() ? 0 : 3;
    });
    if (rc == test::kCannotDrop) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(rc, 0) << "1: the panel ended; 2: no message or another one; 3: the window went";
    EXPECT_EQ(Settings(), file);
}

} // namespace
} // namespace vor
