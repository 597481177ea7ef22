#pragma once
// What the tests read back from files and outputs: a file's text, how often a part occurs in a
// text, a path's permission bits.
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace vor::test {

// The file's whole text; "" when it cannot be read.
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The permission bits of `path`; 0 when it cannot be read.
inline mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace vor::test
