#include "platform/backend/Backend.h"

#include <stdexcept>

namespace vor {

namespace {
std::unique_ptr<Backend>& Slot() {
    static std::unique_ptr<Backend> backend;
    return backend;
}
} // namespace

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
