"""The engine served over a real socket to a panel played by the test."""

from __future__ import annotations

import json
import logging
import os
import shutil
import socket
import subprocess
import sys
import textwrap
from typing import Any, Callable, Dict, List, Tuple

import pytest
from conftest import TIMEOUT, Panel, Recorder, Served, wait_until_served

from vorandel_engine import Command, CommandRefused, Engine, EngineError
from vorandel_engine._engine import DropLog

EMPTY = {"type": "state", "shared": True, "digits": 0, "max_positions": 100, "max_orders": 100,
         "positions": [], "orders": []}

Start = Callable[[Engine], Served]
Connect = Callable[[str], Panel]


@pytest.fixture
def path(folder: str) -> str:
    return f"{folder}/engine.sock"


@pytest.fixture
def recorder(path: str, serve: Start) -> Recorder:
    engine = Recorder(path)
    serve(engine)
    return engine


def greeted(recorder: Recorder, panels: Connect, path: str, state: dict = EMPTY) -> Panel:
    panel = panels(path)
    assert panel.greet() == state
    assert recorder.next_call() == ("on_connect", None)
    return panel


def test_hello_both_ways_then_the_state_at_once(recorder: Recorder, panels: Connect,
                                                 path: str) -> None:
    panel = panels(path)
    panel.hello()
    assert panel.message() == {"type": "hello", "protocol": 1, "role": "engine",
                               "name": "recorder"}
    assert panel.message() == EMPTY


@pytest.mark.parametrize(
    "first",
    [
        {"type": "hello", "protocol": 2, "role": "panel"},
        {"type": "hello", "protocol": 1, "role": "engine"},
        {"type": "call", "seq": 1, "fn": "_ResetAction"},
        {"type": "later"},
    ],
    ids=["another protocol", "not a panel", "a call first", "an unknown type first"],
)
def test_a_first_message_that_is_not_a_panels_hello_of_protocol_1_closes(
    recorder: Recorder, panels: Connect, path: str, first: dict,
    caplog: pytest.LogCaptureFixture,
) -> None:
    panel = panels(path)
    panel.send(**first)
    assert panel.closed()
    assert "closed the panel's connection" in caplog.text
    greeted(recorder, panels, path)  # and the engine serves the next one


def test_a_malformed_hello_is_dropped_and_a_good_one_still_answered(
    recorder: Recorder, panels: Connect, path: str
) -> None:
    panel = panels(path)
    panel.send(type="hello", protocol="1", role="panel")
    assert panel.greet() == EMPTY


# Each row: the calls after the hello, and the hook the engine calls with what.
DISPATCH: List[Tuple[List[Tuple[Any, ...]], Tuple[str, Any]]] = [
    ([("_ResetAction",), ("_SetLotSize", 0.1), ("_SetBuy", True)], ("buy", "buy lot=0.1")),
    ([("_ResetAction",), ("_SetLotSize", 0.2), ("_SetSell", True)], ("sell", "sell lot=0.2")),
    ([("_ResetAction",), ("_SetLotSize", 0.1), ("_SetOrderPrice", 1.1), ("_SetOrder", True),
      ("_SetBuy", True)], ("pending", "buy pending lot=0.1 price=1.1")),
    ([("_ResetAction",), ("_SetLotSize", 0.1), ("_SetOrderPrice", 1.3), ("_SetOrder", True),
      ("_SetSell", True)], ("pending", "sell pending lot=0.1 price=1.3")),
    ([("_SetSelectedPosition", 7), ("_ResetAction",), ("_SetStopLoss", 1.0),
      ("_SetTakeProfit", 1.2), ("_SetModify", True)],
     ("modify", "modify position 7 stop_loss=1 take_profit=1.2")),
    ([("_SetSelectedOrder", 9), ("_ResetAction",), ("_SetOrderPrice", 1.1), ("_SetOrder", True),
      ("_SetStopLoss", 0), ("_SetTakeProfit", 1.2), ("_SetModify", True)],
     ("modify", "modify order 9 price=1.1 stop_loss=0 take_profit=1.2")),
    ([("_SetSelectedPosition", 7), ("_ResetAction",), ("_SetClose", True)],
     ("close", "close position 7")),
    ([("_SetSelectedOrder", 9), ("_ResetAction",), ("_SetOrder", True), ("_SetClose", True)],
     ("delete", "delete order 9")),
    ([("_SetPause", True)], ("pause", True)),
    ([("_SetBreakeven", 25)], ("breakeven", 25)),
]


def test_each_command_reaches_its_hook(recorder: Recorder, panels: Connect, path: str) -> None:
    panel = greeted(recorder, panels, path)
    for calls, expected in DISPATCH:
        panel.calls(calls)
        assert recorder.next_call() == expected


