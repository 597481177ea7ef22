#include "engine/notify/Desktop.h"

#include <dlfcn.h>
#include <libnotify/notify.h>

#include <array>
#include <utility>

namespace vor::notify {

namespace {

constexpr const char* kAppName = "Vorandel";
constexpr const char* kIcon = "vorandel"; // the program's icon in the hicolor theme

// libnotify and the GLib calls it needs, bound from the library once per process. The library
// stays loaded (RTLD_NODELETE) once it was: GLib's types and threads outlive whoever used them.
struct LibNotify {
    decltype(&::notify_init) init = nullptr;
    decltype(&::notify_uninit) uninit = nullptr;
    decltype(&::notify_notification_new) notificationNew = nullptr;
    decltype(&::notify_notification_update) update = nullptr;
    decltype(&::notify_notification_set_urgency) setUrgency = nullptr;
    decltype(&::notify_notification_set_hint) setHint = nullptr;
    decltype(&::notify_notification_show) show = nullptr;
    decltype(&::g_object_unref) objectUnref = nullptr;
    decltype(&::g_error_free) errorFree = nullptr;
    decltype(&::g_free) free = nullptr;
    decltype(&::g_variant_new_string) variantNewString = nullptr;
    decltype(&::g_utf8_make_valid) utf8MakeValid = nullptr;
    decltype(&::g_markup_escape_text) markupEscape = nullptr;
    decltype(&::g_main_context_new) contextNew = nullptr;
    decltype(&::g_main_context_push_thread_default) contextPush = nullptr;
    decltype(&::g_main_context_pop_thread_default) contextPop = nullptr;
    decltype(&::g_main_context_iteration) contextIteration = nullptr;
    decltype(&::g_main_context_unref) contextUnref = nullptr;
    decltype(&::g_cancellable_new) cancellableNew = nullptr;
    decltype(&::g_cancellable_cancel) cancel = nullptr;
    decltype(&::g_bus_get_sync) busGet = nullptr;
    decltype(&::g_dbus_connection_is_closed) busClosed = nullptr;
    decltype(&::g_dbus_connection_close) busClose = nullptr;
    decltype(&::g_dbus_connection_set_exit_on_close) busExitOnClose = nullptr;

    std::string fault; // why it could not be loaded, or ""

    LibNotify() {
        void* lib = ::dlopen("libnotify.so.4", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!lib) {
            fault = std::string("cannot load libnotify: ") + ::dlerror();
            return;
        }
        // The GLib functions come from libnotify's own dependencies, found through its handle.
        const bool bound =
            bind(lib, "notify_init", init) && bind(lib, "notify_uninit", uninit) &&
            bind(lib, "notify_notification_new", notificationNew) &&
            bind(lib, "notify_notification_update", update) &&
            bind(lib, "notify_notification_set_urgency", setUrgency) &&
            bind(lib, "notify_notification_set_hint", setHint) &&
            bind(lib, "notify_notification_show", show) &&
            bind(lib, "g_object_unref", objectUnref) && bind(lib, "g_error_free", errorFree) &&
            bind(lib, "g_free", free) && bind(lib, "g_variant_new_string", variantNewString) &&
            bind(lib, "g_utf8_make_valid", utf8MakeValid) &&
            bind(lib, "g_markup_escape_text", markupEscape) &&
            bind(lib, "g_main_context_new", contextNew) &&
            bind(lib, "g_main_context_push_thread_default", contextPush) &&
            bind(lib, "g_main_context_pop_thread_default", contextPop) &&
            bind(lib, "g_main_context_iteration", contextIteration) &&
            bind(lib, "g_main_context_unref", contextUnref) &&
            bind(lib, "g_cancellable_new", cancellableNew) &&
            bind(lib, "g_cancellable_cancel", cancel) && bind(lib, "g_bus_get_sync", busGet) &&
            bind(lib, "g_dbus_connection_is_closed", busClosed) &&
            bind(lib, "g_dbus_connection_close", busClose) &&
            bind(lib, "g_dbus_connection_set_exit_on_close", busExitOnClose);
        if (!bound) fault = std::string("libnotify lacks a function: ") + ::dlerror();
    }

    template <class F> static bool bind(void* lib, const char* name, F& fn) {
        fn = reinterpret_cast<F>(::dlsym(lib, name));
        return fn != nullptr;
    }

    // What an error says, freeing it.
    std::string take(GError* error) const {
        std::string text = error ? error->message : "unknown error";
        if (error) errorFree(error);
        return text;
    }

    // Text as the service shows it: valid UTF-8, markup characters escaped, since a service
    // may read the body as markup and an engine's text is the engine's to choose.
    std::string shown(const std::string& text) const {
        gchar* valid = utf8MakeValid(text.c_str(), gssize(text.size()));
        gchar* escaped = markupEscape(valid, -1);
        std::string out = escaped;
        free(escaped);
        free(valid);
        return out;
    }
};

const LibNotify& libNotify() {
    // Loaded by the first notice of the process and never destroyed: a notifier whose owner
    // is torn down at exit may still post while the statics go.
    static const LibNotify* const lib = new LibNotify;
    return *lib;
}

// libnotify keeps one state per process: it is set up for the first Desktop that shows, and
// taken down when the last lets go.
std::mutex processMutex;
int processUsers = 0;

} // namespace

struct Desktop::Session {
    explicit Session(const LibNotify& lib) : lib(lib) {}

