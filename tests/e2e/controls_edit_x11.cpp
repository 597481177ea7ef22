// A form with one numeric flat edit on the X11 backend, for the end-to-end keyboard test.
// Prints "active" when the form is activated, each character OnKeyPress receives as
// "key U+XXXX" and, when Escape arrives, the final text as "text <utf-8>", then ends.
#include "controls/DOVEdit.h"
#include "platform/backend/x11/X11Backend.h"
#include "platform/ui/Forms.h"

#include <cstdio>
#include <string>

int main() {
    using namespace vor;
    std::string error;
    std::unique_ptr<Backend> backend = CreateX11Backend(error);
    if (!backend) {
        std::fprintf(stderr, "no display: %s\n", error.c_str());
        return 2;
    }
    SetCurrentBackend(std::move(backend));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    Application->SetTitle(u"EditProbe");
    Application->Initialize();
    TForm* form = Application->CreateForm<TForm>();
    form->SetCaption(u"EditProbe");
    form->SetBounds(50, 50, 160, 60);
    auto* edit = new TSPCEdit(form);
    edit->SetBounds(10, 10, 140, 23);
    edit->SetDigitsOnly(true);
    edit->OnKeyPress = [edit](TObject*, Char& key) {
        std::printf("key U+%04X\n", unsigned(key));
        if (key == 27) {
            std::printf("text %s\n", ToUtf8(edit->Text()).c_str());
            Application->Terminate();
        }
    };
    form->OnActivate = [](TObject*) { std::printf("active\n"); };
    form->SetActiveControl(edit);
    std::printf("separator U+%04X\n", unsigned(TFormatSettings::Create().DecimalSeparator));
    Application->Run();
    return 0;
}
