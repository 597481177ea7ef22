#pragma once
// Graphics internals: a resolved font at one pixel size with its rendered glyphs.
// Not part of the public graphics interface; only the canvas and TFont use it.
#include "platform/graphics/Graphics.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vor {

// One rendered character: an 8-bit coverage map placed relative to the pen on the baseline.
// The pen moves by the font's designed (unhinted) advance, kept in 26.6 fixed point so that
// a line's width is the rounded sum of the advances rather than a sum of rounded ones.
struct Glyph {
    std::int32_t Advance64 = 0; // 1/64 px, never negative
    int Left = 0;               // from the pen to the coverage map's left column
    int Top = 0;                // from the baseline up to the coverage map's top row
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Coverage; // Width * Height, row-major, 0..255
};

class FontFace {
  public:
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;
    ~FontFace();

    int Ascent() const { return FAscent; }
    int Descent() const { return FDescent; }
    int LineHeight() const { return FAscent + FDescent; }
    int PixelSize() const { return FPixelSize; }
    TFontStyles Style() const { return FStyle; }
    // The family that fontconfig resolved for the first face ("" when no font was found).
    const std::string& FamilyName() const { return FFamily; }

    // The glyph of one code point, rendered once and kept for the life of the process.
    // Characters the main face lacks come from the fallback families.
    const Glyph& GetGlyph(char32_t ch);

    // The advance of a whole UTF-16 string in whole pixels: the sum of the characters'
    // fractional advances, rounded once (surrogate pairs are one character; a lone surrogate
    // draws as U+FFFD). No kerning. Widths of growing prefixes never shrink.
    int TextWidth(const String& text);

    // The process-wide face for a font description; never null.
    static FontFace& Resolve(const std::string& name, int height, TFontStyles style);

    struct Impl;

  private:
    FontFace() = default;
    int FAscent = 0, FDescent = 0, FPixelSize = 0;
    TFontStyles FStyle = 0;
    std::string FFamily;
    std::unique_ptr<Impl> FImpl;
    std::mutex FGlyphLock;
    std::unordered_map<char32_t, Glyph> FGlyphs;
    friend struct FontSystem;
};

// A 26.6 pen position rounded to the nearest whole pixel (halves round up).
constexpr int RoundPen64(std::int64_t pen64) {
    return int((pen64 + 32) >> 6);
}

// Calls fn for each code point of UTF-16 text: a valid surrogate pair gives one code point,
// a lone surrogate gives U+FFFD.
template <class Fn> void ForEachCodePoint(const String& text, Fn&& fn) {
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            fn(char32_t(0x10000 + ((char32_t(c) - 0xD800) << 10) +
                        (char32_t(text[i + 1]) - 0xDC00)));
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            fn(char32_t(0xFFFD));
        } else {
            fn(char32_t(c));
        }
    }
}

} // namespace vor
