// The flat edit's text model driven by keys: tables of (text, caret, selection, keys) ->
// (text, caret, selection), the numeric filter under "," and "." locales, vetoes, scrolling.
#include "controls/DOVEdit.h"
#include "tests/controls/Fixture.h"
#include "tests/controls/Probes.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vor {
namespace {

// One scripted input: either a single key press, with the Shift and Ctrl flags passed on to
// pressKey, or a string that Run types one character at a time.
struct Step {
    enum Kind { Key, Type } kind;
    std::uint16_t vk = 0;
    bool shift = false, ctrl = false;
    std::u16string text;
};
// K, SK and CK build a plain, a Shift and a Ctrl key step, and T a typed string, so that the case
// tables below stay on one line each.
Step K(std::uint16_t vk) {
    return {Step::Key, vk, false, false, {}};
}
Step SK(std::uint16_t vk) {
    return {Step::Key, vk, true, false, {}};
}
Step CK(std::uint16_t vk) {
    return {Step::Key, vk, false, true, {}};
}
Step T(std::u16string s) {
    return {Step::Type, 0, false, false, std::move(s)};
}

// Settings Make applies to a new edit. The locale is in force only while the edit is constructed,
// which fixes its decimal separator. A maxLength of 0 leaves the length unlimited.
struct Options {
    bool digits = false;
    const char* locale = "ru_RU.UTF-8"; // ","
    int maxLength = 0;
    bool readOnly = false;
};
// Aggregate order is digits, locale, maxLength, readOnly: Digits filters under the "," locale, and
// DigitsDot filters under "C", whose separator is ".".
constexpr Options Plain{};
constexpr Options Digits{true};
constexpr Options DigitsDot{true, "C"};

// A starting state, the steps, and the state expected after them. The selection runs between the
// anchor and the caret in either direction: "abcd" with caret 3 and anchor 1 selects "bc", so
// SelStart 1 and SelLength 2. With nothing selected, SelStart is -1 and SelLength is 0.
struct EditCase {
    const char* name;
    Options opt;
    std::u16string text;
    int caret, anchor; // anchor -1: nothing selected
    std::vector<Step> steps;
    std::u16string wantText;
    int wantCaret, wantSelStart, wantSelLength;
};

class EditTest : public ControlsTest {
  protected:
    // ScopedLocale restores LC_ALL when Make returns, so only the construction sees o.locale.
    // Later typing in that edit keeps the separator it took then.
    TSPCEdit* Make(const Options& o) {
        ScopedLocale locale(o.locale);
        auto* e = new TSPCEdit(form);
        e->SetBounds(20, 20, 140, 23);
        e->SetDigitsOnly(o.digits);
        e->SetMaxLength(o.maxLength);
        e->SetReadOnly(o.readOnly);
        return e;
    }

    // Typed strings go in one character at a time, so each character is filtered against the text
    // as it stands. "cde" into "ab" under a limit of 3 keeps only "c".
    void Run(const Step& s) {
        if (s.kind == Step::Key)
            ui.pressKey(s.vk, s.shift, s.ctrl);
        else
            for (Char ch : s.text)
                ui.typeChar(ch);
    }

    // Each case gets a fresh, focused edit that is deleted at the end, so no case inherits the
    // text, selection or limit of another. The probe's Broken() must stay empty after every single
    // step, not only at the end.
    void RunCases(const std::vector<EditCase>& cases) {
        ui.show();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            TSPCEdit* e = Make(c.opt);
            e->SetFocus();
            e->SetText(c.text);
            TSPCEditProbe probe{*e};
            probe.Place(c.caret, c.anchor);
            ui.settle();
            for (const Step& s : c.steps) {
                Run(s);
                ASSERT_EQ(probe.Broken(), "");
            }
            // Both sides are compared as UTF-8 std::string, which gtest prints as readable text on
            // a mismatch.
            EXPECT_EQ(ToUtf8(e->Text()), ToUtf8(c.wantText));
            EXPECT_EQ(probe.CaretPos(), c.wantCaret);
            EXPECT_EQ(e->SelStart(), c.wantSelStart);
            EXPECT_EQ(e->SelLength(), c.wantSelLength);
            delete e;
        }
    }
};

