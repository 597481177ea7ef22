// The paper engine's market as text: what the terminal shows and what a script reads.
#pragma once

#include "engine/paper/SimCore.h"
#include "engine/server/Server.h"

#include <deque>
#include <string>

namespace vor::paper {

// The last lines of the journal that the view shows.
inline constexpr std::size_t kViewJournalLines = 8;

// One frame: the connection, the market, the positions and pending orders with their levels
// and floating profit, and the journal's tail. Lines end with '\n'; nothing depends on a
// terminal, so the same text serves the live view and a plain log.
std::string renderView(const sim::SimEngine& engine, const server::PanelLink& link,
                       const std::deque<engine::JournalEntry>& journalTail);

} // namespace vor::paper
