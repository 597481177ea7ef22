#include "tests/panel/PanelPicture.h"

#include "panel/MainFrm.h"
#include "platform/sys/SysUtils.h"
#include "tests/support/HeadlessTestKit.h"
#include "tests/support/RecordingEngine.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vor {
namespace {

// A folder of its own standing for the executable's, so that no settings file changes the
// picture; removed when the drawing is done.
class TScratchFolder {
  public:
    TScratchFolder() {
        char tmpl[] = "/tmp/vorandel-picture.XXXXXX";
        if (!::mkdtemp(tmpl)) throw std::runtime_error("cannot make a scratch folder");
        FPath = tmpl;
        TMainForm::SetExecutableFolderForTesting(FPath);
    }
    ~TScratchFolder() {
        TMainForm::SetExecutableFolderForTesting("");
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

  private:
    std::string FPath;
};

// The C locale for the numbers (a point as separator), whatever the machine's.
class TPlainLocale {
  public:
    TPlainLocale() {
        setenv("LC_ALL", "C", 1);
        GetFormatSettings();
    }
    ~TPlainLocale() {
        unsetenv("LC_ALL");
        GetFormatSettings();
    }
    TPlainLocale(const TPlainLocale&) = delete;
    TPlainLocale& operator=(const TPlainLocale&) = delete;
};

} // namespace

void DrawReadmePicture(TBitmap& bmp) {
    test::RecordingEngine& engine = test::RecordingEngine::Instance();
    engine.Reset();
    engine.Positions = {48213};
    {
        TScratchFolder folder;
        TPlainLocale locale;
        HeadlessUi ui(1280, 1024);
        ui.createForm<TMainForm>();
        ui.show();
        ui.advance(100); // one tick: the position is read and its ticket shown
        const TBitmap& frame = ui.window().Frame();
        bmp.SetPixelFormat(TPixelFormat::pf32bit);
        bmp.SetSize(frame.Width(), frame.Height());
        bmp.Canvas().CopyFrom(0, 0, frame, {0, 0, frame.Width(), frame.Height()});
    }
    engine.Reset();
}

} // namespace vor
