// A desktop's Screenshot portal backend of the tests' own, for the real portal
// (xdg-desktop-portal) to call: how it answers is the test's to choose, which no real desktop
// lets a test do. It serves org.freedesktop.impl.portal.Screenshot, and Access, without which
// the portal offers no Screenshot.
//
//   portal_backend <name> picture <png> <folder> [delay ms]   a fresh copy of <png> in <folder>
//   portal_backend <name> deny | fail | silent                 response 1, response 2, no answer
//
// It owns org.freedesktop.impl.portal.desktop.<name> on the session bus, then prints "ready";
// it prints "asked" for every request and "closed" when the portal takes one back.
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Backend {
    std::string Mode;
    std::string Picture, Folder;
    long DelayMs = 0;
    int Count = 0;
    struct Pending {
        sd_bus_message* Call;
        std::uint64_t DueUs;
        std::string Uri;
    };
    std::vector<Pending> Waiting;
};

std::uint64_t NowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000u + std::uint64_t(ts.tv_nsec) / 1000u;
}

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// A file: URI with every byte outside the unreserved set and "/" escaped, as desktops write it.
std::string FileUri(const std::string& path) {
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("-._~/", c)) {
            uri += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    return uri;
}

int Close(sd_bus_message* m, void*, sd_bus_error*) {
    Say("closed");
    return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable kRequest[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Close", "", "", Close, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

int Reply(sd_bus_message* call, std::uint32_t response, const std::string& uri) {
    if (uri.empty()) return sd_bus_reply_method_return(call, "ua{sv}", response, 0);
    return sd_bus_reply_method_return(call, "ua{sv}", response, 1, "uri", "s", uri.c_str());
}

int Screenshot(sd_bus_message* m, void* data, sd_bus_error*) {
    auto& self = *static_cast<Backend*>(data);
    const char* handle = nullptr;
    if (sd_bus_message_read(m, "o", &handle) < 0) return -EINVAL;
    Say("asked");
    sd_bus_add_object_vtable(sd_bus_message_get_bus(m), nullptr, handle,
                             "org.freedesktop.impl.portal.Request", kRequest, nullptr);
    if (self.Mode == "deny") return Reply(m, 1, "");
    if (self.Mode == "fail") return Reply(m, 2, "");
    if (self.Mode == "silent") {
        self.Waiting.push_back({sd_bus_message_ref(m), UINT64_MAX, ""});
        return 1;
    }
    // A new file for every request, with a space in its name that the URI must escape.
    const std::string copy = self.Folder + "/Screenshot " + std::to_string(++self.Count) + ".png";
    std::filesystem::copy_file(self.Picture, copy,
                               std::filesystem::copy_options::overwrite_existing);
    if (self.DelayMs == 0) return Reply(m, 0, FileUri(copy));
    self.Waiting.push_back(
        {sd_bus_message_ref(m), NowUs() + std::uint64_t(self.DelayMs) * 1000u, FileUri(copy)});
    return 1;
}

int AccessDialog(sd_bus_message* m, void*, sd_bus_error*) {
    return Reply(m, 0, "");
}

const sd_bus_vtable kScreenshot[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Screenshot", "ossa{sv}", "ua{sv}", Screenshot, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kAccess[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("AccessDialog", "osssssa{sv}", "ua{sv}", AccessDialog,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s <name> picture <png> <folder> [ms] | deny | fail | silent\n",
                     argv[0]);
        return 2;
    }
    Backend self;
    self.Mode = argv[2];
    if (self.Mode == "picture") {
        if (argc < 5) return 2;
        self.Picture = argv[3];
        self.Folder = argv[4];
        if (argc > 5) self.DelayMs = std::atol(argv[5]);
    }
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return 1;
    const char* object = "/org/freedesktop/portal/desktop";
    if (sd_bus_add_object_vtable(bus, nullptr, object, "org.freedesktop.impl.portal.Screenshot",
                                 kScreenshot, &self) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, object, "org.freedesktop.impl.portal.Access",
                                 kAccess, &self) < 0)
        return 1;
    const std::string name = std::string("org.freedesktop.impl.portal.desktop.") + argv[1];
    if (sd_bus_request_name(bus, name.c_str(), 0) < 0) return 1;
    Say("ready");
    for (;;) {
        int r = 0;
        while ((r = sd_bus_process(bus, nullptr)) > 0) {
        }
        if (r < 0) return 0; // the bus is gone: the test is over
        std::uint64_t next = UINT64_MAX;
        const std::uint64_t now = NowUs();
        for (auto it = self.Waiting.begin(); it != self.Waiting.end();) {
            if (it->DueUs <= now) {
                Reply(it->Call, 0, it->Uri);
                sd_bus_message_unref(it->Call);
                it = self.Waiting.erase(it);
                continue;
            }
            next = std::min(next, it->DueUs);
            ++it;
        }
        if (sd_bus_wait(bus, next == UINT64_MAX ? UINT64_MAX : next - now) < 0) return 0;
    }
}
