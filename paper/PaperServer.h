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
#include <string>
#include <vector>

struct pollfd;

namespace vor::paper {

inline constexpr const char* kEngineName = "vorandel-paper";

class PaperServer {
  public:
    static constexpr std::size_t kMaxUnsentBytes = 1 << 20; // a panel that stops reading

    PaperServer(sim::SimEngine& engine, const sim::Clock& clock, Listener listener);

    // The descriptors to wait on and what for; serve() takes what poll() made of them.
    void addPollFds(std::vector<pollfd>& fds) const;
    // Accepts, reads and writes what is ready, runs the engine up to now and sends the
    // panel the state when it changed. Every event goes to the engine's journal.
    void serve(const std::vector<pollfd>& fds);
    // The clock time of the next work that no descriptor announces.
    std::int64_t nextWakeMs() const;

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
    void journalLeftOutDrops();
    void sendState(bool always);
    void send(const std::string& line);
    void flush();

    sim::SimEngine& engine_;
    const sim::Clock& clock_;
    Listener listener_;

    file::UniqueFd panel_;
    int panelPid_ = 0;
    bool helloDone_ = false;
    bridge::LineReader reader_;
    std::string unsent_;
    bridge::State lastSent_;

    bridge::NoteLimit dropNotes_; // lines about dropped messages: ten a second, then a count
};

} // namespace vor::paper
