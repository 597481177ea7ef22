// Fonts on FreeType and fontconfig: family resolution with fallbacks, metrics and a
// process-wide cache of faces and rendered glyphs.
#include "platform/graphics/FontCache.h"
#include "platform/graphics/FontFace.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace vor {

namespace {

struct FtLibraryDeleter {
    void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
using FtLibraryPtr = std::unique_ptr<FT_LibraryRec_, FtLibraryDeleter>;

struct FtFaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FtFacePtr = std::unique_ptr<FT_FaceRec_, FtFaceDeleter>;

struct FcConfigDeleter {
    void operator()(FcConfig* cfg) const { FcConfigDestroy(cfg); }
};
struct FcPatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;

// The families we ask for, in order, after the font's own name. Metric-close to the panel's
// design font, so captions fit their controls.
constexpr const char* kFallbackFamilies[] = {"Segoe UI", "Cantarell", "Liberation Sans",
                                             "DejaVu Sans"};

bool SameFamily(const char* a, const std::string& b) {
    std::string_view x(a);
    if (x.size() != b.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(x[i]) != lower(b[i])) return false;
    }
    return true;
}

} // namespace

struct FontFace::Impl {
    struct Face {
        FtFacePtr Ft;
        bool SynthBold = false;
        bool SynthItalic = false;
    };
    std::vector<Face> Faces; // the main face first, then the fallbacks
};

// Owns the FreeType library, the fontconfig configuration and every face. Members are
// destroyed in reverse order, so the faces go before the library.
struct FontSystem {
    FtLibraryPtr Library;
    std::unique_ptr<FcConfig, FcConfigDeleter> Config; // loaded when the cache cannot answer
    bool ConfigTried = false;
    FontCache Cache{FontCache::DefaultPath()};
    std::mutex Lock;
    std::map<std::tuple<std::string, int, TFontStyles>, std::unique_ptr<FontFace>> Faces;