def test_a_command_with_an_unusable_value_is_refused_and_logged(
    recorder: Recorder, panels: Connect, path: str, caplog: pytest.LogCaptureFixture
) -> None:
    panel = greeted(recorder, panels, path)
    panel.calls([("_ResetAction",), ("_SetLotSize", None), ("_SetBuy", True),
                 ("_SetPause", False)])
    assert recorder.next_call() == ("pause", False)
    assert "refused buy lot=nan: unusable lot" in caplog.text


class Refusing(Engine):
    """Buy refuses, Sell fails, a pending order is refused later, at the next tick, and Modify
    is left to the default, which does not support it."""

    def __init__(self, path: str) -> None:
        super().__init__("refusing", socket_path=path, tick_interval=0.01)
        self.held: List[Command] = []

    def buy(self, command: Command) -> None:
        raise CommandRefused("the market is closed")

    def sell(self, command: Command) -> None:
        raise RuntimeError("a fault in the user's engine")

    def pending(self, command: Command) -> None:
        self.held.append(command)

    def on_tick(self) -> None:
        while self.held:
            self.refuse(self.held.pop(), "the venue rejected it")


# Each row: the calls after the hello, and the error the panel is sent, to show the trader.
REFUSALS: List[Tuple[List[Tuple[Any, ...]], str]] = [
    ([("_ResetAction",), ("_SetLotSize", 0.1), ("_SetBuy", True)],
     "command refused: buy lot=0.1: the market is closed"),
    ([("_ResetAction",), ("_SetLotSize", None), ("_SetBuy", True)],
     "command refused: buy lot=nan: unusable lot"),
    ([("_SetSelectedPosition", 7), ("_ResetAction",), ("_SetStopLoss", 2.0),
      ("_SetTakeProfit", 0), ("_SetModify", True)],
     "command refused: modify position 7 stop_loss=2 take_profit=0: this engine does not "
     "support it"),
    ([("_ResetAction",), ("_SetLotSize", 0.1), ("_SetOrderPrice", 1.1), ("_SetOrder", True),
      ("_SetBuy", True)],
     "command refused: buy pending lot=0.1 price=1.1: the venue rejected it"),
    ([("_ResetAction",), ("_SetLotSize", 0.1), ("_SetSell", True)],
     "command failed: sell lot=0.1: RuntimeError in the engine (see its journal)"),
]


def test_a_command_the_engine_refuses_is_told_to_the_panel_with_its_reason(
    path: str, serve: Start, panels: Connect, caplog: pytest.LogCaptureFixture
) -> None:
    serve(Refusing(path))
    panel = panels(path)
    panel.greet()
    for calls, error in REFUSALS:
        panel.calls(calls)
        assert panel.message() == {"type": "error", "text": error}
    assert "refused buy lot=0.1: the market is closed" in caplog.text
    assert "a fault in the user's engine" in caplog.text  # its traceback, in the journal only
    panel.call("_SetBreakeven", 1)  # and the connection goes on
    panel.call("_ResetAction")
    panel.call("_SetBuy", True)
    assert panel.message() == {"type": "error",
                               "text": "command refused: buy: the market is closed"}


def test_values_and_flags_outside_a_command_reach_no_hook(
    recorder: Recorder, panels: Connect, path: str
) -> None:
    panel = greeted(recorder, panels, path)
    panel.calls([("_SetLotSize", 0.1), ("_SetBuy", True), ("_ResetAction",), ("_SetSell", True),
                 ("_SetLotSize", 0.3), ("_SetBuy", True), ("_SetBreakeven", 1)])
    assert recorder.next_call() == ("sell", "sell")
    assert recorder.next_call() == ("breakeven", 1)


def test_a_command_open_at_disconnect_is_dropped(
    recorder: Recorder, panels: Connect, path: str
) -> None:
    panel = greeted(recorder, panels, path)
    panel.calls([("_SetSelectedPosition", 7), ("_ResetAction",), ("_SetLotSize", 0.1)])
    panel.close()
    assert recorder.next_call() == ("on_disconnect", None)
    panel = greeted(recorder, panels, path)
    panel.calls([("_SetBuy", True), ("_SetBreakeven", 2)])
    assert recorder.next_call() == ("breakeven", 2)
    assert recorder.selected_position == 0  # the next panel replays its own selection


class Publisher(Recorder):
    """Buy adds a ticket; Sell publishes the state it already has."""

    def buy(self, command: Command) -> None:
        self.publish(positions=[*self.positions, len(self.positions) + 1])

    def sell(self, command: Command) -> None:
        self.publish(positions=self.positions, shared=True)


