#pragma once
// The local path that a "file:" URI names, as a desktop's portal hands one over.
#include <optional>
#include <string>
#include <string_view>

namespace vor::wayland {

// The absolute path of a file: URI with no host or the host "localhost", its percent escapes
// decoded (RFC 8089). None for any other URI, or one whose path would hold a NUL byte.
std::optional<std::string> LocalPathOfFileUri(std::string_view uri);

} // namespace vor::wayland
