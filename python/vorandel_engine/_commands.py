"""The panel's calls assembled into whole commands.

A command is `_ResetAction`, then values, then `_SetOrder(true)` on pending orders, then one
action flag: the first flag that is `true` submits it with the selection of that moment.
Values and flags outside an open command belong to no command and are ignored. A call whose
value is missing, mistyped or out of range is dropped, and with it the open command: it must
not run without that call (a lost `_SetOrder` would turn a Delete into a Close).
"""

from __future__ import annotations

import enum
import logging
import math
from dataclasses import dataclass, field, replace
from typing import Any, Dict, FrozenSet, Optional, Union

from ._protocol import INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN, BadMessage, int_in

log = logging.getLogger("vorandel_engine")

#: What a Real the engine cannot use (null, which is how a number that is not finite travels)
#: becomes in a command.
UNUSABLE = math.nan


class _Missing:
    """The value of a call that came without one."""

    def __repr__(self) -> str:
        return "no value"


MISSING: Any = _Missing()


class Action(enum.Enum):
    """The action flag that submitted a command."""

    BUY = "_SetBuy"
    SELL = "_SetSell"
    MODIFY = "_SetModify"
    CLOSE = "_SetClose"


@dataclass(frozen=True)
class Command:
    """One submitted command.

    Each value is None when the command did not carry it. A Real that arrived as `null`,
    which is how a number that is not finite travels, is NaN, and its name is in `unusable`.
    For stop loss and take profit, 0 means "none".
    """

    action: Action
    seq: int  # of the call that submitted it
    pending: bool = False  # `_SetOrder(true)`: a command on pending orders
    lot: Optional[float] = None
    price: Optional[float] = None
    stop_loss: Optional[float] = None
    take_profit: Optional[float] = None
    ticket: int = 0  # the selected order (pending) or position at submission; 0 for none
    unusable: FrozenSet[str] = field(default_factory=frozenset)

    def __str__(self) -> str:
        if self.action in (Action.BUY, Action.SELL):
            words = [self.action.name.lower()] + (["pending"] if self.pending else [])
        else:
            verb = "delete" if self.action is Action.CLOSE and self.pending else self.action.name
            words = [verb.lower(), "order" if self.pending else "position", str(self.ticket)]
        for name in ("lot", "price", "stop_loss", "take_profit"):
            value = getattr(self, name)
            if value is not None:
                words.append(f"{name}={value:g}")
        return " ".join(words)


@dataclass(frozen=True)
class Pause:
    on: bool


@dataclass(frozen=True)
class Breakeven:
    points: int


Event = Union[Command, Pause, Breakeven]

_REAL_FIELDS: Dict[str, str] = {
    "_SetLotSize": "lot",
    "_SetOrderPrice": "price",
    "_SetStopLoss": "stop_loss",
    "_SetTakeProfit": "take_profit",
}
_ACTIONS: Dict[str, Action] = {action.value: action for action in Action}
_SELECTIONS = ("_SetSelectedPosition", "_SetSelectedOrder")


def _bad(fn: str, value: object, what: str) -> BadMessage:
    return BadMessage(f"{fn} with {value!r}, not {what}")


def _real(fn: str, value: object) -> float:
    if value is None:
        return UNUSABLE
    # bool is an int to Python, never a number to JSON; the decoder keeps numbers finite.
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return float(value)
    raise _bad(fn, value, "a number or null")


def _flag(fn: str, value: object) -> bool:
    if isinstance(value, bool):
        return value
    raise _bad(fn, value, "true or false")


def _whole(fn: str, value: object, low: int, high: int) -> int:
    number = int_in(value, low, high)
    if number is None:
        raise _bad(fn, value, f"a whole number from {low} to {high}")
    return number


@dataclass
class _Draft:
    pending: bool = False
    values: Dict[str, float] = field(default_factory=dict)

    def unusable(self) -> FrozenSet[str]:
        return frozenset(name for name, value in self.values.items() if math.isnan(value))


class CommandAssembler:
    """Turns one connection's calls into events. A new connection starts a new assembler, so
    a command opened but not submitted goes with the connection that opened it."""

    def __init__(self) -> None:
        self.selected_position = 0
        self.selected_order = 0
        self._draft: Optional[_Draft] = None

    @property
    def command_open(self) -> bool:
        return self._draft is not None

    def call(self, seq: int, fn: str, value: object = MISSING) -> Optional[Event]:
        """One `call`: the event it completes, if any. `value` is the raw JSON value, MISSING
        when the call came without one. Raises BadMessage, and changes nothing, when the value
        is missing, mistyped or out of range: the caller then drops the call with `lost`."""
        if fn == "_ResetAction":
            self._draft = _Draft()
        elif fn in _REAL_FIELDS:
            self._set_value(seq, fn, _REAL_FIELDS[fn], _real(fn, value))
        elif fn == "_SetOrder":
            self._mark_pending(seq, _flag(fn, value))
        elif fn in _ACTIONS:
            return self._submit(seq, _ACTIONS[fn], _flag(fn, value))
        elif fn == "_SetPause":
            return Pause(_flag(fn, value))
        elif fn == "_SetBreakeven":
            return Breakeven(_whole(fn, value, INT32_MIN, INT32_MAX))
        elif fn in _SELECTIONS:
            self._select(fn, value)
        else:
            log.info("call %d: unknown function %r ignored", seq, fn)
        return None

    def lost(self, fn: object = None) -> bool:
        """A line that may have been one of the open command's calls was dropped (`fn` is its
        function when that is known): the open command goes. A lost selection selects none,
        since keeping the old one could let the next Close act on a ticket the panel no
        longer shows. True when a command was open."""
        if fn in _SELECTIONS:
            self._choose(str(fn), 0)
        draft, self._draft = self._draft, None
        return draft is not None

    def _set_value(self, seq: int, fn: str, name: str, value: float) -> None:
        if self._draft is None:
            log.info("call %d: %s outside a command ignored", seq, fn)
            return
        self._draft.values[name] = value

    def _mark_pending(self, seq: int, on: bool) -> None:
        if self._draft is None:
            log.info("call %d: _SetOrder outside a command ignored", seq)
        elif on:
            self._draft.pending = True

    def _submit(self, seq: int, action: Action, on: bool) -> Optional[Command]:
        if not on:
            return None
        if self._draft is None:
            log.info("call %d: %s outside a command ignored", seq, action.value)
            return None
        draft, self._draft = self._draft, None
        ticket = self.selected_order if draft.pending else self.selected_position
        command = Command(
            action, seq, pending=draft.pending, ticket=ticket, unusable=draft.unusable()
        )
        return replace(command, **draft.values)

    def _select(self, fn: str, value: object) -> None:
        # Tickets are positive: a negative one selects nothing that exists.
        self._choose(fn, max(_whole(fn, value, INT64_MIN, INT64_MAX), 0))

    def _choose(self, fn: str, ticket: int) -> None:
        if fn == "_SetSelectedPosition":
            self.selected_position = ticket
        else:
            self.selected_order = ticket
