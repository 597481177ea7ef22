#pragma once
// Owners of the X11 backend's handles: each frees its handle when it goes, so a class that holds
// them needs no hand-written clean-up and no order of its own beyond its members' order.
// Header only: the screen copy's test builds ScreenCopy.cpp without the rest of the backend.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/shm.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace vor::x11 {

// ---- handles that free themselves

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct InputMethodCloser {
    void operator()(XIM im) const { XCloseIM(im); }
};
using InputMethodPtr = std::unique_ptr<std::remove_pointer_t<XIM>, InputMethodCloser>;

struct InputContextDestroyer {
    void operator()(XIC ic) const { XDestroyIC(ic); }
};
using InputContextPtr = std::unique_ptr<std::remove_pointer_t<XIC>, InputContextDestroyer>;

// An image whose pixels Xlib allocated (XGetImage): they go with it.
struct ImageDestroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImagePtr = std::unique_ptr<XImage, ImageDestroyer>;

// An image over pixels that are someone else's (a vector of ours, a shared segment): Xlib must
// not free them with the image.
struct BorrowedImageDestroyer {
    void operator()(XImage* image) const {
        image->data = nullptr;
        XDestroyImage(image);
    }
};
using BorrowedImagePtr = std::unique_ptr<XImage, BorrowedImageDestroyer>;

// ---- resources the server keeps, freed through the display that made them; none is 0

template <class Handle, auto Free> class ServerHandle {
  public:
    ServerHandle() = default;
    ServerHandle(Display* display, Handle handle) : FDisplay(display), FHandle(handle) {}
    ServerHandle(ServerHandle&& o) noexcept
        : FDisplay(o.FDisplay), FHandle(std::exchange(o.FHandle, Handle{})) {}
    ServerHandle& operator=(ServerHandle&& o) noexcept {
        if (this != &o) {
            Reset();
            FDisplay = o.FDisplay;
            FHandle = std::exchange(o.FHandle, Handle{});
        }
        return *this;
    }
    ~ServerHandle() { Reset(); }

    // Reads as the handle it owns, so that Xlib's calls take it as they are.
    operator Handle() const { return FHandle; }

  private:
    void Reset() {
        if (FHandle != Handle{}) Free(FDisplay, FHandle);
        FHandle = Handle{};
    }
    Display* FDisplay = nullptr;
    Handle FHandle{};
};

// A window goes off the screen at once, not whenever the next request flushes the queue.
inline void DestroyWindowNow(Display* d, Window w) {
    XDestroyWindow(d, w);
    XFlush(d);
}

using WindowHandle = ServerHandle<Window, &DestroyWindowNow>;
using GCHandle = ServerHandle<GC, &XFreeGC>;
using CursorHandle = ServerHandle<Cursor, &XFreeCursor>;

// ---- the system's shared memory (file descriptors: file::UniqueFd)

// A shared-memory segment: removed on destruction unless it was marked for removal already
// (then it goes once the last process that has it attached detaches).
class SharedSegment {
  public:
    SharedSegment() = default;
    explicit SharedSegment(int id) : FId(id) {}
    SharedSegment(SharedSegment&& o) noexcept
        : FId(std::exchange(o.FId, -1)), FMarked(std::exchange(o.FMarked, false)) {}
    SharedSegment& operator=(SharedSegment&& o) noexcept {
        if (this != &o) {
            Remove();
            FId = std::exchange(o.FId, -1);
            FMarked = std::exchange(o.FMarked, false);
        }
        return *this;
    }
    ~SharedSegment() { Remove(); }
    int Id() const { return FId; }
    void MarkForRemoval() {
        if (FId >= 0 && shmctl(FId, IPC_RMID, nullptr) == 0) FMarked = true;
    }

  private:
    void Remove() {
        if (FId >= 0 && !FMarked) shmctl(FId, IPC_RMID, nullptr);
        FId = -1;
    }
    int FId = -1;
    bool FMarked = false;
};

// This process's mapping of a shared-memory segment.
struct SharedUnmapper {
    void operator()(char* address) const { shmdt(address); }
};
using SharedMapping = std::unique_ptr<char, SharedUnmapper>;

// Maps the segment; null when that fails.
inline SharedMapping MapShared(int segment) {
    void* address = shmat(segment, nullptr, 0);
    return SharedMapping(address == reinterpret_cast<void*>(-1) ? nullptr
                                                                : static_cast<char*>(address));
}

// The server's attachment of a segment: on destruction the server has detached it before the
// mapping or the segment go.
struct ServerDetacher {
    Display* Dpy = nullptr;
    void operator()(XShmSegmentInfo* info) const {
        XShmDetach(Dpy, info);
        XSync(Dpy, False);
    }
};
using SharedAttachment = std::unique_ptr<XShmSegmentInfo, ServerDetacher>;

} // namespace vor::x11
