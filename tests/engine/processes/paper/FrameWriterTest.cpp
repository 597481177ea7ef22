// The view's frames on the engine's fake clock: at most one per kMinFrameMs, none for an
// unchanged view, delimited plain text for a file and in-place redraws for a terminal.
#include "engine/processes/paper/FrameWriter.h"
#include "tests/engine/paper/FakeMarket.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace vor::paper {
namespace {

class Frames : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
    void TearDown() override {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    std::string written() {
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<std::size_t>(n));
        return out;
    }

    int fds[2] = {-1, -1};
    engine::FakeClock clock;
};

TEST_F(Frames, AChangedViewIsWrittenAtMostFourTimesASecondAndAnUnchangedOneNever) {
    FrameWriter w(fds[1], false, clock);
    EXPECT_EQ(w.nextDueMs(), sim::SimEngine::kNever);
    w.offer("a\n");
    EXPECT_EQ(written(), "--- frame 1\na\n--- end of frame 1\n");
    w.offer("a\n");
    EXPECT_EQ(w.nextDueMs(), sim::SimEngine::kNever);

    // Too soon after the last: the newest text waits, and only the newest is shown.
    clock.now += 100;
    w.offer("b\n");
    w.offer("c\n");
    EXPECT_EQ(written(), "");
    EXPECT_EQ(w.nextDueMs(), clock.now + FrameWriter::kMinFrameMs - 100);
    clock.now += FrameWriter::kMinFrameMs - 100;
    w.offer("c\n");
    EXPECT_EQ(written(), "--- frame 2\nc\n--- end of frame 2\n");

    // A change undone before its time shows nothing.
    w.offer("d\n");
    w.offer("c\n");
    clock.now += FrameWriter::kMinFrameMs;
    w.offer("c\n");
    EXPECT_EQ(written(), "");

    // At the end, a waiting frame is shown at once.
    w.offer("e\n");
    w.finish();
    EXPECT_EQ(written(), "--- frame 3\ne\n--- end of frame 3\n");
}

TEST_F(Frames, OnATerminalEachFrameIsDrawnOverTheLast) {
    FrameWriter w(fds[1], true, clock); // a pipe has no size: 80 by 24
    w.offer("one\n" + std::string(100, 'x') + "\n");
    EXPECT_EQ(written(),
              "\x1b[?25l\x1b[H\x1b[2Jone\x1b[K\n" + std::string(80, 'x') + "\x1b[K\x1b[J");
    clock.now += FrameWriter::kMinFrameMs;
    w.offer("two\n");
    EXPECT_EQ(written(), "\x1b[Htwo\x1b[K\x1b[J");
    w.finish();
    EXPECT_EQ(written(), "\n\x1b[?25h"); // the cursor back, below the view
}

TEST_F(Frames, AResizeDrawsTheShownFrameAgainOnAClearedTerminalOnly) {
    FrameWriter plain(fds[1], false, clock);
    plain.offer("a\n");
    written();
    plain.redraw();
    EXPECT_EQ(written(), ""); // a file has no size to change

    FrameWriter w(fds[1], true, clock);
    w.redraw();
    EXPECT_EQ(written(), ""); // nothing shown yet
    w.offer("one\n");
    written();
    w.redraw();
    EXPECT_EQ(written(), "\x1b[?25l\x1b[H\x1b[2Jone\x1b[K\x1b[J");
    clock.now += FrameWriter::kMinFrameMs;
    w.offer("two\n");
    EXPECT_EQ(written(), "\x1b[Htwo\x1b[K\x1b[J"); // drawn over again after it
}

} // namespace
} // namespace vor::paper
