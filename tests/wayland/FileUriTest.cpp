// The path of a portal's file URI: escapes decoded, anything but a local file refused.
#include "platform/backend/wayland/FileUri.h"

#include <gtest/gtest.h>

namespace vor::wayland {
namespace {

// A URI paired with the path expected from it, or nullopt when it must be refused.
struct UriCase {
    const char* Uri;
    std::optional<std::string> Path;
};

TEST(FileUriTest, ALocalFilesPathWithItsEscapesDecoded) {
    // The scheme matches in any case, and a "localhost" host counts as local. An escaped %2f still
    // becomes a slash. Another host, a single slash after the scheme, a query, a cut-short or
    // non-hex escape, and an escaped NUL are all refused.
    const UriCase cases[] = {
        {"file:///tmp/out.png", "/tmp/out.png"},
        {"file:///home/t/Pictures/Screenshot%20from%202024-01-02%2010-11-12.png",
         "/home/t/Pictures/Screenshot from 2024-01-02 10-11-12.png"},
        {"FILE://localhost/a%2fb%C3%A9", "/a/b\xC3\xA9"},
        {"file://otherhost/tmp/x.png", std::nullopt},
        {"http:///tmp/x.png", std::nullopt},
        {"file:/tmp/x.png", std::nullopt},
        {"file:///tmp/x.png?y", std::nullopt},
        {"file:///tmp/x%2", std::nullopt},
        {"file:///tmp/x%zz", std::nullopt},
        {"file:///tmp/x%00.png", std::nullopt},
    };
    // The URI is streamed into each failure so it names the case that failed.
    for (const UriCase& c : cases)
        EXPECT_EQ(LocalPathOfFileUri(c.Uri), c.Path) << c.Uri;
}

} // namespace
} // namespace vor::wayland
