// Screen captures on the headless fake desktop: names, folder, contents, failures.
#include "tests/panel/PanelFixture.h"
#include "tests/support/Unprivileged.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

namespace vor {
namespace {

// The desktop's pixels get a pattern of their own for each seed.
void Paint(TBitmap& desktop, std::uint32_t seed) {
    for (int y = 0; y < desktop.Height(); ++y)
        for (int x = 0; x < desktop.Width(); ++x)
            desktop.ScanLine(y)[x] = (std::uint32_t(x * 7 + seed) & 0xFF) << 16 |
                                     (std::uint32_t(y * 5 + seed) & 0xFF) << 8 |
                                     (std::uint32_t(x ^ y ^ seed) & 0xFF);
}

struct Decoded {
    int Width = 0, Height = 0;
    std::vector<std::uint32_t> Pixels; // 0x00RRGGBB
};

Decoded Decode(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Decoded d;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return d;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return d;
    d.Width = int(image.width);
    d.Height = int(image.height);
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        d.Pixels.push_back(std::uint32_t(rgb[i]) << 16 | std::uint32_t(rgb[i + 1]) << 8 |
                           rgb[i + 2]);
    return d;
}

// The top-left w x h of the desktop.
std::vector<std::uint32_t> Corner(const TBitmap& desktop, int w, int h) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.push_back(desktop.ScanLine(y)[x]);
    return out;
}

class CaptureTest : public PanelTest {
  protected:
    std::set<std::string> Captures() const {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir + "/Screens", ec))
            names.insert(e.path().filename().string());
        return names;
    }
    bool ScreensExists() const { return std::filesystem::exists(dir + "/Screens"); }
    TBitmap& Desktop() { return ui->backend().Desktop(); }
};

TEST_F(CaptureTest, OpeningAndClosingLeaveTheScreenAsItWas) {
    WriteSettings("[Screens]\r\nSaveScreen=1\r\n");
    Start(48, 32);
    EXPECT_FALSE(ScreensExists()); // never created at start
    const TBitmap* bmp = TMainFormProbe::Bmp(*form);

    Paint(Desktop(), 1);
    engine.Positions = {1001};
    Tick();
    EXPECT_EQ(form->TicketEdit->Text(), u"1001");
    Decoded open = Decode(dir + "/Screens/#1001_Open.png");
    EXPECT_EQ(open.Width, 48);
    EXPECT_EQ(open.Height, 32);
    EXPECT_EQ(open.Pixels, Corner(Desktop(), 48, 32));

    Paint(Desktop(), 2);
    engine.Positions.clear();
    Tick();
    EXPECT_EQ(Decode(dir + "/Screens/#1001_Close.png").Pixels, Corner(Desktop(), 48, 32));
    EXPECT_EQ(Captures(), (std::set<std::string>{"#1001_Open.png", "#1001_Close.png"}));
    EXPECT_EQ(TMainFormProbe::Bmp(*form), bmp); // one bitmap for every capture
}

TEST_F(CaptureTest, ThePanelShowsTheNewTicketBeforeTheScreenIsCopied) {
    WriteSettings("[Screens]\r\nSaveScreen=1\r\n");
    Start(48, 32);
    // Dark ink inside the ticket field's text area, as presented at the moment of the copy.
    bool inkAtCopy = false;
    ui->backend().OnCopyScreen = [&] {
        for (int y = 121; y < 138; ++y)
            for (int x = 42; x < 90; ++x)
                if (GetGValue(ui->readPixel(x, y)) < 0x80) inkAtCopy = true;
    };
    engine.Positions = {1001};
    Tick();
    ui->backend().OnCopyScreen = nullptr;
    EXPECT_EQ(ui->backend().CopyScreenCount(), 1);
    EXPECT_TRUE(inkAtCopy);
}

TEST_F(CaptureTest, TheBitmapKeepsTheSizeOfTheScreenAtStart) {
    WriteSettings("[Screens]\r\nSaveScreen=1\r\n");
    Start(40, 30);
    ui->backend().SetDesktop(80, 60, TPixelFormat::pf32bit);
    Paint(Desktop(), 3);
    engine.Positions = {5};
    Tick();
    const Decoded d = Decode(dir + "/Screens/#5_Open.png");
    EXPECT_EQ(d.Width, 40);
    EXPECT_EQ(d.Pixels, Corner(Desktop(), 40, 30));
}

struct NameCase {
    const char* Name;
    bool Pending;
    std::vector<std::int64_t> Before, After;
    std::set<std::string> Expected;
};

