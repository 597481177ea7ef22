// Random key and mouse sequences on two numeric edits (separator "," and "."), with the text
// model's invariants checked after every step: the caret within the text, the selection
// consistent, at most one decimal separator, a minus sign only in first place.
#include "controls/DOVEdit.h"
#include "platform/ui/Forms.h"
#include "tests/controls/Probes.h"
#include "tests/support/HeadlessTestKit.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace vor {
namespace {

// The two edits are built once and reused for every input. held records which of the three mouse
// buttons the sequence holds down, so that each press is followed by a release and not a second
// press. vetoDelete is read by both edits' OnKeyDown.
struct Harness {
    HeadlessUi ui;
    TForm* form = nullptr;
    TSPCEdit* edits[2] = {nullptr, nullptr};
    bool vetoDelete = false;
    bool held[3] = {false, false, false};

    Harness() {
        form = ui.createForm<TForm>();
        form->SetBounds(0, 0, 200, 80);
        const char* locales[2] = {"ru_RU.UTF-8", "C"};
        for (int i = 0; i < 2; ++i) {
            // The separator is taken from LC_ALL at construction, so each edit is built under its
            // own locale. LC_ALL is then unset rather than restored.
            setenv("LC_ALL", locales[i], 1);
            auto* e = new TSPCEdit(form);
            e->SetBounds(10, 10 + 30 * i, 47, 21);
            e->SetDigitsOnly(true);
            e->OnKeyDown = [this](TObject*, std::uint16_t& key, TShiftState) {
                if (vetoDelete && key == VK_DELETE) key = 0;
            };
            edits[i] = e;
        }
        unsetenv("LC_ALL");
        ui.show();
    }
};

// Printing the text and aborting lets the fuzzer report the input that broke an invariant.
[[noreturn]] void Fail(const char* what, const TSPCEdit& e) {
    std::fprintf(stderr, "edit invariant broken: %s (text \"%s\")\n", what,
                 ToUtf8(e.Text()).c_str());
    std::abort();
}

// Beyond the probe's own checks, every character must be a digit, a minus or this edit's
// separator. A minus may stand only at index 0, and at most one separator is allowed.
void Check(const TSPCEdit& e) {
    TSPCEditProbe probe{e};
    const std::string broken = probe.Broken();
    if (!broken.empty()) Fail(broken.c_str(), e);
    const String& t = e.Text();
    int separators = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == probe.Separator()) ++separators;
        if (t[i] == u'-' && i != 0) Fail("a minus sign after the first place", e);
        const bool allowed =
            (t[i] >= u'0' && t[i] <= u'9') || t[i] == u'-' || t[i] == probe.Separator();
        if (!allowed) Fail("a character the filter refuses", e);
    }
    if (separators > 1) Fail("two separators", e);
}

// A limit of 0 means unlimited.
bool WithinLimit(const TSPCEdit& e) {
    return e.MaxLength() == 0 || int(e.Text().size()) <= e.MaxLength();
}

// The pool holds digits, the minus, the separator keys of both layouts, a letter and a space. It
// also has the control characters 8, 13, 27, 9 and 3, and a non-ASCII digit the filter must
// refuse.
constexpr Char Chars[] = {u'0', u'1',      u'5',      u'9',      u'-',      u',',     u'.',
                          u'/', u'\u0431', u'\u0411', u'\u044E', u'\u042E', u'a',     u' ',
                          8,    13,        27,        9,         3,         u'\u0660'};
constexpr std::uint16_t Keys[] = {VK_HOME, VK_END,    VK_LEFT, VK_RIGHT, VK_PRIOR,
                                  VK_NEXT, VK_DELETE, VK_BACK, VK_UP,    VK_DOWN};
// Texts assigned from outside, in the form the filter itself would let through; "#" stands for
// the edit's separator.
constexpr const char16_t* Texts[] = {u"", u"0#01", u"-1#5", u"12345678901234567890", u"-", u"7#"};