def test_the_state_goes_out_only_when_it_changed(path: str, serve: Start,
                                                  panels: Connect) -> None:
    serve(Publisher(path, digits=5))
    panel = panels(path)
    assert panel.greet()["positions"] == []
    for action in ["_SetSell", "_SetBuy", "_SetSell", "_SetBuy"]:
        panel.call("_ResetAction")
        panel.call(action, True)
    # Had an unchanged state gone out, it would come before the changed one.
    assert panel.message()["positions"] == [1]
    assert panel.message()["positions"] == [1, 2]


class Ticking(Recorder):
    """Opens a position at each tick until it has three; its hooks publish nothing."""

    def on_tick(self) -> None:
        if len(self.positions) < 3:
            self.publish(positions=[*self.positions, len(self.positions) + 1])


def test_ticks_publish_while_serving(path: str, serve: Start, panels: Connect) -> None:
    serve(Ticking(path, tick_interval=0.01))
    panel = panels(path)
    seen = [panel.greet()["positions"]]
    while seen[-1] != [1, 2, 3]:
        seen.append(panel.message()["positions"])
    assert all(len(a) < len(b) for a, b in zip(seen, seen[1:]))


def test_a_state_out_of_range_is_never_sent(recorder: Recorder, panels: Connect,
                                            path: str) -> None:
    with pytest.raises(ValueError):
        recorder.publish(digits=9, positions=[1])
    with pytest.raises(ValueError):
        recorder.max_orders = 101
    assert recorder.positions == ()  # a refused publish changes nothing
    recorder.digits = 3
    greeted(recorder, panels, path, {**EMPTY, "digits": 3})


def test_bad_lines_are_dropped_and_logged_and_the_connection_goes_on(
    recorder: Recorder, panels: Connect, path: str, caplog: pytest.LogCaptureFixture
) -> None:
    caplog.set_level(logging.INFO, logger="vorandel_engine")
    panel = greeted(recorder, panels, path)
    panel.send_raw(b"not json\n[1]\n{\"seq\":1}\n{\"type\":7}\n\n")
    panel.send_raw(b'{"type":"call","value":"' + b"x" * 70000 + b'"}\n')
    panel.send(type="call", fn="_SetBreakeven", value=4)  # no seq: dropped whole
    panel.send(type="later", fn="_SetBreakeven", value=5)  # unknown type: ignored
    panel.call("_SetBreakeven", 6)
    assert recorder.next_call() == ("breakeven", 6)
    assert caplog.text.count("dropped a line from the panel") == 7
    assert "longer than 65536 bytes" in caplog.text
    assert "a call without a valid seq and fn" in caplog.text


def test_dropped_lines_are_logged_ten_a_second_then_counted(
    caplog: pytest.LogCaptureFixture,
) -> None:
    now = [0.0]
    dropped = DropLog(lambda: now[0])
    for second in (0.0, 0.5, 1.0):
        now[0] = second
        for _ in range(8):
            dropped("not JSON")
    assert [r.getMessage() for r in caplog.records] == (
        ["dropped a line from the panel: not JSON"] * 10
        + ["dropped 6 more lines from the panel"]
        + ["dropped a line from the panel: not JSON"] * 8
    )


def test_a_second_panel_gets_an_error_and_is_closed_and_is_logged_once_per_change(
    recorder: Recorder, panels: Connect, path: str, caplog: pytest.LogCaptureFixture
) -> None:
    def refused() -> None:
        second = panels(path)
        assert second.message() == {"type": "error", "text": "another panel is connected"}
        assert second.closed()

    first = greeted(recorder, panels, path)
    for _ in range(3):  # a panel that tries again every 200 ms
        refused()
    assert caplog.text.count("refused a second panel") == 1
    first.call("_SetBreakeven", 3)
    assert recorder.next_call() == ("breakeven", 3)
    # Once the first has gone and another is served, a refusal is news again.
    first.close()
    assert recorder.next_call() == ("on_disconnect", None)
    greeted(recorder, panels, path)
    refused()
    assert caplog.text.count("refused a second panel") == 2


def test_a_stale_socket_is_replaced(path: str, serve: Start, panels: Connect) -> None:
    stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    stale.bind(path)
    stale.close()
    engine = Recorder(path)
    serve(engine)
    greeted(engine, panels, path)


def test_a_live_socket_or_another_file_is_refused_and_left_alone(
    recorder: Recorder, panels: Connect, path: str, folder: str
) -> None:
    wait_until_served(path)
    with pytest.raises(EngineError, match="another engine is serving"):
        Recorder(path).run()
    greeted(recorder, panels, path)  # the first one is still served
    other = f"{folder}/file"
    open(other, "w").close()
    with pytest.raises(EngineError, match="is not a socket"):
        Recorder(other).run()
    assert os.path.isfile(other)


