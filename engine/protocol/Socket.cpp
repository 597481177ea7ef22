/*
 * Finds where the engine's Unix socket lives, builds its address, sends queued bytes without
 * blocking, and checks that a connected peer runs as this process's effective user.
 * engineSocketPath rejects any path too long for sun_path, so socketAddress never cuts a path it
 * gave.
 */
#include "engine/protocol/Socket.h"

#include "engine/base/PrivateFolder.h"

#include <cerrno>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace vor::protocol {

SocketPath engineSocketPath() {
    SocketPath out;
    const char* set = std::getenv("VORANDEL_ENGINE_SOCKET");
    if (set && *set) {
        out.path = set;
    } else {
        std::string folder = engine::privateRuntimeFolder();
        if (folder.empty()) {
            out.error = "no private runtime folder for the engine's socket";
            return out;
        }
        out.path = folder + "/vorandel-engine.sock";
    }
    // sun_path must also hold the closing NUL, so a path of exactly its size is rejected; with a
    // 108-byte field, 107 bytes is the longest accepted.
    if (out.path.size() >= sizeof(sockaddr_un::sun_path)) {
        out.error = "socket path longer than " + std::to_string(sizeof(sockaddr_un::sun_path) - 1) +
                    " bytes: " + out.path;
        out.path.clear();
    }
    return out;
}

sockaddr_un socketAddress(std::string_view path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr was zeroed, so copying at most size-1 bytes always leaves a terminating NUL.
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    return addr;
}

bool sendWaiting(int fd, std::string& waiting) {
    while (!waiting.empty()) {
        ssize_t n = ::send(fd, waiting.data(), waiting.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN only means the socket is full: the rest stays in waiting and true is returned.
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0) return true; // nothing taken: try again when the socket has room
        waiting.erase(0, static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<int> sameUserPeer(int fd, std::string& why) {
    ucred cred{};
    socklen_t size = sizeof cred;
    // A short result would leave cred partly unfilled, so it counts as unreadable.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) {
        why = "the peer's credentials cannot be read";
        return std::nullopt;
    }
    if (cred.uid == ::geteuid()) return cred.pid;
    why = "the peer runs as user " + std::to_string(cred.uid) + " (process " +
          std::to_string(cred.pid) + "), not as user " + std::to_string(::geteuid());
    return std::nullopt;
}

} // namespace vor::protocol
