// The main form's commands: the trade buttons and switches, the number fields (parsing,
// rounding, bounding and committing them) and the settings file.
#include "panel/MainFrm.h"
#include "panel/NumericFields.h"

#include "engine/LibraryFuncs.h"
#include "platform/ini/IniFiles.h"

namespace vor {

// ---- trade commands -------------------------------------------------------------------------

void TMainForm::SendOpen(bool buy) {
    if (!_Shared()) return;
    const bool pending = OrderCheckBox->Checked();
    const TTicketBook book = ShownBook();
    // The count is asked before the maximum: each is read into its own statement, since the
    // operands of one comparison may be evaluated in either order.
    const std::int32_t total = book.Engine.Total();
    const std::int32_t limit = book.Engine.Max();
    if (total >= limit) return;
    _ResetAction();
    _SetLotSize(StrToFloat(LotEdit->Text(), TFS));
    if (pending) {
        _SetOrderPrice(StrToFloat(OrderPriceEdit->Text(), TFS));
        _SetOrder(true);
    }
    if (buy)
        _SetBuy(true);
    else
        _SetSell(true);
}

void TMainForm::BuyButtonClick(TObject*) {
    SendOpen(true);
}

void TMainForm::SellButtonClick(TObject*) {
    SendOpen(false);
}

void TMainForm::ModifyButtonClick(TObject*) {
    if (!_Shared()) return;
    _ResetAction();
    if (ShownBook().Count == 0) return; // nothing selected to act on
    if (OrderCheckBox->Checked()) {
        _SetOrderPrice(StrToFloat(OrderPriceEdit->Text(), TFS));
        _SetOrder(true);
    }
    _SetStopLoss(StrToFloat(StopEdit->Text(), TFS));
    _SetTakeProfit(StrToFloat(ProfitEdit->Text(), TFS));
    _SetModify(true);
}

void TMainForm::CloseButtonClick(TObject*) {
    if (!_Shared()) return;
    _ResetAction();
    if (ShownBook().Count == 0) return;
    if (OrderCheckBox->Checked()) _SetOrder(true);
    _SetClose(true);
}

void TMainForm::PauseCheckBoxClick(TObject*) {
    if (_Shared()) _SetPause(PauseCheckBox->Checked());
}

void TMainForm::ScreenCheckBoxClick(TObject*) {
    SaveScreen = ScreenCheckBox->Checked();
}

// ---- numeric fields -------------------------------------------------------------------------

double TMainForm::ParseValue(const String& Text, std::int32_t Decimals, double Default) const {
    return RoundedValue(Text, Decimals, Default, TFS);
}

void TMainForm::EndEdit(TObject* Sender) {
    auto* edit = dynamic_cast<TSPCEdit*>(Sender);
    if (!edit) return;
    if (edit->Text().empty()) edit->SetText(u"0");
    if (edit == BreakevenEdit) {
        Breakeven = StrToInt(edit->Text());
        _SetBreakeven(Breakeven);
        return;
    }
    std::int32_t decimals = 0;
    double lo = 0, hi = 0;
    if (edit == LotEdit) {
        decimals = 2, lo = 0.01, hi = 100;
    } else if (edit == OrderPriceEdit || edit == StopEdit || edit == ProfitEdit) {
        decimals = Digits, lo = 0, hi = 9999.99999;
    } else {
        return;
    }
    edit->SetText(CommittedText(edit->Text(), decimals, lo, hi, TFS));
}

void TMainForm::EditKeyPress(TObject* Sender, Char& Key) {
    if (Key == u'-') Key = 0;
    if (Sender == BreakevenEdit && IsSeparatorKey(Key)) Key = 0;
    if (Key == 13) {
        EndEdit(Sender);
        if (auto* edit = dynamic_cast<TSPCEdit*>(Sender)) edit->SelectAll();
    }
}

void TMainForm::WMActivate(TMessage& Message) {
    // Only a plain deactivation (not a minimise) commits the breakeven field: the other
    // fields keep what was typed until they are left or Enter is pressed.
    if (Message.WParam == 0 && BreakevenEdit && ActiveControl() == BreakevenEdit) {
        EndEdit(BreakevenEdit);
        BreakevenEdit->SelectAll();
    }
    TForm::WMActivate(Message);
}

// ---- settings file --------------------------------------------------------------------------

void TMainForm::LoadSettings() {
    TIniFile ini(FromUtf8(ExecutableFolder()) + u"Vorandel.ini");
    SetTop(ini.ReadInteger(u"Position", u"Top", 95));
    SetLeft(ini.ReadInteger(u"Position", u"Left", 10));

    Digits = _Digits();
    if (Digits == 0) Digits = ini.ReadInteger(u"Trade", u"Digits", 5);

    Breakeven = ini.ReadInteger(u"Trade", u"Breakeven", 0);
    BreakevenEdit->SetText(IntToStr(Breakeven));
    _SetBreakeven(Breakeven);

    auto readReal = [&ini](const char16_t* key, double def) {
        try {
            return ini.ReadFloat(u"Trade", key, def);
        } catch (...) {
            return def;
        }
    };
    // Shown as read: the first commit of each field rounds and bounds it.
    LotEdit->SetText(FixedText(readReal(u"LotSize", 0.01), 2, TFS));
    StopEdit->SetText(FixedText(readReal(u"StopLoss", 0), Digits, TFS));
    ProfitEdit->SetText(FixedText(readReal(u"TakeProfit", 0), Digits, TFS));
    OrderPriceEdit->SetText(FixedText(readReal(u"OrderPrice", 0), Digits, TFS));

    OrderCheckBox->SetChecked(ini.ReadBool(u"Trade", u"PendingOrders", false));
    PauseCheckBox->SetChecked(ini.ReadBool(u"Trade", u"PauseOnNewBar", false));
    OrderCheckBoxClick(this);
    PauseCheckBoxClick(this);

    // Set only after the mode switch, so the positions it read leave no capture.
    SaveScreen = ini.ReadBool(u"Screens", u"SaveScreen", false);
    ScreenCheckBox->SetChecked(SaveScreen);
}

void TMainForm::SaveSettings() {
    TIniFile ini(FromUtf8(ExecutableFolder()) + u"Vorandel.ini");
    ini.WriteInteger(u"Position", u"Top", Top());
    ini.WriteInteger(u"Position", u"Left", Left());
    ini.WriteInteger(u"Trade", u"Digits", Digits);
    ini.WriteInteger(u"Trade", u"Breakeven", Breakeven);
    // Rounded but not bounded: an uncommitted lot of 150 is written as 150.
    ini.WriteFloat(u"Trade", u"LotSize", ParseValue(LotEdit->Text(), 2, 0.01));
    ini.WriteFloat(u"Trade", u"StopLoss", ParseValue(StopEdit->Text(), Digits, 0));
    ini.WriteFloat(u"Trade", u"TakeProfit", ParseValue(ProfitEdit->Text(), Digits, 0));
    ini.WriteFloat(u"Trade", u"OrderPrice", ParseValue(OrderPriceEdit->Text(), Digits, 0));
    ini.WriteBool(u"Trade", u"PendingOrders", OrderCheckBox->Checked());
    ini.WriteBool(u"Trade", u"PauseOnNewBar", PauseCheckBox->Checked());
    ini.WriteBool(u"Screens", u"SaveScreen", SaveScreen);
}

} // namespace vor
