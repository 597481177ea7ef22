// vorandel-paper's side of the engine protocol: the server (engine/server/Server.h) on the paper
// engine's core, whose journal, commands and state it serves.
#pragma once

#include "engine/paper/SimCore.h"
#include "engine/server/Server.h"

#include <string>
#include <vector>

namespace vor::paper {

inline constexpr const char* kEngineName = "vorandel-paper";

class PaperServer final : private server::ServedEngine {
  public:
    PaperServer(sim::SimEngine& engine, server::Listener listener);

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

    sim::SimEngine& engine_;
    server::Server server_;
};

} // namespace vor::paper
