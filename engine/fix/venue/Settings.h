// Reading vorandel-fix's config: a QuickFIX settings file with one session, plus the keys of
// our own. QuickFIX's own parser reads the file; this adds the defaults a trading session needs
// and takes out what QuickFIX must not hold (the password).
#pragma once

#include "engine/fix/venue/Venue.h"

#include <quickfix/SessionID.h>
#include <quickfix/SessionSettings.h>

#include <string>

namespace vor {
namespace fix {

// The logon's credentials, sent in 553 and 554; empty when the config has none.
struct Credentials {
    std::string username;
    std::string password;
};

struct LoadedSettings {
    FIX::SessionSettings quickfix; // what QuickFIX gets: no password in it
    FIX::SessionID session;
    VenueConfig config;
    Credentials credentials;
    std::string account; // Account (tag 1) on every order, when set
};

// False, with why in `error`, when the file cannot be read or a setting is missing or wrong.
bool loadSettings(const std::string& path, const std::string& dictionary, LoadedSettings& out,
                  std::string& error);

// The content of a password file, which must be a regular file of this user's, closed to
// everyone else; one trailing line end is not part of the password. False, with why.
bool readPasswordFile(const std::string& path, std::string& password, std::string& error);

} // namespace fix
} // namespace vor
