// The two routes to the compositor's picture. The portal exchange: a call that returns the
// request's object, then the portal's Response signal on that object, with the picture's file
// URI. Each request carries a token of its own, the last part of that object's path, so an
// answer is matched to its request even before the call's reply is in. grim, where the session
// has no Screenshot portal, writes the picture into the user's private runtime folder.
#include "platform/backend/wayland/CompositorScreenShots.h"

#include "platform/backend/wayland/FileUri.h"
#include "platform/backend/wayland/GrimProcess.h"
#include "platform/backend/wayland/SdBus.h"
#include "platform/graphics/PngImage.h"
#include "platform/sys/Files.h"
#include "platform/sys/SysUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace vor::wayland {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalObject = "/org/freedesktop/portal/desktop";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
// A picture file older than the request by more than this is not the desktop's answer to it
// (file times run on a coarse clock).
constexpr std::time_t kFileClockSlackS = 1;

const String kNoService = u"the desktop offers no screenshot service";

// Loaded by the time a bus is open (CompositorScreenShots::Connect).
const SdBusLibrary& Sd() {
    return *SdBus();
}

bool NamedOneOf(const sd_bus_error* e, std::initializer_list<const char*> names) {
    return e->name && std::any_of(names.begin(), names.end(),
                                  [&](const char* n) { return !std::strcmp(e->name, n); });
}

// The session offers no Screenshot portal: no portal, one without that interface, or one that
// could not be started.
bool NoPortal(const sd_bus_error* e) {
    return NamedOneOf(e, {SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER,
                          SD_BUS_ERROR_UNKNOWN_METHOD, SD_BUS_ERROR_UNKNOWN_OBJECT,
                          SD_BUS_ERROR_UNKNOWN_INTERFACE}) ||
           (e->name && std::string_view(e->name).starts_with("org.freedesktop.DBus.Error.Spawn."));
}