def test_stop_closes_the_panel_and_removes_the_socket(
    path: str, serve: Start, panels: Connect
) -> None:
    engine = Recorder(path)
    served = serve(engine)
    greeted(engine, panels, path)
    served.stop()
    assert served.error is None
    assert not os.path.exists(path)
    assert engine.next_call() == ("on_disconnect", None)
    assert os.stat(os.path.dirname(path))  # the folder stays


def test_a_hook_that_raises_is_logged_and_the_engine_goes_on(
    path: str, serve: Start, panels: Connect, caplog: pytest.LogCaptureFixture
) -> None:
    class Faulty(Recorder):
        def pause(self, on: bool) -> None:
            raise RuntimeError("a fault in the user's engine")

    engine = Faulty(path)
    serve(engine)
    panel = greeted(engine, panels, path)
    panel.call("_SetPause", True)
    panel.call("_SetBreakeven", 8)
    assert engine.next_call() == ("breakeven", 8)
    assert "a fault in the user's engine" in caplog.text


PEER = textwrap.dedent(
    """
    import socket, sys
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(sys.argv[1])
    s.settimeout(10)
    data = b""
    while True:
        try:
            s.sendall(b'{"type":"hello","protocol":1,"role":"panel"}\\n')
            chunk = s.recv(65536)
        except (BrokenPipeError, ConnectionResetError):
            break
        if not chunk:
            break
        data += chunk
    sys.stdout.write(repr(data))
    """
)


def test_a_peer_of_another_user_is_closed_at_once(
    recorder: Recorder, panels: Connect, path: str, folder: str, caplog: pytest.LogCaptureFixture
) -> None:
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        pytest.skip("running a peer as another user needs root and setpriv")
    wait_until_served(path)
    # Open the way for the other user: the engine made both private.
    os.chmod(folder, 0o755)
    os.chmod(path, 0o666)
    peer = subprocess.run(
        ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
         sys.executable, "-c", PEER, path],
        capture_output=True, text=True, timeout=TIMEOUT,
    )
    assert peer.returncode == 0, peer.stderr
    assert peer.stdout == "b''"
    assert "refused a connection from uid 65534" in caplog.text
    greeted(recorder, panels, path)


def test_the_socket_is_made_for_its_user_alone(recorder: Recorder, path: str) -> None:
    wait_until_served(path)
    assert os.stat(path).st_mode & 0o777 == 0o600


@pytest.mark.parametrize("interval", [0, -1.0, float("nan")])
def test_a_tick_interval_that_would_spin_is_refused(path: str, interval: float) -> None:
    with pytest.raises(ValueError, match="tick_interval"):
        Engine(socket_path=path, tick_interval=interval)


class Flooding(Recorder):
    """A new state of 100 long tickets at every tick."""

    def on_tick(self) -> None:
        base = 2**62 + (0 if self.positions and self.positions[0] > 2**62 else 1000)
        self.publish(positions=range(base, base + 100))


def test_a_panel_that_stops_reading_is_disconnected(
    path: str, serve: Start, panels: Connect, caplog: pytest.LogCaptureFixture
) -> None:
    caplog.set_level(logging.INFO, logger="vorandel_engine")
    engine = Flooding(path, tick_interval=0.0005)
    serve(engine)
    panel = panels(path)
    panel.hello()  # and never reads again
    assert engine.next_call() == ("on_connect", None)
    assert engine.next_call() == ("on_disconnect", None)
    assert "it has stopped reading" in caplog.text


CALL_CASES = json.loads(
    open(os.path.join(os.path.dirname(__file__), "../../docs/engine-protocol-calls.json")).read()
)["cases"]


class Submissions(Recorder):
    """Records each command as it is submitted, before anything refuses it."""

    def on_command(self, command: Command) -> None:
        words = str(command).split()
        named = len(words) > 1 and words[1] in ("pending", "position", "order")
        self._record("command", " ".join(words[: 2 if named else 1]))


@pytest.mark.parametrize("case", CALL_CASES, ids=[case["name"] for case in CALL_CASES])
def test_calls_that_cannot_be_used_follow_the_shared_table(
    path: str, serve: Start, panels: Connect, case: Dict[str, Any]
) -> None:
    engine = Submissions(path)
    serve(engine)
    panel = greeted(engine, panels, path)
    for seq, call in enumerate(case["calls"], start=1):
        if isinstance(call, str):
            panel.send_raw(call.encode() + b"\n")
        else:
            panel.send(type="call", seq=seq, fn=call[0], **({"value": call[1]} if call[1:] else {}))
    panel.send(type="call", seq=len(case["calls"]) + 1, fn="_SetBreakeven", value=99)
    submitted = []
    while (hook := engine.next_call()) != ("breakeven", 99):
        submitted.append(hook[1])
    assert submitted == case["submits"]
    for name in ("selected_position", "selected_order"):
        if name in case:
            assert getattr(engine, name) == case[name]
