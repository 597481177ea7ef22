/*
 * Converts UTF-16 String to and from UTF-8 and Latin-1 bytes. ToUtf8 joins surrogate pairs into
 * code points, and FromUtf8 decodes byte sequences into code points. Both pass each code point to
 * the AppendUtf8 or AppendUtf16 encoder. Anything malformed becomes U+FFFD, so neither direction
 * fails.
 */
#include "platform/sys/Strings.h"

namespace vor {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Picks 1 to 4 bytes by range; for example, U+00E9 is below 0x800 and gives 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Beyond U+FFFF, subtracting 0x10000 leaves 20 bits, split 10 and 10 over the two surrogates:
// U+1F600 becomes 0xF600, then D83D DE00.
void AppendUtf16(String& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<Char>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<Char>(0xD800 | (cp >> 10));
        out += static_cast<Char>(0xDC00 | (cp & 0x3FF));
    }
}
} // namespace

// An unpaired surrogate becomes U+FFFD: the result is always valid UTF-8.
std::string ToUtf8(std::u16string_view s) {
    std::string out;
    // A lower bound, since every unit yields at least one byte.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                // Consumes the low surrogate that was just combined.
                ++i;
            } else {
                c = kReplacement;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// Each byte that does not start a well-formed sequence becomes one U+FFFD (overlong forms,
// surrogates and values above U+10FFFF included), so any file content decodes.
String FromUtf8(std::string_view s) {
    String out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            out += static_cast<Char>(b0);
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        // Lead bytes C0, C1 and F5 to FF leave len at 0 and fail. C0 and C1 could only start
        // overlong forms.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2, cp = b0 & 0x1F, min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3, cp = b0 & 0x0F, min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4, cp = b0 & 0x07, min = 0x10000;
        }
        // A sequence cut short by the end of the input fails.
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((b & 0xC0) != 0x80) {
                ok = false;
            } else {
                cp = (cp << 6) | (b & 0x3F);
            }
        }
        // Here min rejects overlong forms: E0 80 80 decodes to 0, below 0x800.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
            ok = false;
        }
        if (ok) {
            AppendUtf16(out, cp);
            i += static_cast<std::size_t>(len);
        } else {
            out += static_cast<Char>(kReplacement);
            // Only one byte is skipped, so the bytes after it are re-examined as possible starts.
            ++i;
        }
    }
    return out;
}

String FromLatin1(std::string_view s) {
    String out;
    out.reserve(s.size());
    for (const char c : s)
        out += static_cast<Char>(static_cast<unsigned char>(c));
    return out;
}

String FromCodePoint(char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    String out;
    AppendUtf16(out, cp);
    return out;
}

} // namespace vor
