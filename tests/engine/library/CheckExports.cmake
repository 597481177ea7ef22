# Fails unless the library's dynamic symbol table defines exactly the engine's 22 functions.
# Usage: cmake -DNM=<nm> -DLIB=<libVorandel.so> -P CheckExports.cmake
set(expected
  _Digits _MaxOrders _MaxPositions _OrderTicket _PositionTicket _ResetAction _SetBreakeven
  _SetBuy _SetClose _SetLotSize _SetModify _SetOrder _SetOrderPrice _SetPause
  _SetSelectedOrder _SetSelectedPosition _SetSell _SetStopLoss _SetTakeProfit _Shared
  _TotalOrders _TotalPositions)
execute_process(COMMAND ${NM} -D --defined-only ${LIB}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(found)
foreach(line IN LISTS lines)
  if(line MATCHES "([^ ]+)$")
    string(REGEX REPLACE "@.*" "" name "${CMAKE_MATCH_1}")
    list(APPEND found ${name})
  endif()
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ\nexpected: ${expected}\nfound:    ${found}")
endif()
message(STATUS "exactly the 22 engine functions are exported")
