/*
 * Checks the integer conversions. IntToStr is tested in decimal down to INT64_MIN. TryStrToInt,
 * StrToInt and StrToIntDef are tested reading 32-bit values in decimal, or in hexadecimal after
 * 0x, 0X or $, with an optional sign in front and no spaces allowed. Refused texts must leave the
 * output untouched, and the throwing form's message quotes the text.
 */
#include "platform/sys/SysUtils.h"

#include <gtest/gtest.h>

namespace vor {
namespace {

TEST(IntToStr, Decimal) {
    EXPECT_EQ(ToUtf8(IntToStr(0)), "0");
    EXPECT_EQ(ToUtf8(IntToStr(95)), "95");
    EXPECT_EQ(ToUtf8(IntToStr(-10)), "-10");
    EXPECT_EQ(ToUtf8(IntToStr(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(ToUtf8(IntToStr(1234567890123)), "1234567890123");
}

// Leading zeros do not count against the range, and the sign stands before the hexadecimal prefix.
// -0x80000000 therefore reaches INT32_MIN, while 0x80000000 alone is refused.
TEST(TryStrToInt, AcceptedForms) {
    struct {
        const char16_t* text;
        std::int32_t value;
    } cases[] = {
        {u"0", 0},
        {u"7", 7},
        {u"007", 7},
        {u"+7", 7},
        {u"-7", -7},
        {u"-0", 0},
        {u"2147483647", 2147483647},
        {u"-2147483648", INT32_MIN},
        {u"0000000000002147483647", 2147483647},
        {u"0x10", 16},
        {u"0X1f", 31},
        {u"$10", 16},
        {u"$aBc", 0xABC},
        {u"-$10", -16},
        {u"-0x80000000", INT32_MIN},
        {u"0x7FFFFFFF", INT32_MAX},
    };
    for (const auto& c : cases) {
        std::int32_t v = -1;
        EXPECT_TRUE(TryStrToInt(c.text, v)) << ToUtf8(c.text);
        EXPECT_EQ(v, c.value) << ToUtf8(c.text);
    }
}

// A hexadecimal text past the signed range is refused rather than wrapped to a negative value.
TEST(TryStrToInt, RefusedForms) {
    const char16_t* cases[] = {
        u"",           u"+",           u"-",
        u" 7",         u"7 ",          u"1.0",
        u"1,0",        u"1e3",         u"true",
        u"yes",        u"0x",          u"$",
        u"x10",        u"0x-1",        u"$-1",
        u"--1",        u"+-1",         u"10h",
        u"2147483648", u"-2147483649", u"99999999999999999999",
        u"0x80000000", u"$FFFFFFFF",   u"12a",
        u"٣",
    };
    for (const char16_t* text : cases) {
        std::int32_t v = -12345;
        EXPECT_FALSE(TryStrToInt(text, v)) << ToUtf8(text);
        EXPECT_EQ(v, -12345) << ToUtf8(text);
    }
}

TEST(StrToInt, RaisesTheConversionErrorAndDefaults) {
    EXPECT_EQ(StrToInt(u"007"), 7);
    try {
        StrToInt(u"12a");
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(ToUtf8(e.Message), "'12a' is not a valid integer value");
    }
    // The default is returned only for a refused text; $20 is read as hexadecimal and gives 32.
    EXPECT_EQ(StrToIntDef(u"true", 5), 5);
    EXPECT_EQ(StrToIntDef(u"$20", 5), 32);
}

} // namespace
} // namespace vor
