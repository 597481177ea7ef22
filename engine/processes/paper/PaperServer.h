// vorandel-paper's side of the engine protocol: the server (engine/server/Server.h) on the paper
// engine's core, whose journal, commands and state it serves, and whose refusals it tells the
// panel.
#pragma once

#include "engine/paper/SimCore.h"
#include "engine/server/Server.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vor::paper {

inline constexpr const char* kEngineName = "vorandel-paper";

class PaperServer final : private server::ServedEngine {
  public:
    // At most this many refusals wait for the panel's next turn, then a count of the rest: a
    // flood of commands the engine refuses reaches the panel as a bounded number of lines.
    static constexpr std::size_t kMaxWaitingRefusals = 100;

    // Takes the engine's refusals: each is told to the panel.
    PaperServer(sim::SimEngine& engine, server::Listener listener);
    ~PaperServer() override { engine_.onRefusal({}); }
    PaperServer(const PaperServer&) = delete;
    PaperServer& operator=(const PaperServer&) = delete;

    void addPollFds(std::vector<pollfd>& fds) const { server_.addPollFds(fds); }
    void serve(const std::vector<pollfd>& fds) { server_.serve(fds); }
    void disconnect(const std::string& why) { server_.disconnect(why); }
    server::PanelLink link() const { return server_.link(); }

  private:
    engine::Journal& journal() override { return engine_.journal(); }
    engine::CommandAssembly& commands() override { return engine_.commands(); }
    void submit(engine::Command command) override { engine_.submit(std::move(command)); }
    void setPause(bool on) override { engine_.setPause(on); }
    void setBreakeven(std::int32_t points) override { engine_.setBreakeven(points); }
    void advance() override { engine_.advance(); }
    protocol::State state() const override;
    std::vector<std::string> takeErrors() override;

    sim::SimEngine& engine_;
    std::vector<std::string> refusals_; // "command refused: <the command>: <why>"
    std::size_t leftOut_ = 0;           // refusals beyond the bound, told as a count
    server::Server server_;
};

} // namespace vor::paper
