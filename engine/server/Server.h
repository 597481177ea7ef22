// An engine process's side of the engine protocol, written once for every engine process: one
// panel at a time on a Unix socket, its calls applied to the engine in order, the engine's state
// pushed whenever it changes. The engine is a ServedEngine, a few hooks the server calls.
// Single-threaded: the owner waits with poll() on the descriptors it is given (with its own,
// such as its signals or its venue), then serves.
#pragma once

#include "engine/base/Commands.h"
#include "engine/base/Journal.h"
#include "engine/base/JournalLimits.h"
#include "engine/base/UniqueFd.h"
#include "engine/protocol/Protocol.h"
#include "engine/server/Listener.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pollfd;

namespace vor::server {

// What an engine process gives the server. The panel's calls build the engine's commands, and
// a command the panel submits goes to submit(); pause and breakeven act at once.
class ServedEngine {
  public:
    virtual ~ServedEngine() = default;

    // Where the server journals: connections, hellos, refusals, dropped lines. The lines about
    // the panel are limited there with the engine's own.
    virtual engine::Journal& journal() = 0;
    // The open command and the selections the panel's calls build. The server drops the open
    // command when the panel goes away or when a line that may have been one of its calls is
    // lost (engine::CommandAssembly::callLost).
    virtual engine::CommandAssembly& commands() = 0;
    virtual void submit(engine::Command command) = 0;
    virtual void setPause(bool on) = 0;
    virtual void setBreakeven(std::int32_t points) = 0;

    // Runs the engine up to now; then the server sends the panel the state if it changed.
    virtual void advance() = 0;
    virtual protocol::State state() const = 0;
    // What the panel's user must be told now, each sent as an error message; a panel that is
    // not connected is not told (the engine journals such things itself).
    virtual std::vector<std::string> takeErrors() { return {}; }
};

// The one panel's connection, as a view reports it.
struct PanelLink {
    bool connected = false;
    int peerPid = 0; // 0: unknown
    std::string socketPath;
};

class Server {
  public:
    static constexpr std::size_t kMaxUnsentBytes = 1 << 20; // a panel that stops reading

    // name: the engine's name in its hello.
    Server(ServedEngine& engine, Listener listener, std::string name);

    // The descriptors to wait on and what for; serve() takes what poll() made of them.
    void addPollFds(std::vector<pollfd>& fds) const;
    // Accepts, reads and writes what is ready, runs the engine up to now and sends the panel
    // the state when it changed. Every event goes to the engine's journal.
    void serve(const std::vector<pollfd>& fds);

    // Closes the panel's connection, journalling why.
    void disconnect(const std::string& why);

    PanelLink link() const;

  private:
    void acceptAll();
    void admit(engine::UniqueFd fd);
    void readPanel();
    void onLine(std::string_view line);
    void onHello(const protocol::Hello& hello);
    void apply(const protocol::Call& call);
    void noteDropped(const std::string& what);
    void lostCall(std::optional<protocol::Fn> fn, const std::string& why);
    void refuse(const std::string& why);
    void sendState(bool always);
    void send(const std::string& line);
    void flush();

    ServedEngine& engine_;
    Listener listener_;
    std::string name_;

    engine::UniqueFd panel_;
    int panelPid_ = 0;
    bool helloDone_ = false;
    protocol::LineReader reader_;
    std::string unsent_;
    protocol::State lastSent_;
    engine::OncePerChange refusals_; // a connection refused again and again is journalled once
};

} // namespace vor::server
