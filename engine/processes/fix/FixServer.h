// vorandel-fix's side of the engine protocol: the server (engine/server/Server.h) on the FIX
// engine, whose journal, commands, state and errors it serves.
#pragma once

#include "engine/base/Commands.h"
#include "engine/fix/FixEngine.h"
#include "engine/server/Server.h"

#include <string>
#include <vector>

namespace vor::fixprocess {

inline constexpr const char* kEngineName = "vorandel-fix";

class FixServer final : private server::ServedEngine {
  public:
    FixServer(fix::FixEngine& engine, server::Listener listener);

    void addPollFds(std::vector<pollfd>& fds) const { server_.addPollFds(fds); }
    void serve(const std::vector<pollfd>& fds) { server_.serve(fds); }
    void disconnect(const std::string& why) { server_.disconnect(why); }

  private:
    engine::Journal& journal() override { return engine_.journal(); }
    engine::CommandAssembly& commands() override { return commands_; }
    void submit(engine::Command command) override { engine_.execute(command); }
    void setPause(bool on) override { engine_.setPause(on); }
    void setBreakeven(std::int32_t points) override { engine_.setBreakeven(points); }
    void advance() override { engine_.advance(); }
    protocol::State state() const override;
    // The engine's refusals and the venue's rejects; the panel's library journals them and
    // tells the desktop.
    std::vector<std::string> takeErrors() override { return engine_.takeErrors(); }

    fix::FixEngine& engine_;
    engine::CommandAssembly commands_;
    server::Server server_;
};

} // namespace vor::fixprocess