    const LibNotify& lib;
    GMainContext* context = nullptr; // this thread's, where the bus's answers and signals go
    GDBusConnection* bus = nullptr;  // under the Desktop's mutex
    GCancellable* cancellable = nullptr;
    std::array<NotifyNotification*, 3> shown{}; // each topic's notice on the desktop
};

Desktop::Desktop() = default;

// What show() took belongs to the notifier's thread, which lets go of it with close().
Desktop::~Desktop() = default;

std::string Desktop::show(const Notice& notice) {
    std::string fault;
    if (!connect(fault)) return fault;
    Session& s = *session_;
    const LibNotify& lib = s.lib;
    const std::string summary = lib.shown(notice.summary);
    const std::string body = lib.shown(notice.body);
    NotifyNotification*& n = s.shown[static_cast<std::size_t>(notice.topic)];
    if (n)
        lib.update(n, summary.c_str(), body.c_str(), kIcon);
    else
        n = lib.notificationNew(summary.c_str(), body.c_str(), kIcon);
    lib.setUrgency(n, notice.urgent ? NOTIFY_URGENCY_CRITICAL : NOTIFY_URGENCY_NORMAL);
    lib.setHint(n, "desktop-entry", lib.variantNewString("vorandel"));
    GError* error = nullptr;
    const bool posted = lib.show(n, &error);
    if (!posted) fault = "the desktop's notification service did not take it: " + lib.take(error);
    // Let libnotify see what the bus said meanwhile (a notice closed, the service replaced).
    while (lib.contextIteration(s.context, FALSE)) {
    }
    std::lock_guard lock(mutex_);
    calling_ = false;
    return fault;
}

// Loads libnotify and connects to the session bus, once; false with `fault` when it cannot.
bool Desktop::connect(std::string& fault) {
    const LibNotify& lib = libNotify();
    if (!lib.fault.empty()) {
        fault = lib.fault;
        return false;
    }
    if (!session_) {
        auto session = std::make_unique<Session>(lib);
        // libnotify's proxy for the service takes its signals in the context of the thread
        // that makes it: this one's own, which show() runs.
        session->context = lib.contextNew();
        lib.contextPush(session->context);
        session->cancellable = lib.cancellableNew();
        {
            std::lock_guard processLock(processMutex);
            if (processUsers++ == 0) lib.init(kAppName);
        }
        std::lock_guard lock(mutex_);
        if (interrupted_) lib.cancel(session->cancellable);
        session_ = std::move(session);
    }
    Session& s = *session_;
    {
        std::lock_guard lock(mutex_);
        if (interrupted_) {
            fault = "the notifier is ending";
            return false;
        }
        if (s.bus && !lib.busClosed(s.bus)) return calling_ = true;
    }
    // The session bus libnotify speaks on: it is held here so that interrupt() can close it.
    GError* error = nullptr;
    GDBusConnection* bus = lib.busGet(G_BUS_TYPE_SESSION, s.cancellable, &error);
    if (!bus) {
        fault = "no session bus: " + lib.take(error);
        return false;
    }
    // GLib ends a process whose shared session bus closes for any cause but a close of its
    // own, and a close by interrupt() that cuts a call short may count as such a cause. A
    // trading program outlives its notifications: a bus that goes is a line in the journal.
    lib.busExitOnClose(bus, FALSE);
    std::lock_guard lock(mutex_);
    if (s.bus) lib.objectUnref(s.bus);
    s.bus = bus;
    if (interrupted_) {
        fault = "the notifier is ending";
        return false;
    }
    return calling_ = true;
}

void Desktop::interrupt() {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    if (!session_) return;
    session_->lib.cancel(session_->cancellable);
    // A call that waits for an answer ends with an error once its connection is closed. An
    // idle connection stays: libnotify lets go of it in close().
    if (calling_ && session_->bus) session_->lib.busClose(session_->bus, nullptr, nullptr, nullptr);
}

void Desktop::close() {
    std::unique_ptr<Session> session;
    {
        std::lock_guard lock(mutex_);
        session = std::move(session_);
    }
    if (!session) return;
    const LibNotify& lib = session->lib;
    for (NotifyNotification* n : session->shown)
        if (n) lib.objectUnref(n);
    {
        std::lock_guard processLock(processMutex);
        if (--processUsers == 0) lib.uninit();
    }
    while (lib.contextIteration(session->context, FALSE)) {
    }
    lib.contextPop(session->context);
    lib.contextUnref(session->context);
    if (session->bus) lib.objectUnref(session->bus);
    lib.objectUnref(session->cancellable);
}

} // namespace vor::notify
