// Text to number and back. Invariants: nothing crashes; an accepted text gives a finite double,
// the correctly rounded one (checked against strtod); the general form of the result reads back
// and is stable; a text of at most 15 significant digits comes back as the same double; the
// fixed form stays within half a unit of its last place; the rounding keeps the caller's mode.
#include "platform/sys/SysUtils.h"

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

using namespace vor;

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The significant digits of an accepted text: from the first non-zero digit to the last one.
int SignificantDigits(const String& text) {
    int first = -1, last = -1, n = 0;
    for (Char c : text) {
        if (c == u'e' || c == u'E') break;
        if (c < u'0' || c > u'9') continue;
        if (c != u'0') {
            if (first < 0) first = n;
            last = n;
        }
        ++n;
    }
    return first < 0 ? 0 : last - first + 1;
}

// The same text for the C library: "." as the separator, no blanks around.
std::string ForStrtod(const String& text, Char sep) {
    std::string s;
    for (Char c : text) {
        if (c == u' ') continue;
        s += c == sep ? '.' : static_cast<char>(c);
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    TFormatSettings fs;
    fs.DecimalSeparator = in.ConsumeBool() ? u',' : u'.';
    const int decimals = in.ConsumeIntegralInRange(0, 20);
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    const String text = FromUtf8(bytes);

    double v = 0;
    const bool ok = TryStrToFloat(text, v, fs);
    bool threw = false;
    try {
        Check(StrToFloat(text, fs) == v || std::isnan(v), "StrToFloat agrees");
    } catch (const EConvertError&) {
        threw = true;
    }
    Check(threw != ok, "StrToFloat raises exactly when TryStrToFloat fails");

    std::int32_t i = 0;
    if (TryStrToInt(text, i)) {
        std::int32_t back = 0;
        Check(TryStrToInt(IntToStr(i), back) && back == i, "integer round trip");
    }
    if (!ok) return 0;
    Check(std::isfinite(v), "accepted values are finite");

    // Differential check: the C library reads the same text to the same double.
    const std::string c_text = ForStrtod(text, fs.DecimalSeparator);
    if (!c_text.empty() && c_text.find_first_of("0123456789") < c_text.find_first_of("eE")) {
        char* end = nullptr;
        const double c = std::strtod(c_text.c_str(), &end);
        if (end == c_text.c_str() + c_text.size() && std::isfinite(c)) {
            Check(c == v, "nearest double, as strtod");
        }
    }

    const String general = FloatToStr(v, fs);
    double w = 0;
    Check(TryStrToFloat(general, w, fs), "the general form reads back");
    Check(FloatToStr(w, fs) == general, "the general form is stable");
    if (SignificantDigits(text) <= 15 && (v == 0 || std::fabs(v) >= DBL_MIN)) {
        Check(w == v, "15 digits come back as the same double");
    }

    const int saved = std::fegetround();
    std::fesetround(FE_UPWARD);
    const double r = RoundTo(v, static_cast<std::int8_t>(-decimals));
    Check(std::fegetround() == FE_UPWARD, "rounding mode restored");
    std::fesetround(saved);
    Check(std::isfinite(r), "a rounded value stays finite");

    const String fixed = FloatToStrF(v, TFloatFormat::ffFixed, 15, decimals, fs);
    double f = 0;
    Check(TryStrToFloat(fixed, f, fs), "the fixed form reads back");
    const int written = decimals > 17 ? 17 : decimals;
    const double bound = 0.51 * std::pow(10.0, -written) + 1e-14 * std::fabs(v);
    Check(std::fabs(f - v) <= bound, "the fixed form is within half a unit");
    return 0;
}
