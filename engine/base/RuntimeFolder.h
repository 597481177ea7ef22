// The user's private runtime folder, where an engine's socket lives (docs/engine-protocol.md):
// $XDG_RUNTIME_DIR when it is an absolute path to a real folder (not a link) that the user owns
// and that is closed to everyone else; otherwise vorandel-<uid> (the effective user id) under
// $TMPDIR when that is an absolute path, else under /tmp, made with mode 0700 when it is
// missing and used only when it passes the same test. So a folder that another user made
// first, a link, or one open to others is never used, and no other user can plant or hold a
// file in it. The panel's single-instance lock lives in the same folder, found by the panel's
// own copy of this rule (platform/sys/Files.h), since the two sides share no code.
#pragma once

#include <string>

namespace vor::engine {

// Empty when neither place is a private folder of the user's.
std::string privateRuntimeFolder();

} // namespace vor::engine