// Each "#" becomes the given separator, so "-1#5" yields "-1,5" for one edit and "-1.5" for the
// other.
String Numeric(const char16_t* pattern, Char separator) {
    String s = pattern;
    for (Char& c : s)
        if (c == u'#') c = separator;
    return s;
}

} // namespace
} // namespace vor

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vor;
    // Freed at exit, ahead of the platform's own statics that its forms still refer to.
    static Harness* h = [] {
        static Harness* made = new Harness;
        std::atexit([] { delete made; });
        return made;
    }();
    HeadlessUi& ui = h->ui;

    std::size_t i = 0;
    // Past the end of the data, next() yields 0, so a final op byte without an argument still runs
    // with arg 0.
    auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };

    // Each input starts from the same state: empty texts, no limit, left alignment and no veto.
    // The first byte then chooses the focused edit.
    for (TSPCEdit* e : h->edits) {
        e->SetText(u"");
        e->SetMaxLength(0);
        e->SetAlignment(TAlignment::taLeftJustify);
    }
    h->vetoDelete = false;
    TSPCEdit* e = h->edits[next() & 1];
    e->SetFocus();
    ui.settle();

    while (i < size) {
        // Typing never takes a text within the length limit beyond it (a text from outside or
        // a lowered limit may leave it beyond already).
        const bool withinLimit = WithinLimit(*e);
        TSPCEdit* const driven = e;
        const std::uint8_t op = next();
        const std::uint8_t arg = next();
        // x runs from 5 to 64 while the edit spans 10 to 57, so presses land inside the edit and
        // to both sides of it.
        const int x = 10 + int(arg % 60) - 5; // around and beyond the edit
        const int y = int(e->Top()) + 10;
        // The top bit of op is Shift for mouse operations. For keys, the top bit is Shift and 0x40
        // is Ctrl.
        const TShiftState shift = (op & 0x80) ? ssShift : 0;
        // The op byte modulo 12 chooses the action. 0 to 2 type, 3 and 4 press a key, 5 presses or
        // releases a mouse button, 6 moves the pointer, 7 clicks and 8 double-clicks. 9 changes a
        // setting, 10 advances the clock by arg, and 11 moves the focus.
        switch (op % 12) {
        case 0:
        case 1:
        case 2:
            ui.typeChar(Chars[arg % std::size(Chars)]);
            break;
        case 3:
        case 4:
            ui.pressKey(Keys[arg % std::size(Keys)], (op & 0x80) != 0, (op & 0x40) != 0);
            break;
        case 5: {
            const auto b = TMouseButton(arg % 3);
            if (h->held[int(b)]) {
                ui.mouseUp(x, y, b, shift);
                h->held[int(b)] = false;
            } else {
                ui.mouseDown(x, y, b, shift);
                h->held[int(b)] = true;
            }
            break;
        }
        case 6:
            ui.mouseMove(x, y, shift);
            break;
        case 7:
            ui.click(x, y, TMouseButton(arg % 3), shift);
            break;
        case 8:
            ui.doubleClick(x, y, shift);
            break;
        case 9:
            switch (arg % 6) {
            case 0:
                e->SelectAll();
                break;
            case 1:
                // The limit ranges from 0 to 11, and a lowered limit may leave the text already
                // longer than it.
                e->SetMaxLength(int(arg % 12));
                break;
            case 2:
                e->SetAlignment(TAlignment(arg % 3));
                break;
            case 3:
                h->vetoDelete = !h->vetoDelete;
                break;
            case 4: // down to no text area at all
                e->SetWidth(arg % 100);
                break;
            case 5:
                e->SetText(Numeric(Texts[arg % std::size(Texts)], TSPCEditProbe{*e}.Separator()));
                break;
            }
            ui.settle();
            break;
        case 10:
            ui.advance(arg);
            break;
        case 11:
            e = h->edits[arg & 1];
            e->SetFocus();
            ui.settle();
            break;
        }
        // Both edits are checked because mouse input can reach the unfocused one. The full
        // character check applies only to the edit now focused.
        for (TSPCEdit* each : h->edits) {
            const std::string broken = TSPCEditProbe{*each}.Broken();
            if (!broken.empty()) Fail(broken.c_str(), *each);
        }
        Check(*e);
        // The length check is skipped after a settings op, a focus change to the other edit, or a
        // text that was already over the limit.
        if (withinLimit && driven == e && op % 12 != 9 && !WithinLimit(*e))
            Fail("longer than MaxLength", *e);
    }
    // Buttons still held are released, so the next input starts with no button down and no
    // capture.
    for (int b = 0; b < 3; ++b)
        if (h->held[b]) {
            ui.mouseUp(0, 0, TMouseButton(b));
            h->held[b] = false;
        }
    return 0;
}
