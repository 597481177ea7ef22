#pragma once
// The colours the flat controls share. Each is a fixed value, not a system colour, so that the
// panel looks the same on every desktop; the greys read the same in either byte order.
#include "platform/graphics/Types.h"

namespace vor {

constexpr TColor FlatFace = 0xF0F0F0;      // fills, and the corners cut out of frames
constexpr TColor FlatFrame = 0xA0A0A0;     // frames and separator lines
constexpr TColor FlatDisabled = 0xA0A0A0;  // frame, mark and text of a disabled control
constexpr TColor FlatFocus = 0xD77800;     // RGB 0, 120, 215: the frame of the focused control
constexpr TColor FlatSelection = 0xF79800; // RGB 0, 152, 247: behind selected text
constexpr TColor FlatCheck = 0x505050;     // the check box's frame and mark

} // namespace vor
