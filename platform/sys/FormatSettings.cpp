#include "platform/sys/SysUtils.h"

#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <string_view>

namespace vor {

namespace {

// Languages that write "," before the decimals, for when the user's locale is named but not
// generated on this machine (a fresh system often has only C and C.UTF-8).
constexpr std::string_view kCommaLanguages[] = {
    "af", "az", "be", "bg", "bs", "ca", "cs", "da", "de", "el", "es", "et", "eu",
    "fi", "fo", "fr", "gl", "hr", "hu", "hy", "id", "is", "it", "ka", "kk", "ky",
    "lt", "lv", "mk", "mn", "nb", "nl", "nn", "no", "pl", "pt", "ro", "ru", "se",
    "sk", "sl", "sq", "sr", "sv", "tg", "tk", "tr", "tt", "uk", "uz", "vi"};

// Territories of those languages that write "." all the same.
constexpr std::string_view kPointLocales[] = {"de_CH", "de_LI", "fr_CH", "it_CH", "es_MX",
                                              "es_US", "es_GT", "es_HN", "es_NI", "es_PA",
                                              "es_PR", "es_SV", "es_DO", "es_PE"};

Char SeparatorFromTable(std::string_view name) {
    const std::string_view lang_territory = name.substr(0, name.find_first_of(".@"));
    for (auto p : kPointLocales) {
        if (lang_territory == p) return u'.';
    }
    const std::string_view lang = lang_territory.substr(0, lang_territory.find('_'));
    for (auto l : kCommaLanguages) {
        if (lang == l) return u',';
    }
    return u'.';
}

// The separator of an installed locale, or 0 when the locale cannot be loaded.
Char SeparatorFromSystem(const std::string& name) {
    locale_t loc = newlocale(LC_NUMERIC_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) return 0;
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    const String text = radix != nullptr ? FromUtf8(radix) : String();
    freelocale(loc);
    return text.size() == 1 ? text[0] : Char(0);
}

std::string UserLocaleName() {
    for (const char* var : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && *v != '\0') return v;
    }
    return "C";
}

} // namespace

TFormatSettings TFormatSettings::Create(const std::string& locale_name) {
    TFormatSettings fs;
    if (locale_name.empty() || locale_name == "C" || locale_name == "POSIX") return fs;
    const Char sep = SeparatorFromSystem(locale_name);
    fs.DecimalSeparator = sep != 0 ? sep : SeparatorFromTable(locale_name);
    return fs;
}

TFormatSettings TFormatSettings::Create() {
    return Create(UserLocaleName());
}

TFormatSettings TFormatSettings::Invariant() {
    return TFormatSettings{};
}

// Constant-initialised to ".", so code that runs before the locale is taken never sees a zero
// separator; the locale's own is filled in during start-up.
constinit TFormatSettings FormatSettings{};

void GetFormatSettings() {
    FormatSettings = TFormatSettings::Create();
}

namespace {
const bool kTakenAtStart = (GetFormatSettings(), true);
} // namespace

} // namespace vor
