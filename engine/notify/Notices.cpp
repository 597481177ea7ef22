/*
 * Decides which notices the desktop gets and when, one slot per topic. Each add() marks its
 * topic's slot as held with the latest text and a count of events; due() turns every held slot
 * whose quiet window has passed into a Notice and records when it was told, and nextDueMs() tells
 * the caller when to ask again. Times come from the caller, so the rules have no clock of their
 * own.
 */
#include "engine/notify/Notices.h"

#include <utility>

namespace vor::notify {

namespace {

// At most kMaxBodyBytes, cut before a character's continuation bytes, never inside one.
std::string bounded(std::string text) {
    // Example: a body of 500 bytes whose byte 400 continues a two-byte character that starts at
    // byte 399 is cut to 399 bytes, then gets the three-byte ellipsis, 402 bytes in all.
    if (text.size() <= Notices::kMaxBodyBytes) return text;
    std::size_t end = Notices::kMaxBodyBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text + "\u2026";
}

} // namespace

void Notices::refused(std::string reason, std::int64_t nowMs) {
    add(Topic::Refusal, std::move(reason), false, nowMs);
}

void Notices::connectionLost(std::string why, std::int64_t nowMs) {
    add(Topic::Connection, std::move(why), false, nowMs);
}

void Notices::connectionFound(std::string engine, std::int64_t nowMs) {
    add(Topic::Connection, std::move(engine), true, nowMs);
}

void Notices::engineError(std::string text, std::int64_t nowMs) {
    add(Topic::EngineError, std::move(text), false, nowMs);
}

void Notices::add(Topic topic, std::string text, bool found, std::int64_t nowMs) {
    Slot& slot = slots_[static_cast<std::size_t>(topic)];
    // After a quiet window the next event starts a new count.
    if (!slot.held && (!slot.toldMs || nowMs - *slot.toldMs >= kWindowMs)) slot.events = 0;
    ++slot.events;
    slot.held = true;
    slot.text = std::move(text);
    // A lost and a found connection share one slot, so the last of them decides what is told.
    slot.found = found;
}

bool Notices::isDue(const Slot& slot, std::int64_t nowMs) const {
    // A topic never told is due at once; otherwise it waits kWindowMs after its last notice.
    return slot.held && (!slot.toldMs || nowMs - *slot.toldMs >= kWindowMs);
}

std::vector<Notice> Notices::due(std::int64_t nowMs) {
    std::vector<Notice> out;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        if (!isDue(slot, nowMs)) continue;
        out.push_back(compose(static_cast<Topic>(i), slot));
        slot.toldMs = nowMs;
        slot.held = false;
    }
    return out;
}

std::optional<std::int64_t> Notices::nextDueMs() const {
    std::optional<std::int64_t> next;
    for (const Slot& slot : slots_) {
        if (!slot.held) continue;
        // A slot never told gives 0, which any later steady time has passed, so the caller asks
        // due() again without waiting.
        const std::int64_t at = slot.toldMs ? *slot.toldMs + kWindowMs : 0;
        if (!next || at < *next) next = at;
    }
    return next;
}

Notice Notices::compose(Topic topic, const Slot& slot) {
    // Connection notices ignore the count: only whether the connection was last lost or found
    // matters.
    const bool one = slot.events == 1;
    const std::string count = std::to_string(slot.events);
    switch (topic) {
    case Topic::Refusal:
        return {topic, one ? "Command refused" : count + " commands refused",
                bounded(one ? slot.text : "The last: " + slot.text), false};
    case Topic::EngineError:
        return {topic, one ? "The engine reports an error" : count + " errors from the engine",
                bounded(one ? slot.text : "The last: " + slot.text), false};
    case Topic::Connection:
        if (slot.found) {
            return {topic, "Engine connected again",
                    bounded("Commands go to the engine \"" + slot.text + "\" again."), false};
        }
        return {topic, "Engine connection lost",
                bounded(slot.text + ". No command reaches the engine until it is back."), true};
    }
    return {};
}

} // namespace vor::notify
