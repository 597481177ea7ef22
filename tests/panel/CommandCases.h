#pragma once
// What each command sends to the engine, in which order, in both modes; with the engine not
// shared, at capacity and with an empty list. The panel's tests check it against the
// recording engine, the bridge's against an engine process.
#include "tests/panel/Places.h"

#include <string>
#include <vector>

namespace vor {

// Ready: positions 11 and 12, order 21, room for more. NotShared: the same, not shared.
// Full: at the most positions (2) and orders (0). Empty: no positions and no orders.
enum class Engine { Ready, NotShared, Full, Empty };

struct CommandCase {
    const char* Name;
    bool Pending;
    TPoint Button;
    Engine State;
    std::vector<std::string> Expected; // every call the panel makes, polled ones included
};

// clang-format off
inline const CommandCase Commands[] = {
    {"BuyPositions", false, at::BuyButton, Engine::Ready,
     {"_Shared", "_TotalPositions", "_MaxPositions", "_ResetAction", "_SetLotSize(0.5)", "_SetBuy(1)"}},
    {"BuyOrders", true, at::BuyButton, Engine::Ready,
     {"_Shared", "_TotalOrders", "_MaxOrders", "_ResetAction", "_SetLotSize(0.5)",
      "_SetOrderPrice(1.2)", "_SetOrder(1)", "_SetBuy(1)"}},
    {"SellPositions", false, at::SellButton, Engine::Ready,
     {"_Shared", "_TotalPositions", "_MaxPositions", "_ResetAction", "_SetLotSize(0.5)", "_SetSell(1)"}},
    {"SellOrders", true, at::SellButton, Engine::Ready,
     {"_Shared", "_TotalOrders", "_MaxOrders", "_ResetAction", "_SetLotSize(0.5)",
      "_SetOrderPrice(1.2)", "_SetOrder(1)", "_SetSell(1)"}},
    {"ModifyPositions", false, at::ModifyButton, Engine::Ready,
     {"_Shared", "_ResetAction", "_SetStopLoss(1.1)", "_SetTakeProfit(1.3)", "_SetModify(1)"}},
    {"ModifyOrders", true, at::ModifyButton, Engine::Ready,
     {"_Shared", "_ResetAction", "_SetOrderPrice(1.2)", "_SetOrder(1)", "_SetStopLoss(1.1)",
      "_SetTakeProfit(1.3)", "_SetModify(1)"}},
    {"ClosePositions", false, at::CloseButton, Engine::Ready,
     {"_Shared", "_ResetAction", "_SetClose(1)"}},
    {"DeleteOrders", true, at::CloseButton, Engine::Ready,
     {"_Shared", "_ResetAction", "_SetOrder(1)", "_SetClose(1)"}},
    {"PauseOn", false, at::PauseCheckBox, Engine::Ready, {"_Shared", "_SetPause(1)"}},

    {"BuyPositionsFull", false, at::BuyButton, Engine::Full, {"_Shared", "_TotalPositions", "_MaxPositions"}},
    {"BuyOrdersFull", true, at::BuyButton, Engine::Full, {"_Shared", "_TotalOrders", "_MaxOrders"}},
    {"SellPositionsFull", false, at::SellButton, Engine::Full, {"_Shared", "_TotalPositions", "_MaxPositions"}},
    {"SellOrdersFull", true, at::SellButton, Engine::Full, {"_Shared", "_TotalOrders", "_MaxOrders"}},
    {"ModifyPositionsEmpty", false, at::ModifyButton, Engine::Empty, {"_Shared", "_ResetAction"}},
    {"ModifyOrdersEmpty", true, at::ModifyButton, Engine::Empty, {"_Shared", "_ResetAction"}},
    {"ClosePositionsEmpty", false, at::CloseButton, Engine::Empty, {"_Shared", "_ResetAction"}},
    {"DeleteOrdersEmpty", true, at::CloseButton, Engine::Empty, {"_Shared", "_ResetAction"}},

    {"BuyNotShared", false, at::BuyButton, Engine::NotShared, {"_Shared"}},
    {"SellNotSharedOrders", true, at::SellButton, Engine::NotShared, {"_Shared"}},
    {"ModifyNotShared", false, at::ModifyButton, Engine::NotShared, {"_Shared"}},
    {"DeleteNotShared", true, at::CloseButton, Engine::NotShared, {"_Shared"}},
    {"PauseNotShared", false, at::PauseCheckBox, Engine::NotShared, {"_Shared"}},
};
// clang-format on

// The settings the cases start from: the values above in their fields, and the mode.
inline std::string CommandSettings(bool pending) {
    return std::string("[Trade]\r\nLotSize=0.5\r\nStopLoss=1.1\r\nTakeProfit=1.3\r\n"
                       "OrderPrice=1.2\r\nPendingOrders=") +
           (pending ? "1" : "0") + "\r\n";
}

} // namespace vor
