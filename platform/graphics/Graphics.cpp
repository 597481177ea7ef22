// The canvas with GDI drawing rules, bitmaps, icons and the font description.
#include "platform/graphics/Graphics.h"

#include "platform/graphics/FontFace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vor {

// ---- TFont ----------------------------------------------------------------------------

TFont::TFont() = default;
TFont::~TFont() = default;

// A copy takes the description, never the owner's OnChange binding.
TFont::TFont(const TFont& other)
    : FName(other.FName), FHeight(other.FHeight), FColor(other.FColor), FCharset(other.FCharset),
      FStyle(other.FStyle), FFace(other.FFace) {}

TFont& TFont::operator=(const TFont& other) {
    Assign(other);
    return *this;
}

void TFont::Assign(const TFont& other) {
    if (this == &other) return;
    const bool faceChanged =
        FName != other.FName || FHeight != other.FHeight || FStyle != other.FStyle;
    const bool changed = faceChanged || FColor != other.FColor || FCharset != other.FCharset;
    FName = other.FName;
    FHeight = other.FHeight;
    FColor = other.FColor;
    FCharset = other.FCharset;
    FStyle = other.FStyle;
    if (faceChanged) FFace = other.FFace;
    if (changed) Changed();
}

void TFont::SetName(const std::string& name) {
    if (name == FName) return;
    FName = name;
    FFace = nullptr;
    Changed();
}

void TFont::SetHeight(int h) {
    if (h == FHeight) return;
    FHeight = h;
    FFace = nullptr;
    Changed();
}

void TFont::SetColor(TColor c) {
    if (c == FColor) return;
    FColor = c;
    Changed();
}

void TFont::SetCharset(std::uint8_t cs) {
    if (cs == FCharset) return;
    FCharset = cs;
    Changed();
}

void TFont::SetStyle(TFontStyles s) {
    if (s == FStyle) return;
    FStyle = s;
    FFace = nullptr;
    Changed();
}

void TFont::Changed() {
    if (OnChange) OnChange();
}

FontFace& TFont::Face() const {
    if (!FFace) FFace = &FontFace::Resolve(FName, FHeight, FStyle);
    return *FFace;
}

// ---- TBitmap --------------------------------------------------------------------------

int BitsPerPixel(TPixelFormat pf) {
    switch (pf) {
    case TPixelFormat::pf1bit:
        return 1;
    case TPixelFormat::pf4bit:
        return 4;
    case TPixelFormat::pf8bit:
        return 8;
    case TPixelFormat::pf16bit:
        return 16;
    case TPixelFormat::pf24bit:
        return 24;
    case TPixelFormat::pf32bit:
        return 32;
    }
    return 32;
}

namespace {
bool IsPaletteFormat(TPixelFormat pf) {
    return BitsPerPixel(pf) <= 8;
}

// A fresh palette bitmap starts with a grey ramp, so its indices show as something sensible.
std::vector<std::uint32_t> DefaultPalette(int bits) {
    const int n = 1 << bits;
    std::vector<std::uint32_t> pal(std::size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        const std::uint32_t v = std::uint32_t(n == 1 ? 0 : i * 255 / (n - 1));
        pal[std::size_t(i)] = (v << 16) | (v << 8) | v;
    }
    return pal;
}

// A fresh vector (zero pages, untouched) with the old top-left rows copied in.
template <class Vec> void ResizeKeeping(Vec& data, int oldW, int oldH, int w, int h) {
    Vec fresh(std::size_t(w) * std::size_t(h));
    const int cw = std::min(oldW, w), ch = std::min(oldH, h);
    if (cw > 0 && data.size() >= std::size_t(oldW) * std::size_t(oldH))
        for (int y = 0; y < ch; ++y)
            std::copy_n(data.begin() + std::ptrdiff_t(y) * oldW, cw,
                        fresh.begin() + std::ptrdiff_t(y) * w);
    data.swap(fresh);
}
} // namespace

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

