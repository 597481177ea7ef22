#pragma once
// The panel as the README shows it (docs/panel.png): started fresh beside an engine with one
// open position, drawn on the headless backend. scripts/picture.sh writes the file from this
// drawing, and PictureTest keeps the two equal.
#include "platform/graphics/Graphics.h"

namespace vor {

// Draws the picture into bmp, at the panel's size. Leaves the engine, the locale and the
// executable's folder as a test expects to find them.
void DrawReadmePicture(TBitmap& bmp);

} // namespace vor
