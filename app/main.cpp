// The program's entry: the application title, the single-instance guard, the main form and
// the message loop.
#include "app/AppIcon.h"
#include "app/SingleInstance.h"
#include "panel/MainFrm.h"
#include "platform/backend/x11/X11Backend.h"
#include "platform/sys/Strings.h"
#include "platform/ui/Forms.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// What to do without an X display. A Wayland desktop runs X programs through XWayland; a
// virtual display there would run the panel where nobody sees it.
const char* NoDisplayAdvice() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland)
        return "On a Wayland desktop the panel runs through XWayland: enable XWayland in the "
               "compositor, so that DISPLAY names its display, and start the panel again.";
    return "The panel needs an X display: set DISPLAY, or start it under a virtual one with "
           "xvfb-run.";
}

} // namespace

int main() {
    using namespace vor;
    std::string error;
    std::unique_ptr<Backend> backend = CreateX11Backend(error);
    if (!backend) {
        std::fprintf(stderr, "vorandel: %s.\n%s\n", error.c_str(), NoDisplayAdvice());
        return 1;
    }
    SetCurrentBackend(std::move(backend));

    try {
        Application->SetTitle(u"Vorandel");
        if (AlreadyRunning()) {
            // The copy that runs is neither activated nor told.
            Application->MessageBox(u"Программа уже запущена", Application->Title());
            return 0;
        }
        Application->Initialize();
        Application->SetMainFormOnTaskBar(true);
        Application->SetIcons(AppWindowIcons());
        Application->CreateForm<TMainForm>();
        Application->Run();
    } catch (const ENoInstanceLock& e) {
        std::fprintf(stderr, "vorandel: %s\n", e.what());
        Application->MessageBox(FromUtf8(e.what()), Application->Title());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorandel: %s\n", e.what());
        return 1;
    }
    return 0;
}