TBitmap::TBitmap(int width, int height, TPixelFormat pf) : FPixelFormat(pf) {
    if (IsPaletteFormat(pf)) Palette = DefaultPalette(BitsPerPixel(pf));
    Reallocate(width, height);
}

void TBitmap::SetWidth(int w) {
    SetSize(w, FHeight);
}
void TBitmap::SetHeight(int h) {
    SetSize(FWidth, h);
}
void TBitmap::SetSize(int w, int h) {
    if (w == FWidth && h == FHeight) return;
    Reallocate(w, h);
}

void TBitmap::Reallocate(int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    if (IsPaletteFormat(FPixelFormat)) {
        ResizeKeeping(Indices, FWidth, FHeight, w, h);
        PixelVector().swap(Pixels); // frees the memory, clear() would not
    } else {
        ResizeKeeping(Pixels, FWidth, FHeight, w, h);
        IndexVector().swap(Indices);
    }
    FWidth = w;
    FHeight = h;
}

void TBitmap::SetPixelFormat(TPixelFormat pf) {
    if (pf == FPixelFormat) return;
    const bool wasPalette = IsPaletteFormat(FPixelFormat), isPalette = IsPaletteFormat(pf);
    const std::size_t n = std::size_t(FWidth) * std::size_t(FHeight);
    if (wasPalette && !isPalette) {
        PixelVector(n).swap(Pixels);
        for (std::size_t i = 0; i < n && i < Indices.size(); ++i)
            Pixels[i] = Indices[i] < Palette.size() ? Palette[Indices[i]] : 0;
        IndexVector().swap(Indices);
        Palette.clear();
    } else if (!wasPalette && isPalette) {
        IndexVector(n).swap(Indices);
        PixelVector().swap(Pixels); // frees the memory, clear() would not
        Palette = DefaultPalette(BitsPerPixel(pf));
    } else if (isPalette) {
        // Fewer bits: indices that no longer fit fall back to 0.
        const int limit = 1 << BitsPerPixel(pf);
        for (auto& i : Indices)
            if (i >= limit) i = 0;
        if (Palette.size() > std::size_t(limit)) Palette.resize(std::size_t(limit));
    }
    FPixelFormat = pf;
}

TCanvas& TBitmap::Canvas() {
    if (!FCanvas) FCanvas = std::make_unique<TCanvas>(*this);
    return *FCanvas;
}

void CopyPixels(TPixelRows dst, int dx, int dy, const TBitmap& src, const TRect& srcRect) {
    const TRect r = Intersect(srcRect, {0, 0, src.Width(), src.Height()});
    // The source's clipped part at its place in the destination, clipped there too.
    const int x = dx + (r.Left - srcRect.Left), y = dy + (r.Top - srcRect.Top);
    const TRect d = Intersect({x, y, x + r.Width(), y + r.Height()}, {0, 0, dst.Width, dst.Height});
    if (d.IsEmpty()) return;
    const int sx = r.Left + (d.Left - x), sy = r.Top + (d.Top - y);
    const std::size_t n = std::size_t(d.Width()) * sizeof(std::uint32_t);
    for (int row = 0; row < d.Height(); ++row)
        std::memmove(dst.First + std::size_t(d.Top + row) * dst.Stride + std::size_t(d.Left),
                     src.ScanLine(sy + row) + sx, n);
}

// ---- TIcon ----------------------------------------------------------------------------

void TIcon::SetSize(int width, int height) {
    FWidth = std::max(width, 0);
    FHeight = std::max(height, 0);
    FColors.assign(std::size_t(FWidth) * std::size_t(FHeight), 0);
    FMask.assign(std::size_t(FWidth) * std::size_t(FHeight), 0);
}

void TIcon::SetPixel(int x, int y, TColor c) {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
    const std::size_t i = std::size_t(y) * FWidth + x;
    FColors[i] = ColorToPixel(c);
    FMask[i] = 1;
}

