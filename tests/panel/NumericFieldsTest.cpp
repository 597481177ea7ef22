// The commit of a lot or price field, the rule the main form applies when one is left or Enter
// is pressed in it: read the text, round it to D decimals, bound it, write it back in fixed
// form. Every case runs with "." and with "," as the decimal separator.
#include "panel/NumericFields.h"

#include <gtest/gtest.h>

namespace vor {
namespace {

TFormatSettings WithSeparator(Char sep) {
    TFormatSettings fs;
    fs.DecimalSeparator = sep;
    return fs;
}

String Localize(const char* text, Char sep) {
    String s;
    for (const char* p = text; *p; ++p)
        s += *p == '.' ? sep : static_cast<Char>(*p);
    return s;
}

struct CommitCase {
    const char* before;
    int decimals;
    double lo, hi;
    const char* after;
};

constexpr double kLotLo = 0.01, kLotHi = 100, kPriceLo = 0, kPriceHi = 9999.99999;

const CommitCase kCommits[] = {
    {"0.125", 2, kLotLo, kLotHi, "0.12"},
    {"0.135", 2, kLotLo, kLotHi, "0.14"},
    {"0.145", 2, kLotLo, kLotHi, "0.14"},
    {"0.155", 2, kLotLo, kLotHi, "0.16"},
    {"2.675", 2, kLotLo, kLotHi, "2.68"},
    {"1.005", 2, kLotLo, kLotHi, "1.00"},
    {"0.005", 2, kLotLo, kLotHi, "0.01"}, // rounds to 0, raised to the lower bound
    {"0.004", 2, kLotLo, kLotHi, "0.01"},
    {"150", 2, kLotLo, kLotHi, "100.00"},
    {"", 2, kLotLo, kLotHi, "0.01"},
    {".", 2, kLotLo, kLotHi, "0.01"}, // a lone separator reads as 0
    {"1.", 2, kLotLo, kLotHi, "1.00"},
    {".5", 2, kLotLo, kLotHi, "0.50"},
    {"abc", 2, kLotLo, kLotHi, "0.01"}, // unreadable: the lower bound
    {"1.234565", 5, kPriceLo, kPriceHi, "1.23456"},
    {"1.234575", 5, kPriceLo, kPriceHi, "1.23458"},
    {"0.000005", 5, kPriceLo, kPriceHi, "0.00000"},
    {"12345", 5, kPriceLo, kPriceHi, "9999.99999"},
    {"1.2345", 3, kPriceLo, kPriceHi, "1.234"},
    {"99999", 3, kPriceLo, kPriceHi, "10000.000"},
    {"12.5", 0, kPriceLo, kPriceHi, "12"},
    {"13.5", 0, kPriceLo, kPriceHi, "14"},
    {"1.23456", 3, kPriceLo, kPriceHi, "1.235"}, // committed again after Digits went 5 -> 3
};

TEST(NumericFields, WorkedCommitsWithEitherSeparator) {
    for (Char sep : {u'.', u','}) {
        const TFormatSettings fs = WithSeparator(sep);
        for (const auto& c : kCommits) {
            EXPECT_EQ(ToUtf8(CommittedText(Localize(c.before, sep), c.decimals, c.lo, c.hi, fs)),
                      ToUtf8(Localize(c.after, sep)))
                << "text '" << c.before << "' with " << c.decimals << " decimals, separator '"
                << char(sep) << "'";
        }
    }
}

TEST(NumericFields, TheOtherSeparatorIsUnreadable) {
    EXPECT_EQ(ToUtf8(CommittedText(u"0,5", 2, kLotLo, kLotHi, WithSeparator(u'.'))), "0.01");
    EXPECT_EQ(ToUtf8(CommittedText(u"0.5", 2, kLotLo, kLotHi, WithSeparator(u','))), "0,01");
}

// The halves are judged on the product as a double, not on the decimal text.
TEST(NumericFields, HalvesAreJudgedOnTheDoubleProduct) {
    EXPECT_EQ(0.125 * 100, 12.5);
    EXPECT_EQ(0.135 * 100, 13.5);
    EXPECT_LT(0.145 * 100, 14.5);
    EXPECT_EQ(RoundTo(0.125, -2), 0.12);
    EXPECT_EQ(RoundTo(0.135, -2), 0.14);
    EXPECT_EQ(RoundTo(0.145, -2), 0.14);
    EXPECT_EQ(RoundTo(2.675, -2), 2.68);
    EXPECT_EQ(RoundTo(1.005, -2), 1.0);
}

} // namespace
} // namespace vor