    FontSystem() {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) == 0) Library.reset(lib);
    }

    static FontSystem& Instance() {
        static FontSystem sys;
        return sys;
    }

    FcConfig* LoadedConfig() {
        if (!ConfigTried) {
            ConfigTried = true;
            Config.reset(FcInitLoadConfigAndFonts());
            if (Config) Cache.Loaded(Config.get());
        }
        return Config.get();
    }

    // The answer kept from an earlier run, else fontconfig's, which is then kept.
    bool Match(const std::string& family, TFontStyles style, ResolvedFile& out,
               bool exactFamily = true) {
        const std::string query =
            family + '/' + std::to_string(style) + (exactFamily ? "/exact" : "/any");
        if (const std::optional<ResolvedFile>* kept = Cache.Find(query)) {
            if (*kept) out = **kept;
            return kept->has_value();
        }
        if (!LoadedConfig()) return false;
        const bool found = MatchNow(family, style, out, exactFamily);
        Cache.Add(query, found ? std::optional<ResolvedFile>(out) : std::nullopt);
        return found;
    }

    // Asks fontconfig for the family and accepts the answer only when the matched font
    // really is that family: its substitution for a missing family is not what we want.
    bool MatchNow(const std::string& family, TFontStyles style, ResolvedFile& out,
                  bool exactFamily) {
        FcPatternPtr pat(FcPatternCreate());
        if (!pat) return false;
        const bool bold = style & std::uint8_t(TFontStyle::Bold);
        const bool italic = style & std::uint8_t(TFontStyle::Italic);
        FcPatternAddString(pat.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pat.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pat.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pat.get(), FC_SCALABLE, FcTrue);
        FcConfigSubstitute(Config.get(), pat.get(), FcMatchPattern);
        FcDefaultSubstitute(pat.get());
        FcResult result = FcResultNoMatch;
        FcPatternPtr match(FcFontMatch(Config.get(), pat.get(), &result));
        if (!match) return false;
        bool same = false;
        FcChar8* name = nullptr;
        for (int i = 0; FcPatternGetString(match.get(), FC_FAMILY, i, &name) == FcResultMatch; ++i)
            if (SameFamily(reinterpret_cast<const char*>(name), family)) {
                same = true;
                break;
            }
        if (!same && exactFamily) return false;
        FcChar8* file = nullptr;
        if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return false;
        int index = 0;
        FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
        int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(match.get(), FC_SLANT, 0, &slant);
        out.Family = family;
        if (!same && FcPatternGetString(match.get(), FC_FAMILY, 0, &name) == FcResultMatch)
            out.Family = reinterpret_cast<const char*>(name);
        out.File = reinterpret_cast<const char*>(file);
        out.Index = index;
        out.SynthBold = bold && weight < FC_WEIGHT_DEMIBOLD;
        out.SynthItalic = italic && slant == FC_SLANT_ROMAN;
        return true;
    }

    std::unique_ptr<FontFace> Create(const std::string& name, int height, TFontStyles style) {
        std::unique_ptr<FontFace> face(new FontFace());
        face->FStyle = style;
        face->FImpl = std::make_unique<FontFace::Impl>();

        std::vector<std::string> families{name};
        for (const char* f : kFallbackFamilies)
            if (!SameFamily(f, name)) families.emplace_back(f);
        std::vector<ResolvedFile> files;
        for (const auto& fam : families) {
            ResolvedFile rf;
            if (Match(fam, style, rf)) files.push_back(std::move(rf));
        }
        // None of ours is installed: whatever the system offers beats invisible text.
        if (ResolvedFile rf; files.empty() && Match("sans-serif", style, rf, false))
            files.push_back(std::move(rf));
        Cache.Save(Config.get());
        for (const auto& rf : files) {
            FT_Face ft = nullptr;
            if (!Library || FT_New_Face(Library.get(), rf.File.c_str(), rf.Index, &ft) != 0)
                continue;
            if (face->FImpl->Faces.empty()) face->FFamily = rf.Family;
            face->FImpl->Faces.push_back({FtFacePtr(ft), rf.SynthBold, rf.SynthItalic});
        }

        // A negative height is the em; a positive one is the cell (ascent + descent).
        int em = height < 0 ? -height : height;
        if (height > 0 && !face->FImpl->Faces.empty()) {
            FT_Face ft = face->FImpl->Faces.front().Ft.get();
            const int cell = ft->ascender - ft->descender;
            if (cell > 0)
                em = std::max(1, int(std::lround(double(height) * ft->units_per_EM / cell)));
        }
        if (em == 0) em = 12;
        face->FPixelSize = em;
        for (auto& f : face->FImpl->Faces)
            FT_Set_Pixel_Sizes(f.Ft.get(), 0, FT_UInt(em));

        if (!face->FImpl->Faces.empty()) {
            // FreeType rounds the ascender up and the descender down to whole pixels.
            const auto& m = face->FImpl->Faces.front().Ft->size->metrics;
            face->FAscent = int(m.ascender >> 6);
            face->FDescent = int(-(m.descender >> 6));
        } else {
            // No font at all: keep sane metrics so layout still works; glyphs stay empty.
            face->FAscent = (em * 4 + 4) / 5;
            face->FDescent = em - face->FAscent + 1;
        }
        return face;
    }
};

FontFace::~FontFace() = default;

FontFace& FontFace::Resolve(const std::string& name, int height, TFontStyles style) {
    FontSystem& sys = FontSystem::Instance();
    std::lock_guard lock(sys.Lock);
    auto key = std::make_tuple(name, height, style);
    auto it = sys.Faces.find(key);
    if (it == sys.Faces.end()) it = sys.Faces.emplace(key, sys.Create(name, height, style)).first;
    return *it->second;
}

namespace {
// Loads a glyph into the face's slot the one way we always load it: light hinting, which is
// vertical only, so shifting the outline sideways afterwards keeps it sound.
bool LoadGlyph(FT_Face ft, FT_UInt index, bool synthBold, bool synthItalic) {
    if (FT_Load_Glyph(ft, index, FT_LOAD_TARGET_LIGHT) != 0) return false;
    if (synthBold) FT_GlyphSlot_Embolden(ft->glyph);
    if (synthItalic) FT_GlyphSlot_Oblique(ft->glyph);
    return true;
}

void CopyBitmap(const FT_GlyphSlot slot, GlyphImage& im) {
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return;
    im.Left = slot->bitmap_left;
    im.Top = slot->bitmap_top;
    im.Width = int(bm.width);
    im.Height = int(bm.rows);
    im.Coverage.resize(std::size_t(im.Width) * im.Height);
    for (int y = 0; y < im.Height; ++y) {
        const unsigned char* row = bm.pitch >= 0
                                       ? bm.buffer + std::ptrdiff_t(y) * bm.pitch
                                       : bm.buffer + std::ptrdiff_t(im.Height - 1 - y) * -bm.pitch;
        std::copy_n(row, im.Width, im.Coverage.data() + std::size_t(y) * im.Width);
    }
}
} // namespace

