#include "controls/DOVEdit.h"

#include "platform/sys/ScopeGuards.h"
#include "platform/ui/SystemApi.h"

#include <algorithm>
#include <vector>

namespace vor {

namespace {
// Full stop and comma are not delimiters: a number such as 0,01 is one word.
bool IsWordDelimiter(Char ch) {
    switch (ch) {
    case 9:
    case 10:
    case 13:
    case u' ':
    case u'!':
    case u'+':
    case u'-':
    case u'?':
        return true;
    default:
        return false;
    }
}
} // namespace

bool IsSeparatorKey(Char Key) {
    switch (Key) {
    case u',':
    case u'.':
    case u'/':
    case u'\u0431': // б
    case u'\u0411': // Б
    case u'\u044E': // ю
    case u'\u042E': // Ю
        return true;
    default:
        return false;
    }
}

TSPCEdit::TSPCEdit(TComponent* AOwner) : TCustomControl(AOwner) {
    if (auto* parent = dynamic_cast<TWinControl*>(AOwner)) SetParent(parent);
    Canvas().Font.Assign(Font());
    SetParentColor(false);
    SetColor(clWindow);
    SetTabStop(true);
    SetDoubleBuffered(true);
    SetHeight(23);
    SetWidth(140);
    Perform(WM_SIZE, 0, 0);
}

TSPCEdit::~TSPCEdit() = default;

// ---- properties ------------------------------------------------------------------------------

void TSPCEdit::SetAlignment(TAlignment Value) {
    if (Value == FAlignment) return;
    FAlignment = Value;
    UpdateCaret(FCaretPos);
}

void TSPCEdit::SetTextMargin(int Value) {
    if (Value == FTextMargin) return;
    FTextMargin = Value;
    FEditRect.Left = Value + 1;
    FEditRect.Right = ClientWidth() - Value - 1;
    UpdateCaret(FCaretPos);
}

void TSPCEdit::SetBorderColor(TColor Value) {
    SetLook(FBorderColor, Value);
}

void TSPCEdit::SetFontColor(TColor Value) {
    SetLook(FFontColor, Value);
}

void TSPCEdit::SetMaxLength(int Value) {
    FMaxLength = std::max(0, Value);
}

void TSPCEdit::SelectAll() {
    const int len = int(Text().size());
    SetSelection(len, 0);
    FCaretPos = len;
    UpdateCaret(FCaretPos);
}

// ---- text model ------------------------------------------------------------------------------

// Caret, highlight and hit test all take their x from one layout of the whole line: measured
// alone, a part of the text can be a pixel wider or narrower than it is inside the line.
std::vector<int> TSPCEdit::Boundaries() {
    return Canvas().TextBoundaries(Text());
}

bool TSPCEdit::ShiftHeld() const {
    return GetKeyState(VK_SHIFT) < 0;
}

void TSPCEdit::UpdateCaret(int P) {
    const std::vector<int> x = Boundaries();
    P = std::clamp(P, 0, int(x.size()) - 1);
    const int W = FEditRect.Right - FEditRect.Left;
    const int T = x.back();
    const int oldX0 = FTextOutX;
    int X0 = FTextOutX;

    // Text that fits sits against an edge (then aligned below); a line scrolled left slides
    // right again until its end meets the right edge.
    const int E = X0 + T;
    if (E < W || (E > W && X0 > 0)) X0 = (T <= W || X0 < 0) ? W - T : 0;
    if (FAlignment == TAlignment::taLeftJustify && X0 > 0) X0 = 0;
    if (FAlignment == TAlignment::taCenter && X0 > 0) X0 = X0 / 2;

    // Scroll just far enough to keep the caret inside; against the right edge it stands one
    // pixel inside the area.
    int C = x[std::size_t(P)] + X0;
    if (C >= W) {
        X0 -= C - W;
        C = W - 1;
    }
    if (C < 0) {
        X0 -= C;
        C = 0;
    }

    if (FSelLength > 0) FSelStartX += X0 - oldX0; // the highlight moves with the text
    FTextOutX = X0;
    FCaretPosX = FEditRect.Left + C;
    // The caret is the thread's one caret: only the edit that holds the focus owns it, so an
    // edit updated from code must not move another control's caret.
    if (Focused()) SetCaretPos(FCaretPosX, FEditRect.Top + FTextOutY);
    Invalidate();
}

void TSPCEdit::SetSelection(int A, int B) {
    if (A == B) {
        ClearSelection();
        return;
    }
    const std::vector<int> x = Boundaries();
    FSelStart = A;
    FSelEnd = B;
    const int L = std::min(A, B), R = std::max(A, B);
    FSelText = Text().substr(std::size_t(L), std::size_t(R - L));
    FSelStartX = x[std::size_t(L)] + FTextOutX;
    FSelLength = R - L;
    FSelLengthX = x[std::size_t(R)] - x[std::size_t(L)]; // as wide as it is inside the line
}

void TSPCEdit::ClearSelection() {
    FSelStart = -1;
    FSelEnd = -1;
    FSelStartX = -1;
    FSelLength = 0;
    FSelLengthX = 0;
    FSelText.clear();
}

bool TSPCEdit::CanInsert() const {
    if (FMaxLength == 0) return true;
    return int(Text().size()) - FSelLength < FMaxLength;
}

bool TSPCEdit::FilterChar(Char& ch) const {
    if (!FDigitsOnly) return true;

    // S is the text as it will be once the selection is gone; the character goes in at i.
    String S = Text();
    int i = FCaretPos;
    if (FSelLength > 0) {
        i = std::min(FSelStart, FSelEnd);
        S.erase(std::size_t(i), std::size_t(FSelLength));
    }
    const int n = int(S.size());

    if (IsSeparatorKey(ch)) {
        if (S.find(FSeparator) != String::npos || i == 0)
            ch = 0;
        else
            ch = FSeparator;
    }
    const bool allowed = (ch >= u'0' && ch <= u'9') || ch == u'-' || ch == FSeparator;
    if (!allowed || ch >= 0x100) ch = 0;

    if (n > 0 && ch != 0) {
        const Char after = i < n ? S[std::size_t(i)] : Char(0);
        const Char before = i > 0 ? S[std::size_t(i - 1)] : Char(0);
        if (after == u'-')
            ch = 0; // nothing in front of a leading minus
        else if (before == u'-' && ch == FSeparator)
            ch = 0;
        else if (after == FSeparator && ch == u'-')
            ch = 0;
    }
    if (ch == u'-' && i != 0) ch = 0;
    return ch != 0;
}

void TSPCEdit::SetOwnText(const String& S) {
    // Normally the text-change handling has reset the flag; an assignment that changed
    // nothing raises no handling, and the flag must not leak into the next outside change.
    const TRestore ownChange(FTextChanged, true);
    SetText(S);
}

void TSPCEdit::SendDelete() {
    Perform(WM_KEYDOWN, VK_DELETE, 1);
}

void TSPCEdit::DeleteText() {
    const int len = int(Text().size());
    if (!(FCaretPos < len || FSelLength > 0)) return;
    const THiddenCaret hidden(this);
    String S = Text();
    if (FSelLength > 0) {
        const int L = std::min(FSelStart, FSelEnd);
        S.erase(std::size_t(L), std::size_t(FSelLength));
        FCaretPos = L; // the caret ends at the lesser end, wherever the anchor was
    } else {
        S.erase(std::size_t(FCaretPos), 1);
    }
    SetOwnText(S);
    if (FSelEnd >= 0) ClearSelection();
    UpdateCaret(FCaretPos);
}

void TSPCEdit::CreateEditCaret() {
    CreateCaret(this, 1, FCharY);
}

// ---- messages --------------------------------------------------------------------------------

void TSPCEdit::WMGetDlgCode(TMessage& Message) {
    Message.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
    if (FWantReturns) Message.Result |= DLGC_WANTALLKEYS;
}

void TSPCEdit::WMKeyDown(TMessage& Message) {
    TCustomControl::WMKeyDown(Message); // OnKeyDown may veto with a zero key
    const auto key = std::uint16_t(Message.WParam);
    if (key == 0) return;

    const bool shift = ShiftHeld();
    const int len = int(Text().size());
    auto anchor = [this] {
        if (FSelEnd < 0) FSelEnd = FCaretPos;
    };
    switch (key) {
    case VK_HOME:
    case VK_PRIOR:
        if (shift) {
            anchor();
            SetSelection(0, FSelEnd);
        } else if (FSelEnd >= 0) {
            ClearSelection();
        }
        FCaretPos = 0;
        UpdateCaret(FCaretPos);
        break;
    case VK_END:
    case VK_NEXT:
        if (shift) {
            anchor();
            SetSelection(len, FSelEnd);
        } else if (FSelEnd >= 0) {
            ClearSelection();
        }
        FCaretPos = len;
        UpdateCaret(FCaretPos);
        break;
    case VK_LEFT:
    case VK_RIGHT: {
        const int step = key == VK_LEFT ? -1 : 1;
        if (shift)
            anchor();
        else if (FSelEnd >= 0)
            ClearSelection();
        FCaretPos = std::clamp(FCaretPos + step, 0, len);
        UpdateCaret(FCaretPos);
        if (shift) SetSelection(FCaretPos, FSelEnd);
        break;
    }
    case VK_DELETE:
        if (!FReadOnly) DeleteText();
        break;
    default:
        break;
    }
}

void TSPCEdit::WMChar(TMessage& Message) {
    TCustomControl::WMChar(Message); // OnKeyPress may replace or veto the character
    Char ch = Char(Message.WParam);
    if (ch == 0 || FReadOnly) return;

    switch (ch) {
    case 8: // Backspace: the Delete key one place to the left
        if (FSelLength > 0) {
            SendDelete();
        } else if (FCaretPos > 0) {
            const String before = Text();
            --FCaretPos;
            SendDelete();
            // A vetoed Delete leaves the text as it was; the caret goes back too, or it would
            // stand one place left of where it is drawn.
            if (Text() == before && FCaretPos <= int(before.size())) {
                ++FCaretPos;
                UpdateCaret(FCaretPos);
            }
        }
        return;
    case 9:
    case 10:
    case 13:
    case 27:
        return;
    default:
        break;
    }

    if (!CanInsert()) return;
    if (!FilterChar(ch)) return;
    const THiddenCaret hidden(this);
    if (FSelEnd >= 0) {
        if (FSelLength > 0) {
            SendDelete();
            // OnKeyDown vetoed the deletion: typing over the selection is refused as a whole,
            // since the length limit and the filter were judged on the text without it.
            if (FSelLength > 0) return;
        } else {
            ClearSelection();
        }
    }
    String S = Text();
    const int at = std::clamp(FCaretPos, 0, int(S.size()));
    S.insert(S.begin() + at, ch);
    FCaretPos = at + 1;
    SetOwnText(S);
    UpdateCaret(FCaretPos);
}

void TSPCEdit::CMTextChanged(TMessage& Message) {
    TCustomControl::CMTextChanged(Message);
    if (!FTextChanged) {
        // Assigned from outside: no selection, the caret at the end.
        ClearSelection();
        FCaretPos = int(Text().size());
        UpdateCaret(FCaretPos);
    }
    FTextChanged = false;
    Invalidate();
}

void TSPCEdit::WMSetFocus(TMessage& Message) {
    TCustomControl::WMSetFocus(Message);
    CreateEditCaret();
    UpdateCaret(FCaretPos);
    ShowCaret(this);
}

void TSPCEdit::WMKillFocus(TMessage& Message) {
    DestroyCaret();
    Invalidate();
    TCustomControl::WMKillFocus(Message);
}

void TSPCEdit::WMSize(TMessage& Message) {
    TCustomControl::WMSize(Message);
    const TRect R = ClientRect();
    FEditRect = {R.Left + FTextMargin, R.Top + 1, R.Right - FTextMargin, R.Bottom - 1};
    MeasureText();
    UpdateCaret(FCaretPos);
}

// Paint covers every pixel, so the platform's erase would only cost time.
void TSPCEdit::WMEraseBkgnd(TMessage& Message) {
    Message.Result = 1;
}

void TSPCEdit::CMFontChanged(TMessage&) {
    Canvas().Font.Assign(Font());
    MeasureText();
    if (FSelLength > 0) SetSelection(FSelStart, FSelEnd);
    UpdateCaret(FCaretPos);
}

void TSPCEdit::CMEnabledChanged(TMessage& Message) {
    TCustomControl::CMEnabledChanged(Message);
    Invalidate();
}

void TSPCEdit::CMMouseEnter(TMessage& Message) {
    TCustomControl::CMMouseEnter(Message);
    if (Message.LParam != 0) return;
    FOldCursor = Cursor();
    SetCursor(TCursor::crIBeam);
}

void TSPCEdit::CMMouseLeave(TMessage& Message) {
    TCustomControl::CMMouseLeave(Message);
    if (Message.LParam != 0) return;
    SetCursor(FOldCursor);
}

// ---- painting --------------------------------------------------------------------------------

void TSPCEdit::MeasureText() {
    FCharY = Canvas().TextHeight(u"Sample Text");
    FTextOutY = (FEditRect.Bottom - FEditRect.Top - FCharY) / 2;
}

void TSPCEdit::Paint() {
    TCanvas& C = Canvas();
    const TRect R = ClientRect();
    const bool focused = Focused();
    C.Brush.SetColor(Color());
    C.Pen.Width = 1;
    C.Pen.Style = TPenStyle::psSolid;
    C.Pen.Color = focused ? FlatFocus : Enabled() ? FBorderColor : FlatDisabled;
    C.Rectangle(R);
    // The corners take the panel's face, whatever the edit sits on.
    C.SetPixel(R.Left, R.Top, FlatFace);
    C.SetPixel(R.Right - 1, R.Top, FlatFace);
    C.SetPixel(R.Right - 1, R.Bottom - 1, FlatFace);
    C.SetPixel(R.Left, R.Bottom - 1, FlatFace);

    C.Brush.Style = TBrushStyle::bsClear;
    C.Font.SetColor(Enabled() ? FFontColor : FlatDisabled);
    C.TextRect(FEditRect, FEditRect.Left + FTextOutX, FEditRect.Top + FTextOutY, Text());
    if (focused && FSelLength > 0) DrawSelection();
}

void TSPCEdit::DrawSelection() {
    TCanvas& C = Canvas();
    const TCanvasState keep(C);
    C.Font.SetColor(clWhite);
    C.Brush.SetColor(FlatSelection);
    TRect H;
    H.Left = std::max(FEditRect.Left, FEditRect.Left + FSelStartX);
    H.Right = std::min(FEditRect.Right, FEditRect.Left + FSelStartX + FSelLengthX);
    H.Top = FEditRect.Top + FTextOutY;
    H.Bottom = H.Top + FCharY;
    // The whole line again, in white and clipped to the highlight: the selected glyphs land
    // on the fractional pen positions they have in the line, over the black ones exactly.
    C.TextRect(H, FEditRect.Left + FTextOutX, FEditRect.Top + FTextOutY, Text());
}

// ---- mouse -----------------------------------------------------------------------------------

// A character's width is the distance between its two boundaries in the line, so the caret
// lands on the boundaries UpdateCaret draws it at.
int TSPCEdit::CaretPosFromX(int X) {
    const std::vector<int> b = Boundaries();
    const int len = int(b.size()) - 1;
    const int caret = std::clamp(FCaretPos, 0, len);
    const auto width = [&b](int k) { return b[std::size_t(k)] - b[std::size_t(k - 1)]; };
    if (X > FCaretPosX) {
        if (X >= FEditRect.Left + FTextOutX + b.back()) return len;
        int x = FCaretPosX;
        for (int k = caret + 1; k <= len; ++k) {
            const int w = width(k);
            if (X <= x + w / 2) return k - 1;
            x += w;
        }
        return len;
    }
    if (X <= FEditRect.Left + FTextOutX) return 0;
    int x = FCaretPosX;
    for (int k = caret; k >= 1; --k) {
        const int w = width(k);
        if (X >= x - w / 2) return k;
        x -= w;
    }
    return 0;
}

void TSPCEdit::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (!CanFocus() || (Shift & ssDouble)) return;
    TCustomControl::MouseDown(Button, Shift, X, Y);
    const bool shift = (Shift & ssShift) != 0;
    if (!shift) {
        if (FSelEnd >= 0) ClearSelection();
    } else if (FSelEnd < 0) {
        FSelEnd = FCaretPos;
    }
    FCaretPos = CaretPosFromX(X);
    UpdateCaret(FCaretPos);
    if (shift) SetSelection(FCaretPos, FSelEnd);
    if (!Focused()) SetFocus();
}

void TSPCEdit::MouseMove(TShiftState Shift, int X, int Y) {
    if (!CanFocus()) return;
    TCustomControl::MouseMove(Shift, X, Y);
    if (!(Shift & ssLeft)) return;
    if (FSelEnd < 0) FSelEnd = FCaretPos;
    FCaretPos = CaretPosFromX(X);
    SetSelection(FCaretPos, FSelEnd);
    UpdateCaret(FCaretPos);
}

void TSPCEdit::DblClick() {
    if (!CanFocus()) return;
    TCustomControl::DblClick();
    const String& text = Text();
    if (text.empty()) return;
    const int len = int(text.size());
    const int caret = std::clamp(FCaretPos, 0, len);
    int start = 0;
    for (int k = caret; k >= 1; --k)
        if (IsWordDelimiter(text[std::size_t(k - 1)])) {
            start = k;
            break;
        }
    int end = len;
    for (int k = caret; k < len; ++k)
        if (IsWordDelimiter(text[std::size_t(k)])) {
            end = k;
            break;
        }
    SetSelection(end, start);
    FCaretPos = end;
    UpdateCaret(FCaretPos);
}

} // namespace vor
