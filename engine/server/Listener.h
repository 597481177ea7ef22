// The engine's listening socket: created private, never over a live engine or a file that is
// not a socket, and removed when the engine ends.
#pragma once

#include "engine/base/UniqueFd.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace vor::server {

class Listener {
  public:
    // Binds and listens at `path` (mode 0600). A socket there that nobody answers is the
    // leftover of an engine that died, and is replaced; a live engine there, or anything that
    // is not a socket, is left alone and the error says so.
    static std::optional<Listener> open(const std::string& path, std::string& error);

    Listener(Listener&& other) noexcept;
    Listener& operator=(Listener&&) = delete;
    Listener(const Listener&) = delete;
    ~Listener(); // removes the socket file, if it is still the one this listener made

    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }

  private:
    Listener(engine::UniqueFd fd, std::string path, dev_t dev, ino_t ino);

    engine::UniqueFd fd_;
    std::string path_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

} // namespace vor::server
