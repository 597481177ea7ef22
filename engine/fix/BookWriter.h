// Writes the book off the engine's thread. Flushing a file to the disk takes milliseconds, and
// an order must not wait behind it: the engine hands over each new book and goes on. Only the
// newest book matters, so one that waits is replaced by a newer one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vor::fix {

class BookWriter {
  public:
    static constexpr int kRetryMs = 1000; // after a write that failed

    explicit BookWriter(std::string path);
    // Writes what waits, then ends.
    ~BookWriter();
    BookWriter(const BookWriter&) = delete;
    BookWriter& operator=(const BookWriter&) = delete;

    void write(std::string bytes);
    // 0 when the last write reached the disk, else its errno; a failed write is tried again
    // until a newer book or a success replaces it.
    int lastError() const;

  private:
    void run();

    const std::string path_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::string> waiting_;
    bool stopping_ = false;
    int lastError_ = 0;
    std::thread thread_; // last: it starts once the rest is in place
};

} // namespace vor::fix
