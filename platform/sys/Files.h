#pragma once
// Whole-file reads and safe replacement of a small file: the settings file and the captures.
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vor::file {

enum class ReadResult { Ok, Missing, Failed };

// Missing: no file there (or a folder on the way is missing or not a folder). Failed: something
// is there but cannot be read as a regular file.
ReadResult ReadWhole(const std::string& path, std::string& bytes);

// Makes `bytes` the whole content of the file at `path`. A new file gets `mode` less the umask;
// an existing one keeps its permissions, and a symbolic link is followed, not replaced.
// - Where the folder takes a new file, the bytes go to a temporary file there, which is flushed
//   to the disk and renamed over `path`: a crash or a full disk leaves the old file or the new
//   one, never a part.
// - Where the folder refuses that, a file that can be written is rewritten in place, so a
//   prepared file in a protected folder still takes its writes.
// - An existing file that cannot be opened for writing is never replaced behind its owner's
//   back, whatever the folder allows.
// Returns 0, or the errno of the failure; a failure leaves no temporary file behind.
int WriteWhole(const std::string& path, std::string_view bytes, mode_t mode);

// `path` made absolute against the working folder, without resolving links.
std::string AbsolutePath(const std::string& path);

} // namespace vor::file