// The separator comes from LC_ALL at construction: ru_RU and de_DE give ",", while C and en_US
// give ".".
TEST_F(EditTest, TakesTheSeparatorOfTheLocaleItIsBuiltIn) {
    const struct {
        const char* locale;
        Char sep;
    } cases[] = {{"ru_RU.UTF-8", u','}, {"de_DE.UTF-8", u','}, {"C", u'.'}, {"en_US.UTF-8", u'.'}};
    for (const auto& c : cases) {
        TSPCEdit* e = Make({true, c.locale});
        EXPECT_EQ(TSPCEditProbe{*e}.Separator(), c.sep) << c.locale;
        delete e;
    }
}

// Under the "," locale, ".", "," and "/" and the Russian б Б ю Ю all type ",", but only after a
// digit and only if no separator remains. A minus is taken only at position 0 and only before a
// digit, and nothing may go in front of it. Typing over a selection judges the text without the
// selection. For example, "12,5" with caret 4 and anchor 1 selects "2,5", so "/" replaces it and
// leaves "1,". When the whole text is selected, a separator is refused because it would stand
// first.
TEST_F(EditTest, NumericFilter) {
    // clang-format off
    RunCases({
        {"separator key after digits", Digits, u"12", 2, -1, {T(u".")}, u"12,", 3, -1, 0},
        {"comma after digits", Digits, u"12", 2, -1, {T(u",")}, u"12,", 3, -1, 0},
        {"slash after digits", Digits, u"12", 2, -1, {T(u"/")}, u"12,", 3, -1, 0},
        {"a second separator", Digits, u"12,5", 4, -1, {T(u"."), T(u","), T(u"/")}, u"12,5", 4, -1, 0},
        {"a second separator elsewhere", Digits, u"12,5", 1, -1, {T(u",")}, u"12,5", 1, -1, 0},
        {"separator first", Digits, u"5", 0, -1, {T(u"/")}, u"5", 0, -1, 0},
        {"separator into nothing", Digits, u"", 0, -1, {T(u".")}, u"", 0, -1, 0},
        {"б", Digits, u"3", 1, -1, {T(u"б")}, u"3,", 2, -1, 0},
        {"Б", Digits, u"3", 1, -1, {T(u"Б")}, u"3,", 2, -1, 0},
        {"ю", Digits, u"3", 1, -1, {T(u"ю")}, u"3,", 2, -1, 0},
        {"Ю", Digits, u"3", 1, -1, {T(u"Ю")}, u"3,", 2, -1, 0},
        {"minus first", Digits, u"5", 0, -1, {T(u"-")}, u"-5", 1, -1, 0},
        {"minus into nothing", Digits, u"", 0, -1, {T(u"-5")}, u"-5", 2, -1, 0},
        {"minus later", Digits, u"5", 1, -1, {T(u"-")}, u"5", 1, -1, 0},
        {"a second minus", Digits, u"-5", 0, -1, {T(u"-")}, u"-5", 0, -1, 0},
        {"digit before a minus", Digits, u"-5", 0, -1, {T(u"7")}, u"-5", 0, -1, 0},
        {"separator after a minus", Digits, u"-5", 1, -1, {T(u",")}, u"-5", 1, -1, 0},
        {"minus before a separator", Digits, u",5", 0, -1, {T(u"-")}, u",5", 0, -1, 0},
        {"letters and others", Digits, u"1", 1, -1, {T(u"aZж ;+e\x03")}, u"1", 1, -1, 0},
        {"digits anywhere", Digits, u"1,5", 1, -1, {T(u"09")}, u"109,5", 3, -1, 0},
        // The separator inside a selection no longer counts, but it may not go first.
        {"separator over the whole text", Digits, u"1,5", 3, 0, {T(u",")}, u"1,5", 3, 0, 3},
        {"digit over the whole text", Digits, u"1,5", 3, 0, {T(u"7")}, u"7", 1, -1, 0},
        {"separator over the old one", Digits, u"1,5", 2, 1, {T(u".")}, u"1,5", 2, -1, 0},
        {"separator over a selection with it", Digits, u"12,5", 4, 1, {T(u"/")}, u"1,", 2, -1, 0},
        {"minus over a leading selection", Digits, u"12", 1, 0, {T(u"-")}, u"-2", 1, -1, 0},
        // Locale ".": every separator key types "."; "," is not stored.
        {"dot locale: comma", DigitsDot, u"12", 2, -1, {T(u",")}, u"12.", 3, -1, 0},
        {"dot locale: ю", DigitsDot, u"3", 1, -1, {T(u"ю")}, u"3.", 2, -1, 0},
        {"dot locale: second", DigitsDot, u"1.5", 3, -1, {T(u".,")}, u"1.5", 3, -1, 0},
        {"dot locale: minus first", DigitsDot, u"", 0, -1, {T(u"-1.25")}, u"-1.25", 5, -1, 0},
        // Without DigitsOnly everything printable and control characters go in, but not
        // Tab, line feed, Enter and Escape.
        {"plain text", Plain, u"ab", 2, -1, {T(u"-,.ж\x03")}, u"ab-,.ж\x03", 7, -1, 0},
        {"ignored controls", Plain, u"ab", 1, -1, {T(u"\n"), K(VK_RETURN), K(VK_ESCAPE)}, u"ab", 1, -1, 0},
    });
    // clang-format on
}

