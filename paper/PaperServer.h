// vorandel-paper's side of the engine protocol: one panel at a time on a Unix socket, its
// calls applied to the paper engine in order, the engine's state pushed whenever it changes.
// Single-threaded: the owner waits with poll() on the descriptors it is given, then serves.
#pragma once

#include "bridge/Protocol.h"
#include "paper/Listener.h"
#include "paper/View.h"
#include "platform/sys/Files.h"
#include "simengine/SimCore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct pollfd;

namespace vor::paper {

inline constexpr const char* kEngineName = "vorandel-paper";

class PaperServer {
  public:
    static constexpr std::size_t kMaxUnsentBytes = 1 << 20; // a panel that stops reading

    PaperServer(sim::SimEngine& engine, Listener listener);

    // The descriptors to wait on and what for; serve() takes what poll() made of them.
    void addPollFds(std::vector<pollfd>& fds) const;
    // Accepts, reads and writes what is ready, runs the engine up to now and sends the
    // panel the state when it changed. Every event goes to the engine's journal; the next
    // work that no descriptor announces is the engine's (SimEngine::nextWakeMs).
    void serve(const std::vector<pollfd>& fds);

    // Closes the panel's connection, journalling why.
    void disconnect(const std::string& why);

    PanelLink link() const;
    bridge::State state() const; // the engine's, as the protocol states it

  private:
    void acceptAll();
    void admit(file::UniqueFd fd);
    void readPanel();
    void onLine(std::string_view line);
    void onHello(const bridge::Hello& hello);
    void apply(const bridge::Call& call);
    void noteDropped(const std::string& what);
    void lostCall(std::optional<bridge::Fn> fn, const std::string& why);
    void refuse(const std::string& why);
    void sendState(bool always);
    void send(const std::string& line);
    void flush();

    sim::SimEngine& engine_;
    Listener listener_;

    file::UniqueFd panel_;
    int panelPid_ = 0;
    bool helloDone_ = false;
    bridge::LineReader reader_;
    std::string unsent_;
    bridge::State lastSent_;
    sim::OncePerChange refusals_; // a connection refused again and again is journalled once
};

} // namespace vor::paper
