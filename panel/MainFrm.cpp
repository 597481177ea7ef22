#include "panel/MainFrm.h"

namespace vor {

TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner) {
    // The form description.
    SetName(u"MainForm");
    SetCaption(u"Vorandel");
    SetBorderStyle(TFormBorderStyle::bsNone);
    SetBorderIcons(biSystemMenu);
    SetFormStyle(TFormStyle::fsStayOnTop);
    SetPosition(TPosition::poDesigned);
    SetBounds(0, 0, 132, 334);
    SetClientWidth(132);
    SetClientHeight(334);
    SetColor(clBtnFace);
    Font().SetName("Segoe UI");
    Font().SetHeight(-12);
    Font().SetCharset(RUSSIAN_CHARSET);
    Font().SetColor(clWindowText);
    Font().SetStyle(0);

    Panel = new TCustomPanel(this);
    Panel->SetName(u"Panel");
    Panel->SetParent(this);
    Panel->SetBounds(0, 0, 132, 334);

    LotLabel = AddLabel(u"LotLabel", 8, 12, u"Lot");
    BreakevenLabel = AddLabel(u"BreakevenLabel", 8, 42, u"Breakeven");
    PriceLabel = AddLabel(u"PriceLabel", 8, 92, u"Price");
    PriceLabel->SetEnabled(false);
    StopLabel = AddLabel(u"StopLabel", 8, 184, u"sl");
    ProfitLabel = AddLabel(u"ProfitLabel", 8, 208, u"tp");

    UpdateTimer = new TTimer(this);
    UpdateTimer->SetName(u"UpdateTimer");
    UpdateTimer->SetInterval(100);
    UpdateTimer->OnTimer = [this](TObject* s) { UpdateTimerTimer(s); };

    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

TLabel* TMainForm::AddLabel(const char16_t* name, int left, int top, const char16_t* caption) {
    auto* label = new TLabel(this);
    label->SetName(name);
    label->SetParent(Panel);
    label->SetLeft(left);
    label->SetTop(top);
    label->SetCaption(caption);
    return label;
}

void TMainForm::FormCreate(TObject*) {
    // No settings file yet: the window opens at its default place.
    SetTop(95);
    SetLeft(10);
}

void TMainForm::FormClose(TObject*, TCloseAction&) {}

void TMainForm::UpdateTimerTimer(TObject*) {}

} // namespace vor
