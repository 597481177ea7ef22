#include "engine/server/Listener.h"

#include "engine/protocol/Socket.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace vor::server {
namespace {

engine::UniqueFd unixSocket() {
    return engine::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

// The umask closed to everyone but the user while it lives. umask() never fails, so an errno
// set meanwhile survives it.
class PrivateUmask {
  public:
    PrivateUmask() : old_(::umask(0177)) {}
    ~PrivateUmask() { ::umask(old_); }
    PrivateUmask(const PrivateUmask&) = delete;
    PrivateUmask& operator=(const PrivateUmask&) = delete;

  private:
    mode_t old_;
};

// Binds with the umask closed to everyone else, so the socket never exists with a wider mode,
// not even for the moment before a chmod.
int bindPrivate(int fd, const sockaddr_un& addr) {
    const PrivateUmask umask;
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
}

enum class Occupant { Nothing, Stale, Live, NotASocket, Unknown };

// What holds the path that bind() found taken.
Occupant occupant(const sockaddr_un& addr) {
    struct stat st {};
    if (::lstat(addr.sun_path, &st) != 0)
        return errno == ENOENT ? Occupant::Nothing : Occupant::Unknown;
    if (!S_ISSOCK(st.st_mode)) return Occupant::NotASocket;
    engine::UniqueFd probe = unixSocket();
    if (probe.get() < 0) return Occupant::Unknown;
    // Non-blocking: an engine whose queue is full answers EAGAIN, and is alive.
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return Occupant::Live;
    if (errno == ECONNREFUSED) return Occupant::Stale;
    return errno == EAGAIN || errno == EINPROGRESS ? Occupant::Live : Occupant::Unknown;
}

std::string failure(const std::string& what, const std::string& path) {
    return what + " \"" + path + "\": " + std::strerror(errno);
}

} // namespace

std::optional<Listener> Listener::open(const std::string& path, std::string& error) {
    if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path)) {
        error = "no usable socket path \"" + path + "\"";
        return std::nullopt;
    }
    const sockaddr_un addr = protocol::socketAddress(path);
    engine::UniqueFd fd = unixSocket();
    if (fd.get() < 0) {
        error = failure("cannot make a socket for", path);
        return std::nullopt;
    }
    if (bindPrivate(fd.get(), addr) != 0) {
        if (errno != EADDRINUSE) {
            error = failure("cannot create the socket", path);
            return std::nullopt;
        }
        switch (occupant(addr)) {
        case Occupant::Live:
            error = "another engine is serving on \"" + path + "\"";
            return std::nullopt;
        case Occupant::NotASocket:
            error = "\"" + path + "\" exists and is not a socket; it is left as it is";
            return std::nullopt;
        case Occupant::Unknown:
            error = failure("cannot tell what holds", path);
            return std::nullopt;
        case Occupant::Stale:
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
                error = failure("cannot remove the stale socket", path);
                return std::nullopt;
            }
            break;
        case Occupant::Nothing:
            break;
        }
        if (bindPrivate(fd.get(), addr) != 0) {
            error = failure("cannot create the socket", path);
            return std::nullopt;
        }
    }
    struct stat st {};
    if (::listen(fd.get(), 4) != 0 || ::lstat(path.c_str(), &st) != 0) {
        error = failure("cannot listen on", path);
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return Listener(std::move(fd), path, st.st_dev, st.st_ino);
}

Listener::Listener(engine::UniqueFd fd, std::string path, dev_t dev, ino_t ino)
    : fd_(std::move(fd)), path_(std::move(path)), dev_(dev), ino_(ino) {}

Listener::Listener(Listener&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), dev_(other.dev_), ino_(other.ino_) {
    other.path_.clear();
}

Listener::~Listener() {
    if (path_.empty()) return;
    // Another engine may have replaced a socket it took for stale: leave that one be.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
        ::unlink(path_.c_str());
}

} // namespace vor::server