TColor TIcon::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return -1;
    return PixelToColor(FColors[std::size_t(y) * FWidth + x]);
}

bool TIcon::Opaque(int x, int y) const {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return false;
    return FMask[std::size_t(y) * FWidth + x] != 0;
}

std::unique_ptr<TGraphic> TIcon::Clone() const {
    return std::make_unique<TIcon>(*this);
}

void TIcon::DrawOn(TCanvas& canvas, int x, int y) const {
    for (int j = 0; j < FHeight; ++j)
        for (int i = 0; i < FWidth; ++i) {
            const std::size_t k = std::size_t(j) * FWidth + i;
            if (FMask[k]) canvas.SetPixel(x + i, y + j, PixelToColor(FColors[k]));
        }
}

// ---- TCanvas --------------------------------------------------------------------------

TCanvas::TCanvas(TBitmap& target) : FTarget(target) {}

void TCanvas::ResetClip() {
    FClipWhole = true;
    FClip = {};
}

TRect TCanvas::ClipRect() const {
    return FClipWhole ? TRect{0, 0, FTarget.Width(), FTarget.Height()} : FClip;
}

TCanvasState::TCanvasState(TCanvas& canvas)
    : FCanvas(canvas), FPen(canvas.Pen), FBrush(canvas.Brush), FFont(canvas.Font),
      FOrigin(canvas.FOrigin), FClip(canvas.FClip), FClipWhole(canvas.FClipWhole) {}

TCanvasState::~TCanvasState() {
    FCanvas.Pen = FPen;
    FCanvas.Brush = FBrush;
    FCanvas.Font.Assign(FFont);
    FCanvas.FOrigin = FOrigin;
    FCanvas.FClip = FClip;
    FCanvas.FClipWhole = FClipWhole;
}

TRect TCanvas::EffectiveClip() const {
    const TRect whole{0, 0, FTarget.Width(), FTarget.Height()};
    // A palette bitmap keeps no pixels the canvas could draw on.
    if (FTarget.Pixels.size() < std::size_t(whole.Width()) * std::size_t(whole.Height())) return {};
    return FClipWhole ? whole : Intersect(FClip, whole);
}

void TCanvas::Plot(int x, int y, std::uint32_t pixel) {
    const int bx = x + FOrigin.X, by = y + FOrigin.Y;
    if (!EffectiveClip().Contains({bx, by})) return;
    FTarget.ScanLine(by)[bx] = pixel;
}

void TCanvas::FillBitmapRect(const TRect& r, std::uint32_t pixel) {
    const TRect c = Intersect(r, EffectiveClip());
    if (c.IsEmpty()) return;
    for (int y = c.Top; y < c.Bottom; ++y)
        std::fill_n(FTarget.ScanLine(y) + c.Left, c.Width(), pixel);
}

namespace {
TRect Normalized(int left, int top, int right, int bottom) {
    return {std::min(left, right), std::min(top, bottom), std::max(left, right),
            std::max(top, bottom)};
}
TRect Offset(const TRect& r, TPoint by) {
    return {r.Left + by.X, r.Top + by.Y, r.Right + by.X, r.Bottom + by.Y};
}
} // namespace

