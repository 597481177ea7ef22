// The logon's password never reaches a file in the clear: QuickFIX's message logs and its
// message store see every message through these wrappers, which blank the secret fields.
#pragma once

#include <quickfix/Log.h>
#include <quickfix/MessageStore.h>
#include <quickfix/SessionSettings.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace vor {
namespace fix {

// `text` (a FIX message, or a line that quotes one) with the values of Password (554) and
// NewPassword (925) replaced by asterisks. The Username (553) names the account and stays.
std::string maskSecrets(const std::string& text);

// Logs through QuickFIX's file logs where the config sets FileLogPath, masked; every session
// event also goes to `onEvent`, masked, for the engine's journal.
class MaskingLogFactory : public FIX::LogFactory {
  public:
    using EventSink = std::function<void(const std::string&)>;
    MaskingLogFactory(const FIX::SessionSettings& settings, EventSink onEvent);
    ~MaskingLogFactory() override;

    FIX::Log* create() override;
    FIX::Log* create(const FIX::SessionID& session) override;
    void destroy(FIX::Log* log) override;

  private:
    FIX::Log* wrap(FIX::Log* inner);

    FIX::SessionSettings settings_;
    std::unique_ptr<FIX::LogFactory> files_;
    EventSink onEvent_;
    // QuickFIX never destroys the log of an initiator whose construction failed: what is still
    // here when the factory goes is destroyed with it.
    std::set<FIX::Log*> live_;
};

// QuickFIX's file store with the messages it keeps for resending masked. A masked Logon is
// never resent: session messages are replaced by a gap fill on a resend.
class MaskingStoreFactory : public FIX::MessageStoreFactory {
  public:
    explicit MaskingStoreFactory(const FIX::SessionSettings& settings);
    ~MaskingStoreFactory() override;

    FIX::MessageStore* create(const FIX::SessionID& session) override;
    void destroy(FIX::MessageStore* store) override;

  private:
    std::unique_ptr<FIX::MessageStoreFactory> files_;
};

} // namespace fix
} // namespace vor
