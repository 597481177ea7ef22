#pragma once
// The main form on the headless backend with the recording engine, in a folder of the test's
// own standing for the executable's (ctest runs tests side by side).
#include "panel/MainFrm.h"
#include "platform/sys/SysUtils.h"
#include "tests/panel/Places.h"
#include "tests/support/HeadlessTestKit.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace vor {

// Reads the form's private state.
struct TMainFormProbe {
    static std::int32_t Digits(const TMainForm& f) { return f.Digits; }
    static std::int32_t Breakeven(const TMainForm& f) { return f.Breakeven; }
    static std::int32_t PositionsCount(const TMainForm& f) { return f.PositionsCount; }
    static std::int32_t PositionIndex(const TMainForm& f) { return f.PositionIndex; }
    static std::int32_t OrdersCount(const TMainForm& f) { return f.OrdersCount; }
    static bool SaveScreen(const TMainForm& f) { return f.SaveScreen; }
    static const TBitmap* Bmp(const TMainForm& f) { return f.Bmp.get(); }
};

class PanelTest : public ::testing::Test {
  protected:
    PanelTest() {
        engine.Reset();
        char tmpl[] = "/tmp/vorandel-panel.XXXXXX";
        dir = ::mkdtemp(tmpl);
        TMainForm::SetExecutableFolderForTesting(dir);
        SetLocale("C");
    }
    ~PanelTest() override {
        ui.reset();
        TMainForm::SetExecutableFolderForTesting("");
        engine.Reset();
        std::error_code ec;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir, ec);
        unsetenv("LC_ALL");
        GetFormatSettings();
    }

    // The locale of the form's TFS and of the global format settings of the settings file.
    static void SetLocale(const char* name) {
        setenv("LC_ALL", name, 1);
        GetFormatSettings();
    }

    void WriteSettings(const std::string& text) const {
        std::ofstream(dir + "/Vorandel.ini", std::ios::binary) << text;
    }
    std::string ReadFile(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string Settings() const { return ReadFile(dir + "/Vorandel.ini"); }

    // Creates and shows the panel on a desktop of the given size, in place of one started
    // before (whose going takes the backend with it).
    TMainForm& Start(int screenWidth = 320, int screenHeight = 200) {
        ui.reset();
        ui = std::make_unique<HeadlessUi>(screenWidth, screenHeight);
        form = ui->createForm<TMainForm>();
        ui->show();
        return *form;
    }

    void Click(TPoint p, TMouseButton b = TMouseButton::mbLeft) { ui->click(p.X, p.Y, b); }
    // Puts text into a field the way a user does: click, wipe, type.
    void Type(TPoint field, const String& text) {
        Click(field);
        ui->pressKey(VK_END);
        for (int i = 0; i < 24; ++i)
            ui->pressKey(VK_BACK);
        ui->typeText(text);
    }
    void Tick() { ui->advance(100); }

    test::RecordingEngine& engine = test::RecordingEngine::Instance();
    std::string dir;
    std::unique_ptr<HeadlessUi> ui;
    TMainForm* form = nullptr;
};

using Log = std::vector<std::string>;

} // namespace vor
