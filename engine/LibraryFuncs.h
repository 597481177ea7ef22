// The engine library's 22 functions as the panel imports them from libVorandel.so.
// The ABI is fixed: C linkage, Bool = uint8_t (0/1), Int = int32_t, Ticket = int64_t,
// Real = double. Usable from C and C++.
#ifndef VORANDEL_ENGINE_LIBRARYFUNCS_H
#define VORANDEL_ENGINE_LIBRARYFUNCS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint8_t _Shared(void);
void _ResetAction(void);
void _SetLotSize(double lot);
void _SetOrderPrice(double price);
void _SetStopLoss(double price);
void _SetTakeProfit(double price);
void _SetOrder(uint8_t on);
void _SetBuy(uint8_t on);
void _SetSell(uint8_t on);
void _SetModify(uint8_t on);
void _SetClose(uint8_t on);
void _SetPause(uint8_t on);
void _SetBreakeven(int32_t points);
int32_t _TotalPositions(void);
int32_t _TotalOrders(void);
int32_t _MaxPositions(void);
int32_t _MaxOrders(void);
int64_t _PositionTicket(int32_t index);    // 1-based; 0 outside 1..count
int64_t _OrderTicket(int32_t index);       // 1-based; 0 outside 1..count
void _SetSelectedPosition(int64_t ticket); // 0 for none
void _SetSelectedOrder(int64_t ticket);    // 0 for none
int32_t _Digits(void);

#ifdef __cplusplus
}
#endif

#endif
