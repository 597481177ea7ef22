#pragma once
// What the bridge's tests observe with: files read whole, text counted, conditions waited for,
// and folders of a test's own.
#include "tests/support/TextFiles.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace vor::test {

// Polls cond until it holds or the limit passes; the bridge works on threads and sockets of
// its own, so the tests wait for what they observe, never for a fixed time.
inline bool WaitFor(const std::function<bool()>& cond,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A folder of the test's own, gone with it.
class TempFolder {
  public:
    TempFolder() {
        char tmpl[] = "/tmp/vorandel-bridge.XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

} // namespace vor::test
