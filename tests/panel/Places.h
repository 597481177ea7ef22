#pragma once
// The panel's controls by where a click lands on them, for the tests that drive the panel.
#include "platform/graphics/Types.h"

namespace vor {

// Where a click lands on each control: the middle of its place in the roster.
namespace at {
constexpr TPoint LotEdit{57, 19}, BreakevenEdit{98, 49}, OrderPriceEdit{84, 99};
constexpr TPoint StopEdit{76, 191}, ProfitEdit{76, 215}, TicketEdit{66, 129};
constexpr TPoint BuyButton{36, 160}, SellButton{96, 160}, ModifyButton{66, 246};
constexpr TPoint CloseButton{66, 272}, PreviousButton{21, 129}, NextButton{110, 129};
constexpr TPoint MinimizeButton{101, 13}, ExitButton{118, 13};
constexpr TPoint OrderCheckBox{12, 77}, PauseCheckBox{12, 301}, ScreenCheckBox{12, 317};
constexpr TPoint Background{4, 150}, LotLabel{14, 19}, PriceLabel{16, 99};
} // namespace at

} // namespace vor