// The one list of separator keys, shared with the panel's whole-number field: their
// neighbours on the Russian layout (ж э ь) and the shifted Latin keys (< > ?) are not in it.
TEST(SeparatorKeys, AreTheCommaAndFullStopKeysOfBothLayoutsAndTheSlash) {
    // The separator keys are the comma and full stop of both layouts, the slash, and б Б ю Ю in
    // either case.
    for (Char key : std::u16string(u",./бБюЮ"))
        EXPECT_TRUE(IsSeparatorKey(key)) << int(key);
    // A digit, the minus, the shifted Latin neighbours, the Russian neighbours ж э ь in both
    // cases, a space and a control character are all rejected.
    for (Char key : std::u16string(u"0-;:?<>жЖэЭьЬ \x01"))
        EXPECT_FALSE(IsSeparatorKey(key)) << int(key);
    EXPECT_FALSE(IsSeparatorKey(0));
}

TEST_F(EditTest, MaxLengthAndReadOnly) {
    // Max6 filters digits with a limit of 6, Max3 is plain text limited to 3, and RO is plain and
    // read-only with no limit. In "full, all selected", Shift+Home from caret 6 selects all six
    // characters, and "2" is accepted because it replaces them.
    const Options Max6{true, "ru_RU.UTF-8", 6};
    const Options Max3{false, "ru_RU.UTF-8", 3};
    const Options RO{false, "ru_RU.UTF-8", 0, true};
    // clang-format off
    RunCases({
        {"full", Max6, u"0,0156", 6, -1, {T(u"1")}, u"0,0156", 6, -1, 0},
        {"full, all selected", Max6, u"0,0156", 6, -1, {SK(VK_HOME), T(u"2")}, u"2", 1, -1, 0},
        {"full, part selected", Max3, u"abc", 2, 1, {T(u"x")}, u"axc", 2, -1, 0},
        {"room left", Max3, u"ab", 2, -1, {T(u"cde")}, u"abc", 3, -1, 0},
        {"read-only edits nothing", RO, u"ab", 1, -1, {T(u"x"), K(VK_BACK), K(VK_DELETE)}, u"ab", 1, -1, 0},
        {"read-only selection", RO, u"abc", 1, -1, {SK(VK_RIGHT), SK(VK_RIGHT)}, u"abc", 3, 1, 2},
        {"read-only over a selection", RO, u"abc", 3, 0, {T(u"x"), K(VK_DELETE)}, u"abc", 3, 0, 3},
    });
    // clang-format on
}

