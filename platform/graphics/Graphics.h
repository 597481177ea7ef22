#pragma once
// Fonts, pens, brushes, bitmaps, icons and the canvas with GDI drawing rules.
#include "platform/graphics/Types.h"
#include "platform/sys/Strings.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace vor {

enum class TFontStyle : std::uint8_t { Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };
using TFontStyles = std::uint8_t; // a set of TFontStyle bits

constexpr std::uint8_t DEFAULT_CHARSET = 1;
constexpr std::uint8_t RUSSIAN_CHARSET = 204;

class FontFace; // a resolved FreeType face at one pixel size (graphics internals)

// A font description. Height < 0 is an em of -Height pixels; Height > 0 is a cell height.
// OnChange fires after any property actually changes (controls turn it into CM_FONTCHANGED).
class TFont {
  public:
    TFont();
    TFont(const TFont& other);
    TFont& operator=(const TFont& other); // same as Assign
    ~TFont();

    // Copies name, height, colour, charset and style; one OnChange if anything differed (an
    // unconditional one would make a control that writes its font in Paint repaint forever).
    void Assign(const TFont& other);

    const std::string& Name() const { return FName; }
    void SetName(const std::string& name);
    int Height() const { return FHeight; }
    void SetHeight(int h);
    TColor Color() const { return FColor; }
    void SetColor(TColor c);
    std::uint8_t Charset() const { return FCharset; }
    void SetCharset(std::uint8_t cs);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles s);

    std::function<void()> OnChange;

    // The face that draws this font: "Segoe UI" first, then Cantarell, Liberation Sans,
    // DejaVu Sans. Resolved lazily and cached process-wide per (name, height, style).
    FontFace& Face() const;

  private:
    void Changed();
    std::string FName = "Segoe UI";
    int FHeight = -12;
    TColor FColor = clWindowText;
    std::uint8_t FCharset = DEFAULT_CHARSET;
    TFontStyles FStyle = 0;
    mutable FontFace* FFace = nullptr;
};

enum class TPenStyle : std::uint8_t { psSolid, psClear };
struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = TPenStyle::psSolid;
};

enum class TBrushStyle : std::uint8_t { bsSolid, bsClear };
struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
    // Setting a colour makes the brush solid, as the classic toolkit does.
    void SetColor(TColor c) {
        Color = c;
        Style = TBrushStyle::bsSolid;
    }
};

// Storage for pixel data that starts as zeros without touching the memory: calloc hands out
// fresh zero pages for large blocks, and elements are default- rather than value-initialised.
// A screen-sized bitmap made at start-up so costs no resident memory until it is drawn on.
// (Growing a vector again after shrinking it does not clear the reused capacity.)
template <class T> struct ZeroPageAllocator {
    using value_type = T;
    ZeroPageAllocator() = default;
    template <class U> ZeroPageAllocator(const ZeroPageAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        if (void* p = std::calloc(n ? n : 1, sizeof(T))) return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const ZeroPageAllocator&, const ZeroPageAllocator&) { return true; }
};
using PixelVector = std::vector<std::uint32_t, ZeroPageAllocator<std::uint32_t>>;
using IndexVector = std::vector<std::uint8_t, ZeroPageAllocator<std::uint8_t>>;

enum class TPixelFormat : std::uint8_t { pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit };
int BitsPerPixel(TPixelFormat pf);

class TCanvas;

// A bitmap. Formats of 16 bits or more keep 0x00RRGGBB pixels in Pixels (and only the
// canvas draws on those); palette formats keep one index per pixel in Indices and the colours
// in Palette (0x00RRGGBB). Resizing keeps the top-left content that still fits; new pixels
// are 0 (black, or palette entry 0).
class TBitmap {
  public:
    TBitmap();
    TBitmap(int width, int height, TPixelFormat pf = TPixelFormat::pf32bit);
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetWidth(int w);
    void SetHeight(int h);
    void SetSize(int w, int h);
    TPixelFormat PixelFormat() const { return FPixelFormat; }
    void SetPixelFormat(TPixelFormat pf);

    std::uint32_t* ScanLine(int y) { return Pixels.data() + std::size_t(y) * FWidth; }
    const std::uint32_t* ScanLine(int y) const { return Pixels.data() + std::size_t(y) * FWidth; }
    std::uint8_t* IndexLine(int y) { return Indices.data() + std::size_t(y) * FWidth; }
    const std::uint8_t* IndexLine(int y) const { return Indices.data() + std::size_t(y) * FWidth; }

    PixelVector Pixels;                 // truecolour formats
    IndexVector Indices;                // palette formats
    std::vector<std::uint32_t> Palette; // palette formats, at most 1 << bits entries

    TCanvas& Canvas();

  private:
    void Reallocate(int w, int h);
    int FWidth = 0, FHeight = 0;
    TPixelFormat FPixelFormat = TPixelFormat::pf32bit;
    std::unique_ptr<TCanvas> FCanvas;
};

// Rows of 0x00RRGGBB pixels to copy into: a truecolour bitmap's, or those of an image that the
// window system reads, whose rows may lie further apart than its width.
struct TPixelRows {
    std::uint32_t* First = nullptr;
    std::size_t Stride = 0; // pixels from the start of one row to the start of the next
    int Width = 0, Height = 0;
};
inline TPixelRows PixelRows(TBitmap& bmp) {
    return {bmp.Pixels.data(), std::size_t(bmp.Width()), bmp.Width(), bmp.Height()};
}

// Copies the rectangle srcRect of a truecolour bitmap to (dx, dy) of dst. The rectangle is
// clipped to the source, then its place to the destination.
void CopyPixels(TPixelRows dst, int dx, int dy, const TBitmap& src, const TRect& srcRect);
inline void CopyPixels(TBitmap& dst, int dx, int dy, const TBitmap& src, const TRect& srcRect) {
    CopyPixels(PixelRows(dst), dx, dy, src, srcRect);
}

