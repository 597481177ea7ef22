#pragma once
// A small kit for headless UI tests: the application on the headless backend, a form, and
// input and inspection in the form's client coordinates.
//
//     vor::HeadlessUi ui;                         // headless backend + a fresh Application
//     auto* form = ui.createForm<TMainForm>();    // Application->CreateForm: OnCreate runs
//     ui.show();                                  // shows the main form, activates it, paints
//     ui.click(40, 160);                          // press + release, then the loop settles
//     ui.typeText(u"12,5");                       // key down, character, key up per unit
//     ui.pressKey(VK_LEFT, /*withShift=*/true);
//     ui.advance(100);                            // 100 ms of virtual time: timers fire
//     EXPECT_EQ(ui.readPixel(0, 0), 0xA0A0A0);    // the last presented frame
//     EXPECT_EQ(ui.lastMessageBox()->Text, u"...");
//     ui.backend().SetMessageBoxTime(1000);      // boxes stay up 1 s; the loop runs on under them
//
// click() and doubleClick() say exactly what they are. mouseDown() is a raw press, stamped with
// the window system's time (the virtual clock, plus the pauses that keep earlier clicks
// apart): two of them close enough in time and place on one control make a double click, as
// they would on a real window system.
//
// Every input call queues the events and then runs the loop until nothing is pending
// (Application->ProcessMessages): handlers have run and the frame is painted when it returns.
// One HeadlessUi at a time; its destructor frees every form and removes the backend.
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/ui/Forms.h"

#include <cstdint>
#include <optional>

namespace vor {

class HeadlessUi {
  public:
    explicit HeadlessUi(int screenWidth = 1920, int screenHeight = 1080,
                        TPixelFormat screenFormat = TPixelFormat::pf32bit);
    ~HeadlessUi();
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    HeadlessBackend& backend() { return *FBackend; }

    template <class T = TForm> T* createForm() { return Application->CreateForm<T>(); }

    // Shows the form (the main form by default) and settles: it is active and painted.
    void show(TForm* form = nullptr);
    // The form that input goes to: the one given to target(), else the main form.
    void target(TForm* form) { FTarget = form; }
    TForm* targetForm() const;
    HeadlessWindow& window(TForm* form = nullptr) const;

    // Runs the loop until nothing is pending (no virtual time passes).
    void settle();
    // Runs the loop through ms of virtual time: timers fire when due, idle steps paint. A message
    // box that is up at the end keeps the loop and the clock going until it is answered.
    void advance(std::uint64_t ms);
    std::uint64_t now() const { return FBackend->NowMs(); }

    // ---- mouse (client coordinates of the target form)
    void click(int x, int y, TMouseButton button = TMouseButton::mbLeft, TShiftState shift = 0);
    void doubleClick(int x, int y, TShiftState shift = 0);
    void mouseDown(int x, int y, TMouseButton button = TMouseButton::mbLeft, TShiftState shift = 0);
    void mouseUp(int x, int y, TMouseButton button = TMouseButton::mbLeft, TShiftState shift = 0);
    void mouseMove(int x, int y, TShiftState shift = 0);
    void mouseLeave();

    // ---- keyboard
    void pressKey(std::uint16_t vk, bool withShift = false, bool withCtrl = false);
    void keyDown(std::uint16_t vk);
    void keyUp(std::uint16_t vk);
    void typeChar(Char ch);
    void typeText(const String& text);

    // ---- the window system
    void activate();
    void deactivate(bool minimized = false);
    void closeRequest();

    // ---- what was shown
    TColor readPixel(int x, int y) const { return window().Pixel(x, y); }
    int presentCount() const { return window().PresentCount(); }
    bool caretVisible() const { return window().CaretVisible(); }
    TRect caretRect() const { return window().CaretRect(); }
    std::optional<MessageBoxRecord> lastMessageBox() const;
    const std::vector<MessageBoxRecord>& messageBoxes() const { return FBackend->MessageBoxes(); }

  private:
    HeadlessBackend* FBackend = nullptr;
    TForm* FTarget = nullptr;
};

} // namespace vor
