#include "engine/processes/paper/FrameWriter.h"

#include <algorithm>
#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vor::paper {
namespace {

void writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // a closed output loses the view, never the engine
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace

FrameWriter::FrameWriter(int fd, bool terminal, const engine::Clock& clock)
    : fd_(fd), terminal_(terminal), clock_(clock) {}

void FrameWriter::offer(std::string frame) {
    if (frame == shown_) {
        hasWaiting_ = false;
        return;
    }
    waiting_ = std::move(frame);
    hasWaiting_ = true;
    if (clock_.nowMs() >= nextDueMs()) show();
}

std::int64_t FrameWriter::nextDueMs() const {
    if (!hasWaiting_) return engine::kNever;
    return frames_ > 0 ? lastShownMs_ + kMinFrameMs : 0;
}

void FrameWriter::show() {
    shown_ = std::move(waiting_);
    hasWaiting_ = false;
    lastShownMs_ = clock_.nowMs();
    ++frames_;
    writeAll(fd_, terminal_ ? terminalText(frames_ == 1) : plainText());
}

void FrameWriter::redraw() {
    if (!terminal_ || frames_ == 0) return;
    writeAll(fd_, terminalText(true));
}

void FrameWriter::finish() {
    if (hasWaiting_) show();
    if (terminal_ && frames_ > 0) writeAll(fd_, "\n\x1b[?25h"); // the cursor back, below the view
}

// Each line drawn over the last frame's and cut at the terminal's edge, so a long line never
// wraps and scrolls the view; what the frame does not fill is cleared.
std::string FrameWriter::terminalText(bool clear) const {
    winsize ws{};
    std::size_t cols = 80, rows = 24;
    if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        cols = ws.ws_col;
        rows = ws.ws_row;
    }
    std::string out = clear ? "\x1b[?25l\x1b[H\x1b[2J" : "\x1b[H";
    std::size_t row = 0, start = 0;
    while (start < shown_.size() && row < rows) {
        std::size_t end = shown_.find('\n', start);
        if (end == std::string::npos) end = shown_.size();
        if (row > 0) out += "\n";
        out += shown_.substr(start, std::min(end - start, cols));
        out += "\x1b[K";
        start = end + 1;
        ++row;
    }
    out += "\x1b[J";
    return out;
}

std::string FrameWriter::plainText() const {
    const std::string n = std::to_string(frames_);
    return "--- frame " + n + "\n" + shown_ + "--- end of frame " + n + "\n";
}

} // namespace vor::paper
