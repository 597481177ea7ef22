#pragma once
// TScreenShots: pictures of the desktop, asked for one after another and handled in the order
// they were asked for.
#include "platform/backend/Backend.h"
#include "platform/ui/Classes.h"

#include <deque>
#include <functional>
#include <memory>

namespace vor {

// Where the window system copies the desktop at once (X11), a request's handler runs before
// Request returns, as part of the caller's own handler, and what it raises goes to the caller.
// Where the compositor sends the picture later (XWayland), the program goes on meanwhile: the
// requests wait in line, the first one's picture is asked for, and each handler runs when its
// picture arrives, under the default error report. One picture is asked for at a time, since a
// desktop may put a question to its user for each, and the next only once the last one's
// handler has read its picture. A capture that fails raises "Cannot copy the screen: <why>"
// where its handler would have run. Freeing the component takes back what still waits.
class TScreenShots : public TComponent {
  public:
    using TPictureEvent = std::function<void(BackendScreenShot& Picture)>;

    explicit TScreenShots(TComponent* AOwner);
    ~TScreenShots() override;

    void Request(TPictureEvent OnPicture);
    // Requests whose handler has not run yet.
    int Waiting() const { return int(FLine.size()); }

  private:
    void AskForFirst();
    void Handle();

    std::deque<TPictureEvent> FLine;
    std::unique_ptr<BackendScreenShot> FShot; // the first request's, until it is handled
};

} // namespace vor
