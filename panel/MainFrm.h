#pragma once
// TMainForm: the panel's one window.
#include "platform/ui/Controls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace vor {

class TMainForm : public TForm {
public:
    explicit TMainForm(TComponent* AOwner);

    // Parts of the form description, owned by the form.
    TCustomPanel* Panel = nullptr;
    TLabel* LotLabel = nullptr;
    TLabel* BreakevenLabel = nullptr;
    TLabel* PriceLabel = nullptr;
    TLabel* StopLabel = nullptr;
    TLabel* ProfitLabel = nullptr;
    TTimer* UpdateTimer = nullptr;

    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void UpdateTimerTimer(TObject* Sender);

private:
    TLabel* AddLabel(const char16_t* name, int left, int top, const char16_t* caption);
};

} // namespace vor