// The "uri" of a Response's results, a{sv}.
std::optional<std::string> UriOf(sd_bus_message* m) {
    std::optional<std::string> uri;
    if (Sd().sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return std::nullopt;
    while (Sd().sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (Sd().sd_bus_message_read_basic(m, 's', &key) < 0) return std::nullopt;
        if (std::strcmp(key, "uri") == 0) {
            const char* value = nullptr;
            if (Sd().sd_bus_message_read(m, "v", "s", &value) < 0) return std::nullopt;
            uri = value;
        } else if (Sd().sd_bus_message_skip(m, "v") < 0) {
            return std::nullopt;
        }
        if (Sd().sd_bus_message_exit_container(m) < 0) return std::nullopt;
    }
    return uri;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// One capture

class CompositorShot final : public BackendScreenShot {
  public:
    enum class Stage { Portal, Grim, Done };

    CompositorShot(CompositorScreenShots& owner, std::function<void()> arrived, int timeoutMs)
        : FOwner(&owner), FArrived(std::move(arrived)),
          FDeadline(Clock::now() + std::chrono::milliseconds(timeoutMs)),
          FToken("vorandel" + std::to_string(++owner.FTaken)) {
        std::timespec_get(&FAskedAt, TIME_UTC);
        owner.FShots.push_back(this);
    }

    ~CompositorShot() override {
        EndStage();
        if (FOwner) std::erase(FOwner->FShots, this);
        if (!FPicture.empty()) RemovePicture();
    }

    bool Done() const override { return FStage == Stage::Done; }
    String Failure() const override { return FFailure; }

    // Reads the picture straight into the bitmap, then removes the desktop's file: the panel
    // keeps its own, and a portal's copy would pile up in the user's pictures.
    void CopyTo(TBitmap& bmp, int, int) override {
        bool read = false;
        file::UniqueFd fd(::open(FPicture.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.Get() >= 0 && FreshFileOfOurs(fd.Get())) {
            if (std::FILE* f = ::fdopen(fd.Get(), "rb")) {
                (void)fd.Release();
                read = ReadPngFile(f, bmp);
                std::fclose(f);
            }
        }
        RemovePicture();
        if (!read) throw Exception(ScreenShotError(u"the desktop's picture cannot be read"));
    }

    void Succeed(std::string picture) {
        FPicture = std::move(picture);
        Finish();
    }
    void Fail(String why) {
        FFailure = std::move(why);
        Finish();
    }

    // The picture must be one the desktop made for this request: a regular file of this user's
    // written since the request went out. Anything else (another user's file at a shared path,
    // an old one) is not the screen as it is now.
    bool FreshFileOfOurs(int fd) const {
        struct stat st {};
        return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
               st.st_mtim.tv_sec + kFileClockSlackS >= FAskedAt.tv_sec;
    }

    void RemovePicture() {
        const std::string path = std::exchange(FPicture, {});
        file::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.Get() >= 0 && FreshFileOfOurs(fd.Get())) ::unlink(path.c_str());
    }

    // Gives up what the stage still holds: the portal's request (the desktop may still be
    // asking its user), or a grim that still runs.
    void EndStage() {
        FCall.reset();
        if (FStage == Stage::Portal && !FHandle.empty() && FOwner)
            FOwner->ClosePortalRequest(FHandle);
        FGrim.reset();
        if (!FGrimFile.empty() && FGrimFile != FPicture) ::unlink(FGrimFile.c_str());
    }

    void Finish() {
        EndStage();
        FStage = Stage::Done;
    }

    // An answer to this request: on the object the call returned, or on the one its token names.
    bool Answers(std::string_view path) const {
        if (FStage != Stage::Portal) return false;
        if (!FHandle.empty()) return path == FHandle;
        return path.size() > FToken.size() && path.ends_with(FToken) &&
               path[path.size() - FToken.size() - 1] == '/';
    }

    CompositorScreenShots* FOwner;
    std::function<void()> FArrived;
    Clock::time_point FDeadline;
    std::timespec FAskedAt{};
    std::string FToken;
    Stage FStage = Stage::Portal;
    bool FReported = false;
    String FFailure;
    std::string FPicture;
    CompositorScreenShots::Slot FCall; // the portal call, until its reply
    std::string FHandle;               // the portal's request object, once the reply is in
    std::unique_ptr<GrimProcess> FGrim;
    std::string FGrimFile;
};

// ---------------------------------------------------------------------------------------------
// The routes

// sd-bus's callbacks for the portal's answers.
struct PortalAnswers {
    static int Reply(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int Response(sd_bus_message* m, void* self, sd_bus_error*);
};

void CompositorScreenShots::SlotUnref::operator()(sd_bus_slot* slot) const {
    Sd().sd_bus_slot_unref(slot);
}

CompositorScreenShots::CompositorScreenShots(CompositorOptions options)
    : FOptions(std::move(options)) {}

CompositorScreenShots::~CompositorScreenShots() {
    for (CompositorShot* shot : FShots) {
        shot->EndStage();
        shot->FOwner = nullptr;
    }
    FShots.clear();
    Disconnect();
}

std::unique_ptr<BackendScreenShot> CompositorScreenShots::Take(std::function<void()> arrived) {
    auto shot = std::make_unique<CompositorShot>(*this, std::move(arrived), FOptions.TimeoutMs);
    AskPortal(*shot);
    return shot;
}

bool CompositorScreenShots::Connect() {
    if (FBus) return true;
    // The session bus: DBUS_SESSION_BUS_ADDRESS, else the runtime folder's "bus".
    if (!SdBus() || Sd().sd_bus_open_user(&FBus) < 0) {
        FBus = nullptr;
        return false;
    }
    sd_bus_slot* responses = nullptr;
    // Any sender: the portal answers under its own unique name, which a match on its
    // well-known one would not see here.
    if (Sd().sd_bus_match_signal_async(FBus, &responses, nullptr, nullptr, kRequest, "Response",
                                       &PortalAnswers::Response, nullptr, this) < 0) {
        Disconnect();
        return false;
    }
    FResponses.reset(responses);
    return true;
}

void CompositorScreenShots::Disconnect() {
    FResponses.reset();
    if (FBus) FBus = Sd().sd_bus_flush_close_unref(FBus);
}

void CompositorScreenShots::AskPortal(CompositorShot& shot) {
    if (!Connect()) return RunGrim(shot);
    sd_bus_message* call = nullptr;
    sd_bus_slot* slot = nullptr;
    const bool sent = Sd().sd_bus_message_new_method_call(FBus, &call, kPortal, kPortalObject,
                                                          "org.freedesktop.portal.Screenshot",
                                                          "Screenshot") >= 0 &&
                      Sd().sd_bus_message_append(call, "sa{sv}", "", 2, "handle_token", "s",
                                                 shot.FToken.c_str(), "interactive", "b", 0) >= 0 &&
                      Sd().sd_bus_call_async(FBus, &slot, call, &PortalAnswers::Reply, &shot,
                                             std::uint64_t(FOptions.TimeoutMs) * 1000) >= 0;
    Sd().sd_bus_message_unref(call);
    if (!sent) return RunGrim(shot);
    shot.FCall.reset(slot);
}

int PortalAnswers::Reply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& shot = *static_cast<CompositorShot*>(userdata);
    shot.FCall.reset();
    if (const sd_bus_error* e = Sd().sd_bus_message_get_error(m)) {
        if (NoPortal(e))
            shot.FOwner->RunGrim(shot);
        else if (NamedOneOf(e, {SD_BUS_ERROR_NO_REPLY, SD_BUS_ERROR_TIMEOUT}))
            shot.Fail(u"the desktop did not answer in time");
        else
            shot.Fail(u"the desktop's screenshot service failed: " +
                      FromUtf8(e->message ? e->message : e->name));
        return 0;
    }
    const char* handle = nullptr;
    if (Sd().sd_bus_message_read(m, "o", &handle) < 0)
        shot.Fail(u"the desktop's screenshot service gave an answer that cannot be read");
    else if (shot.FStage == CompositorShot::Stage::Portal)
        shot.FHandle = handle;
    return 0;
}

int PortalAnswers::Response(sd_bus_message* m, void* self, sd_bus_error*) {
    auto& owner = *static_cast<CompositorScreenShots*>(self);
    const char* path = Sd().sd_bus_message_get_path(m);
    const auto it = std::find_if(owner.FShots.begin(), owner.FShots.end(),
                                 [&](const CompositorShot* s) { return s->Answers(path); });
    if (it == owner.FShots.end()) return 0;
    CompositorShot& shot = **it;
    shot.FHandle.clear(); // answered: there is no request left to close
    std::uint32_t response = 2;
    if (Sd().sd_bus_message_read(m, "u", &response) < 0) response = 2;
    if (response == 1) return shot.Fail(u"the desktop refused the screenshot"), 0;
    if (response != 0) return shot.Fail(u"the desktop could not take the screenshot"), 0;
    const std::optional<std::string> uri = UriOf(m);
    const std::optional<std::string> file = uri ? LocalPathOfFileUri(*uri) : std::nullopt;
    if (!file) return shot.Fail(u"the desktop's picture is not a local file"), 0;
    shot.Succeed(*file);
    return 0;
}

void CompositorScreenShots::ClosePortalRequest(const std::string& handle) {
    if (!FBus) return;
    sd_bus_message* close = nullptr;
    if (Sd().sd_bus_message_new_method_call(FBus, &close, kPortal, handle.c_str(), kRequest,
                                            "Close") >= 0 &&
        Sd().sd_bus_message_set_expect_reply(close, 0) >= 0)
        Sd().sd_bus_send(FBus, close, nullptr); // sent with the loop's next turn
    Sd().sd_bus_message_unref(close);
}

void CompositorScreenShots::RunGrim(CompositorShot& shot) {
    shot.FStage = CompositorShot::Stage::Grim;
    const std::string folder = file::PrivateRuntimeFolder();
    if (folder.empty()) return shot.Fail(kNoService + u" (no private folder for its picture)");
    shot.FGrimFile =
        folder + "/vorandel-screen-" + std::to_string(::getpid()) + "-" + shot.FToken + ".png";
    shot.FGrim = std::make_unique<GrimProcess>(FOptions.Grim, shot.FGrimFile);
    if (!shot.FGrim->Started()) shot.Fail(kNoService);
}

int CompositorScreenShots::Watch(std::vector<pollfd>& fds) {
    std::optional<Clock::time_point> next;
    const auto soonest = [&](Clock::time_point t) {
        if (!next || t < *next) next = t;
    };
    const Clock::time_point now = Clock::now();
    for (const CompositorShot* shot : FShots) {
        if (shot->Done()) {
            if (!shot->FReported) soonest(now);
            continue;
        }
        soonest(shot->FDeadline);
        if (shot->FGrim) shot->FGrim->Watch(fds);
    }
    if (FBus) {
        fds.push_back({Sd().sd_bus_get_fd(FBus), short(Sd().sd_bus_get_events(FBus)), 0});
        std::uint64_t usec = 0;
        // An absolute time on the monotonic clock, the steady clock's own.
        if (Sd().sd_bus_get_timeout(FBus, &usec) >= 0 && usec != UINT64_MAX)
            soonest(Clock::time_point(std::chrono::microseconds(usec)));
    }
    if (!next) return -1;
    if (*next <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return int(std::min<long long>(ms, 1 << 30));
}

bool CompositorScreenShots::Dispatch() {
    if (FBus) {
        int r = 0;
        while ((r = Sd().sd_bus_process(FBus, nullptr)) > 0) {
        }
        if (r < 0) { // the session bus went away, and with it every answer on the way
            for (CompositorShot* shot : FShots)
                if (shot->FStage == CompositorShot::Stage::Portal)
                    shot->Fail(u"the desktop's session bus closed");
            Disconnect();
        }
    }
    const Clock::time_point now = Clock::now();
    for (CompositorShot* shot : FShots) {
        if (shot->FGrim && shot->FGrim->Poll()) {
            if (shot->FGrim->Succeeded())
                shot->Succeed(shot->FGrimFile);
            else
                shot->Fail(kNoService + u" (grim: " + FromUtf8(shot->FGrim->Said()) + u")");
        }
        if (!shot->Done() && now >= shot->FDeadline)
            shot->Fail(u"the desktop did not answer in time");
    }
    // One report at a time: each may free captures or ask for new ones.
    bool reported = false;
    for (;;) {
        const auto it = std::find_if(FShots.begin(), FShots.end(), [](const CompositorShot* s) {
            return s->Done() && !s->FReported;
        });
        if (it == FShots.end()) return reported;
        (*it)->FReported = true;
        reported = true;
        (*it)->FArrived();
    }
}

} // namespace vor::wayland
