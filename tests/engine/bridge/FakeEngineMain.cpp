// A scripted engine process for the bridge's tests. It listens on a Unix socket, writes what
// it receives to a log, and does what the test tells it on standard input, one command a line.
// Lines given after the log's path are its greeting from the start, so that a panel already
// trying to connect is greeted by its first connection.
//
//   greet <line>   add a line to the greeting sent after each panel's hello
//   ungreet        forget the greeting
//   send <line>    send a line to the connected panel now
//   long <n>       send a line of n bytes (newline included) that no JSON parser accepts
//   deaf           stop reading from the connected panel
//   close          close the connection to the panel
//   unlisten       stop listening (the socket file goes)
//   listen         listen again
//
// The log, one entry a line: "accept <n>" for the n-th connection, "<n> <line>" for each line
// connection n sent, "eof <n>" when it closed, "kept <n> <bytes>" when the engine closes
// connection n with bytes it received but never logged as a line (a deaf engine's), and
// "done <k>" once the k-th command is done, which the test waits for.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

const char* socketPath;
FILE* logFile;

void log(const std::string& entry) {
    std::fputs((entry + "\n").c_str(), logFile);
    std::fflush(logFile);
}

void sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += std::size_t(n);
    }
}

int listenAt(const char* path) {
    ::unlink(path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 4) != 0) {
        std::perror("fake engine: listen");
        std::exit(2);
    }
    return fd;
}

struct Engine {
    int listener = -1;
    int peer = -1;
    int connections = 0;
    bool deaf = false;
    std::vector<std::string> greeting;
    std::string fromPeer, fromTest;
    int commands = 0;

    void closePeer() {
        if (peer < 0) return;
        int unread = 0;
        if (::ioctl(peer, FIONREAD, &unread) != 0) unread = 0;
        log("kept " + std::to_string(connections) + " " +
            std::to_string(fromPeer.size() + std::size_t(unread)));
        ::close(peer);
        peer = -1;
    }

    void accept() {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        closePeer(); // one panel at a time: a new one replaces the old
        peer = fd;
        deaf = false;
        fromPeer.clear();
        log("accept " + std::to_string(++connections));
    }

    void readPeer() {
        char buf[65536];
        ssize_t n = ::read(peer, buf, sizeof buf);
        if (n <= 0) {
            log("eof " + std::to_string(connections));
            return closePeer();
        }
        fromPeer.append(buf, std::size_t(n));
        for (std::size_t nl; (nl = fromPeer.find('\n')) != std::string::npos;) {
            std::string line = fromPeer.substr(0, nl);
            fromPeer.erase(0, nl + 1);
            log(std::to_string(connections) + " " + line);
            if (line.find("\"type\":\"hello\"") != std::string::npos) {
                for (const auto& g : greeting)
                    sendAll(peer, g + "\n");
            }
        }
    }

    void run(const std::string& command) {
        auto space = command.find(' ');
        std::string verb = command.substr(0, space);
        std::string rest = space == std::string::npos ? "" : command.substr(space + 1);
        if (verb == "greet") {
            greeting.push_back(rest);
        } else if (verb == "ungreet") {
            greeting.clear();
        } else if (verb == "send") {
            sendAll(peer, rest + "\n");
        } else if (verb == "long") {
            sendAll(peer, std::string(std::strtoul(rest.c_str(), nullptr, 10) - 1, 'x') + "\n");
        } else if (verb == "deaf") {
            deaf = true;
        } else if (verb == "close") {
            closePeer();
        } else if (verb == "unlisten") {
            ::close(listener);
            listener = -1;
            ::unlink(socketPath);
        } else if (verb == "listen") {
            listener = listenAt(socketPath);
        }
        log("done " + std::to_string(++commands));
    }

    // False once the test closed standard input.
    bool readTest() {
        char buf[4096];
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) return false;
        fromTest.append(buf, std::size_t(n));
        for (std::size_t nl; (nl = fromTest.find('\n')) != std::string::npos;) {
            std::string command = fromTest.substr(0, nl);
            fromTest.erase(0, nl + 1);
            run(command);
        }
        return true;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SOCKET LOG [GREETING-LINE...]\n", argv[0]);
        return 2;
    }
    socketPath = argv[1];
    logFile = std::fopen(argv[2], "a");
    if (!logFile) return 2;
    Engine e;
    e.greeting.assign(argv + 3, argv + argc);
    e.listener = listenAt(socketPath);
    log("listening");
    for (;;) {
        pollfd p[3] = {{0, POLLIN, 0}, {e.listener, POLLIN, 0}, {e.deaf ? -1 : e.peer, POLLIN, 0}};
        if (::poll(p, 3, -1) < 0 && errno != EINTR) return 1;
        if ((p[0].revents & (POLLIN | POLLHUP)) && !e.readTest()) break;
        // A command may have closed what the poll watched.
        if ((p[1].revents & POLLIN) && p[1].fd == e.listener) e.accept();
        if ((p[2].revents & (POLLIN | POLLHUP | POLLERR)) && p[2].fd == e.peer) e.readPeer();
    }
    ::unlink(socketPath);
    return 0;
}
