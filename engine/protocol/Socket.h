// The engine protocol's socket (docs/engine-protocol.md): where it is, its address, the check
// of the peer on its other end, and sending on it without waiting.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/un.h>

namespace vor::protocol {

// Where the engine's socket is: VORANDEL_ENGINE_SOCKET when set and not empty, else
// vorandel-engine.sock in the user's private runtime folder. Empty, with why, when there is
// no safe folder or the path does not fit a socket address.
struct SocketPath {
    std::string path;
    std::string error;
};
SocketPath engineSocketPath();

// The address of the Unix socket at `path`, one that engineSocketPath() gave or that was
// checked as it does: a longer path is cut to fit.
sockaddr_un socketAddress(std::string_view path);

// Sends as much of `waiting` as the socket takes now, without waiting, and erases what went.
// False, with errno set, when the socket failed; what it did not take stays for later.
bool sendWaiting(int fd, std::string& waiting);

// The process id of the peer of a connected Unix socket when it runs as this process's
// effective user; otherwise nothing, and why says who it is.
std::optional<int> sameUserPeer(int fd, std::string& why);

} // namespace vor::protocol
