/*
 * Runs the application on a headless backend for tests. The constructor clears the Application and
 * installs a new backend, and keeps a pointer to it for every later call; the destructor frees the
 * forms before it removes the backend. Each input method finds the window of the target form (the
 * one given to target(), else the main form), passes the event to the backend, then settles the
 * loop, so handlers and painting are done when it returns. advance() caps the backend's waits at a
 * virtual end time and pumps messages until that time or until the application terminates.
 */
#include "tests/support/HeadlessTestKit.h"

#include "platform/sys/ScopeGuards.h"

#include <stdexcept>

namespace vor {

HeadlessUi::HeadlessUi(int screenWidth, int screenHeight, TPixelFormat screenFormat) {
    Application->Reset();
    auto backend = std::make_unique<HeadlessBackend>(screenWidth, screenHeight, screenFormat);
    // Ownership moves to SetCurrentBackend; the raw pointer stays valid until the destructor
    // removes the backend.
    FBackend = backend.get();
    SetCurrentBackend(std::move(backend));
}

HeadlessUi::~HeadlessUi() {
    // The forms hold windows of this backend: they go first.
    Application->Reset();
    SetCurrentBackend(nullptr);
}

TForm* HeadlessUi::targetForm() const {
    TForm* f = FTarget ? FTarget : Application->MainForm();
    // Throws when target() was given no form and there is no main form yet.
    if (!f) throw std::logic_error("HeadlessUi: no form to send input to");
    return f;
}

HeadlessWindow& HeadlessUi::window(TForm* form) const {
    TForm* f = form ? form : targetForm();
    // The cast gives null when the form's window is not a HeadlessWindow, which is the case before
    // the form is shown.
    auto* w = dynamic_cast<HeadlessWindow*>(f->Window());
    if (!w) throw std::logic_error("HeadlessUi: the form has not been shown");
    return *w;
}

void HeadlessUi::show(TForm* form) {
    TForm* f = form ? form : targetForm();
    f->Show();
    settle();
}

// The loop runs at most 101 passes in all, so handlers that keep queueing events cannot hang a
// test.
void HeadlessUi::settle() {
    Application->ProcessMessages();
    // Handlers may have queued more (an activation, a move): run until quiet.
    for (int i = 0; i < 100 && FBackend->PendingEvents() > 0; ++i)
        Application->ProcessMessages();
}

void HeadlessUi::advance(std::uint64_t ms) {
    // The end comes from the virtual clock: at 500 ms, advance(100) runs until 600 ms.
    const std::uint64_t end = FBackend->NowMs() + ms;
    {
        // The limit keeps HandleMessage from waiting past the end; the guard clears it even when a
        // handler throws, and before settle() runs.
        FBackend->SetWaitLimit(end);
        const TScopeExit noLimit([this] { FBackend->SetWaitLimit(std::nullopt); });
        while (FBackend->NowMs() < end && !Application->Terminated())
            Application->HandleMessage();
    }
    // Pending events run after the end without moving the clock.
    settle();
}

void HeadlessUi::click(int x, int y, TMouseButton button, TShiftState shift) {
    FBackend->Click(window(), button, x, y, shift);
    settle();
}

void HeadlessUi::doubleClick(int x, int y, TShiftState shift) {
    FBackend->DoubleClick(window(), x, y, shift);
    settle();
}

void HeadlessUi::mouseDown(int x, int y, TMouseButton button, TShiftState shift) {
    FBackend->MouseDown(window(), button, x, y, shift);
    settle();
}

void HeadlessUi::mouseUp(int x, int y, TMouseButton button, TShiftState shift) {
    FBackend->MouseUp(window(), button, x, y, shift);
    settle();
}

void HeadlessUi::mouseMove(int x, int y, TShiftState shift) {
    FBackend->MouseMove(window(), x, y, shift);
    settle();
}

void HeadlessUi::mouseLeave() {
    FBackend->MouseLeave(window());
    settle();
}

void HeadlessUi::pressKey(std::uint16_t vk, bool withShift, bool withCtrl) {
    FBackend->PressKey(window(), vk, withShift, withCtrl);
    settle();
}

void HeadlessUi::keyDown(std::uint16_t vk) {
    FBackend->InjectKeyDown(window(), vk);
    settle();
}

void HeadlessUi::keyUp(std::uint16_t vk) {
    FBackend->InjectKeyUp(window(), vk);
    settle();
}

void HeadlessUi::typeChar(Char ch) {
    FBackend->InjectChar(window(), ch);
    settle();
}

void HeadlessUi::typeText(const String& text) {
    FBackend->TypeText(window(), text);
    settle();
}

void HeadlessUi::activate() {
    FBackend->SetActive(window(), true);
    settle();
}

void HeadlessUi::deactivate(bool minimized) {
    FBackend->SetActive(window(), false, minimized);
    settle();
}

void HeadlessUi::closeRequest() {
    FBackend->CloseRequest(window());
    settle();
}

// Gives the most recently recorded box, or nullopt when none was shown.
std::optional<MessageBoxRecord> HeadlessUi::lastMessageBox() const {
    const auto& boxes = FBackend->MessageBoxes();
    if (boxes.empty()) return std::nullopt;
    return boxes.back();
}

} // namespace vor