// Ctrl+Left moves one character, like Left. Page Up and Page Down act as Home and End, Up and Down
// do nothing, and Shift+Delete deletes forward like Delete. An unshifted Left or Right drops a
// selection and moves from the caret, not from the selection's edge: caret 4 with anchor 0 gives 3
// after Left. A Shift selection walked back onto its anchor ends with no selection at all.
TEST_F(EditTest, CaretKeysAndDeletion) {
    // clang-format off
    RunCases({
        {"shift+left twice", Plain, u"abc", 3, -1, {SK(VK_LEFT), SK(VK_LEFT)}, u"abc", 1, 1, 2},
        {"and back onto the anchor", Plain, u"abc", 3, -1,
         {SK(VK_LEFT), SK(VK_LEFT), SK(VK_RIGHT), SK(VK_RIGHT)}, u"abc", 3, -1, 0},
        {"left drops a selection", Plain, u"abcd", 4, 0, {K(VK_LEFT)}, u"abcd", 3, -1, 0},
        {"right drops a selection", Plain, u"abcd", 0, 4, {K(VK_RIGHT)}, u"abcd", 1, -1, 0},
        {"ends stop the caret", Plain, u"ab", 2, -1, {K(VK_RIGHT)}, u"ab", 2, -1, 0},
        {"left at 0", Plain, u"ab", 0, -1, {K(VK_LEFT), SK(VK_LEFT)}, u"ab", 0, -1, 0},
        {"ctrl+left is left", Plain, u"ab cd", 5, -1, {CK(VK_LEFT)}, u"ab cd", 4, -1, 0},
        {"shift+home", Plain, u"abcd", 2, -1, {SK(VK_HOME)}, u"abcd", 0, 0, 2},
        {"then shift+end", Plain, u"abcd", 2, -1, {SK(VK_HOME), SK(VK_END)}, u"abcd", 4, 2, 2},
        {"page up, page down", Plain, u"abcd", 2, -1, {K(VK_PRIOR)}, u"abcd", 0, -1, 0},
        {"page down", Plain, u"abcd", 2, 0, {K(VK_NEXT)}, u"abcd", 4, -1, 0},
        {"shift+page up", Plain, u"abcd", 3, -1, {SK(VK_PRIOR)}, u"abcd", 0, 0, 3},
        {"home, end", Plain, u"abcd", 2, -1, {K(VK_HOME), K(VK_END)}, u"abcd", 4, -1, 0},
        {"up and down do nothing", Plain, u"abcd", 2, -1, {K(VK_UP), K(VK_DOWN)}, u"abcd", 2, -1, 0},
        {"backspace", Plain, u"abcd", 2, -1, {K(VK_BACK)}, u"acd", 1, -1, 0},
        {"backspace at 0", Plain, u"ab", 0, -1, {K(VK_BACK)}, u"ab", 0, -1, 0},
        {"backspace on a selection", Plain, u"abcd", 3, 1, {K(VK_BACK)}, u"ad", 1, -1, 0},
        {"delete", Plain, u"abcd", 1, -1, {K(VK_DELETE)}, u"acd", 1, -1, 0},
        {"delete at the end", Plain, u"ab", 2, -1, {K(VK_DELETE)}, u"ab", 2, -1, 0},
        {"delete, anchor after", Plain, u"abcd", 1, 3, {K(VK_DELETE)}, u"ad", 1, -1, 0},
        {"delete, anchor before", Plain, u"abcd", 3, 1, {K(VK_DELETE)}, u"ad", 1, -1, 0},
        {"shift+delete", Plain, u"abcd", 0, -1, {SK(VK_DELETE)}, u"bcd", 0, -1, 0},
        {"typing over a selection", Plain, u"abcd", 1, 3, {T(u"x")}, u"axd", 2, -1, 0},
        {"select all by keys, type", Plain, u"abcd", 0, -1, {SK(VK_END), T(u"z")}, u"z", 1, -1, 0},
    });
    // clang-format on
}

