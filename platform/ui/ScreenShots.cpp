#include "platform/ui/ScreenShots.h"

#include "platform/sys/SysUtils.h"
#include "platform/ui/Forms.h"

namespace vor {

TScreenShots::TScreenShots(TComponent* AOwner) : TComponent(AOwner) {}

TScreenShots::~TScreenShots() = default;

void TScreenShots::Request(TPictureEvent OnPicture) {
    FLine.push_back(std::move(OnPicture));
    if (!FShot) AskForFirst();
}

void TScreenShots::AskForFirst() {
    FShot = CurrentBackend().TakeScreenShot(
        [this] { Application->Guarded([this] { Handle(); }, this); });
    if (FShot->Done()) Handle();
}

// The first request leaves the line before its handler runs, so that one made under the error
// box of its failure is asked for at once; after the handler the next in line is asked for, and
// then the handler's error goes on to the report.
void TScreenShots::Handle() {
    const std::unique_ptr<BackendScreenShot> shot = std::move(FShot);
    const TPictureEvent handler = std::move(FLine.front());
    FLine.pop_front();
    const std::exception_ptr error = TApplication::CaptureException([&] {
        if (const String why = shot->Failure(); !why.empty()) throw Exception(ScreenShotError(why));
        handler(*shot);
    });
    if (!FShot && !FLine.empty()) AskForFirst();
    if (error) std::rethrow_exception(error);
}

} // namespace vor
