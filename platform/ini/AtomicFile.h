#pragma once
// Whole-file reads and crash-safe replacement of a small file.
#include <string>

namespace vor::file {

enum class ReadResult { Ok, Missing, Failed };

// Missing: no file there (or a folder on the way is missing or not a folder). Failed: something
// is there but cannot be read as a regular file.
ReadResult ReadWhole(const std::string& path, std::string& bytes);

// Writes `bytes` to a new file in the same folder, flushes it to the disk and renames it over
// `path`, so a crash or a full disk leaves either the old file or the new one, never a part.
// The file keeps its permissions (a new one gets 0644 less the umask); a symbolic link is
// followed, not replaced. On failure nothing is left behind and false is returned.
bool ReplaceAtomically(const std::string& path, const std::string& bytes);

// `path` made absolute against the working folder, without resolving links.
std::string AbsolutePath(const std::string& path);

} // namespace vor::file