void TCanvas::Rectangle(int left, int top, int right, int bottom) {
    const TRect r = Offset(Normalized(left, top, right, bottom), FOrigin);
    if (r.IsEmpty()) return;
    const bool brush = Brush.Style != TBrushStyle::bsClear;
    const std::uint32_t fill = ColorToPixel(Brush.Color);
    if (Pen.Style == TPenStyle::psClear) {
        // As GDI: without an outline the filled area is one pixel narrower and shorter.
        if (brush) FillBitmapRect({r.Left, r.Top, r.Right - 1, r.Bottom - 1}, fill);
        return;
    }
    // The outline takes Width rings of the outermost pixels; the brush fills what is inside.
    const int w = std::max(Pen.Width, 1);
    const std::uint32_t pen = ColorToPixel(Pen.Color);
    const TRect inner{r.Left + w, r.Top + w, r.Right - w, r.Bottom - w};
    if (brush && !inner.IsEmpty()) FillBitmapRect(inner, fill);
    FillBitmapRect({r.Left, r.Top, r.Right, std::min(r.Top + w, r.Bottom)}, pen);
    FillBitmapRect({r.Left, std::max(r.Bottom - w, r.Top), r.Right, r.Bottom}, pen);
    FillBitmapRect({r.Left, r.Top, std::min(r.Left + w, r.Right), r.Bottom}, pen);
    FillBitmapRect({std::max(r.Right - w, r.Left), r.Top, r.Right, r.Bottom}, pen);
}

void TCanvas::FillRect(const TRect& r) {
    if (Brush.Style == TBrushStyle::bsClear) return;
    FillBitmapRect(Offset(Normalized(r.Left, r.Top, r.Right, r.Bottom), FOrigin),
                   ColorToPixel(Brush.Color));
}

void TCanvas::MoveTo(int x, int y) {
    FPenPos = {x, y};
}

// A one-pixel pen is cosmetic: Bresenham from the pen position to (x, y), leaving out the end
// point, as GDI does. A wider pen is geometric (WideLine).
void TCanvas::LineTo(int x, int y) {
    const TPoint from = FPenPos;
    FPenPos = {x, y};
    if (Pen.Style == TPenStyle::psClear) return;
    const std::uint32_t pixel = ColorToPixel(Pen.Color);
    if (Pen.Width > 1) {
        WideLine(from, {x, y}, Pen.Width, pixel);
        return;
    }
    int dx = std::abs(x - from.X), dy = -std::abs(y - from.Y);
    const int sx = from.X < x ? 1 : -1, sy = from.Y < y ? 1 : -1;
    int err = dx + dy;
    int cx = from.X, cy = from.Y;
    while (cx != x || cy != y) {
        Plot(cx, cy, pixel);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            cx += sx;
        }
        if (e2 <= dx) {
            err += dx;
            cy += sy;
        }
    }
}

// A geometric pen of width w fills the outline of the line: every point closer than w/2 to the
// segment from a to b, so both ends are rounded and the end point is drawn too. A pixel is
// filled when its centre, the point that names it, lies inside. Centres exactly w/2 away
// along a straight side count on the top side, or the left one for an upright line, as a
// filled shape's edges do; exactly on a round end they do not, which keeps a mark drawn
// between two pixels' centres symmetric about its middle. The ties are decided exactly, in
// 128-bit integers; a line with a coordinate beyond 2^27 pixels, far past any surface, is not
// drawn, which keeps the squares inside them.
void TCanvas::WideLine(TPoint a, TPoint b, int w, std::uint32_t pixel) {
    constexpr int kFar = 1 << 27;
    for (int c : {a.X, a.Y, b.X, b.Y, w})
        if (c > kFar || c < -kFar) return;
    __extension__ typedef __int128 Wide;
    const Wide dx = Wide(b.X) - a.X, dy = Wide(b.Y) - a.Y, len2 = dx * dx + dy * dy;
    const Wide w2 = Wide(w) * w; // (2 * half-width)^2, against 4 * distance^2
    // Only pixels that can show: the line's box widened by the pen, cut to the clip.
    const TRect clip = EffectiveClip();
    const std::int64_t reach = w / 2 + 1;
    const auto span = [&reach](int from, int to, int origin, int lo, int hi) {
        const std::int64_t first = std::int64_t(std::min(from, to)) - reach + origin;
        const std::int64_t last = std::int64_t(std::max(from, to)) + reach + origin;
        return std::pair<int, int>{int(std::max<std::int64_t>(first, lo)),
                                   int(std::min<std::int64_t>(last + 1, hi))};
    };
    const auto [x0, x1] = span(a.X, b.X, FOrigin.X, clip.Left, clip.Right);
    const auto [y0, y1] = span(a.Y, b.Y, FOrigin.Y, clip.Top, clip.Bottom);
    for (int by = y0; by < y1; ++by)
        for (int bx = x0; bx < x1; ++bx) {
            const Wide vx = Wide(bx) - FOrigin.X - a.X, vy = Wide(by) - FOrigin.Y - a.Y;
            const Wide along = vx * dx + vy * dy; // 0..len2 beside the segment
            bool in;
            if (len2 > 0 && along >= 0 && along <= len2) {
                const Wide cross = vx * dy - vy * dx; // distance * |ab|
                const Wide d = 4 * cross * cross, r = w2 * len2;
                // The outward direction from the line, scaled by len2: up, or left if level.
                const Wide nx = vx * len2 - along * dx, ny = vy * len2 - along * dy;
                in = d < r || (d == r && (ny < 0 || (ny == 0 && nx < 0)));
            } else {
                const Wide ex = along <= 0 ? vx : vx - dx, ey = along <= 0 ? vy : vy - dy;
                in = 4 * (ex * ex + ey * ey) < w2;
            }
            if (in) FTarget.ScanLine(by)[bx] = pixel;
        }
}

