"""Lines, messages and the state's ranges, without a socket."""

from __future__ import annotations

from typing import Any, Dict, List, Type

import pytest

from vorandel_engine import State
from vorandel_engine._protocol import MAX_LINE_BYTES, BadMessage, LineReader, decode


def split(*chunks: bytes) -> List[Any]:
    reader = LineReader()
    out: List[Any] = []
    for chunk in chunks:
        reader.feed(chunk, out.append, lambda: out.append("too long"))
    return out


def test_lines_are_cut_at_newlines_across_reads() -> None:
    assert split(b"a\nb", b"c\n\nd") == [b"a", b"bc", b""]


def test_a_line_of_the_limit_passes_and_a_longer_one_is_skipped_to_its_newline() -> None:
    fits = b"x" * (MAX_LINE_BYTES - 1)
    assert split(fits + b"\n") == [fits]
    assert split(fits + b"y", b"zz\nnext\n") == ["too long", b"next"]
    assert split(b"y" * 3 * MAX_LINE_BYTES + b"\nnext\n") == ["too long", b"next"]


@pytest.mark.parametrize(
    "line, reason",
    [
        (b"not json", "not JSON"),
        (b'{"type":"call"', "not JSON"),
        (b"\xff\xfe", "not JSON"),
        (b'{"type":"call","value":NaN}', "not JSON"),
        (b'{"type":"call","value":1e400}', "not JSON: 1e400 is beyond the range of a double"),
        (b'{"type":"call","value":' + b"9" * 400 + b"}", "beyond the range of a double"),
        (b"", "not JSON"),
        (b"[1,2]", "not a JSON object"),
        (b'"hello"', "not a JSON object"),
        (b'{"protocol":1}', "no string type"),
        (b'{"type":1}', "no string type"),
    ],
)
def test_lines_that_are_not_messages_are_refused_with_why(line: bytes, reason: str) -> None:
    with pytest.raises(BadMessage, match=reason):
        decode(line)


def test_a_message_keeps_fields_it_does_not_know() -> None:
    assert decode(b'{"type":"later","extra":[1]}') == {"type": "later", "extra": [1]}


def test_the_state_goes_out_with_every_field() -> None:
    state = State(shared=False, digits=5, max_positions=20, max_orders=3, positions=(12, 15))
    assert state.message() == {
        "type": "state", "shared": False, "digits": 5, "max_positions": 20, "max_orders": 3,
        "positions": [12, 15], "orders": [],
    }


@pytest.mark.parametrize(
    "fields, error",
    [
        ({"shared": 1}, TypeError),
        ({"digits": -1}, ValueError),
        ({"digits": 9}, ValueError),
        ({"digits": 5.0}, TypeError),
        ({"digits": True}, TypeError),
        ({"max_positions": 101}, ValueError),
        ({"max_orders": -1}, ValueError),
        ({"positions": (0,)}, ValueError),
        ({"positions": (2**63,)}, ValueError),
        ({"orders": (1.0,)}, TypeError),
        ({"orders": (3, 3)}, ValueError),
        ({"positions": tuple(range(1, 102))}, ValueError),
    ],
)
def test_a_state_the_panel_would_drop_cannot_be_made(
    fields: Dict[str, Any], error: Type[Exception]
) -> None:
    with pytest.raises(error):
        State(**fields)


def test_the_state_takes_the_edges_of_its_ranges() -> None:
    State(digits=8, max_positions=100, max_orders=0, positions=tuple(range(1, 101)),
          orders=(2**63 - 1,))
