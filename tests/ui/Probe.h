/*
 * Probe keeps every entry in one Log that is shared by all controls of a test, so the order of
 * entries is the order in which the controls were reached. Each Probe override lets the
 * TCustomControl base handle a message before logging it, except the mouse press and release and
 * the double click, which log first. Any state the base leaves in the message is therefore
 * recorded as it stood after the base ran. MakeForm builds the form that the probes sit on.
 * ProbeFormTest joins these pieces, and the log is cleared only once the form is shown.
 */
#pragma once
// Test controls that write what reaches them into one shared log, so that a test can compare
// the order of events and messages across controls.
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/HeadlessTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vor::test {

struct Log {
    std::vector<std::string> items;
    void add(const std::string& s) { items.push_back(s); }
    void clear() { items.clear(); }
    // Entries are joined with single spaces and nothing leads or trails: {"a","b"} gives "a b",
    // and an empty log gives "".
    std::string str() const {
        std::string out;
        for (const auto& s : items)
            out += (out.empty() ? "" : " ") + s;
        return out;
    }
};

inline const char* ButtonName(TMouseButton b) {
    // Any button other than left or right is named "M".
    return b == TMouseButton::mbLeft ? "L" : b == TMouseButton::mbRight ? "R" : "M";
}

// A windowed control that fills itself with Fill and logs mouse, focus and key traffic.
class Probe : public TCustomControl {
  public:
    Probe(TComponent* owner, TWinControl* parent, std::string name, Log& log, TRect bounds)
        : TCustomControl(owner), Tag(std::move(name)), FLog(log) {
        SetParent(parent);
        // bounds gives corners, not a size: {10, 10, 50, 40} becomes SetBounds(10, 10, 40, 30).
        SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
        OnEnter = [this](TObject*) { FLog.add(Tag + ".enter"); };
        OnExit = [this](TObject*) { FLog.add(Tag + ".exit"); };
        OnClick = [this](TObject*) { FLog.add(Tag + ".click"); };
    }

    std::string Tag;
    TColor Fill = clWhite;
    std::intptr_t DlgCode = 0;
    bool FocusOnPress = false;
    bool LogMoves = false;
    bool LogPointer = false; // enter/leave notices
    int Paints = 0;
    // Both stay 0xFFFF until the first key or character message arrives.
    std::uint16_t LastKeyAfterBase = 0xFFFF;
    Char LastCharAfterBase = 0xFFFF;

  protected:
    void Paint() override {
        ++Paints;
        Canvas().Brush.SetColor(Fill);
        Canvas().FillRect(ClientRect());
    }
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
        // Focus is taken before the press is logged, so the enter and setfocus entries come ahead
        // of the down entry.
        if (FocusOnPress && CanFocus()) SetFocus();
        // A left double press at (3,4) on probe "p" logs "p.downL2(3,4)".
        FLog.add(Tag + ".down" + ButtonName(b) + ((s & ssDouble) ? "2" : "") + "(" +
                 std::to_string(x) + "," + std::to_string(y) + ")");
        TCustomControl::MouseDown(b, s, x, y);
    }
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override {
        FLog.add(Tag + ".up" + ButtonName(b) + "(" + std::to_string(x) + "," + std::to_string(y) +
                 ")");
        TCustomControl::MouseUp(b, s, x, y);
    }
    void MouseMove(TShiftState s, int x, int y) override {
        if (LogMoves) FLog.add(Tag + ".move(" + std::to_string(x) + "," + std::to_string(y) + ")");
        TCustomControl::MouseMove(s, x, y);
    }
    void DblClick() override {
        FLog.add(Tag + ".dblclick");
        TCustomControl::DblClick();
    }
    void WMSetFocus(TMessage& m) override {
        TCustomControl::WMSetFocus(m);
        FLog.add(Tag + ".setfocus");
    }
    void WMKillFocus(TMessage& m) override {
        TCustomControl::WMKillFocus(m);
        FLog.add(Tag + ".killfocus");
    }
    // The base is not called, so the answer is exactly DlgCode, 0 unless a test sets it.
    void WMGetDlgCode(TMessage& m) override { m.Result = DlgCode; }
    void WMKeyDown(TMessage& m) override {
        TCustomControl::WMKeyDown(m);
        // The key is read after the base handler ran, so a test can see whether that handling
        // changed WParam.
        LastKeyAfterBase = std::uint16_t(m.WParam);
        FLog.add(Tag + ".key" + std::to_string(m.WParam));
    }
    void WMChar(TMessage& m) override {
        TCustomControl::WMChar(m);
        LastCharAfterBase = Char(m.WParam);
        FLog.add(Tag + ".char" + std::to_string(m.WParam));
    }
    void CMMouseEnter(TMessage& m) override {
        TCustomControl::CMMouseEnter(m);
        // Only notices whose LParam is 0 are logged, and only when LogPointer is set.
        if (LogPointer && m.LParam == 0) FLog.add(Tag + ".enterMouse");
    }
    void CMMouseLeave(TMessage& m) override {
        TCustomControl::CMMouseLeave(m);
        if (LogPointer && m.LParam == 0) FLog.add(Tag + ".leaveMouse");
    }

  private:
    Log& FLog;
};

// A plain form of a given client size at (0, 0).
inline TForm* MakeForm(HeadlessUi& ui, int width = 200, int height = 120) {
    TForm* form = ui.createForm<TForm>();
    form->SetBorderStyle(TFormBorderStyle::bsNone);
    form->SetPosition(TPosition::poDesigned);
    form->SetBounds(0, 0, width, height);
    form->SetColor(0x102030);
    return form;
}

// A shown form holding one probe, p, at (10, 10)-(50, 40), under the application's title; the
// log starts empty.
class ProbeFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Application->SetTitle(u"Vorandel");
        form = MakeForm(ui);
        probe = new Probe(form, form, "p", log, {10, 10, 50, 40});
        ui.show();
        // Showing the form produces entries of its own; clearing here makes each test's log begin
        // with its own actions.
        log.clear();
    }

    HeadlessUi ui;
    Log log;
    TForm* form = nullptr;
    Probe* probe = nullptr;
};

} // namespace vor::test
