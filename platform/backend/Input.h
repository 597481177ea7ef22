#pragma once
// The input types the ui layer's events carry and the backends report: mouse buttons, the
// shift state and the cursor shapes. Kept apart from the backend interface so that the root of
// the class tree needs only these.
#include <cstdint>

namespace vor {

enum class TMouseButton : std::uint8_t { mbLeft, mbRight, mbMiddle };

// Shift state bits, as the classic toolkit's TShiftState set.
enum : std::uint16_t {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64
};
using TShiftState = std::uint16_t;

enum class TCursor : std::int16_t { crDefault = 0, crArrow = -2, crIBeam = -4 };

} // namespace vor
