/*
 * Converts between integers and UTF-16 text. IntToStr formats through std::to_string, and
 * TryStrToInt parses a signed decimal or hexadecimal string into a 32-bit value. StrToInt and
 * StrToIntDef both wrap TryStrToInt: one raises EConvertError on failure, the other returns the
 * caller's fallback.
 */
#include "platform/sys/SysUtils.h"

#include <cstdint>
#include <limits>
#include <string>

namespace vor {

String IntToStr(std::int64_t value) {
    // to_string yields only ASCII digits and a minus sign, so copying each char widens it to one
    // UTF-16 unit.
    const std::string s = std::to_string(value);
    return String(s.begin(), s.end());
}

bool TryStrToInt(const String& text, std::int32_t& value) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int base = 10;
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Rejects empty text and a bare sign or prefix, such as "-" or "0x".
    if (i >= n) return false;
    // The magnitude may reach 2^31 for the most negative value.
    constexpr std::uint64_t kLimit = std::uint64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    std::uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const Char c = text[i];
        int d;
        if (c >= u'0' && c <= u'9') {
            d = c - u'0';
        } else if (base == 16 && c >= u'a' && c <= u'f') {
            d = c - u'a' + 10;
        } else if (base == 16 && c >= u'A' && c <= u'F') {
            d = c - u'A' + 10;
        } else {
            return false;
        }
        magnitude = magnitude * std::uint64_t(base) + std::uint64_t(d);
        // Checking after every digit keeps magnitude at most 2^31, so the next multiplication by
        // 16 stays far below 64-bit overflow. For example, "2147483648" reaches kLimit and passes
        // here.
        if (magnitude > kLimit) return false;
    }
    // The next step rejects "2147483648" unsigned, while "-2147483648" gives the minimum int32.
    if (!negative && magnitude == kLimit) return false;
    // Negating in 64 bits avoids overflow when the magnitude is 2^31.
    value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                     : static_cast<std::int32_t>(magnitude);
    return true;
}

std::int32_t StrToInt(const String& text) {
    std::int32_t v = 0;
    if (!TryStrToInt(text, v)) throw EConvertError::InvalidInteger(text);
    return v;
}

std::int32_t StrToIntDef(const String& text, std::int32_t default_value) {
    std::int32_t v = 0;
    return TryStrToInt(text, v) ? v : default_value;
}

} // namespace vor
