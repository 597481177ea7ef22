#pragma once
// Internal to the ui layer: paints a form's invalid area into its back buffer.
#include "platform/graphics/Graphics.h"

namespace vor {
class TForm;
class TWinControl;
namespace detail {

class PaintCycle {
  public:
    // Paints everything that intersects dirty (form client coordinates) into backBuffer:
    // parents first, each window on its own surface with its windowed children cut out of
    // what it contributes, graphic controls on their parent's surface after its Paint.
    static void PaintTree(TForm& form, TBitmap& backBuffer, const TRect& dirty);

  private:
    static void PaintWindow(TWinControl& control, TBitmap& backBuffer, const TRect& dirty,
                            TPoint origin, const TRect& visible);
};

} // namespace detail
} // namespace vor
