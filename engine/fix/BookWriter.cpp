/*
 * Writes the book on one background thread, so the caller never waits on the disk. write()
 * replaces whatever book waits and wakes the thread, and the destructor sets stopping_ and joins
 * it. A book the disk refuses is kept and tried again every kRetryMs, unless a newer book replaces
 * it first. lastError() reports the latest attempt.
 */
#include "engine/fix/BookWriter.h"

#include "engine/base/SafeFile.h"

#include <chrono>
#include <utility>

namespace vor::fix {

BookWriter::BookWriter(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}

BookWriter::~BookWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void BookWriter::write(std::string bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_ = std::move(bytes);
    }
    wake_.notify_one();
}

int BookWriter::lastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

void BookWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<std::string> unwritten; // a book the disk refused: tried again later
    for (;;) {
        auto ready = [&] { return waiting_ || stopping_; };
        if (unwritten)
            wake_.wait_for(lock, std::chrono::milliseconds(kRetryMs), ready);
        else
            wake_.wait(lock, ready);
        // A newer book takes the place of a refused one, since only the newest matters.
        if (waiting_) unwritten = std::exchange(waiting_, std::nullopt);
        if (!unwritten) return; // ending, with everything written
        // The lock is released for the flush, so write() and lastError() never wait behind the
        // disk.
        lock.unlock();
        const int error = engine::writeFileSafely(path_, *unwritten);
        lock.lock();
        lastError_ = error;
        if (error == 0)
            unwritten.reset();
        else if (stopping_ && !waiting_)
            return; // the last try, on the way out, failed too
    }
}

} // namespace vor::fix
