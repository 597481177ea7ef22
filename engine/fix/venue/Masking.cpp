/*
 * Puts QuickFIX's file log and file store behind wrappers, so that every message and event text
 * passes through maskSecrets before it is written. MaskingLog sends each call to an inner file
 * log, which may be null, and also passes masked events to the engine's sink. MaskingStore hands
 * every call to the inner file store, masking only what set() keeps. Each factory builds the inner
 * object with QuickFIX's own file factory and wraps it. On destroy it returns the inner object to
 * that factory, then deletes the wrapper.
 */
#include "engine/fix/venue/Masking.h"

#include <quickfix/FileLog.h>
#include <quickfix/FileStore.h>

namespace vor {
namespace fix {
namespace {

const char kSoh = '\x01';
// The '=' in each pattern stops a longer tag that begins with these digits, such as 5541, from
// matching.
const char* const kSecretTags[] = {"554=", "925="};

class MaskingLog : public FIX::Log {
  public:
    MaskingLog(FIX::Log* inner, const MaskingLogFactory::EventSink& onEvent)
        : inner_(inner), onEvent_(onEvent) {}
    FIX::Log* inner() const { return inner_; }

    void clear() override {
        if (inner_) inner_->clear();
    }
    void backup() override {
        if (inner_) inner_->backup();
    }
    void onIncoming(const std::string& value) override {
        if (inner_) inner_->onIncoming(maskSecrets(value));
    }
    void onOutgoing(const std::string& value) override {
        if (inner_) inner_->onOutgoing(maskSecrets(value));
    }
    void onEvent(const std::string& value) override {
        // The text is masked once and the same string goes to both places, so the sink still gets
        // events when there is no file log.
        const std::string masked = maskSecrets(value);
        if (inner_) inner_->onEvent(masked);
        if (onEvent_) onEvent_(masked);
    }

  private:
    FIX::Log* inner_; // owned by the file log factory; null without FileLogPath
    MaskingLogFactory::EventSink onEvent_;
};

// Every call goes to QuickFIX's own store; only what set() keeps is masked first. The
// exception specifications repeat the interface's, as an override must.
class MaskingStore : public FIX::MessageStore {
  public:
    explicit MaskingStore(FIX::MessageStore* inner) : inner_(inner) {}
    FIX::MessageStore* inner() const { return inner_; }

    // Only the kept copy is masked; the sequence number passes through unchanged.
    bool set(int num, const std::string& message) throw(FIX::IOException) override {
        return inner_->set(num, maskSecrets(message));
    }
    void get(int begin, int end, std::vector<std::string>& out) const
        throw(FIX::IOException) override {
        inner_->get(begin, end, out);
    }
    int getNextSenderMsgSeqNum() const throw(FIX::IOException) override {
        return inner_->getNextSenderMsgSeqNum();
    }
    int getNextTargetMsgSeqNum() const throw(FIX::IOException) override {
        return inner_->getNextTargetMsgSeqNum();
    }
    void setNextSenderMsgSeqNum(int n) throw(FIX::IOException) override {
        inner_->setNextSenderMsgSeqNum(n);
    }
    void setNextTargetMsgSeqNum(int n) throw(FIX::IOException) override {
        inner_->setNextTargetMsgSeqNum(n);
    }
    void incrNextSenderMsgSeqNum() throw(FIX::IOException) override {
        inner_->incrNextSenderMsgSeqNum();
    }
    void incrNextTargetMsgSeqNum() throw(FIX::IOException) override {
        inner_->incrNextTargetMsgSeqNum();
    }
    FIX::UtcTimeStamp getCreationTime() const throw(FIX::IOException) override {
        return inner_->getCreationTime();
    }
    void reset() throw(FIX::IOException) override { inner_->reset(); }
    void refresh() throw(FIX::IOException) override { inner_->refresh(); }

  private:
    FIX::MessageStore* inner_; // owned by the file store factory
};

} // namespace

std::string maskSecrets(const std::string& text) {
    std::string out = text;
    for (const char* tag : kSecretTags) {
        const std::string field = tag;
        // The search goes on from at + 1 in the string as already replaced, and the asterisks
        // never match a pattern, so one pass masks every occurrence.
        for (std::size_t at = out.find(field); at != std::string::npos;
             at = out.find(field, at + 1)) {
            if (at > 0 && out[at - 1] != kSoh) continue; // "1554=" is another tag
            const std::size_t value = at + field.size();
            std::size_t end = out.find(kSoh, value);
            // A value with no SOH after it, as in a quoted line, is masked to the end of the text.
            if (end == std::string::npos) end = out.size();
            // The mask is always eight characters, whatever the value's length. For example,
            // "554=abc" becomes "554=********".
            out.replace(value, end - value, "********");
        }
    }
    return out;
}

MaskingLogFactory::MaskingLogFactory(const FIX::SessionSettings& settings, EventSink onEvent)
    : settings_(settings), files_(new FIX::FileLogFactory(settings)), onEvent_(std::move(onEvent)) {
}

MaskingLogFactory::~MaskingLogFactory() {
    // This loop ends only because destroy() erases each entry from live_.
    while (!live_.empty())
        destroy(*live_.begin());
}

FIX::Log* MaskingLogFactory::wrap(FIX::Log* inner) {
    FIX::Log* log = new MaskingLog(inner, onEvent_);
    live_.insert(log);
    return log;
}

FIX::Log* MaskingLogFactory::create() {
    // QuickFIX's global log, for events of no session: a file only where the defaults ask.
    return wrap(settings_.get().has(FIX::FILE_LOG_PATH) ? files_->create() : nullptr);
}

FIX::Log* MaskingLogFactory::create(const FIX::SessionID& session) {
    // The setting is read for each session. Without FileLogPath the wrapper has no inner log and
    // only feeds the sink.
    const bool toFile = settings_.get(session).has(FIX::FILE_LOG_PATH);
    return wrap(toFile ? files_->create(session) : nullptr);
}

void MaskingLogFactory::destroy(FIX::Log* log) {
    // Erasing first keeps live_ holding only wrappers not yet deleted. The cast holds only for
    // logs made by wrap().
    live_.erase(log);
    auto* masking = static_cast<MaskingLog*>(log);
    if (masking->inner()) files_->destroy(masking->inner());
    delete masking;
}

MaskingStoreFactory::MaskingStoreFactory(const FIX::SessionSettings& settings)
    : files_(new FIX::FileStoreFactory(settings)) {}

MaskingStoreFactory::~MaskingStoreFactory() = default;

FIX::MessageStore* MaskingStoreFactory::create(const FIX::SessionID& session) {
    return new MaskingStore(files_->create(session));
}

void MaskingStoreFactory::destroy(FIX::MessageStore* store) {
    auto* masking = static_cast<MaskingStore*>(store);
    // The inner store goes back to the file store factory that created it, and only then is the
    // wrapper deleted.
    files_->destroy(masking->inner());
    delete masking;
}

} // namespace fix
} // namespace vor
