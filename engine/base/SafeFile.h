// A small file of an engine's own, read and written whole, such as the FIX engine's book. The
// write is crash-safe: the bytes go to a temporary file in the same folder, which is flushed to
// the disk and renamed over the file, and then the folder is flushed so that the rename itself
// outlives a crash. A crash, a full disk or a failed write leaves the old file or the new one,
// never a part of one. Such a file lives in a folder of the user's own and is the user's alone,
// so unlike the panel's settings (platform/sys) it has no other owner, group or ACL to keep: the
// new file simply replaces the old.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vor::engine {

enum class ReadResult : std::uint8_t {
    Ok,
    Missing, // no file there, or a folder on the way is missing
    Failed,  // something is there but cannot be read as a regular file
};

ReadResult readWholeFile(const std::string& path, std::string& bytes);

// Makes `bytes` the whole content of the file at `path`, a file of mode 0600 (a link there is
// replaced, not followed). 0, or the errno of the failure; a failure leaves no temporary file
// behind.
int writeFileSafely(const std::string& path, std::string_view bytes);

} // namespace vor::engine
