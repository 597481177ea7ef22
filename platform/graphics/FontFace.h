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

// Glyphs are drawn at quarter-pixel horizontal offsets: the pen's fractional part picks one of
// these phases and the glyph is rendered shifted right by phase/4 px.
constexpr int kGlyphPhases = 4;

// One rendering of a character: an 8-bit coverage map placed relative to the pen on the
// baseline.
struct GlyphImage {
    int Left = 0; // from the pen to the coverage map's left column
    int Top = 0;  // from the baseline up to the coverage map's top row
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Coverage; // Width * Height, row-major, 0..255
};

// One character. The pen moves by the font's designed (unhinted) advance, kept in 26.6 fixed
// point so that a line's width is the rounded sum of the advances rather than a sum of rounded
// ones. Outline glyphs have an image per phase, rendered when first asked for; a bitmap-only
// glyph cannot move by less than a pixel and has the phase-0 image only.
struct Glyph {
    std::int32_t Advance64 = 0; // 1/64 px, never negative
    bool Subpixel = false;      // the glyph has an image for each phase
    // The image for a phase; only valid once FontFace::GetGlyph(ch, phase) has returned.
    const GlyphImage& Image(int phase) const { return Images[Subpixel ? phase : 0]; }

  private:
    friend class FontFace;
    int FaceSlot = -1;                // which of the face's FreeType faces has it; -1: none at all
    std::uint32_t Index = 0;          // its glyph index there
    bool Rendered[kGlyphPhases] = {}; // the later phases done; phase 0 comes with the glyph
    GlyphImage Images[kGlyphPhases];
};

// Where a glyph lands for a 26.6 pen position: the whole pixel and the quarter-pixel phase,
// the fraction rounded to the nearest quarter (7/8 and up carries into the next pixel).
struct GlyphPlace {
    int X;
    int Phase;
};
constexpr GlyphPlace PlacePen64(std::int64_t pen64) {
    const std::int64_t quarters = (pen64 + 8) >> 4;
    return {int(quarters >> 2), int(quarters & 3)};
}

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

    // The glyph of one code point with its image for the phase (0..kGlyphPhases-1) rendered;
    // each rendering is done once and kept for the life of the process. Characters the main
    // face lacks come from the fallback families.
    const Glyph& GetGlyph(char32_t ch, int phase = 0);

    // The advance of a whole UTF-16 string in whole pixels: the sum of the characters'
    // fractional advances, rounded once (surrogate pairs are one character; a lone surrogate
    // draws as U+FFFD). No kerning. Widths of growing prefixes never shrink.
    int TextWidth(const String& text);
    // The pen after each UTF-16 unit of the same layout (see TCanvas::TextBoundaries); the last
    // is TextWidth.
    std::vector<int> TextBoundaries(const String& text);

    // The process-wide face for a font description; never null.
    static FontFace& Resolve(const std::string& name, int height, TFontStyles style);

    struct Impl;

  private:
    FontFace() = default;
    template <class F> void ForEachPen(const String& text, F&& atPen);
    int FAscent = 0, FDescent = 0, FPixelSize = 0;
    TFontStyles FStyle = 0;
    std::string FFamily;
    std::unique_ptr<Impl> FImpl;
    std::mutex FGlyphLock;
    std::unordered_map<char32_t, Glyph> FGlyphs; // nodes never move: references stay valid
    void Render(Glyph& g, int phase);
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
