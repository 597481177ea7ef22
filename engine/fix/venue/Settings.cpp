/*
 * Reads a QuickFIX-style config file with exactly one [SESSION] into LoadedSettings: the engine's
 * own instrument and limit keys, the account, the credentials, the session ID, and QuickFIX's
 * settings. The session's keys are merged over the optional [DEFAULT]. A KeyReader over that merge
 * checks every key and keeps only the first fault. Fallbacks are added only after the checks pass,
 * so the checks see just what the config wrote. The password keys are stripped from what QuickFIX
 * receives, and readPasswordFile reads a password only from a regular file owned by the user with
 * no group or other permissions.
 */
#include "engine/fix/venue/Settings.h"

#include <quickfix/Settings.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

namespace vor {
namespace fix {
namespace {

// Our own keys. They sit in the session beside QuickFIX's, which ignores keys it does not know.
const char kSymbol[] = "Symbol";
const char kLotQuantity[] = "LotQuantity";
const char kDigits[] = "Digits";
const char kUsername[] = "Username";
const char kPassword[] = "Password";
const char kPasswordFile[] = "PasswordFile";
const char kAccount[] = "Account";
const char kMaxPositions[] = "MaxPositions";
const char kMaxOrders[] = "MaxOrders";
const char kBarSeconds[] = "BarSeconds";
const char kReconcileSeconds[] = "ReconcileSeconds";
// These two are Y/N switches, read into massStatus and positionsRequest.
const char kMassStatus[] = "OrderMassStatus";
const char kPositionsRequest[] = "RequestForPositions";

// The only BeginString accepted, and the one the SessionID is always built with.
const char kFix44[] = "FIX.4.4";

// QuickFIX's Dictionary has no erase: a copy without the given keys.
FIX::Dictionary without(const FIX::Dictionary& from, std::initializer_list<const char*> keys) {
    // The copy keeps the dictionary's name; keys are dropped only on an exact, case-sensitive
    // match.
    FIX::Dictionary out(from.getName());
    for (const auto& entry : from) {
        bool drop = false;
        for (const char* key : keys)
            drop = drop || entry.first == key;
        if (!drop) out.setString(entry.first, entry.second);
    }
    return out;
}

// Reads our keys from the session's settings merged over the defaults, and collects the
// first fault.
class KeyReader {
  public:
    // Holds a reference, so the merged dictionary must outlive the reader.
    explicit KeyReader(const FIX::Dictionary& merged) : merged_(merged) {}

    bool has(const char* key) const { return merged_.has(key); }
    // An absent key reads as an empty string, just like a key that is present but empty.
    std::string text(const char* key) const { return has(key) ? merged_.getString(key) : ""; }

    void required(const char* key) {
        // A key that is present but empty counts as missing.
        if (!has(key) || merged_.getString(key).empty()) fail(std::string(key) + " is missing");
    }

    // A whole number from `low` to `high`; `value` keeps its default when the key is absent.
    void whole(const char* key, std::int32_t low, std::int32_t high, std::int32_t& value) {
        if (!has(key)) return;
        try {
            // A value that is not a number makes getInt throw, which falls through to the failure
            // message. Digits=9 fails "from 0 to 8" and leaves the value unchanged.
            const int n = merged_.getInt(key);
            if (n >= low && n <= high) {
                value = n;
                return;
            }
        } catch (const FIX::Exception&) {
        }
        fail(std::string(key) + " must be a whole number from " + std::to_string(low) + " to " +
             std::to_string(high) + ", not \"" + merged_.getString(key) + "\"");
    }

    void positive(const char* key, double& value) {
        if (!has(key)) return;
        try {
            const double d = merged_.getDouble(key);
            // Zero, negatives, NaN and infinities are all refused.
            if (std::isfinite(d) && d > 0) {
                value = d;
                return;
            }
        } catch (const FIX::Exception&) {
        }
        fail(std::string(key) + " must be a number above 0, not \"" + merged_.getString(key) +
             "\"");
    }

    void yesNo(const char* key, bool& value) {
        if (!has(key)) return;
        const std::string v = merged_.getString(key);
        // The match is case-sensitive, so "y" fails.
        if (v == "Y" || v == "N") {
            value = v == "Y";
            return;
        }
        fail(std::string(key) + " must be Y or N, not \"" + v + "\"");
    }

    void fail(const std::string& why) {
        // Only the first fault is kept; later checks still run, but their messages are dropped.
        if (error_.empty()) error_ = why;
    }
    const std::string& error() const { return error_; }

