// The program's entry: the application title, the single-instance guard, the main form and
// the message loop.
#include "app/AppIcon.h"
#include "app/SingleInstance.h"
#include "panel/MainFrm.h"
#include "platform/backend/x11/X11Backend.h"
#include "platform/sys/Strings.h"
#include "platform/ui/Forms.h"

#include <cstdio>
#include <exception>
#include <string>

int main() {
    using namespace vor;
    std::string error;
    std::unique_ptr<Backend> backend = CreateX11Backend(error);
    if (!backend) {
        std::fprintf(stderr,
                     "vorandel: %s.\nThe panel needs an X display: set DISPLAY, or start it "
                     "under a virtual one with xvfb-run.\n",
                     error.c_str());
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
