// The program's icon, drawn with the canvas.
#include "app/AppIcon.h"

#include "controls/FlatColors.h"

#include <algorithm>

namespace vor {
namespace {

// The panel's own colours, so the icon looks like the panel.
constexpr TColor Face = FlatFace;
constexpr TColor Frame = FlatCheck; // the check box's frame
constexpr TColor Line = FlatFrame;  // separators and button frames
constexpr TColor Focus = FlatFocus; // the focused field's frame
constexpr TColor Selection = FlatSelection;

// A box given in units of the 16-unit grid: a frame of the given colour and thickness around
// a filled inside.
struct TBox {
    TRect Units;
    TColor FrameColor;
    TColor Fill;
};

// Outer frame, the field with its selection, the separator, then Buy (filled) and Sell.
constexpr TBox Boxes[] = {
    {{0, 0, 16, 16}, Frame, Face},        {{2, 2, 14, 7}, Focus, clWindow},
    {{4, 4, 9, 5}, Selection, Selection}, {{2, 8, 14, 9}, Line, Line},
    {{2, 10, 7, 14}, Focus, Focus},       {{9, 10, 14, 14}, Line, Face},
};

int ToPixels(int units, int size) {
    return (units * size + 8) / 16;
}

} // namespace

void DrawAppIcon(TBitmap& bmp, int size) {
    bmp.SetPixelFormat(TPixelFormat::pf32bit);
    bmp.SetSize(size, size);
    TCanvas& c = bmp.Canvas();
    // Frames of half a unit, but never thinner than a pixel.
    const int thickness = std::max(1, ToPixels(1, size) / 2);
    for (const TBox& box : Boxes) {
        const TRect outer{ToPixels(box.Units.Left, size), ToPixels(box.Units.Top, size),
                          ToPixels(box.Units.Right, size), ToPixels(box.Units.Bottom, size)};
        c.Brush.SetColor(box.FrameColor);
        c.FillRect(outer);
        c.Brush.SetColor(box.Fill);
        c.FillRect({outer.Left + thickness, outer.Top + thickness, outer.Right - thickness,
                    outer.Bottom - thickness});
    }
}

std::vector<TIcon> AppWindowIcons() {
    std::vector<TIcon> icons;
    TBitmap bmp;
    for (int size : {16, 32, 48, 64, 128}) {
        DrawAppIcon(bmp, size);
        TIcon& icon = icons.emplace_back(size, size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                icon.SetPixel(x, y, PixelToColor(bmp.ScanLine(y)[x]));
    }
    return icons;
}

} // namespace vor
