#pragma once
// TSPCEdit: the panel's one-line text field. It keeps its string in the control's Text and
// draws text, selection and frame itself; the caret is the thread's system caret. A numeric
// mode (DigitsOnly) admits digits, one decimal separator of the locale and a leading minus.
//
// Positions count UTF-16 units of Text. The selection has a moving end at the caret
// (FSelStart) and an anchor (FSelEnd); both are -1 when nothing is selected.
#include "controls/FlatColors.h"
#include "platform/backend/Input.h"
#include "platform/graphics/Types.h"
#include "platform/sys/Strings.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/Classes.h"
#include "platform/ui/Controls.h"
#include "platform/ui/StdCtrls.h"

#include <vector>

namespace vor {

// The keys that type "," and "." on the English and the Russian layout, and "/": a numeric
// edit types each as the locale's decimal separator, and a field for whole numbers refuses
// them all.
bool IsSeparatorKey(Char Key);

class TSPCEdit : public TCustomControl {
  public:
    // Takes the locale's number format (TFormatSettings::Create) once, as it is constructed.
    explicit TSPCEdit(TComponent* AOwner);
    ~TSPCEdit() override;

    bool WantReturns() const { return FWantReturns; }
    void SetWantReturns(bool Value) { FWantReturns = Value; }
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment Value);
    int TextMargin() const { return FTextMargin; }
    void SetTextMargin(int Value);
    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor Value);
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor Value);
    bool DigitsOnly() const { return FDigitsOnly; }
    void SetDigitsOnly(bool Value) { FDigitsOnly = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int Value); // a negative value becomes 0 (no limit)

    // The lesser end of the selection, -1 when nothing is selected.
    int SelStart() const { return FSelStart < FSelEnd ? FSelStart : FSelEnd; }
    int SelLength() const { return FSelLength; }
    const String& SelText() const { return FSelText; }
    void SelectAll();

  protected:
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void DblClick() override;

    void WMKeyDown(TMessage& Message) override;
    void WMChar(TMessage& Message) override;
    void WMSetFocus(TMessage& Message) override;
    void WMKillFocus(TMessage& Message) override;
    void WMGetDlgCode(TMessage& Message) override;
    void WMSize(TMessage& Message) override;
    void WMEraseBkgnd(TMessage& Message) override;
    void CMTextChanged(TMessage& Message) override;
    void CMFontChanged(TMessage& Message) override;
    void CMEnabledChanged(TMessage& Message) override;
    void CMMouseEnter(TMessage& Message) override;
    void CMMouseLeave(TMessage& Message) override;

  private:
    friend struct TSPCEditProbe; // tests and the fuzz target check the text model's invariants

    void UpdateCaret(int P);
    void SetSelection(int A, int B);
    void ClearSelection();
    bool CanInsert() const;
    bool FilterChar(Char& ch) const;
    void CreateEditCaret();
    void MeasureText();
    int CaretPosFromX(int X);
    void DrawSelection();

    // The deletion of the Delete key: the selection, or the character after the caret.
    void DeleteText();
    // Sends the edit a Delete key-down (key data 1) as Backspace and typing over a selection do.
    void SendDelete();
    // Assigns Text as the edit's own change, so the text-change handling leaves the caret alone.
    void SetOwnText(const String& S);
    std::vector<int> Boundaries(); // x of each caret position in the line, from its start
    bool ShiftHeld() const;

    TAlignment FAlignment = TAlignment::taLeftJustify;
    int FCaretPosX = 0;
    int FCaretPos = 0;
    int FTextOutX = 0;
    int FTextOutY = 0;
    int FCharY = 0;
    TRect FEditRect{};
    int FTextMargin = 4;
    bool FDigitsOnly = false;
    TFormatSettings FS = TFormatSettings::Create();
    Char FSeparator = FS.DecimalSeparator;
    int FSelStart = -1;
    int FSelEnd = -1;
    int FSelStartX = -1;
    int FSelLength = 0;
    int FSelLengthX = 0;
    String FSelText;
    bool FReadOnly = false;
    int FMaxLength = 0;
    TColor FBorderColor = FlatFrame;
    TColor FFontColor = clWindowText;
    bool FWantReturns = true;
    TCursor FOldCursor = TCursor::crDefault;
    bool FTextChanged = false;
};

} // namespace vor
