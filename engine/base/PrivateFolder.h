// A private folder of the user's: a real folder (not a link), the effective user's own and
// closed to everyone else. Only such a folder keeps others from planting or holding a file in
// it: an engine's socket lives in one, the private runtime folder, and the kept journal in
// another, the program's state folder. The panel keeps its own copy of this rule for its lock
// (platform/sys/Files.h), since the two sides share no code; a test checks that both copies
// give the same answers.
#pragma once

#include <cstdint>
#include <string>

namespace vor::engine {

// What is made of a folder that is missing: nothing, the folder, or it and the folders on its
// way, as mkdir -p makes them. Whatever is made has mode 0700.
enum class MakeMissing : std::uint8_t { Nothing, Folder, WithParents };

// Why `path` is no private folder of the user's: "" when it is one, else a phrase that names
// it, such as "/tmp/vorandel-1000 belongs to another user". A missing folder is made first as
// `make` allows.
std::string privateFolderFault(const std::string& path, MakeMissing make);

// The user's private runtime folder, where an engine's socket lives (docs/engine-protocol.md):
// $XDG_RUNTIME_DIR when it is an absolute path to a private folder of the user's; otherwise
// vorandel-<uid> (the effective user id) under $TMPDIR when that is an absolute path, else
// under /tmp, made when it is missing and used only when it passes the same test. So a folder
// that another user made first, a link, or one open to others is never used. The panel's
// single-instance lock lives in the same folder, found by the panel's copy of this rule.
// Empty when neither place is a private folder of the user's.
std::string privateRuntimeFolder();

} // namespace vor::engine
