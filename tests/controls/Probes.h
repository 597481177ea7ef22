#pragma once
// Read access to the flat controls' private state for tests and the fuzz target. Each probe is
// the friend its control declares; it changes nothing.
#include "controls/DOVButton.h"
#include "controls/DOVCheckBox.h"
#include "controls/DOVEdit.h"

#include <string>
#include <vector>

namespace vor {

struct TSPCEditProbe {
    const TSPCEdit& E;
    int CaretPos() const { return E.FCaretPos; }
    int CaretPosX() const { return E.FCaretPosX; }
    int SelStartField() const { return E.FSelStart; } // the caret-side end
    int SelEnd() const { return E.FSelEnd; }          // the anchor
    int SelStartX() const { return E.FSelStartX; }
    int SelLengthX() const { return E.FSelLengthX; }
    int TextOutX() const { return E.FTextOutX; }
    int TextOutY() const { return E.FTextOutY; }
    int CharY() const { return E.FCharY; }
    TRect EditRect() const { return E.FEditRect; }
    Char Separator() const { return E.FSeparator; }
    bool TextChanged() const { return E.FTextChanged; }
    TCursor OldCursor() const { return E.FOldCursor; }
    int CaretPosFromX(int X) const { return const_cast<TSPCEdit&>(E).CaretPosFromX(X); }
    void UpdateCaret(int P) const {
        auto& e = const_cast<TSPCEdit&>(E);
        e.FCaretPos = P;
        e.UpdateCaret(P);
    }
    // Puts the caret at `caret` with the anchor at `anchor` (-1: nothing selected), as a Shift
    // movement would leave them.
    void Place(int caret, int anchor) const {
        auto& e = const_cast<TSPCEdit&>(E);
        e.ClearSelection();
        e.FCaretPos = caret;
        e.UpdateCaret(caret);
        if (anchor >= 0) e.SetSelection(caret, anchor);
    }
    int Width(const String& s) const { return const_cast<TSPCEdit&>(E).Canvas().TextWidth(s); }

    // The text model's invariants; returns an empty string when they hold, else what broke.
    std::string Broken() const;
};

struct TSPCButtonProbe {
    const TSPCButton& B;
    bool IsDown() const { return B.IsDown; }
    bool IsFocused() const { return B.IsFocused; }
    TColor FlatBorderColor() const { return B.FFlatBorderColor; }
    TPoint PicturePos(int d) const { return const_cast<TSPCButton&>(B).GetPicturePos(d); }
    TPoint CaptionPos(int d) const { return const_cast<TSPCButton&>(B).GetCaptionPos(d); }
};

struct TSPCCheckBoxProbe {
    const TSPCCheckBox& C;
    bool IsFocused() const { return C.IsFocused; }
};

inline std::string TSPCEditProbe::Broken() const {
    auto& e = const_cast<TSPCEdit&>(E);
    const String& t = e.Text();
    const int len = int(t.size());
    if (e.FCaretPos < 0 || e.FCaretPos > len) return "caret outside the text";
    if (e.FSelLength == 0) {
        if (e.FSelStart != -1 || e.FSelEnd != -1 || e.FSelStartX != -1 || e.FSelLengthX != 0 ||
            !e.FSelText.empty())
            return "no selection but selection fields set";
        return {};
    }
    if (e.FSelStart == e.FSelEnd) return "selection ends equal";
    if (e.FSelStart < 0 || e.FSelStart > len || e.FSelEnd < 0 || e.FSelEnd > len)
        return "selection end outside the text";
    const int L = e.FSelStart < e.FSelEnd ? e.FSelStart : e.FSelEnd;
    const int R = e.FSelStart < e.FSelEnd ? e.FSelEnd : e.FSelStart;
    if (e.FSelLength != R - L) return "selection length";
    if (e.FSelText != t.substr(std::size_t(L), std::size_t(R - L))) return "selected text";
    // Both ends where the caret would stand, in the one layout of the whole line.
    const std::vector<int> x = e.Canvas().TextBoundaries(t);
    if (e.FSelLengthX != x[std::size_t(R)] - x[std::size_t(L)]) return "selection width";
    if (e.FSelStartX != x[std::size_t(L)] + e.FTextOutX) return "selection x";
    if (e.FCaretPos != e.FSelStart) return "caret not at the moving end";
    return {};
}

} // namespace vor