TEST_F(EditTest, HandlersSeeAndVetoKeys) {
    ui.show();
    TSPCEdit* e = Make(Digits);
    e->SetFocus();
    std::vector<std::uint16_t> downs;
    std::u16string presses;
    bool vetoDelete = false;
    // The key code is passed by reference. A handler that sets it to 0 vetoes the key, which here
    // is only Delete while vetoDelete is set.
    e->OnKeyDown = [&](TObject*, std::uint16_t& key, TShiftState) {
        downs.push_back(key);
        if (vetoDelete && key == VK_DELETE) key = 0;
    };
    // The character is passed by reference and the filter sees what the handler leaves. "10x"
    // records "10x" in presses but stores "14": '0' is dropped and 'x' becomes '4'.
    e->OnKeyPress = [&](TObject*, Char& ch) {
        presses += ch;
        if (ch == u'0') ch = 0;    // vetoed
        if (ch == u'x') ch = u'4'; // replaced, then filtered as "4"
    };
    ui.typeText(u"10x");
    EXPECT_EQ(e->Text(), u"14");
    EXPECT_EQ(presses, u"10x");
    ui.pressKey(VK_RETURN); // reaches the handler, inserts nothing
    EXPECT_EQ(presses.back(), u'\r');
    EXPECT_EQ(e->Text(), u"14");

    // Backspace goes through a Delete key-down that OnKeyDown sees...
    downs.clear();
    // Backspace sends the edit's own Delete key-down after VK_BACK. OnKeyDown therefore sees both
    // codes, and the '4' is removed through the Delete.
    ui.pressKey(VK_BACK);
    EXPECT_EQ(e->Text(), u"1");
    EXPECT_EQ(downs, (std::vector<std::uint16_t>{VK_BACK, VK_DELETE}));

    // ...and can stop: the text and the caret stay.
    TSPCEditProbe probe{*e};
    // With the Delete vetoed, Backspace at the end of "123" changes nothing. The caret stays at
    // index 3, and in pixels at the area's left plus the width of "123".
    e->SetText(u"123");
    vetoDelete = true;
    ui.pressKey(VK_BACK);
    EXPECT_EQ(e->Text(), u"123");
    EXPECT_EQ(probe.CaretPos(), 3);
    EXPECT_EQ(probe.CaretPosX(), probe.EditRect().Left + probe.Width(u"123"));

    // A vetoed deletion refuses typing over a selection as a whole: replacing the selection
    // was judged against the length limit and the filter without it.
    e->SetMaxLength(3);
    // Shift+Left from caret 3 selects the "3". With the limit at 3, the '9' fits only if that
    // selection goes, and the vetoed Delete keeps it.
    ui.pressKey(VK_LEFT, true);
    ui.typeChar(u'9');
    EXPECT_EQ(e->Text(), u"123");
    EXPECT_EQ(e->SelLength(), 1);
    EXPECT_EQ(probe.Broken(), "");
    vetoDelete = false;
    // With the veto lifted, the same keystroke replaces the selected "3".
    ui.typeChar(u'9');
    EXPECT_EQ(e->Text(), u"129");
    delete e;
}

// Typing over a selection hides the caret while the text changes. An OnKeyDown that raises on
// the Delete the edit sends itself ends the typing there; the caret must still come back,
// whoever catches the error.
TEST_F(EditTest, AnErrorWhileTypingOverASelectionLeavesTheCaretShown) {
    ui.show();
    TSPCEdit* e = Make(Plain);
    e->SetFocus();
    e->SetText(u"123");
    // Selecting all makes the next character take the typing-over-a-selection path, whose Delete
    // key-down the handler below turns into an exception.
    e->SelectAll();
    ui.settle();
    ASSERT_TRUE(ui.caretVisible());
    e->OnKeyDown = [](TObject*, std::uint16_t& key, TShiftState) {
        if (key == VK_DELETE) throw Exception(u"refused");
    };
    // Perform delivers WM_CHAR straight to the edit, so the exception reaches this EXPECT_THROW.
    // The text stays "123", and the caret is shown again after settling.
    EXPECT_THROW(e->Perform(WM_CHAR, u'9'), Exception);
    ui.settle();
    EXPECT_EQ(e->Text(), u"123");
    EXPECT_TRUE(ui.caretVisible());
    delete e;
}

