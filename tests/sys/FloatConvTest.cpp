/*
 * Checks the locale-aware conversions between text and double. It covers which texts TryStrToFloat
 * accepts under a given decimal separator, and that the ones it refuses leave its output alone. It
 * also covers the error StrToFloat raises, RoundTo's half-to-even rounding and its argument range,
 * and the fixed and general forms of FloatToStrF and FloatToStr. Each table runs through one loop
 * that puts the text or value in the failure message. The rounding-mode tests restore the caller's
 * mode before any expectation, so a failure cannot leave FE_UPWARD set for later tests.
 */
#include "platform/sys/SysUtils.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

namespace vor {
namespace {

// Builds settings whose decimal separator is given explicitly, so each case states the separator
// it is read or written under.
TFormatSettings Sep(Char c) {
    TFormatSettings fs;
    fs.DecimalSeparator = c;
    return fs;
}

// ---- text to double ------------------------------------------------------------------------

struct Accepted {
    const char16_t* text;
    double value;
};

// Every text here is read with ',' as the separator. A lone separator, a separator with digits on
// one side only, leading zeros, surrounding spaces and an exponent after a bare separator all
// count as numbers. An underflow such as 1e-400 gives 0 rather than a refusal.
TEST(TryStrToFloat, AcceptedForms) {
    const Accepted cases[] = {
        {u"0", 0},
        {u"5", 5},
        {u"-5", -5},
        {u"+5", 5},
        {u"  5  ", 5},
        {u"5,", 5},
        {u",5", 0.5},
        {u",", 0},
        {u"-,", 0},
        {u"1,5", 1.5},
        {u"007", 7},
        {u"1E3", 1000},
        {u"1e3", 1000},
        {u"1,5e-2", 0.015},
        {u"2E+2", 200},
        {u",5E1", 5},
        {u"5,E1", 50},
        {u",E5", 0},
        {u" -1,25 ", -1.25},
        {u"0,1", 0.1},
        {u"1e-400", 0},
        {u"0e99999", 0},
        {u"9999,99999", 9999.99999},
        {u"1,7976931348623157e308", std::numeric_limits<double>::max()},
        {u"4,9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
        // Long texts still give the nearest double.
        {u"0,1000000000000000055511151231257827", 0.1},
        {u"123456789012345678901234567890", 1.2345678901234568e29},
    };
    // v starts at a value no case expects, so a call that reports success without writing its
    // result fails the second check.
    for (const auto& c : cases) {
        double v = -12345;
        EXPECT_TRUE(TryStrToFloat(c.text, v, Sep(u','))) << ToUtf8(c.text);
        EXPECT_EQ(v, c.value) << ToUtf8(c.text);
    }
}

// Each refused text must also leave v at -12345, so a failed read writes nothing. '.' is refused
// because only ',' is the separator here. Tabs and newlines are not among the spaces that are
// trimmed, and digits outside ASCII do not count. An overflow past the double range (1e309) is
// refused, while an underflow is accepted.
TEST(TryStrToFloat, RefusedFormsLeaveTheValueAlone) {
    const char16_t* cases[] = {
        u"",
        u"   ",
        u"+",
        u"-",
        u"+-5",
        u"--5",
        u"1.5",
        u"1,5,",
        u"1,,5",
        u"E5",
        u"e",
        u"-E5",
        u"5E",
        u"5E+",
        u"5E-",
        u"5 5",
        u"5x",
        u"x5",
        u"0x10",
        u"$10",
        u"1e309",
        u"-1e309",
        u"1e99999999999999",
        u"INF",
        u"NAN",
        u"1 000",
        u"\t5",
        u"5\n",
        u"٥",
        u"５",
        u"1,5e2,5",
    };
    for (const char16_t* text : cases) {
        double v = -12345;
        EXPECT_FALSE(TryStrToFloat(text, v, Sep(u','))) << ToUtf8(text);
        EXPECT_EQ(v, -12345) << ToUtf8(text);
    }
}

TEST(TryStrToFloat, EachSeparatorReadsOnlyItself) {
    double v = 0;
    EXPECT_TRUE(TryStrToFloat(u"2.5", v, Sep(u'.')));
    EXPECT_EQ(v, 2.5);
    // Under '.', the comma is neither a grouping mark nor a second separator: it makes the text
    // invalid.
    EXPECT_FALSE(TryStrToFloat(u"2,5", v, Sep(u'.')));
    // Whole numbers read the same under either.
    EXPECT_TRUE(TryStrToFloat(u"25", v, Sep(u'.')));
    EXPECT_TRUE(TryStrToFloat(u"25", v, Sep(u',')));
}

// StrToFloat is the throwing form. Its message quotes the text as given, and what() returns the
// same message in UTF-8. A valid text with a leading space still converts.
TEST(StrToFloat, RaisesTheConversionError) {
    try {
        StrToFloat(u"1.2.3", Sep(u'.'));
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(ToUtf8(e.Message), "'1.2.3' is not a valid floating point value");
        EXPECT_STREQ(e.what(), "'1.2.3' is not a valid floating point value");
    }
    EXPECT_EQ(StrToFloat(u" 3.5", Sep(u'.')), 3.5);
}

// The result does not depend on the caller's rounding mode.
TEST(TryStrToFloat, IgnoresTheCallersRoundingMode) {
    const int saved = std::fegetround();
    std::fesetround(FE_UPWARD);
    double v = 0;
    const bool ok = TryStrToFloat(u"0.1", v, Sep(u'.'));
    // The mode is read back before the saved one is restored. The last check therefore proves that
    // TryStrToFloat left FE_UPWARD in place, while v must still be the double nearest 0.1.
    const int after = std::fegetround();
    std::fesetround(saved);
    EXPECT_TRUE(ok);
    EXPECT_EQ(v, 0.1);
    EXPECT_EQ(after, FE_UPWARD);
}

// ---- rounding ------------------------------------------------------------------------------

TEST(RoundTo, HalfToEvenOnTheScaledValue) {
    // digit is the power of ten to round to: -2 keeps two decimals, and 2 rounds to hundreds.
    // Halves are judged on the scaled double. 0.125 × 100 is exactly 12.5 and goes to the even 12,
    // giving 0.12. 2.675 × 100 gives the double 267.5, which goes to 268, giving 2.68. 1.005 × 100
    // falls just under 100.5 and gives 1.0. Values already whole once scaled, or whose scaling
    // overflows, are not rounded.
    struct {
        double value;
        int digit;
        double result;
    } cases[] = {
        {0.125, -2, 0.12},
        {0.135, -2, 0.14},
        {0.145, -2, 0.14},
        {0.155, -2, 0.16},
        {2.675, -2, 2.68},
        {1.005, -2, 1.0},
        {0.005, -2, 0},
        {12.5, 0, 12},
        {13.5, 0, 14},
        {-12.5, 0, -12},
        {-0.125, -2, -0.12},
        {1.234565, -5, 1.23456},
        {1.234575, -5, 1.23458},
        {0.000005, -5, 0},
        {1250, 2, 1200},
        {1350, 2, 1400},
        {1.5e300, -2, 1.5e300}, // already beyond 2^52 once scaled: unchanged
        {1.7976931348623157e308, -20, 1.7976931348623157e308}, // scaling overflows: unchanged
        {-6e298, -20, -6e298},
        {1.0000000000000002, -20, 1.0000000000000002 * 1e20 * 1e-20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundTo(c.value, static_cast<std::int8_t>(c.digit)), c.result)
            << c.value << " at " << c.digit;
    }
}

// Step 4 multiplies by the double nearest 10^-D; a division would give 0.35, 0.009 and 3e-5.
TEST(RoundTo, MultipliesByTheInversePower) {
    // 0.35 scales to 35, which is already whole, and 35 times the double nearest 0.01 lands one
    // bit above 0.35. The result therefore differs from its input although nothing was rounded.
    EXPECT_EQ(RoundTo(0.35, -2), 0.35000000000000003);
    EXPECT_EQ(RoundTo(0.009, -3), 0.009000000000000001);
    EXPECT_EQ(RoundTo(0.00003, -5), 3.0000000000000004e-05);
    // The fixed form hides the last bit.
    EXPECT_EQ(ToUtf8(FloatToStrF(RoundTo(0.35, -2), TFloatFormat::ffFixed, 15, 2, Sep(u'.'))),
              "0.35");
}

// The accepted digit range is -20 to 20. The cases are the first value past each end plus both
// ends of std::int8_t. The message is a fixed text with no argument in it.
TEST(RoundTo, InvalidArgumentFrom21DecimalsOn) {
    for (int digit : {-21, -22, -127, -128, 21, 127}) {
        try {
            RoundTo(1.5, static_cast<std::int8_t>(digit));
            FAIL() << "no exception at " << digit;
        } catch (const EInvalidArgument& e) {
            EXPECT_EQ(ToUtf8(e.Message), "Invalid argument");
        }
    }
    EXPECT_NO_THROW(RoundTo(1.5, -20));
    EXPECT_NO_THROW(RoundTo(1.5, 20));
}

// The mode is read once after a normal call and again after a throwing one, both before the saved
// mode comes back, so both ways out are checked for restoring it.
TEST(RoundTo, RestoresTheCallersRoundingMode) {
    const int saved = std::fegetround();
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        const double r = RoundTo(0.125, -2);
        const int after = std::fegetround();
        bool threw = false;
        try {
            RoundTo(0.125, -21);
        } catch (const EInvalidArgument&) {
            threw = true;
        }
        const int after_error = std::fegetround();
        std::fesetround(saved);
        EXPECT_EQ(r, 0.12) << "rounding to nearest whatever the caller's mode";
        EXPECT_EQ(after, mode);
        EXPECT_TRUE(threw);
        EXPECT_EQ(after_error, mode);
    }
}

// ---- fixed form ----------------------------------------------------------------------------

String Fixed(double v, int decimals, Char sep = u'.') {
    // 15 is the number of significant digits kept; any decimals beyond them are written as zeros.
    return FloatToStrF(v, TFloatFormat::ffFixed, 15, decimals, Sep(sep));
}

// Here 0.125 gives 0.13 where RoundTo gave 0.12, and 12.5 gives 13 where RoundTo gave 12. Digits
// past the fifteenth are dropped before the decimals are written, so 123456789012345678 becomes
// 123456789012346000.00. Likewise 9999.99999 at three decimals carries into a fifth integer digit.
TEST(FloatToStrF, FixedForm) {
    struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {0.125, 2, "0.13"}, // half away from zero on the decimal expansion
        {0.135, 2, "0.14"},
        {-0.125, 2, "-0.13"},
        {9999.99999, 3, "10000.000"},
        {9999.99999, 5, "9999.99999"},
        {0, 2, "0.00"},
        {-0.0, 2, "0.00"},
        {0, 0, "0"},
        {-0.001, 2, "0.00"}, // no minus on a zero
        {0.005, 2, "0.01"},
        {0.0049, 2, "0.00"},
        {0.01, 2, "0.01"},
        {150, 2, "150.00"},
        {-5, 5, "-5.00000"},
        {12.5, 0, "13"},
        {1.23456, 5, "1.23456"},
        {0.1, 17, "0.10000000000000000"}, // 15 significant digits, the rest zeros
        {0.1, 30, "0.10000000000000000"}, // at most 17 decimals
        {1.0 / 3, 17, "0.33333333333333300"},
        {123456789012345678.0, 2, "123456789012346000.00"},
        {1e20, 0, "100000000000000000000"},
        {99.995, 2, "100.00"},
        {0.5, 0, "1"},
        {1e-20, 2, "0.00"},
        {5e-324, 2, "0.00"},
        {1.7976931348623157e308, 0, ""}, // checked separately below
    };
    for (const auto& c : cases) {
        // An empty expected text marks the case that is checked below instead, since the largest
        // double written in full has 309 digits.
        if (*c.text == '\0') continue;
        EXPECT_EQ(ToUtf8(Fixed(c.value, c.decimals)), c.text) << c.value << ", " << c.decimals;
    }
    const std::string max = ToUtf8(Fixed(1.7976931348623157e308, 0));
    // Only the length and the first 16 characters are compared. These are the 15 rounded
    // significant digits 179769313486232 followed by the first of the zeros that fill the rest.
    EXPECT_EQ(max.size(), 309u);
    EXPECT_EQ(max.substr(0, 16), "1797693134862320");
    // The ',' separator replaces the point in the output as well.
    EXPECT_EQ(ToUtf8(Fixed(2.5, 2, u',')), "2,50");
}

// ---- general form --------------------------------------------------------------------------

TEST(FloatToStr, GeneralForm) {
    // FloatToStr keeps at most 15 significant digits and drops trailing zeros. It switches to
    // exponent form, with 'E' and no plus sign, below 0.0001 or at 16 or more integer digits. So
    // 0.0001 stays plain while 0.00005 becomes 5E-5, and 999999999999999 stays plain while 1E15
    // does not. Rounding to 15 digits comes first, which turns 0.000099999999999999999 into
    // 0.0001, written plain.
    struct {
        double value;
        const char* text;
    } cases[] = {
        {0.01, "0.01"},
        {0, "0"},
        {-0.0, "0"},
        {1.23456, "1.23456"},
        {100, "100"},
        {0.00005, "5E-5"},
        {0.000012, "1.2E-5"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {-0.00005, "-5E-5"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {-2.5, "-2.5"},
        {9999.99999, "9999.99999"},
        {123456789012345.0, "123456789012345"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1E15"},
        {1234567890123456.0, "1.23456789012346E15"},
        {9999999999999999.0, "1E16"},
        {1e20, "1E20"},
        {1.5e-300, "1.5E-300"},
        {5e-324, "4.94065645841247E-324"},
        {1.7976931348623157e308, "1.79769313486232E308"},
        {0.000099999999999999999, "0.0001"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(FloatToStr(c.value, Sep(u'.'))), c.text) << c.value;
    }
    // The chosen separator is used in the exponent form too.
    EXPECT_EQ(ToUtf8(FloatToStr(0.05, Sep(u','))), "0,05");
    EXPECT_EQ(ToUtf8(FloatToStr(1.2e-5, Sep(u','))), "1,2E-5");
}

// These upper-case words are written for infinities and NaN. TryStrToFloat refuses them, so they
// do not read back.
TEST(FloatToStr, NonFiniteValues) {
    EXPECT_EQ(ToUtf8(FloatToStr(std::numeric_limits<double>::infinity(), Sep(u'.'))), "INF");
    EXPECT_EQ(ToUtf8(FloatToStr(-std::numeric_limits<double>::infinity(), Sep(u'.'))), "-INF");
    EXPECT_EQ(ToUtf8(FloatToStr(std::nan(""), Sep(u'.'))), "NAN");
}

// What the settings file writes reads back as the same double when it had 15 digits or fewer.
TEST(FloatToStr, ReadsBackUnderTheSameSeparator) {
    // Every value has at most 15 significant digits, the most the general form keeps. ASSERT_TRUE
    // ends the test at the first text that does not read back, since comparing back would mean
    // nothing then.
    for (double v : {0.01, 0.05, 1.23456, 9999.99999, 5e-5, 1.2e-5, 1e15, 123.456e100, -7.25}) {
        for (Char sep : {u'.', u','}) {
            double back = 0;
            ASSERT_TRUE(TryStrToFloat(FloatToStr(v, Sep(sep)), back, Sep(sep))) << v;
            EXPECT_EQ(back, v);
        }
    }
}

} // namespace
} // namespace vor
