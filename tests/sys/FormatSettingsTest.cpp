// The separator comes from LC_ALL, else LC_NUMERIC, else LANG. Locales named but not generated
// on the machine fall back to the built-in table.
#include "platform/sys/SysUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vor {
namespace {

// Clears the three locale variables before each test and puts back their earlier values
// afterwards. It then calls GetFormatSettings so the global FormatSettings is computed again from
// the restored environment, and no later test sees a separator this one left.
class Environment : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* v : kVars) {
            const char* old = std::getenv(v);
            saved_.push_back(old ? std::optional<std::string>(old) : std::nullopt);
            unsetenv(v);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < std::size(kVars); ++i) {
            if (saved_[i]) {
                setenv(kVars[i], saved_[i]->c_str(), 1);
            } else {
                unsetenv(kVars[i]);
            }
        }
        GetFormatSettings();
    }
    // saved_[i] holds the earlier value of kVars[i], or nullopt when it was unset, so SetUp and
    // TearDown must walk this array in the same order.
    static constexpr const char* kVars[] = {"LC_ALL", "LC_NUMERIC", "LANG"};

  private:
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(Environment, PrecedenceOfTheVariables) {
    struct {
        const char* lc_all;
        const char* lc_numeric;
        const char* lang;
        Char separator;
    } cases[] = {
        {nullptr, nullptr, nullptr, u'.'},
        {nullptr, nullptr, "ru_RU.UTF-8", u','},
        {nullptr, nullptr, "en_US.UTF-8", u'.'},
        {nullptr, nullptr, "C", u'.'},
        {nullptr, nullptr, "POSIX", u'.'},
        {nullptr, nullptr, "C.UTF-8", u'.'},
        {nullptr, "de_DE.UTF-8", "en_US.UTF-8", u','},
        {nullptr, "en_GB.UTF-8", "ru_RU.UTF-8", u'.'},
        {"C", "de_DE.UTF-8", "ru_RU.UTF-8", u'.'},
        {"fr_FR.UTF-8", "C", "C", u','},
        {"", "", "uk_UA.UTF-8", u','}, // empty variables do not count
        {nullptr, nullptr, "de_CH.UTF-8", u'.'},
        {nullptr, nullptr, "pt_BR", u','},
        {nullptr, nullptr, "sr_RS@latin", u','},
        {nullptr, nullptr, "ja_JP.UTF-8", u'.'},
    };
    // Each case starts from an empty environment, so no variable from the previous case can decide
    // the separator. Both a freshly created TFormatSettings and the global refreshed by
    // GetFormatSettings must agree with the expected separator.
    for (const auto& c : cases) {
        for (const char* v : kVars)
            unsetenv(v);
        if (c.lc_all) setenv("LC_ALL", c.lc_all, 1);
        if (c.lc_numeric) setenv("LC_NUMERIC", c.lc_numeric, 1);
        if (c.lang) setenv("LANG", c.lang, 1);
        const std::string where = std::string(c.lc_all ? c.lc_all : "-") + " / " +
                                  (c.lc_numeric ? c.lc_numeric : "-") + " / " +
                                  (c.lang ? c.lang : "-");
        EXPECT_EQ(char(TFormatSettings::Create().DecimalSeparator), char(c.separator)) << where;
        GetFormatSettings();
        EXPECT_EQ(char(FormatSettings.DecimalSeparator), char(c.separator)) << where;
    }
}

// The conversions without a settings argument use the global FormatSettings. After ru_RU, only the
// comma is read and written.
TEST_F(Environment, TheGlobalSettingsDriveTheDefaultConversions) {
    setenv("LANG", "ru_RU.UTF-8", 1);
    GetFormatSettings();
    EXPECT_EQ(StrToFloat(u"0,05"), 0.05);
    EXPECT_EQ(ToUtf8(FloatToStr(0.05)), "0,05");
    double v = 0;
    EXPECT_FALSE(TryStrToFloat(u"0.05", v));
}

TEST(FormatSettings, InvariantIsAPoint) {
    EXPECT_EQ(TFormatSettings::Invariant().DecimalSeparator, u'.');
}

} // namespace
} // namespace vor
