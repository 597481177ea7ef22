"""The panel's calls assembled into whole commands.

A command is `_ResetAction`, then values, then `_SetOrder(true)` on pending orders, then one
action flag: the first flag that is `true` submits it with the selection of that moment.
Values and flags outside an open command belong to no command and are ignored.
"""

from __future__ import annotations

import enum
import logging
import math
from dataclasses import dataclass, field, replace
from typing import Dict, FrozenSet, Optional, Union

from ._protocol import INT32_MAX, INT32_MIN, MAX_TICKET, int_in

log = logging.getLogger("vorandel_engine")

#: What a Real the engine cannot use (null, missing, not a number) becomes in a command.
UNUSABLE = math.nan


class Action(enum.Enum):
    """The action flag that submitted a command."""

    BUY = "_SetBuy"
    SELL = "_SetSell"
    MODIFY = "_SetModify"
    CLOSE = "_SetClose"


@dataclass(frozen=True)
class Command:
    """One submitted command.

    Each value is None when the command did not carry it. A value that arrived unusable (a
    `null` Real, which is how a non-finite number travels, or a value of the wrong type) is
    NaN, and its name is in `unusable`; an unusable `_SetOrder` puts "pending" there.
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


def _real(value: object) -> float:
    # bool is an int to Python, never a number to JSON.
    if isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value):
        return float(value)
    return UNUSABLE


def _flag(value: object) -> Optional[bool]:
    return value if isinstance(value, bool) else None


@dataclass
class _Draft:
    pending: bool = False
    order_unusable: bool = False  # an unusable `_SetOrder`, which a later one does not mend
    values: Dict[str, float] = field(default_factory=dict)

    def unusable(self) -> FrozenSet[str]:
        names = {name for name, value in self.values.items() if math.isnan(value)}
        return frozenset(names | {"pending"} if self.order_unusable else names)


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

    def call(self, seq: int, fn: str, value: object = None) -> Optional[Event]:
        """One `call`: the event it completes, if any. `value` is the raw JSON value; a call
        that came without one passes None, which no function can use, as null."""
        if fn == "_ResetAction":
            self._draft = _Draft()
        elif fn in _REAL_FIELDS:
            self._set_value(seq, fn, _REAL_FIELDS[fn], _real(value))
        elif fn == "_SetOrder":
            self._mark_pending(seq, _flag(value))
        elif fn in _ACTIONS:
            return self._submit(seq, _ACTIONS[fn], _flag(value))
        elif fn == "_SetPause":
            on = _flag(value)
            if on is not None:
                return Pause(on)
            log.warning("call %d: _SetPause with an unusable value %r ignored", seq, value)
        elif fn == "_SetBreakeven":
            points = int_in(value, INT32_MIN, INT32_MAX)
            if points is not None:
                return Breakeven(points)
            log.warning("call %d: _SetBreakeven with an unusable value %r ignored", seq, value)
        elif fn in ("_SetSelectedPosition", "_SetSelectedOrder"):
            self._select(seq, fn, value)
        else:
            log.info("call %d: unknown function %r ignored", seq, fn)
        return None

    def _set_value(self, seq: int, fn: str, name: str, value: float) -> None:
        if self._draft is None:
            log.info("call %d: %s outside a command ignored", seq, fn)
            return
        self._draft.values[name] = value

    def _mark_pending(self, seq: int, on: Optional[bool]) -> None:
        if self._draft is None:
            log.info("call %d: _SetOrder outside a command ignored", seq)
        elif on is None:
            # Unknown whether the command is on orders or positions: it must not execute as
            # either, so it carries the mark that makes it refused.
            self._draft.order_unusable = True
        elif on:
            self._draft.pending = True

    def _submit(self, seq: int, action: Action, on: Optional[bool]) -> Optional[Command]:
        if on is None:
            log.warning("call %d: %s with an unusable value counts as not set", seq, action.value)
            return None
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

    def _select(self, seq: int, fn: str, value: object) -> None:
        ticket = int_in(value, 0, MAX_TICKET)
        if ticket is None:
            # Keeping the old selection could let the next Close act on a ticket the panel
            # no longer shows; none selected makes it refused instead.
            log.warning("call %d: %s with an unusable value %r selects none", seq, fn, value)
            ticket = 0
        if fn == "_SetSelectedPosition":
            self.selected_position = ticket
        else:
            self.selected_order = ticket
