"""The panel's calls assembled into commands, without a socket. What calls that cannot be used
do is in the table shared with vorandel-paper's tests (test_engine.py)."""

from __future__ import annotations

import dataclasses
import math
from typing import Any, List, Tuple

import pytest

from vorandel_engine import Action, Command
from vorandel_engine._commands import Breakeven, CommandAssembler, Event, Pause

R = "_ResetAction"
NAN = math.nan


def feed(calls: List[Tuple[Any, ...]]) -> List[Event]:
    assembler = CommandAssembler()
    events = []
    for seq, (fn, *value) in enumerate(calls, start=1):
        event = assembler.call(seq, fn, *value)
        if event is not None:
            events.append(event)
    return events


def comparable(event: Event) -> Any:
    # NaN never equals itself; its name does.
    if not isinstance(event, Command):
        return event
    values = (getattr(event, f.name) for f in dataclasses.fields(event))
    return tuple("NaN" if isinstance(v, float) and math.isnan(v) else v for v in values)


def cmd(action: Action, seq: int, **fields: Any) -> Command:
    return Command(action, seq, **fields)


# Each row: the calls in order, and the events they complete.
CASES = [
    pytest.param(
        [(R,), ("_SetLotSize", 0.1), ("_SetBuy", True)],
        [cmd(Action.BUY, 3, lot=0.1)],
        id="buy",
    ),
    pytest.param(
        [(R,), ("_SetLotSize", 2), ("_SetSell", True)],
        [cmd(Action.SELL, 3, lot=2.0)],
        id="sell, an integer lot is a Real",
    ),
    pytest.param(
        [("_SetSelectedOrder", 9), (R,), ("_SetLotSize", 0.1), ("_SetOrderPrice", 1.1),
         ("_SetOrder", True), ("_SetBuy", True)],
        [cmd(Action.BUY, 6, pending=True, lot=0.1, price=1.1, ticket=9)],
        id="pending buy",
    ),
    pytest.param(
        [(R,), ("_SetLotSize", 0.2), ("_SetOrderPrice", 1.2), ("_SetOrder", True),
         ("_SetSell", True)],
        [cmd(Action.SELL, 5, pending=True, lot=0.2, price=1.2)],
        id="pending sell",
    ),
    pytest.param(
        [("_SetSelectedPosition", 7), ("_SetSelectedOrder", 9), (R,), ("_SetStopLoss", 1.05),
         ("_SetTakeProfit", 0), ("_SetModify", True)],
        [cmd(Action.MODIFY, 6, stop_loss=1.05, take_profit=0.0, ticket=7)],
        id="modify position",
    ),
    pytest.param(
        [("_SetSelectedPosition", 7), ("_SetSelectedOrder", 9), (R,), ("_SetOrderPrice", 1.1),
         ("_SetOrder", True), ("_SetStopLoss", 1.0), ("_SetTakeProfit", 1.2),
         ("_SetModify", True)],
        [cmd(Action.MODIFY, 8, pending=True, price=1.1, stop_loss=1.0, take_profit=1.2,
             ticket=9)],
        id="modify order",
    ),
    pytest.param(
        [("_SetSelectedPosition", 7), (R,), ("_SetClose", True)],
        [cmd(Action.CLOSE, 3, ticket=7)],
        id="close",
    ),
    pytest.param(
        [("_SetSelectedOrder", 9), (R,), ("_SetOrder", True), ("_SetClose", True)],
        [cmd(Action.CLOSE, 4, pending=True, ticket=9)],
        id="delete",
    ),
    pytest.param(
        [("_SetLotSize", 0.1), ("_SetOrder", True), ("_SetBuy", True)],
        [],
        id="values and flags before any reset belong to no command",
    ),
    pytest.param(
        [(R,), ("_SetLotSize", 0.1), ("_SetBuy", True), ("_SetLotSize", 0.5),
         ("_SetSell", True), ("_SetClose", True)],
        [cmd(Action.BUY, 3, lot=0.1)],
        id="values and flags after a submission belong to no command",
    ),
    pytest.param(
        [(R,), ("_SetLotSize", 0.1), ("_SetBuy", False), ("_SetSell", True)],
        [cmd(Action.SELL, 4, lot=0.1)],
        id="a false flag counts as not set",
    ),
    pytest.param(
        [(R,), ("_SetLotSize", 0.1), (R,), ("_SetBuy", True)],
        [cmd(Action.BUY, 4)],
        id="a reset drops the values of the command it replaces",
    ),
    pytest.param(
        [("_SetSelectedPosition", 3), (R,), ("_SetSelectedPosition", 4), ("_SetClose", True),
         ("_SetSelectedPosition", 5)],
        [cmd(Action.CLOSE, 4, ticket=4)],
        id="the selection of the moment of submission",
    ),
    pytest.param(
        [(R,), ("_SetClose", True)],
        [cmd(Action.CLOSE, 2, ticket=0)],
        id="nothing selected is ticket 0",
    ),
    pytest.param(
        [(R,), ("_SetLotSize", None), ("_SetStopLoss", None), ("_SetTakeProfit", None),
         ("_SetOrderPrice", None), ("_SetBuy", True)],
        [cmd(Action.BUY, 6, lot=NAN, stop_loss=NAN, take_profit=NAN, price=NAN,
             unusable=frozenset({"lot", "stop_loss", "take_profit", "price"}))],
        id="a null Real, how a number that is not finite travels, is unusable",
    ),
    pytest.param(
        [(R,), ("_SetLotSize", None), ("_SetLotSize", 0.1), ("_SetBuy", True)],
        [cmd(Action.BUY, 4, lot=0.1)],
        id="a usable value replaces an unusable one",
    ),
    pytest.param(
        [("_SetPause", True), ("_SetPause", False)],
        [Pause(True), Pause(False)],
        id="pause",
    ),
    pytest.param(
        [("_SetBreakeven", 15), ("_SetBreakeven", -3), ("_SetBreakeven", 2**31 - 1)],
        [Breakeven(15), Breakeven(-3), Breakeven(2**31 - 1)],
        id="breakeven passed unchanged, a negative one too",
    ),
    pytest.param(
        [("_SetSelectedPosition", 7), ("_SetSelectedPosition", -1), (R,), ("_SetClose", True)],
        [cmd(Action.CLOSE, 4)],
        id="a negative selection selects none",
    ),
    pytest.param(
        [(R,), ("_SetLotSize", 0.1), ("_SetSomething", True), ("_SetBuy", True)],
        [cmd(Action.BUY, 4, lot=0.1)],
        id="an unknown function is ignored",
    ),
]


@pytest.mark.parametrize("calls, expected", CASES)
def test_calls_assemble_into_commands(
    calls: List[Tuple[Any, ...]], expected: List[Event]
) -> None:
    assert [comparable(e) for e in feed(calls)] == [comparable(e) for e in expected]


def test_a_command_reads_as_its_action_and_values() -> None:
    rows = [
        (cmd(Action.BUY, 1, lot=0.1), "buy lot=0.1"),
        (cmd(Action.SELL, 1, pending=True, lot=1, price=1.105), "sell pending lot=1 price=1.105"),
        (cmd(Action.MODIFY, 1, ticket=7, stop_loss=0.0), "modify position 7 stop_loss=0"),
        (cmd(Action.CLOSE, 1, pending=True, ticket=9), "delete order 9"),
        (cmd(Action.CLOSE, 1, ticket=7), "close position 7"),
    ]
    assert [str(c) for c, _ in rows] == [text for _, text in rows]


def test_an_open_command_is_known_until_submitted() -> None:
    assembler = CommandAssembler()
    assert not assembler.command_open
    assembler.call(1, R)
    assert assembler.command_open
    assembler.call(2, "_SetBuy", True)
    assert not assembler.command_open
