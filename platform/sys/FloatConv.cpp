// Text <-> double conversions and decimal rounding. Every step that depends on the processor's
// rounding mode runs with the mode set to nearest, so results do not depend on the caller.
#include "platform/sys/SysUtils.h"

#include <algorithm>
#include <array>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace vor {

namespace {

class NearestRounding {
  public:
    NearestRounding() : saved_(std::fegetround()) {
        if (saved_ != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    }
    ~NearestRounding() {
        if (saved_ != FE_TONEAREST) std::fesetround(saved_);
    }
    NearestRounding(const NearestRounding&) = delete;
    NearestRounding& operator=(const NearestRounding&) = delete;

  private:
    int saved_;
};

// The doubles nearest to 10^k for k in [kMinPow, kMaxPow], read once from their decimal text
// (from_chars rounds correctly).
constexpr int kMinPow = -330;
constexpr int kMaxPow = 308;

const std::array<double, kMaxPow - kMinPow + 1>& PowerTable() {
    static const auto table = [] {
        NearestRounding nearest;
        std::array<double, kMaxPow - kMinPow + 1> t{};
        for (int k = kMinPow; k <= kMaxPow; ++k) {
            const std::string text = "1e" + std::to_string(k);
            std::from_chars(text.data(), text.data() + text.size(), t[std::size_t(k - kMinPow)]);
        }
        return t;
    }();
    return table;
}

double Pow10(int k) {
    return PowerTable()[std::size_t(k - kMinPow)];
}

// v * 10^k in double precision; one multiplication except at the ends of the double range.
double Scale(double v, int k) {
    while (k > kMaxPow) {
        v *= Pow10(300);
        k -= 300;
    }
    while (k < -300) {
        v *= Pow10(-300);
        k += 300;
    }
    return v * Pow10(k);
}

// |v| = 0.d1 d2 ... d18 x 10^exponent: the 18-digit decimal expansion, obtained by bringing
// the value to 18 integer digits with one multiplication and rounding to an integer.
struct Expansion {
    std::string digits; // 18 digits, or empty for 0
    int exponent = 0;   // number of integer digits
};

constexpr double k1e17 = 1e17;
constexpr double k1e18 = 1e18;

Expansion Expand18(double v) {
    Expansion d;
    v = std::fabs(v);
    if (v == 0) return d;
    int e = static_cast<int>(std::floor(std::log10(v))) + 1;
    double p = Scale(v, 18 - e);
    if (p >= k1e18) {
        ++e;
        p = Scale(v, 18 - e);
    } else if (p < k1e17) {
        --e;
        p = Scale(v, 18 - e);
    }
    auto n = static_cast<std::uint64_t>(std::nearbyint(p));
    // A value a hair below a power of ten can still land on 10^18.
    if (n >= 1000000000000000000ULL) {
        n = 100000000000000000ULL;
        ++e;
    } else if (n < 100000000000000000ULL) {
        // Only a hair below 10^17 (doubles there are 16 apart): the same 17 leading digits.
        n = 100000000000000000ULL;
    }
    d.digits = std::to_string(n);
    d.exponent = e;
    return d;
}

// Keeps `keep` digits, rounding half away from zero on the first dropped digit. The digits may
// become empty (the value rounds to zero) or grow by one place (a carry out of the first).
void RoundDigits(Expansion& d, int keep) {
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    if (static_cast<std::size_t>(keep) >= d.digits.size()) return;
    const bool up = d.digits[std::size_t(keep)] >= '5';
    d.digits.resize(std::size_t(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[std::size_t(i)] == '9') {
            d.digits[std::size_t(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++d.digits[std::size_t(i)];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
}

String NonFinite(double value) {
    if (std::isnan(value)) return u"NAN";
    return value < 0 ? u"-INF" : u"INF";
}

String Ascii(const std::string& s) {
    return String(s.begin(), s.end());
}

String FormatFixed(double value, int precision, int decimals, Char sep) {
    Expansion d = Expand18(value);
    RoundDigits(d, std::min(precision, d.exponent + decimals));
    std::string out;
    if (std::signbit(value) && !d.digits.empty()) out += '-';
    auto digit_at = [&](int idx) {
        return idx >= 0 && static_cast<std::size_t>(idx) < d.digits.size()
                   ? d.digits[std::size_t(idx)]
                   : '0';
    };
    if (d.digits.empty() || d.exponent <= 0) {
        out += '0';
    } else {
        for (int i = 0; i < d.exponent; ++i)
            out += digit_at(i);
    }
    String text = Ascii(out);
    if (decimals > 0) {
        text += sep;
        for (int j = 0; j < decimals; ++j)
            text += static_cast<Char>(digit_at(d.exponent + j));
    }
    return text;
}

String FormatGeneral(double value, int precision, Char sep) {
    Expansion d = Expand18(value);
    RoundDigits(d, precision);
    if (d.digits.empty()) return u"0";
    String text;
    if (std::signbit(value)) text += u'-';
    const int e = d.exponent;
    const int n = static_cast<int>(d.digits.size());
    if (e > precision || e < -3) {
        text += static_cast<Char>(d.digits[0]);
        if (n > 1) {
            text += sep;
            text += Ascii(d.digits.substr(1));
        }
        text += u'E';
        text += Ascii(std::to_string(e - 1));
    } else if (e <= 0) {
        text += u'0';
        text += sep;
        text += String(std::size_t(-e), u'0');
        text += Ascii(d.digits);
    } else {
        for (int i = 0; i < e; ++i)
            text += static_cast<Char>(i < n ? d.digits[std::size_t(i)] : '0');
        if (n > e) {
            text += sep;
            text += Ascii(d.digits.substr(std::size_t(e)));
        }
    }
    return text;
}

bool IsDigit(Char c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

bool TryStrToFloat(const String& text, double& value, const TFormatSettings& fs) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';

    // The mantissa as one run of digits and the count of those after the separator; leading
    // zeros carry no value and are dropped so the text handed on stays short.
    std::string digits;
    long long decimals = 0;
    bool any_digit = false;
    while (i < n && IsDigit(text[i])) {
        any_digit = true;
        if (!(digits.empty() && text[i] == u'0')) digits += static_cast<char>(text[i]);
        ++i;
    }
    bool separator = false;
    if (i < n && text[i] == fs.DecimalSeparator) {
        separator = true;
        ++i;
        while (i < n && IsDigit(text[i])) {
            any_digit = true;
            if (!(digits.empty() && text[i] == u'0')) {
                digits += static_cast<char>(text[i]);
            }
            ++decimals;
            ++i;
        }
    }
    // A lone separator reads as 0, but there must be a separator or a digit.
    if (!any_digit && !separator) return false;

    long long exponent = 0;
    if (i < n && (text[i] == u'E' || text[i] == u'e')) {
        ++i;
        bool exp_negative = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) exp_negative = text[i++] == u'-';
        if (i >= n || !IsDigit(text[i])) return false;
        while (i < n && IsDigit(text[i])) {
            // Far beyond any double's range; stop growing so nothing overflows.
            if (exponent < 100000000) exponent = exponent * 10 + (text[i] - u'0');
            ++i;
        }
        if (exp_negative) exponent = -exponent;
    }
    while (i < n && text[i] == u' ')
        ++i;
    if (i != n) return false;

    if (digits.empty()) {
        value = negative ? -0.0 : 0.0;
        return true;
    }
    const long long scale = exponent - decimals;
    // Decimal magnitude: the value lies in [10^(magnitude-1), 10^magnitude).
    const long long magnitude = static_cast<long long>(digits.size()) + scale;
    if (magnitude > 400) return false;
    if (magnitude < -400) {
        value = negative ? -0.0 : 0.0;
        return true;
    }
    std::string ascii = digits + "e" + std::to_string(scale);
    double v = 0;
    {
        NearestRounding nearest;
        const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
        if (r.ec == std::errc::result_out_of_range) {
            if (magnitude > 0) return false; // beyond the largest double
            v = 0;                           // below the smallest: reads as zero
        } else if (r.ec != std::errc() || r.ptr != ascii.data() + ascii.size()) {
            return false;
        }
    }
    if (!std::isfinite(v)) return false;
    value = negative ? -v : v;
    return true;
}

bool TryStrToFloat(const String& text, double& value) {
    return TryStrToFloat(text, value, FormatSettings);
}

double StrToFloat(const String& text, const TFormatSettings& fs) {
    double v = 0;
    if (!TryStrToFloat(text, v, fs)) throw EConvertError::InvalidFloat(text);
    return v;
}

double StrToFloat(const String& text) {
    return StrToFloat(text, FormatSettings);
}

double RoundTo(double value, std::int8_t digit) {
    if (digit < -20 || digit > 20) throw EInvalidArgument();
    // The doubles nearest to 10^-D; the compiler reads these literals with correct rounding.
    static constexpr double kInverse[21] = {1,     1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,
                                            1e-7,  1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13,
                                            1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19, 1e-20};
    static constexpr double kExact[21] = {1,    1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                          1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                          1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};
    constexpr double kTwo52 = 4503599627370496.0;
    NearestRounding nearest;
    if (digit <= 0) {
        const int d = -digit;
        double x = value * kExact[d];
        // Scaling a value near the top of the range overflows; such a value is a whole number
        // already, so rounding leaves it as it is rather than turning it into infinity.
        if (std::isinf(x) && std::isfinite(value)) return value;
        if (std::fabs(x) < kTwo52) x = std::nearbyint(x);
        return x * kInverse[d];
    }
    // Rounding to tens, hundreds, ...: divide by the exact power rather than multiply by an
    // inexact 10^-digit.
    double x = value / kExact[digit];
    if (std::fabs(x) < kTwo52) x = std::nearbyint(x);
    return x * kExact[digit];
}

String FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                   const TFormatSettings& fs) {
    if (!std::isfinite(value)) return NonFinite(value);
    NearestRounding nearest;
    precision = std::clamp(precision, 1, 18);
    if (format == TFloatFormat::ffFixed) {
        return FormatFixed(value, precision, std::clamp(digits, 0, 17), fs.DecimalSeparator);
    }
    return FormatGeneral(value, precision, fs.DecimalSeparator);
}

String FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
    return FloatToStrF(value, format, precision, digits, FormatSettings);
}

String FloatToStr(double value, const TFormatSettings& fs) {
    return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0, fs);
}

String FloatToStr(double value) {
    return FloatToStr(value, FormatSettings);
}

} // namespace vor