TColor TCanvas::GetPixel(int x, int y) const {
    const int bx = x + FOrigin.X, by = y + FOrigin.Y;
    if (bx < 0 || by < 0 || bx >= FTarget.Width() || by >= FTarget.Height()) return -1;
    if (FTarget.Pixels.size() < std::size_t(FTarget.Width()) * std::size_t(FTarget.Height())) {
        const std::uint8_t i = FTarget.IndexLine(by)[bx];
        return i < FTarget.Palette.size() ? PixelToColor(FTarget.Palette[i]) : clBlack;
    }
    return PixelToColor(FTarget.ScanLine(by)[bx]);
}

void TCanvas::SetPixel(int x, int y, TColor c) {
    Plot(x, y, ColorToPixel(c));
}

namespace {
inline std::uint32_t Blend(std::uint32_t dst, std::uint32_t src, unsigned a) {
    if (a == 255) return src;
    const unsigned na = 255 - a;
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const unsigned d = (dst >> shift) & 0xFF, s = (src >> shift) & 0xFF;
        out |= std::uint32_t((s * a + d * na + 127) / 255) << shift;
    }
    return out;
}
} // namespace

// Glyphs with their top-left cell corner at (x, y) in bitmap coordinates, antialiased over
// what is there, limited to clip. The pen runs in 26.6 over the fractional advances; each
// glyph lands at the whole pixel below its pen position with the image rendered for the
// fraction in quarter pixels, so the spacing follows the designed advances instead of
// jittering by up to half a pixel. The line's end (underline, strike-out) is the pen rounded,
// so the decorations span exactly TextWidth(text).
void TCanvas::DrawGlyphs(int x, int y, const String& text, const TRect& clip) {
    if (clip.IsEmpty() || text.empty()) return;
    FontFace& face = Font.Face();
    const std::uint32_t color = ColorToPixel(Font.Color());
    const int baseline = y + face.Ascent();
    std::int64_t pen64 = 0;
    ForEachCodePoint(text, [&](char32_t cp) {
        const GlyphPlace at = PlacePen64(pen64);
        const Glyph& g = face.GetGlyph(cp, at.Phase);
        // A bitmap-only glyph has no phases: it goes to the nearest whole pixel.
        const int penX = g.Subpixel ? at.X : RoundPen64(pen64);
        const GlyphImage& im = g.Image(at.Phase);
        const int gx = x + penX + im.Left, gy = baseline - im.Top;
        const int x0 = std::max(gx, clip.Left), x1 = std::min(gx + im.Width, clip.Right);
        const int y0 = std::max(gy, clip.Top), y1 = std::min(gy + im.Height, clip.Bottom);
        for (int py = y0; py < y1; ++py) {
            const std::uint8_t* cov = im.Coverage.data() + std::size_t(py - gy) * im.Width;
            std::uint32_t* row = FTarget.ScanLine(py);
            for (int px = x0; px < x1; ++px)
                if (const unsigned a = cov[px - gx]) row[px] = Blend(row[px], color, a);
        }
        pen64 += g.Advance64;
    });
    const int pen = x + RoundPen64(pen64);
    const TFontStyles st = Font.Style();
    const auto line = [&](int row) {
        const TRect r = Intersect({x, row, pen, row + 1}, clip);
        for (int px = r.Left; px < r.Right && r.Height() > 0; ++px)
            FTarget.ScanLine(row)[px] = color;
    };
    if (st & std::uint8_t(TFontStyle::Underline)) line(baseline + std::max(1, face.Descent() / 2));
    if (st & std::uint8_t(TFontStyle::StrikeOut)) line(baseline - (face.Ascent() * 3) / 10);
}

