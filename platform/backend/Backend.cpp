#include "platform/backend/Backend.h"

#include <stdexcept>

namespace vor {

namespace {

// The desktop window's pixels, copied when the picture is put into a bitmap: at once, for the
// caller goes on to do that in the same breath.
class CopiedScreen final : public BackendScreenShot {
  public:
    explicit CopiedScreen(Backend& backend) : FBackend(backend) {}
    bool Done() const override { return true; }
    String Failure() const override { return {}; }
    void CopyTo(TBitmap& bmp, int w, int h) override { FBackend.CopyScreen(bmp, w, h); }

  private:
    Backend& FBackend;
};

std::unique_ptr<Backend>& Slot() {
    static std::unique_ptr<Backend> backend;
    return backend;
}
} // namespace

String ScreenShotError(const String& why) {
    return u"Cannot copy the screen: " + why;
}

std::unique_ptr<BackendScreenShot> Backend::TakeScreenShot(std::function<void()>) {
    return std::make_unique<CopiedScreen>(*this);
}

Backend& CurrentBackend() {
    auto& b = Slot();
    if (!b) throw std::logic_error("no window-system backend has been set");
    return *b;
}

void SetCurrentBackend(std::unique_ptr<Backend> backend) {
    Slot() = std::move(backend);
}

Backend* CurrentBackendOrNull() {
    return Slot().get();
}

} // namespace vor