const NameCase Names[] = {
    {"NegativeTicketCloses", false, {-7, 5}, {5}, {"#-7_Close.png"}},
    {"OnlyDuplicatesOpen", false, {5}, {5, 5}, {"#0_Open.png"}},
    {"SeveralOpenBetweenTicks", false, {1}, {1, 3, 2}, {"#3_Open.png"}},
    // Of several positions closed between two ticks, the first stored slot names the picture.
    {"SeveralCloseBetweenTicks", false, {9, 4, 7}, {7}, {"#9_Close.png"}},
    {"SeveralCloseLaterSlotsStay", false, {2, 9, 4}, {2}, {"#9_Close.png"}},
    {"OneClosesOneOpens", false, {1, 2}, {1, 3}, {}},
    {"OpenAtStartInPositionsMode", false, {42, 43}, {42, 43}, {}},
    {"OpenAtStartInPendingOrdersMode", true, {42, 43}, {42, 43}, {"#42_Open.png"}},
};

class CaptureNameTest : public CaptureTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(CaptureNameTest, NamesTheChangedPosition) {
    const NameCase& c = GetParam();
    WriteSettings(std::string("[Trade]\r\nPendingOrders=") + (c.Pending ? "1" : "0") +
                  "\r\n[Screens]\r\nSaveScreen=1\r\n");
    engine.Positions = c.Before;
    Start(16, 16);
    engine.Positions = c.After;
    Tick();
    EXPECT_EQ(Captures(), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Panel, CaptureNameTest, ::testing::ValuesIn(Names),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CaptureTest, ARecurringNameReplacesTheEarlierPicture) {
    WriteSettings("[Screens]\r\nSaveScreen=1\r\n");
    engine.Positions = {5};
    Start(16, 16);
    Paint(Desktop(), 4);
    engine.Positions = {5, 5};
    Tick();
    Paint(Desktop(), 5);
    engine.Positions = {5, 5, 5};
    Tick();
    EXPECT_EQ(Captures(), std::set<std::string>{"#0_Open.png"});
    EXPECT_EQ(Decode(dir + "/Screens/#0_Open.png").Pixels, Corner(Desktop(), 16, 16));
}

// "Screens" as a plain file: no folder can be made there, which stops root too.
TEST_F(CaptureTest, AFailedSaveIsReportedAndTheNextChangeTriesAgain) {
    WriteSettings("[Screens]\r\nSaveScreen=1\r\n");
    std::ofstream(dir + "/Screens") << "not a folder";
    Start(16, 16);
    engine.Positions = {1};
    Tick();
    ASSERT_TRUE(ui->lastMessageBox());
    const std::string text = ToUtf8(ui->lastMessageBox()->Text);
    EXPECT_EQ(text.rfind("Cannot create file \"" + dir + "/Screens/#1_Open.png\". ", 0), 0u)
        << text;
    EXPECT_EQ(form->TicketEdit->Text(), u"1"); // the list was refreshed all the same
    EXPECT_EQ(engine.SelectedPosition, 1);

    Tick(); // not tried again for the same change
    EXPECT_EQ(ui->messageBoxes().size(), 1u);

    std::filesystem::remove(dir + "/Screens");
    engine.Positions = {1, 2};
    Tick();
    EXPECT_EQ(Captures(), std::set<std::string>{"#2_Open.png"});
}

// A write-protected picture is not replaced, though its folder would allow it; a folder that
// takes no new file does not stop a picture that can be written in place.
TEST_F(CaptureTest, ThePicturesPermissionsDecideNotThoseOfItsFolder) {
    struct Case {
        mode_t Folder, Picture;
        bool Refused;
    };
    const std::string picture = dir + "/Screens/#1_Open.png";
    for (const Case& c : {Case{0777, 0444, true}, Case{0555, 0666, false}}) {
        WriteSettings("[Screens]\r\nSaveScreen=1\r\n");
        std::filesystem::create_directory(dir + "/Screens");
        std::ofstream(picture) << "an older picture";
        ASSERT_EQ(::chmod(picture.c_str(), c.Picture), 0);
        ASSERT_EQ(::chmod((dir + "/Screens").c_str(), c.Folder), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
        Start(16, 16);
        engine.Positions = {1};
        const std::string wanted =
            c.Refused ? "Cannot create file \"" + picture + "\". " + std::strerror(EACCES) : "";
        const int rc = test::RunUnprivileged([&] {
            Tick();
            const std::string shown =
                ui->lastMessageBox() ? ToUtf8(ui->lastMessageBox()->Text) : "";
            if (shown != wanted) std::fprintf(stderr, "message: \"%s\"\n", shown.c_str());
            return shown == wanted ? 0 : 1;
        });
        ASSERT_EQ(::chmod((dir + "/Screens").c_str(), 0777), 0);
        if (rc == test::kCannotDrop) GTEST_SKIP() << "cannot run as an unprivileged user";
        EXPECT_EQ(rc, 0) << std::oct << c.Folder << " " << c.Picture;
        if (c.Refused) {
            EXPECT_EQ(ReadFile(picture), "an older picture");
        } else {
            EXPECT_EQ(Decode(picture).Width, 16);
        }
        EXPECT_EQ(Captures(), std::set<std::string>{"#1_Open.png"});
        engine.Positions.clear();
        std::filesystem::remove_all(dir + "/Screens");
    }
}

// The box of a failed save stays up for a second: the poll goes on under it, and the next
// failed save shows its box on top.
TEST_F(CaptureTest, TheListsFollowTheEngineWhileTheErrorBoxIsUp) {
    WriteSettings("[Screens]\r\nSaveScreen=1\r\n");
    std::ofstream(dir + "/Screens") << "not a folder";
    Start(16, 16);
    ui->backend().SetMessageBoxTime(1000);
    const std::uint64_t t0 = ui->now();
    // The engine on its own time: an order at 300 ms, three digits at 400, a position at 500.
    engine.BeforeCall = [&](std::string_view) {
        const std::uint64_t t = ui->now() - t0;
        if (t >= 300) engine.Orders = {7};
        if (t >= 400) engine.Digits = 3;
        if (t >= 500) engine.Positions = {1, 2};
    };
    struct Seen {
        String Ticket;
        std::int32_t Digits;
        std::int64_t SelectedOrder;
        int Presents;
    };
    std::vector<Seen> atBox;
    ui->backend().OnMessageBox = [&](const MessageBoxRecord&) {
        atBox.push_back({form->TicketEdit->Text(), TMainFormProbe::Digits(*form),
                         engine.SelectedOrder, ui->presentCount()});
    };
    engine.Positions = {1};
    Tick(); // returns once both boxes are answered

    const auto& boxes = ui->messageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(ToUtf8(boxes[0].Text).find("/Screens/#1_Open.png"), std::string::npos);
    EXPECT_EQ(boxes[0].OpenedAt - t0, 100u);
    EXPECT_NE(ToUtf8(boxes[1].Text).find("/Screens/#2_Open.png"), std::string::npos);
    EXPECT_EQ(boxes[1].OpenedAt - t0, 500u);
    EXPECT_EQ(boxes[1].Depth, 2); // on top of the first, which was still up
    ASSERT_EQ(atBox.size(), 2u);
    EXPECT_EQ(atBox[0].Ticket, u"1");
    EXPECT_EQ(atBox[0].Digits, 5);
    // Under the first box: the order was read and selected, the digits followed, the new
    // position shows, and the panel was repainted.
    EXPECT_EQ(atBox[1].Ticket, u"2");
    EXPECT_EQ(atBox[1].Digits, 3);
    EXPECT_EQ(atBox[1].SelectedOrder, 7);
    EXPECT_GT(atBox[1].Presents, atBox[0].Presents);
    EXPECT_EQ(engine.SelectedPosition, 2);
}

TEST_F(CaptureTest, ALinkToAFolderIsTheFolder) {
    WriteSettings("[Screens]\r\nSaveScreen=1\r\n");
    std::filesystem::create_directory(dir + "/elsewhere");
    std::filesystem::create_directory_symlink(dir + "/elsewhere", dir + "/Screens");
    Start(16, 16);
    engine.Positions = {3};
    Tick();
    EXPECT_TRUE(ui->messageBoxes().empty());
    EXPECT_TRUE(std::filesystem::exists(dir + "/elsewhere/#3_Open.png"));
}

// Pictures that the compositor sends after a while, as under XWayland: the poll goes on while
// they wait, and each change's picture is asked for in turn and written when it comes, under
// the name fixed at its change, showing the desktop as it was when it was taken.
TEST_F(CaptureTest, PicturesThatComeLaterAreWrittenInTurnWhileThePollGoesOn) {
    WriteSettings("[Screens]\r\nSaveScreen=1\r\n");
    Start(48, 32);
    ui->backend().SetScreenShotDelay(450);
    const std::uint64_t t0 = ui->now();
    // The engine on its own time: 1001 opens, 1002 opens at 200 ms, an order at 250, 1001
    // closes at 300: three changes while the first picture waits.
    engine.BeforeCall = [&](std::string_view) {
        const std::uint64_t t = ui->now() - t0;
        engine.Positions = t >= 300   ? std::vector<std::int64_t>{1002}
                           : t >= 200 ? std::vector<std::int64_t>{1001, 1002}
                                      : std::vector<std::int64_t>{1001};
        if (t >= 250) engine.Orders = {7};
    };
    // The desktop changes at every picture taken; the times tell when each was taken.
    std::vector<std::uint64_t> taken;
    ui->backend().OnCopyScreen = [&] {
        taken.push_back(ui->now() - t0);
        Paint(Desktop(), std::uint32_t(taken.size()));
    };

    ui->advance(500);
    EXPECT_EQ(form->TicketEdit->Text(), u"1002");
    EXPECT_EQ(engine.SelectedPosition, 1002);
    EXPECT_EQ(engine.SelectedOrder, 7);
    EXPECT_EQ(TMainFormProbe::Digits(*form), 5);
    EXPECT_TRUE(Captures().empty());
    EXPECT_EQ(ui->backend().ScreenShotsAsked(), 1); // the others wait their turn

    ui->advance(1000);
    ui->backend().OnCopyScreen = nullptr;
    EXPECT_EQ(taken, (std::vector<std::uint64_t>{550, 1000, 1450}));
    const char* const files[] = {"#1001_Open.png", "#1002_Open.png", "#1001_Close.png"};
    for (std::uint32_t i = 0; i < 3; ++i) {
        Paint(Desktop(), i + 1);
        EXPECT_EQ(Decode(dir + "/Screens/" + files[i]).Pixels, Corner(Desktop(), 48, 32))
            << files[i];
    }
    EXPECT_EQ(Captures().size(), 3u);
    EXPECT_TRUE(ui->messageBoxes().empty());
}

// A compositor's picture is its whole desktop: the bitmap takes the desktop's size now.
TEST_F(CaptureTest, APictureThatComesLaterHoldsTheWholeDesktopAsItIsThen) {
    WriteSettings("[Screens]\r\nSaveScreen=1\r\n");
    Start(40, 30);
    ui->backend().SetScreenShotDelay(250);
    ui->backend().SetDesktop(80, 60, TPixelFormat::pf32bit);
    Paint(Desktop(), 6);
    engine.Positions = {5};
    ui->advance(400);
    const Decoded d = Decode(dir + "/Screens/#5_Open.png");
    EXPECT_EQ(d.Width, 80);
    EXPECT_EQ(d.Pixels, Corner(Desktop(), 80, 60));
}

// A capture that fails after a while reports its reason when the answer comes; the panel went on
// meanwhile, and the next change asks again.
TEST_F(CaptureTest, ACaptureThatFailsLaterShowsItsBoxThenAndTheNextChangeTriesAgain) {
    WriteSettings("[Screens]\r\nSaveScreen=1\r\n");
    Start(16, 16);
    ui->backend().SetScreenShotDelay(300);
    ui->backend().SetScreenShotFailure(u"the desktop refused the screenshot");
    const std::uint64_t t0 = ui->now();
    engine.Positions = {1};
    ui->advance(250);
    EXPECT_EQ(form->TicketEdit->Text(), u"1");
    EXPECT_TRUE(ui->messageBoxes().empty());
    ui->advance(250);
    ASSERT_EQ(ui->messageBoxes().size(), 1u);
    EXPECT_EQ(ui->messageBoxes()[0].Text,
              u"Cannot copy the screen: the desktop refused the screenshot");
    EXPECT_EQ(ui->messageBoxes()[0].OpenedAt - t0, 400u);
    EXPECT_FALSE(ScreensExists());

    ui->backend().SetScreenShotFailure(u"");
    engine.Positions = {1, 2};
    ui->advance(500);
    EXPECT_EQ(Captures(), std::set<std::string>{"#2_Open.png"});
    EXPECT_EQ(ui->messageBoxes().size(), 1u);
}

TEST_F(CaptureTest, FreeingThePanelTakesBackTheCaptureThatWaits) {
    WriteSettings("[Screens]\r\nSaveScreen=1\r\n");
    Start(16, 16);
    ui->backend().SetScreenShotDelay(300);
    engine.Positions = {1};
    Tick();
    EXPECT_EQ(ui->backend().ScreenShotsWaiting(), 1);
    Application->Reset();
    EXPECT_EQ(ui->backend().ScreenShotsWaiting(), 0);
    EXPECT_FALSE(ScreensExists());
}

TEST_F(CaptureTest, SaveScreenOffCreatesNothing) {
    Start(16, 16);
    engine.Positions = {1};
    Tick();
    engine.Positions.clear();
    Tick();
    EXPECT_FALSE(ScreensExists());
    EXPECT_EQ(ui->backend().CopyScreenCount(), 0);
}

} // namespace
} // namespace vor