// Renders a later phase of an outline glyph: the outline moves right by phase/4 px before it
// is rasterised, hinting and all else as for phase 0. Called with FGlyphLock held.
void FontFace::Render(Glyph& g, int phase) {
    g.Rendered[phase] = true; // a failure leaves an empty image; it is not retried
    const Impl::Face& f = FImpl->Faces[std::size_t(g.FaceSlot)];
    FT_Face ft = f.Ft.get();
    if (!LoadGlyph(ft, g.Index, f.SynthBold, f.SynthItalic) ||
        ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return;
    FT_Outline_Translate(&ft->glyph->outline, FT_Pos(phase) * (64 / kGlyphPhases), 0);
    if (FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) == 0)
        CopyBitmap(ft->glyph, g.Images[phase]);
}

const Glyph& FontFace::GetGlyph(char32_t ch, int phase) {
    std::lock_guard lock(FGlyphLock);
    auto it = FGlyphs.find(ch);
    if (it == FGlyphs.end()) {
        Glyph g;
        FT_UInt index = 0;
        int slot = -1;
        for (std::size_t i = 0; i < FImpl->Faces.size(); ++i) {
            index = FT_Get_Char_Index(FImpl->Faces[i].Ft.get(), FT_ULong(ch));
            if (index != 0) {
                slot = int(i);
                break;
            }
        }
        if (slot < 0 && !FImpl->Faces.empty()) slot = 0; // draws its .notdef box
        if (slot >= 0) {
            const Impl::Face& f = FImpl->Faces[std::size_t(slot)];
            FT_Face ft = f.Ft.get();
            if (FT_Load_Glyph(ft, index, FT_LOAD_TARGET_LIGHT) == 0) {
                // linearHoriAdvance is the designed advance, unhinted and unrounded, in 16.16.
                // Synthetic emboldening widens advance.x but not the linear advance, so the
                // widening is added on top.
                const FT_Pos hinted = ft->glyph->advance.x;
                if (f.SynthBold) FT_GlyphSlot_Embolden(ft->glyph);
                if (f.SynthItalic) FT_GlyphSlot_Oblique(ft->glyph);
                const FT_Pos linear = (ft->glyph->linearHoriAdvance + 512) >> 10;
                g.Advance64 =
                    std::int32_t(std::max<FT_Pos>(0, linear + ft->glyph->advance.x - hinted));
                g.Subpixel = ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
                g.FaceSlot = slot;
                g.Index = index;
                // The slot holds the glyph as phase 0 wants it: render that one now.
                if (FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) == 0)
                    CopyBitmap(ft->glyph, g.Images[0]);
            }
        } else {
            g.Advance64 = std::int32_t(std::max(1, FPixelSize / 2)) * 64;
        }
        it = FGlyphs.emplace(ch, std::move(g)).first;
    }
    Glyph& g = it->second;
    if (g.Subpixel && phase > 0 && phase < kGlyphPhases && !g.Rendered[phase]) Render(g, phase);
    return g;
}

// Walks the one layout of a line: the pen in 1/64 pixels after each character, told with
// whether the character took two UTF-16 units.
template <class F> void FontFace::ForEachPen(const String& text, F&& atPen) {
    std::int64_t pen64 = 0;
    ForEachCodePoint(text, [&](char32_t cp) {
        pen64 += GetGlyph(cp).Advance64;
        atPen(pen64, cp > 0xFFFF);
    });
}

int FontFace::TextWidth(const String& text) {
    std::int64_t last = 0;
    ForEachPen(text, [&](std::int64_t pen64, bool) { last = pen64; });
    return RoundPen64(last);
}

std::vector<int> FontFace::TextBoundaries(const String& text) {
    std::vector<int> x;
    x.reserve(text.size() + 1);
    x.push_back(0);
    ForEachPen(text, [&](std::int64_t pen64, bool pair) {
        if (pair) x.push_back(x.back()); // the position inside the pair
        x.push_back(RoundPen64(pen64));
    });
    return x;
}

} // namespace vor