TEST_F(EditTest, TextFromOutsideMovesTheCaretToTheEnd) {
    ui.show();
    TSPCEdit* e = Make(Plain);
    e->SetFocus();
    e->SetText(u"abcd");
    TSPCEditProbe probe{*e};
    probe.Place(1, 3);
    // Assigning a different text puts the caret after its last character and clears the selection.
    // The probe's TextChanged stays false for a change made from code.
    e->SetText(u"xy");
    EXPECT_EQ(probe.CaretPos(), 2);
    EXPECT_EQ(e->SelLength(), 0);
    EXPECT_EQ(e->SelStart(), -1);
    EXPECT_FALSE(probe.TextChanged());
    probe.Place(0, 2);
    e->SetText(u"xy"); // the same string: nothing happens
    EXPECT_EQ(probe.CaretPos(), 0);
    EXPECT_EQ(e->SelLength(), 2);

    // SelectAll puts the anchor at 0 and the caret at the end. On an empty text it leaves no
    // selection, so SelStart is -1 and the caret is at 0.
    e->SelectAll();
    EXPECT_EQ(e->SelStart(), 0);
    EXPECT_EQ(e->SelLength(), 2);
    EXPECT_EQ(e->SelText(), u"xy");
    EXPECT_EQ(probe.CaretPos(), 2);
    e->SetText(u"");
    e->SelectAll();
    EXPECT_EQ(e->SelStart(), -1);
    EXPECT_EQ(probe.CaretPos(), 0);
    delete e;
}

TEST_F(EditTest, ClaimsArrowsCharsAndWithWantReturnsAllKeys) {
    TSPCEdit* e = Make(Plain);
    // These are the Win32 dialog codes: 0x85 is DLGC_WANTARROWS | DLGC_WANTALLKEYS |
    // DLGC_WANTCHARS. Turning WantReturns off drops DLGC_WANTALLKEYS and leaves 0x81.
    EXPECT_EQ(e->Perform(WM_GETDLGCODE), 0x85);
    e->SetWantReturns(false);
    EXPECT_EQ(e->Perform(WM_GETDLGCODE), 0x81);
    // A negative limit is stored as 0, which means no limit.
    e->SetMaxLength(-4);
    EXPECT_EQ(e->MaxLength(), 0);
    delete e;
}

TEST_F(EditTest, LongTextScrollsAndKeepsTheCaretOnePixelInside) {
    ui.show();
    auto* e = Make(Digits);
    // A 47 x 21 edit leaves a text area 39 pixels wide, as the ASSERT below pins down.
    e->SetBounds(20, 20, 47, 21);
    e->SetFocus();
    TSPCEditProbe probe{*e};
    const TRect area = probe.EditRect();
    const int W = area.Width();
    ASSERT_EQ(W, 39);
    // While the text is narrower than the area, it starts at offset 0 with the caret at its end.
    // Once it is as wide or wider, the offset is W - T, so the text's end sits on the right edge
    // and the caret stays at Right - 1. For T = 45 and W = 39, TextOutX is -6.
    for (int i = 0; i < 20; ++i) {
        ui.typeChar(u'8');
        const int T = probe.Width(e->Text());
        if (T < W) {
            EXPECT_EQ(probe.TextOutX(), 0);
            EXPECT_EQ(probe.CaretPosX(), area.Left + T);
        } else {
            // The text's end on the right edge, the caret one pixel inside it.
            EXPECT_EQ(probe.TextOutX() + T, W) << i;
            EXPECT_EQ(probe.CaretPosX(), area.Right - 1) << i;
        }
        // The caret the window shows is where the edit put it.
        EXPECT_TRUE(ui.caretVisible());
        // This is the window's caret rectangle in form coordinates: the edit's origin (20, 20)
        // plus the caret's x, one pixel wide and CharY tall, starting at the text's top.
        EXPECT_EQ(ui.caretRect(), (TRect{20 + probe.CaretPosX(), 20 + area.Top + probe.TextOutY(),
                                         21 + probe.CaretPosX(),
                                         20 + area.Top + probe.TextOutY() + probe.CharY()}));
    }
    ASSERT_LT(probe.TextOutX(), 0);
    // Home scrolls a scrolled line back to offset 0 and puts the caret on the area's left edge.
    ui.pressKey(VK_HOME);
    EXPECT_EQ(probe.TextOutX(), 0);
    EXPECT_EQ(probe.CaretPosX(), area.Left);
    // Removing characters from a scrolled line slides it right until its end meets the edge.
    ui.pressKey(VK_END);
    // Deleting at the end, or two characters before it, shifts the offset right so that the
    // shorter text still ends exactly at W.
    ui.pressKey(VK_BACK);
    EXPECT_EQ(probe.TextOutX() + probe.Width(e->Text()), W);
    ui.pressKey(VK_LEFT);
    ui.pressKey(VK_LEFT);
    ui.pressKey(VK_DELETE);
    EXPECT_EQ(probe.TextOutX() + probe.Width(e->Text()), W);
    delete e;
}

