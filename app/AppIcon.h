#pragma once
// The program's icon: a small flat panel with a focused field and the two trade buttons, in
// the panel's own colours. Drawn from rectangles on a 16-unit grid whose edges land on whole
// pixels at every size, so it stays crisp from 16 to 256 pixels.
#include "platform/graphics/Graphics.h"

#include <vector>

namespace vor {

// The sizes of the icon themes' usual folders.
inline constexpr int AppIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The icon at size x size pixels, opaque.
void DrawAppIcon(TBitmap& bmp, int size);

// The icon at the sizes a window gives the window system for task bars and switchers.
std::vector<TIcon> AppWindowIcons();

} // namespace vor