  private:
    const FIX::Dictionary& merged_;
    std::string error_;
};

// Where the config leaves a setting out, the value a trading initiator of ours wants.
void addFallbacks(FIX::Dictionary& defaults, const FIX::Dictionary& merged,
                  const std::string& dictionary) {
    // A fallback goes into defaults only when neither section sets the key, so any value the
    // config gives wins.
    auto fallback = [&](const char* key, const std::string& value) {
        if (!merged.has(key)) defaults.setString(key, value);
    };
    fallback(FIX::CONNECTION_TYPE, "initiator");
    // One session a day, from midnight to midnight UTC, as QuickFIX counts it.
    fallback(FIX::START_TIME, "00:00:00");
    fallback(FIX::END_TIME, "00:00:00");
    fallback(FIX::HEARTBTINT, "30");
    // An order is one small message: Nagle's wait would hold it back behind the last one.
    fallback(FIX::SOCKET_NODELAY, "Y");
    // If the config names any dictionary or turns dictionaries off, the dictionary keys and
    // validation settings are left to QuickFIX.
    const bool namesOne = merged.has(FIX::DATA_DICTIONARY) ||
                          merged.has(FIX::APP_DATA_DICTIONARY) ||
                          merged.has(FIX::TRANSPORT_DATA_DICTIONARY);
    const bool noneWanted =
        merged.has(FIX::USE_DATA_DICTIONARY) && merged.getString(FIX::USE_DATA_DICTIONARY) == "N";
    if (namesOne || noneWanted) return;
    fallback(FIX::DATA_DICTIONARY, dictionary);
    // Ours lists only what we read: fields a venue adds beside them pass.
    fallback(FIX::ALLOW_UNKNOWN_MSG_FIELDS, "Y");
    fallback(FIX::VALIDATE_USER_DEFINED_FIELDS, "N");
}

void readOurKeys(KeyReader& keys, LoadedSettings& out) {
    VenueConfig& c = out.config;
    // The required checks run first, so a missing key is reported as missing; the typed readers
    // below skip absent keys.
    keys.required(kSymbol);
    keys.required(kLotQuantity);
    keys.required(kDigits);
    c.symbol = keys.text(kSymbol);
    keys.positive(kLotQuantity, c.lotQuantity);
    // Prices are later written with this many decimals.
    keys.whole(kDigits, 0, 8, c.digits);
    // An absent key keeps the VenueConfig default.
    keys.whole(kMaxPositions, 0, 100, c.maxPositions);
    keys.whole(kMaxOrders, 0, 100, c.maxOrders);
    keys.whole(kBarSeconds, 1, 86400, c.barSeconds);
    keys.whole(kReconcileSeconds, 1, 3600, c.reconcileSeconds);
    keys.yesNo(kMassStatus, c.massStatus);
    keys.yesNo(kPositionsRequest, c.positionsRequest);
    out.account = keys.text(kAccount);
    out.credentials.username = keys.text(kUsername);
}

void readPassword(KeyReader& keys, Credentials& credentials) {
    // With both keys set, the reader fails and no password is read; with neither set, the password
    // stays as it was.
    if (keys.has(kPassword) && keys.has(kPasswordFile))
        return keys.fail("Password and PasswordFile are both set: keep one");
    if (keys.has(kPassword)) credentials.password = keys.text(kPassword);
    if (!keys.has(kPasswordFile)) return;
    std::string why;
    // Errors from reading the file go through fail, so they count only when no earlier fault was
    // recorded.
    if (!readPasswordFile(keys.text(kPasswordFile), credentials.password, why)) keys.fail(why);
}

// QuickFIX's TLS keys, which its plain socket initiator would pass over in silence.
const char* const kTlsKeys[] = {
    FIX::SSL_PROTOCOL,   FIX::SSL_CIPHER_SUITE, FIX::CLIENT_CERT_FILE, FIX::CLIENT_CERT_KEY_FILE,
    FIX::CERT_AUTH_FILE, FIX::CERT_AUTH_DIR,    FIX::CRL_FILE,         FIX::CRL_DIR,
    FIX::VERIFY_LEVEL};

// The session's own values must suit a FIX 4.4 initiator.
void checkSession(KeyReader& keys, const FIX::Dictionary& merged) {
    keys.required(FIX::SENDERCOMPID);
    keys.required(FIX::TARGETCOMPID);
    keys.required(FIX::FILE_STORE_PATH);
    // An absent BeginString passes, since the SessionID is built with FIX.4.4 anyway.
    if (merged.has(FIX::BEGINSTRING) && merged.getString(FIX::BEGINSTRING) != kFix44)
        keys.fail("BeginString must be FIX.4.4, not \"" + merged.getString(FIX::BEGINSTRING) +
                  "\"");
    // An absent ConnectionType passes; addFallbacks supplies "initiator" later.
    if (merged.has(FIX::CONNECTION_TYPE) && merged.getString(FIX::CONNECTION_TYPE) != "initiator")
        keys.fail("ConnectionType must be initiator: vorandel-fix connects to the venue");
    // Each TLS key present is a fault, but only the first one reported is kept.
    for (const char* key : kTlsKeys)
        if (merged.has(key))
            keys.fail(std::string(key) +
                      " is set, and vorandel-fix does not speak TLS yet: the connection would "
                      "go in the clear");
}

std::string filePrefix(const FIX::SessionID& id) {
    // Sender A and target B give "FIX.4.4-A-B"; a qualifier Q adds "-Q".
    std::string prefix = id.getBeginString().getValue() + "-" + id.getSenderCompID().getValue() +
                         "-" + id.getTargetCompID().getValue();
    if (!id.getSessionQualifier().empty()) prefix += "-" + id.getSessionQualifier();
    return prefix;
}

bool readSections(const std::string& path, FIX::Dictionary& defaults, FIX::Dictionary& session,
                  std::string& error) {
    std::ifstream in(path);
    // A failed open is reported with the errno text.
    if (!in) {
        error = "cannot read the config " + path + ": " + std::strerror(errno);
        return false;
    }
    FIX::Settings parsed;
    try {
        in >> parsed;
    } catch (const FIX::Exception& e) {
        error = "cannot read the config " + path + ": " + e.what();
        return false;
    }
    const FIX::Settings::Sections defaultSections = parsed.get("DEFAULT");
    const FIX::Settings::Sections sessions = parsed.get("SESSION");
    // Both zero and several sessions are refused.
    if (sessions.size() != 1) {
        // One panel trades one instrument on one session.
        error = "the config " + path + " must have exactly one [SESSION], not " +
                std::to_string(sessions.size());
        return false;
    }
    // Only the first [DEFAULT] is used; without one, defaults stays empty.
    if (!defaultSections.empty()) defaults = defaultSections.front();
    session = sessions.front();
    return true;
}

} // namespace

bool loadSettings(const std::string& path, const std::string& dictionary, LoadedSettings& out,
                  std::string& error) {
    FIX::Dictionary defaults, session;
    if (!readSections(path, defaults, session, error)) return false;
    // Merging adds only the keys the session lacks, so session values override the defaults.
    FIX::Dictionary merged = session;
    merged.merge(defaults);

    // The checks run before the fallbacks, so they judge only what the config wrote.
    KeyReader keys(merged);
    checkSession(keys, merged);
    readOurKeys(keys, out);
    readPassword(keys, out.credentials);
    if (!keys.error().empty()) {
        error = "the config " + path + ": " + keys.error();
        return false;
    }
    // Fallbacks go into defaults and are merged again, so merged sees them too, such as the
    // fallback data dictionary read below.
    addFallbacks(defaults, merged, dictionary);
    merged.merge(defaults);

    try {
        // The session qualifier is empty when the config gives none.
        out.session =
            FIX::SessionID(kFix44, merged.getString(FIX::SENDERCOMPID),
                           merged.getString(FIX::TARGETCOMPID), keys.text(FIX::SESSION_QUALIFIER));
        // The password stays with us: QuickFIX keeps its settings where anything may print them.
        out.quickfix.set(without(defaults, {kPassword, kPasswordFile}));
        out.quickfix.set(out.session, without(session, {kPassword, kPasswordFile}));
    } catch (const FIX::Exception& e) {
        error = "the config " + path + ": " + e.what();
        return false;
    }
    out.config.session = out.session.toString();
    // Empty when no data dictionary is named or supplied as a fallback.
    out.config.dictionary =
        merged.has(FIX::DATA_DICTIONARY) ? merged.getString(FIX::DATA_DICTIONARY) : std::string();
    out.config.bookPath =
        merged.getString(FIX::FILE_STORE_PATH) + "/" + filePrefix(out.session) + ".book";
    return true;
}

bool readPasswordFile(const std::string& path, std::string& password, std::string& error) {
    const std::string what = "PasswordFile " + path;
    // O_NOFOLLOW makes open fail with ELOOP when the path itself is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = what + (errno == ELOOP ? std::string(" is a symbolic link")
                                       : ": " + std::string(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    std::string bytes;
    char buf[4096];
    ssize_t n = 0;
    // The checks run in order, and the first one that fails sets the error.
    if (::fstat(fd, &st) != 0) {
        error = what + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = what + " is not a regular file";
    } else if (st.st_uid != ::geteuid()) {
        error = what + " belongs to another user";
    } else if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        error = what + " is open to others (mode " + mode + "): make it 0600";
    } else {
        // Reads to end of file in 4096-byte chunks; a failed read leaves n negative.
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            bytes.append(buf, static_cast<std::size_t>(n));
        if (n < 0) error = what + ": " + std::strerror(errno);
    }
    ::close(fd);
    if (!error.empty()) return false;
    // Strips one trailing newline and then one carriage return, so "pw\r\n" gives "pw" while
    // "pw\n\n" keeps one newline.
    if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    // A file that is empty, or holds only a line ending, is refused.
    if (bytes.empty()) {
        error = what + " is empty";
        return false;
    }
    password = bytes;
    return true;
}

} // namespace fix
} // namespace vor
