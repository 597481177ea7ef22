/*
 * Checks the conversions between the UTF-16 String and UTF-8 or Latin-1. Text from every plane
 * round-trips, and malformed UTF-8 becomes one U+FFFD per bad byte rather than an error. Unpaired
 * surrogates encode as the three-byte replacement, and FromCodePoint turns values that are not
 * scalar values into U+FFFD. The exception classes' Message and what() texts are checked last.
 */
#include "platform/sys/Strings.h"
#include "platform/sys/SysUtils.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace vor {
namespace {

TEST(Strings, RoundTripsEveryPlane) {
    const String s = u"Top=95 Программа уже запущена \u20AC \U0001F600";
    EXPECT_EQ(FromUtf8(ToUtf8(s)), s);
    EXPECT_EQ(ToUtf8(u"б"), "\xD0\xB1");
}

// A zero byte passes through as a zero unit, so that case gives its lengths explicitly; a literal
// alone would stop at the zero.
TEST(Strings, MalformedInputBecomesReplacementCharacters) {
    struct {
        std::string utf8;
        String utf16;
    } cases[] = {
        {"a\x80z", u"a\uFFFDz"},                           // stray continuation byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // overlong "/"
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xE2\x82", u"\uFFFD\uFFFD"},                     // cut short at the end
        {"\xD0", u"\uFFFD"},
        {std::string("a\0b", 3), String(u"a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FromUtf8(c.utf8), c.utf16) << c.utf8;
}

TEST(Strings, UnpairedSurrogatesEncodeAsReplacement) {
    EXPECT_EQ(ToUtf8(String(1, Char(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(ToUtf8(String(1, Char(0xDC00)) + u"x"), "\xEF\xBF\xBDx");
}

TEST(Strings, Latin1BytesAndSingleCodePointsBecomeUnits) {
    EXPECT_EQ(FromLatin1("a\xE9\xFF"), u"a\u00E9\u00FF");
    EXPECT_EQ(FromLatin1(std::string("\0x", 2)), String(u"\0x", 2));
    struct {
        char32_t cp;
        String utf16;
    } cases[] = {
        {U'a', u"a"},             // one unit
        {0x20AC, u"\u20AC"},      // one unit
        {0x1F600, u"\U0001F600"}, // a surrogate pair
        {0xD800, u"\uFFFD"},      // no scalar value
        {0x110000, u"\uFFFD"},    // beyond Unicode
    };
    for (const auto& c : cases)
        EXPECT_EQ(FromCodePoint(c.cp), c.utf16) << std::hex << std::uint32_t(c.cp);
}

// FromErrno puts the system's text for the error number after the quoted path. what() called
// through a base-class reference gives the same UTF-8 message as the derived class.
TEST(Exceptions, MessagesAndWhat) {
    const EFCreateError e = EFCreateError::FromErrno(u"/x/Screens/#1_Open.png", ENOENT);
    EXPECT_EQ(ToUtf8(e.Message),
              "Cannot create file \"/x/Screens/#1_Open.png\". No such file or directory");
    const EIniFileException w = EIniFileException::UnableToWrite(u"/opt/Vorandel.ini");
    EXPECT_STREQ(w.what(), "Unable to write to /opt/Vorandel.ini");
    const Exception& base = EConvertError::InvalidInteger(u"б");
    EXPECT_STREQ(base.what(), "'б' is not a valid integer value");
}

} // namespace
} // namespace vor