void TCanvas::TextOut(int x, int y, const String& text) {
    const int w = TextWidth(text);
    const int bx = x + FOrigin.X, by = y + FOrigin.Y;
    if (Brush.Style != TBrushStyle::bsClear)
        FillBitmapRect({bx, by, bx + w, by + TextHeight(text)}, ColorToPixel(Brush.Color));
    DrawGlyphs(bx, by, text, EffectiveClip());
    FPenPos = {x + w, y}; // the classic TextOut leaves the pen after the text
}

void TCanvas::TextRect(const TRect& r, int x, int y, const String& text) {
    const TRect br = Offset(r, FOrigin);
    if (Brush.Style != TBrushStyle::bsClear) FillBitmapRect(br, ColorToPixel(Brush.Color));
    DrawGlyphs(x + FOrigin.X, y + FOrigin.Y, text, Intersect(br, EffectiveClip()));
}

int TCanvas::TextWidth(const String& text) {
    return Font.Face().TextWidth(text);
}

std::vector<int> TCanvas::TextBoundaries(const String& text) {
    return Font.Face().TextBoundaries(text);
}

int TCanvas::TextHeight(const String&) {
    return Font.Face().LineHeight();
}

void TCanvas::Draw(int x, int y, const TGraphic& graphic) {
    graphic.DrawOn(*this, x, y);
}

void TCanvas::CopyFrom(int x, int y, const TBitmap& src, const TRect& srcRect) {
    const TRect s = Intersect(srcRect, {0, 0, src.Width(), src.Height()});
    if (s.IsEmpty()) return;
    // Destination of the source's clipped part, in bitmap coordinates, then clipped again.
    const int dx = x + FOrigin.X + (s.Left - srcRect.Left);
    const int dy = y + FOrigin.Y + (s.Top - srcRect.Top);
    const TRect d = Intersect({dx, dy, dx + s.Width(), dy + s.Height()}, EffectiveClip());
    if (d.IsEmpty()) return;
    const int sx = s.Left + (d.Left - dx), sy = s.Top + (d.Top - dy);
    const bool palette = src.Pixels.size() < std::size_t(src.Width()) * std::size_t(src.Height());
    if (!palette) {
        CopyPixels(FTarget, d.Left, d.Top, src, {sx, sy, sx + d.Width(), sy + d.Height()});
        return;
    }
    for (int row = d.Top; row < d.Bottom; ++row) {
        std::uint32_t* out = FTarget.ScanLine(row) + d.Left;
        const std::uint8_t* in = src.IndexLine(sy + (row - d.Top)) + sx;
        for (int i = 0; i < d.Width(); ++i)
            out[i] = in[i] < src.Palette.size() ? src.Palette[in[i]] : 0;
    }
}

} // namespace vor