// Anything a canvas can draw at its own size.
class TGraphic {
  public:
    virtual ~TGraphic() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual bool Empty() const = 0;
    virtual std::unique_ptr<TGraphic> Clone() const = 0;
    virtual void DrawOn(TCanvas& canvas, int x, int y) const = 0;
};

// A 24-bit image with a transparency mask (true = opaque).
class TIcon : public TGraphic {
  public:
    TIcon() = default;
    TIcon(int width, int height) { SetSize(width, height); }
    void SetSize(int width, int height);
    void SetPixel(int x, int y, TColor c); // makes the pixel opaque
    TColor GetPixel(int x, int y) const;
    bool Opaque(int x, int y) const;

    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    bool Empty() const override { return FWidth == 0 || FHeight == 0; }
    std::unique_ptr<TGraphic> Clone() const override;
    void DrawOn(TCanvas& canvas, int x, int y) const override;

  private:
    int FWidth = 0, FHeight = 0;
    std::vector<std::uint32_t> FColors; // 0x00RRGGBB
    std::vector<std::uint8_t> FMask;    // 1 = opaque
};

// Holds at most one graphic, owned.
class TPicture {
  public:
    TGraphic* Graphic() const { return FGraphic.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> g) { FGraphic = std::move(g); }
    void Assign(const TPicture& other) {
        FGraphic = other.FGraphic ? other.FGraphic->Clone() : nullptr;
    }
    bool HasGraphic() const { return FGraphic && !FGraphic->Empty(); }

  private:
    std::unique_ptr<TGraphic> FGraphic;
};

// GDI rules on a 32-bit pixel surface. The canvas draws on a bitmap, through an origin and
// a clip rectangle (both in the bitmap's pixels) so that a control can paint on its
// parent's surface. Coordinates given to the drawing calls are relative to the origin.
class TCanvas {
  public:
    explicit TCanvas(TBitmap& target);

    TPen Pen;
    TBrush Brush;
    TFont Font;

    void SetOrigin(TPoint origin) { FOrigin = origin; }
    TPoint Origin() const { return FOrigin; }
    void SetClipRect(const TRect& clipInBitmap) { // bitmap coordinates
        FClip = clipInBitmap;
        FClipWhole = false;
    }
    void ResetClip(); // the whole bitmap, following its size
    TRect ClipRect() const;
    TBitmap& Target() { return FTarget; }

    // Outline on the outermost pixels with the pen (width 1), inside filled with the brush
    // unless it is clear. Right and bottom exclusive.
    void Rectangle(int left, int top, int right, int bottom);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void FillRect(const TRect& r); // with the brush colour
    void MoveTo(int x, int y);
    // Width 1: the end point is not drawn. Wider: the line's outline with round ends, filled.
    void LineTo(int x, int y);
    TPoint PenPos() const { return FPenPos; }
    TColor GetPixel(int x, int y) const; // -1 outside the surface
    void SetPixel(int x, int y, TColor c);

    // Text in Font, antialiased in grayscale, no kerning: the width of a string is the sum of
    // its characters' advances. With a solid brush TextOut fills the text's cell first and
    // TextRect fills the rectangle first; with a clear brush only the glyphs are drawn.
    void TextOut(int x, int y, const String& text);
    void TextRect(const TRect& r, int x, int y, const String& text);
    int TextWidth(const String& text);
    // Where the caret stands at each position of the text laid out as one line: element p is
    // the pen after the first p UTF-16 units, rounded to whole pixels as TextWidth rounds (a
    // position inside a surrogate pair gets the boundary before the pair), so the first is 0
    // and the last TextWidth(text). The advances are fractional, so a part of the line is not
    // as wide as the same characters drawn alone: x of anything inside a line comes from here.
    std::vector<int> TextBoundaries(const String& text);
    int TextHeight(const String& text); // the font's ascent plus descent
    TPoint TextExtent(const String& text) { return {TextWidth(text), TextHeight(text)}; }

    void Draw(int x, int y, const TGraphic& graphic);
    // Copies a rectangle of another bitmap's pixels (a plain source copy).
    void CopyFrom(int x, int y, const TBitmap& src, const TRect& srcRect);

  private:
    friend class TCanvasState;
    void Plot(int x, int y, std::uint32_t pixel);             // origin-relative, clipped
    TRect EffectiveClip() const;                              // clip ∩ bitmap, bitmap coordinates
    void FillBitmapRect(const TRect& r, std::uint32_t pixel); // bitmap coordinates, clipped
    void WideLine(TPoint a, TPoint b, int w, std::uint32_t pixel);        // origin-relative
    void DrawGlyphs(int x, int y, const String& text, const TRect& clip); // clip: bitmap coords
    TBitmap& FTarget;
    TPoint FOrigin{};
    TRect FClip{};
    bool FClipWhole = true; // no clip set: the whole bitmap, whatever its size now
    TPoint FPenPos{};
};

// Keeps a canvas's pen, brush, font, origin and clip for the length of a scope and puts them
// back when it ends, so that drawing code can set what it needs without handing it on to
// whatever the canvas draws next.
class TCanvasState {
  public:
    explicit TCanvasState(TCanvas& canvas);
    ~TCanvasState();
    TCanvasState(const TCanvasState&) = delete;
    TCanvasState& operator=(const TCanvasState&) = delete;

  private:
    TCanvas& FCanvas;
    TPen FPen;
    TBrush FBrush;
    TFont FFont;
    TPoint FOrigin;
    TRect FClip;
    bool FClipWhole;
};

} // namespace vor
