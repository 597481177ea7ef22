"""The protocol's lines and messages: framing, decoding, encoding and the state's ranges."""

from __future__ import annotations

import json
import math
from dataclasses import dataclass, field
from typing import Any, Callable, Dict, Optional, Tuple

PROTOCOL_VERSION = 1
MAX_LINE_BYTES = 65536  # with its newline
MAX_TICKETS = 100  # per list
MAX_DIGITS = 8
MAX_COUNT = 100  # max_positions and max_orders
MAX_TICKET = 2**63 - 1
INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1
INT64_MIN, INT64_MAX = -(2**63), 2**63 - 1


class BadMessage(ValueError):
    """A line that is not a message of this protocol; its text says why it was dropped."""


def _refuse_constant(name: str) -> Any:
    # NaN and Infinity are not JSON; the standard decoder would take them.
    raise ValueError(f"{name} is no JSON number")


def _float(text: str) -> float:
    # The library reads numbers as doubles, and a line with one beyond their range as no
    # JSON: 1e400 is not infinity.
    number = float(text)
    if math.isinf(number):
        raise ValueError(f"{text[:20]} is beyond the range of a double")
    return number


def _int(text: str) -> int:
    number = int(text)
    try:
        float(number)
    except OverflowError:
        raise ValueError(f"{text[:20]}... is beyond the range of a double") from None
    return number


def decode(line: bytes) -> Dict[str, Any]:
    """The message on one line (without its newline): a JSON object with a string `type`.
    Numbers stay within what a double holds, as the library reads them."""
    try:
        message = json.loads(
            line.decode("utf-8"),
            parse_constant=_refuse_constant,
            parse_float=_float,
            parse_int=_int,
        )
    except (UnicodeDecodeError, ValueError, RecursionError) as error:
        raise BadMessage(f"not JSON: {error}") from None
    if not isinstance(message, dict):
        raise BadMessage("not a JSON object")
    if not isinstance(message.get("type"), str):
        raise BadMessage("no string type")
    return message


def encode(message: Dict[str, Any]) -> bytes:
    """One line, newline included. JSON escapes every newline inside strings."""
    return json.dumps(message, separators=(",", ":"), allow_nan=False).encode("utf-8") + b"\n"


def is_int(value: object) -> bool:
    # bool is an int to Python, never to JSON.
    return isinstance(value, int) and not isinstance(value, bool)


def int_in(value: object, low: int, high: int) -> Optional[int]:
    """value when it is a JSON integer from low to high, else None."""
    if isinstance(value, int) and not isinstance(value, bool) and low <= value <= high:
        return value
    return None


class LineReader:
    """Splits a byte stream into lines, holding at most one line: a longer one is skipped up to
    its newline and reported once, so memory stays bounded whatever the peer sends."""

    def __init__(self) -> None:
        self._pending = bytearray()
        self._skipping = False

    def feed(
        self, data: bytes, on_line: Callable[[bytes], None], on_too_long: Callable[[], None]
    ) -> None:
        # Offsets, not slices of the rest: a read of many short lines stays linear.
        start = 0
        while start < len(data):
            newline = data.find(b"\n", start)
            ended = newline >= 0
            end = newline if ended else len(data)
            if self._skipping:
                self._skipping = not ended
            elif len(self._pending) + (end - start) + 1 > MAX_LINE_BYTES:
                self._pending.clear()
                self._skipping = not ended
                on_too_long()
            else:
                self._pending += data[start:end]
                if ended:
                    line = bytes(self._pending)
                    self._pending.clear()
                    on_line(line)
            start = end + 1


def _check_count(name: str, value: object, most: int) -> None:
    if not is_int(value):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if int_in(value, 0, most) is None:
        raise ValueError(f"{name} must be 0 to {most}, not {value}")


def _check_tickets(name: str, tickets: Tuple[int, ...]) -> None:
    if len(tickets) > MAX_TICKETS:
        raise ValueError(f"{name} holds {len(tickets)} tickets; at most {MAX_TICKETS}")
    for ticket in tickets:
        if not is_int(ticket):
            raise TypeError(f"{name} must hold ints, not {type(ticket).__name__}")
        if not 1 <= ticket <= MAX_TICKET:
            raise ValueError(f"{name}: ticket {ticket} is outside 1 to 2^63 - 1")
    if len(set(tickets)) != len(tickets):
        raise ValueError(f"{name} holds a ticket twice")


@dataclass(frozen=True)
class State:
    """What the engine tells the panel, whole: validated when it is made, so a state that the
    panel would drop is never sent."""

    shared: bool = True
    digits: int = 0
    max_positions: int = MAX_COUNT
    max_orders: int = MAX_COUNT
    positions: Tuple[int, ...] = field(default_factory=tuple)
    orders: Tuple[int, ...] = field(default_factory=tuple)

    def __post_init__(self) -> None:
        if not isinstance(self.shared, bool):
            raise TypeError(f"shared must be a bool, not {type(self.shared).__name__}")
        _check_count("digits", self.digits, MAX_DIGITS)
        _check_count("max_positions", self.max_positions, MAX_COUNT)
        _check_count("max_orders", self.max_orders, MAX_COUNT)
        _check_tickets("positions", self.positions)
        _check_tickets("orders", self.orders)

    def message(self) -> Dict[str, Any]:
        return {
            "type": "state",
            "shared": self.shared,
            "digits": self.digits,
            "max_positions": self.max_positions,
            "max_orders": self.max_orders,
            "positions": list(self.positions),
            "orders": list(self.orders),
        }

