// Shows the view's frames: redrawn in place on a terminal, or appended as delimited plain-text
// frames to a file or pipe, so that a script can read the latest one. At most one frame per
// kMinFrameMs, and only when the text changed.
#pragma once

#include "engine/base/Clock.h"

#include <cstdint>
#include <string>

namespace vor::paper {

class FrameWriter {
  public:
    static constexpr std::int64_t kMinFrameMs = 250;

    // terminal: fd is a terminal that this writer may redraw (ANSI).
    FrameWriter(int fd, bool terminal, const engine::Clock& clock);

    // Shows `frame` now, or as soon as kMinFrameMs has passed since the last one; a frame that
    // is the same as the last shown is not shown again.
    void offer(std::string frame);
    // The clock time at which a waiting frame is due; kNever when none waits.
    std::int64_t nextDueMs() const;
    // Draws the whole frame again (the terminal was resized).
    void redraw();
    // Shows a waiting frame at once and leaves the terminal as it was found.
    void finish();

  private:
    void show();
    // clear: the screen is cleared first (the first frame, a resize), not drawn over.
    std::string terminalText(bool clear) const;
    std::string plainText() const;

    int fd_;
    bool terminal_;
    const engine::Clock& clock_;
    std::string shown_, waiting_;
    bool hasWaiting_ = false;
    std::int64_t lastShownMs_ = 0;
    std::uint64_t frames_ = 0; // shown so far
};

} // namespace vor::paper