TEST_F(EditTest, UpdateCaretAlignsTextThatFits) {
    ui.show();
    auto* e = Make(Plain);
    e->SetText(u"12345");
    TSPCEditProbe probe{*e};
    const int W = probe.EditRect().Width(), T = probe.Width(u"12345");
    const int left = probe.EditRect().Left;
    const struct {
        TAlignment a;
        int x0;
    } cases[] = {{TAlignment::taCenter, (W - T) / 2},
                 {TAlignment::taRightJustify, W - T},
                 {TAlignment::taLeftJustify, 0},
                 {TAlignment::taCenter, (W - T) / 2}};
    for (const auto& c : cases) {
        e->SetAlignment(c.a);
        EXPECT_EQ(probe.TextOutX(), c.x0) << int(c.a);
        // For each caret index the offset stays put while the caret moves. With right alignment
        // and p = 5, x equals W, so the caret is drawn at W - 1.
        for (int p : {0, 2, 5}) {
            probe.UpdateCaret(p);
            EXPECT_EQ(probe.TextOutX(), c.x0);
            // A caret on the area's right edge stands one pixel inside it.
            const int x = c.x0 + probe.Width(std::u16string(u"12345", std::size_t(p)));
            EXPECT_EQ(probe.CaretPosX(), left + std::min(x, W - 1));
        }
    }
    // TextMargin moves the area one pixel further in than a resize does.
    e->SetTextMargin(6);
    // On the 140 wide edit a margin of 6 gives Left 7 and Right 133 (140 - 7). After a resize to
    // 150, the same margin gives Left 6 and Right 144 (150 - 6).
    EXPECT_EQ(probe.EditRect(), (TRect{7, 1, 133, 22}));
    e->SetBounds(20, 20, 140, 23);
    e->SetWidth(150);
    EXPECT_EQ(probe.EditRect(), (TRect{6, 1, 144, 22}));
    delete e;
}

TEST_F(EditTest, CaretFollowsTheFocusAndStaysWithItsOwner) {
    auto* a = Make(Plain);
    auto* b = Make(Plain);
    b->SetBounds(20, 60, 140, 23);
    ui.show();
    a->SetFocus();
    ui.settle();
    ASSERT_TRUE(ui.caretVisible());
    const TRect caret = ui.caretRect();
    // Setting the text of the unfocused edit b leaves the window's caret where a put it.
    b->SetText(u"1234567"); // another edit updated from code does not move a's caret
    ui.settle();
    EXPECT_EQ(ui.caretRect(), caret);
    b->SetFocus();
    ui.settle();
    TSPCEditProbe pb{*b};
    // After the focus moves, the caret is at b's caret position in form coordinates, with b's
    // origin at (20, 60).
    EXPECT_EQ(ui.caretRect().Left, 20 + pb.CaretPosX());
    EXPECT_EQ(ui.caretRect().Top, 60 + pb.EditRect().Top + pb.TextOutY());
    // Deactivating the window hides the caret, and activating it shows the caret again.
    ui.deactivate();
    EXPECT_FALSE(ui.caretVisible());
    ui.activate();
    EXPECT_TRUE(ui.caretVisible());
    delete a;
    delete b;
}

} // namespace
} // namespace vor
