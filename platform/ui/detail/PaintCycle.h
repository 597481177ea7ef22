#pragma once
// Internal to the ui layer: paints a form's invalid area into its back buffer.
#include "platform/graphics/Graphics.h"

#include <exception>
#include <vector>

namespace vor {
class TForm;
class TWinControl;
namespace detail {

class PaintCycle {
  public:
    // Paints everything that intersects dirty (form client coordinates) into backBuffer:
    // parents first, each window on its own surface with its windowed children cut out of
    // what it contributes, graphic controls on their parent's surface after its Paint. A control
    // whose painting fails leaves its error in errors, and the others paint on.
    using Errors = std::vector<std::exception_ptr>;
    static void PaintTree(TForm& form, TBitmap& backBuffer, const TRect& dirty, Errors& errors);

  private:
    static void PaintWindow(TWinControl& control, TBitmap& backBuffer, const TRect& dirty,
                            TPoint origin, const TRect& visible, Errors& errors);
};

} // namespace detail
} // namespace vor
