"""Helpers for the tests: an engine served on a thread, and a panel's end of the socket."""

from __future__ import annotations

import json
import os
import queue
import shutil
import socket
import sys
import tempfile
import threading
import time
from typing import Any, Callable, Dict, Iterable, Iterator, List, Optional, Tuple, TypeVar

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

from vorandel_engine import Command, Engine  # noqa: E402

TIMEOUT = 10.0  # generous: a deadline for polling, never a wait
A = TypeVar("A")
T = TypeVar("T")


def wait_for(condition: Callable[[], Any], what: str, timeout: float = TIMEOUT) -> Any:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.005)
    raise AssertionError(f"timed out waiting for {what}")


def wait_until_served(path: str) -> None:
    """Until the socket takes connections: it exists a moment before it listens."""
    Panel(path).close()


@pytest.fixture(autouse=True)
def state_home(monkeypatch: pytest.MonkeyPatch) -> Iterator[str]:
    """The user's state folder, where an engine keeps its journal: one of the test's own, never
    the user's, for the engines the test runs and the processes it starts."""
    path = tempfile.mkdtemp(prefix="ve-state-", dir="/tmp")
    monkeypatch.setenv("XDG_STATE_HOME", path)
    monkeypatch.delenv("VORANDEL_ENGINE_JOURNAL", raising=False)
    yield path
    shutil.rmtree(path, ignore_errors=True)


@pytest.fixture
def folder() -> Iterator[str]:
    """A short temporary folder: socket paths must fit 107 bytes."""
    path = tempfile.mkdtemp(prefix="ve-", dir="/tmp")
    yield path
    shutil.rmtree(path, ignore_errors=True)


class Recorder(Engine):
    """Records each hook's call as (hook, argument) for the test to take in order."""

    def __init__(self, path: str, **kwargs: Any) -> None:
        super().__init__("recorder", socket_path=path, **kwargs)
        self.calls: "queue.Queue[Tuple[str, Any]]" = queue.Queue()

    def next_call(self) -> Tuple[str, Any]:
        try:
            return self.calls.get(timeout=TIMEOUT)
        except queue.Empty:
            raise AssertionError("the engine called no hook") from None

    def _record(self, hook: str, argument: Any = None) -> None:
        self.calls.put((hook, argument))

    def on_connect(self) -> None:
        self._record("on_connect")

    def on_disconnect(self) -> None:
        self._record("on_disconnect")

    def buy(self, command: Command) -> None:
        self._record("buy", str(command))

    def sell(self, command: Command) -> None:
        self._record("sell", str(command))

    def pending(self, command: Command) -> None:
        self._record("pending", str(command))

    def modify(self, command: Command) -> None:
        self._record("modify", str(command))

    def close(self, command: Command) -> None:
        self._record("close", str(command))

    def delete(self, command: Command) -> None:
        self._record("delete", str(command))

    def pause(self, on: bool) -> None:
        self._record("pause", on)

    def breakeven(self, points: int) -> None:
        self._record("breakeven", points)


class Served:
    """An engine running on its own thread until the test ends."""

    def __init__(self, engine: Engine) -> None:
        self.engine = engine
        self.error: Optional[BaseException] = None
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self) -> None:
        try:
            self.engine.run()
        except BaseException as error:  # handed to the test
            self.error = error

    def stop(self) -> None:
        self.engine.stop()
        self.thread.join(TIMEOUT)
        assert not self.thread.is_alive(), "the engine did not stop"


def closed_at_the_end(
    make: Callable[[A], T], close: Callable[[T], None]
) -> Iterator[Callable[[A], T]]:
    """A fixture's body: `make` for the test, and `close` each one made once the test ends."""
    made: List[T] = []

    def make_one(argument: A) -> T:
        made.append(make(argument))
        return made[-1]

    yield make_one
    for one in made:
        close(one)


@pytest.fixture
def serve() -> Iterator[Callable[[Engine], Served]]:
    yield from closed_at_the_end(Served, Served.stop)


class Panel:
    """The panel's end: raw lines out, messages in."""

    def __init__(self, path: str) -> None:
        self.sock = wait_for(lambda: self._connect(path), f"a connection to {path}")
        self.sock.settimeout(TIMEOUT)
        self.buffer = b""
        self.seq = 0

    @staticmethod
    def _connect(path: str) -> Optional[socket.socket]:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(path)
        except (FileNotFoundError, ConnectionRefusedError):
            sock.close()
            return None
        return sock

    def send_raw(self, data: bytes) -> None:
        self.sock.sendall(data)

    def send(self, **message: Any) -> None:
        self.send_raw(json.dumps(message).encode() + b"\n")

    def hello(self, protocol: int = 1) -> None:
        self.send(type="hello", protocol=protocol, role="panel")

    def call(self, fn: str, *value: Any) -> None:
        self.seq += 1
        message: Dict[str, Any] = {"type": "call", "seq": self.seq, "fn": fn}
        if value:
            message["value"] = value[0]
        self.send(**message)

    def calls(self, calls: Iterable[Tuple[Any, ...]]) -> None:
        """Each (fn,) or (fn, value) in order."""
        for fn, *value in calls:
            self.call(fn, *value)

    def message(self) -> Dict[str, Any]:
        while b"\n" not in self.buffer:
            data = self.sock.recv(65536)
            assert data, f"the engine closed the connection; unread: {self.buffer!r}"
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def greet(self) -> Dict[str, Any]:
        """Hello both ways; returns the state that follows the engine's hello."""
        self.hello()
        hello = self.message()
        assert hello == {"type": "hello", "protocol": 1, "role": "engine", "name": hello["name"]}
        state = self.message()
        assert state["type"] == "state"
        return state

    def closed(self) -> bool:
        """True when the engine closes the connection before sending anything more."""
        try:
            return self.sock.recv(65536) == b""
        except ConnectionResetError:
            return True

    def close(self) -> None:
        self.sock.close()


@pytest.fixture
def panels() -> Iterator[Callable[[str], Panel]]:
    yield from closed_at_the_end(Panel, Panel.close)
