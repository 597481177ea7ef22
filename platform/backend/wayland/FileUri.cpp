/*
 * Turns a file: URI into a local path: the scheme is matched without regard to case, the host must
 * be empty or "localhost", a query or fragment is refused, and percent escapes are then decoded
 * byte by byte.
 */
#include "platform/backend/wayland/FileUri.h"

namespace vor::wayland {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::string> LocalPathOfFileUri(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size()) return std::nullopt;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (lower(uri[i]) != scheme[i]) return std::nullopt; // the scheme's case does not count
    std::string_view rest = uri.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest = rest.substr(slash);
    if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // A '%' needs two hex digits after it, so a trailing "%4" fails; "%2F" gives 2*16+15 = 47,
        // a '/', while "%00" is refused so no NUL enters the path.
        const int hi = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
        const int lo = hi >= 0 ? HexValue(rest[i + 2]) : -1;
        if (lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
        path += char(hi * 16 + lo);
        i += 2;
    }
    return path;
}

} // namespace vor::wayland
