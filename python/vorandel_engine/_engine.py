"""The engine process's side of the protocol: a Unix socket served to one panel at a time."""

from __future__ import annotations

import contextlib
import logging
import math
import os
import selectors
import signal
import socket
import stat
import struct
import threading
import time
from dataclasses import replace
from functools import partial
from typing import Any, Callable, Dict, Iterable, Iterator, Optional, Tuple

from ._commands import MISSING, Action, Breakeven, Command, CommandAssembler, Pause
from ._journal import opened_journal
from ._paths import EngineError, engine_socket_path
from ._protocol import (
    INT64_MAX,
    MAX_COUNT,
    PROTOCOL_VERSION,
    BadMessage,
    LineReader,
    State,
    decode,
    encode,
    int_in,
    is_int,
)

log = logging.getLogger("vorandel_engine")

MAX_UNSENT_BYTES = 1 << 20  # a panel that leaves this much unread is not reading
_WARN = logging.WARNING
_PEERCRED = struct.Struct("3i")  # pid, uid, gid


class CommandRefused(Exception):
    """Raised by a command hook (`buy` ... `delete`, `on_command`): the engine refuses the
    command, for the reason given. The panel is told, and shows it to the trader."""


def _peer_uid(conn: socket.socket) -> int:
    uid: int
    _, uid, _ = _PEERCRED.unpack(
        conn.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, _PEERCRED.size)
    )
    return uid


def _is_live(path: str) -> bool:
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.connect(path)
    except ConnectionRefusedError:
        return False
    except OSError as error:
        raise EngineError(f"cannot tell whether {path} is in use: {error.strerror}") from None
    finally:
        probe.close()
    return True


def _listen(path: str) -> Tuple[socket.socket, Tuple[int, int]]:
    """The listening socket on path, and the identity of its file. A socket file that nobody
    serves (left by an engine that was killed) is replaced; a served one, or anything that is
    not a socket, is left alone and refused."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        pass
    else:
        if not stat.S_ISSOCK(st.st_mode):
            raise EngineError(f"{path} exists and is not a socket")
        if _is_live(path):
            raise EngineError(f"another engine is serving {path}")
        log.info("replacing the stale socket %s", path)
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    # Only this user may connect, whatever folder the socket was put in.
    old_umask = os.umask(0o177)
    try:
        listener.bind(path)
    except OSError as error:
        listener.close()
        raise EngineError(f"cannot listen on {path}: {error.strerror}") from None
    finally:
        os.umask(old_umask)
    listener.listen(4)
    listener.setblocking(False)
    st = os.lstat(path)
    return listener, (st.st_dev, st.st_ino)


def _remove_if_ours(path: str, identity: Tuple[int, int]) -> None:
    # A later engine may have replaced our file after we stopped serving it; that one stays.
    with contextlib.suppress(OSError):
        st = os.lstat(path)
        if (st.st_dev, st.st_ino) == identity:
            os.unlink(path)


class DropLog:
    """Logs the lines dropped from the panel, at most 10 a second and then how many more, so
    a panel that sends garbage cannot flood the log."""

    LIMIT = 10

    def __init__(self, clock: Callable[[], float] = time.monotonic) -> None:
        self._clock = clock
        self._since = -math.inf
        self._logged = 0
        self._silenced = 0

    def __call__(self, why: str) -> None:
        now = self._clock()
        if now - self._since >= 1.0:
            if self._silenced:
                log.warning("dropped %d more lines from the panel", self._silenced)
            self._since, self._logged, self._silenced = now, 0, 0
        if self._logged < self.LIMIT:
            self._logged += 1
            log.warning("dropped a line from the panel: %s", why)
        else:
            self._silenced += 1


class _Refusals:
    """Logs a refused connection only when the reason changed: a panel that tries again every
    200 ms and is refused each time leaves one line, until a panel connects or goes."""

    def __init__(self) -> None:
        self._last: Optional[str] = None

    def __call__(self, why: str) -> None:
        if why != self._last:
            log.warning("%s", why)
            self._last = why

    def forget(self) -> None:
        self._last = None


class _Panel:
    """One connected panel: its bytes in and out, and its calls so far."""

    def __init__(self, conn: socket.socket) -> None:
        self.conn = conn
        self.reader = LineReader()
        self.unsent = bytearray()
        self.greeted = False  # its hello came and ours went back
        self.assembler = CommandAssembler()
        self.sent_state: Optional[State] = None


class Engine:
    """An engine process. Subclass it, override the hooks you need, and call `run()`.

    Every hook runs on the thread that called `run()`, one at a time; an exception in a hook
    is logged and the engine goes on serving. A command hook refuses its command by raising
    CommandRefused with the reason, which the panel shows the trader. The state the hooks
    `publish` reaches the panel once the hook returns, and only when it differs from the last
    one the panel got.
    """

    def __init__(
        self,
        name: str = "vorandel_engine",
        *,
        socket_path: Optional[str] = None,
        tick_interval: Optional[float] = None,
        shared: bool = True,
        digits: int = 0,
        max_positions: int = MAX_COUNT,
        max_orders: int = MAX_COUNT,
    ) -> None:
        """`name` goes to the panel in the hello. `socket_path` None serves where the panel
        looks (VORANDEL_ENGINE_SOCKET, else the private runtime folder), read by `run()`.
        `tick_interval` is the period of `on_tick` in seconds; None for no ticks."""
        if tick_interval is not None and not tick_interval > 0:
            raise ValueError("tick_interval must be a positive number of seconds or None")
        self.name = name
        self.socket_path = socket_path
        self.tick_interval = tick_interval
        self._state = State(shared, digits, max_positions, max_orders)
        self._panel: Optional[_Panel] = None
        self._selector: Optional[selectors.BaseSelector] = None
        self._stopping = False
        self._dropped = DropLog()
        self._refused = _Refusals()
        self._wake_recv, self._wake_send = socket.socketpair()
        self._wake_recv.setblocking(False)
        self._wake_send.setblocking(False)

    # -- Hooks: override these. ---------------------------------------------------------

    def on_connect(self) -> None:
        """A panel has connected and said hello; the current state goes to it next."""

    def on_disconnect(self) -> None:
        """The panel has gone. A command it opened but did not submit is dropped."""

    def on_tick(self) -> None:
        """Every `tick_interval` seconds while the engine runs, with or without a panel."""

    def on_command(self, command: Command) -> None:
        """Every submitted command. This one refuses a command with an unusable value, then
        calls buy, sell, pending, modify, close or delete."""
        if command.unusable:
            raise CommandRefused(f"unusable {', '.join(sorted(command.unusable))}")
        if command.action is Action.MODIFY:
            self.modify(command)
        elif command.action is Action.CLOSE:
            (self.delete if command.pending else self.close)(command)
        elif command.pending:
            self.pending(command)
        else:
            (self.buy if command.action is Action.BUY else self.sell)(command)

    def buy(self, command: Command) -> None:
        """Open a position at the market, buying `command.lot`."""
        self._unsupported(command)

    def sell(self, command: Command) -> None:
        """Open a position at the market, selling `command.lot`."""
        self._unsupported(command)

    def pending(self, command: Command) -> None:
        """Place a pending order of `command.lot` at `command.price`; `command.action` is
        Action.BUY or Action.SELL."""
        self._unsupported(command)

    def modify(self, command: Command) -> None:
        """Set stop loss and take profit (and, when `command.pending`, the price) of the
        ticket `command.ticket`; a value that is None stays as it is, 0 removes it."""
        self._unsupported(command)

    def close(self, command: Command) -> None:
        """Close the position `command.ticket` (0 when none is selected)."""
        self._unsupported(command)

    def delete(self, command: Command) -> None:
        """Delete the pending order `command.ticket` (0 when none is selected)."""
        self._unsupported(command)

    def pause(self, on: bool) -> None:
        """Pause on new bar, switched on or off; not a command, it acts at once."""

    def breakeven(self, points: int) -> None:
        """Breakeven in points, passed on unchanged (0 is off); it acts at once."""

    # -- Refusals -------------------------------------------------------------------------

    def refuse(self, command: Command, reason: str) -> None:
        """Refuses `command` for `reason`: logged, and told to the panel, which shows the
        trader "command refused: <command>: <reason>". For a refusal known only after the hook
        returned (a venue's answer, in `on_tick`); in a hook, raise CommandRefused. Call it
        from the hooks, like `publish`."""
        log.warning("refused %s: %s", command, reason)
        self._tell(f"command refused: {command}: {reason}")

    # -- State ----------------------------------------------------------------------------

    def publish(
        self,
        *,
        positions: Optional[Iterable[int]] = None,
        orders: Optional[Iterable[int]] = None,
        shared: Optional[bool] = None,
        digits: Optional[int] = None,
        max_positions: Optional[int] = None,
        max_orders: Optional[int] = None,
    ) -> bool:
        """Changes the fields given, the others stay; True when the state changed. Raises
        TypeError or ValueError, and changes nothing, when a value is outside what the panel
        accepts: at most 100 distinct tickets per list, each 1 to 2^63 - 1; digits 0 to 8;
        maxima 0 to 100."""
        changes: Dict[str, Any] = {
            name: value
            for name, value in (
                ("shared", shared),
                ("digits", digits),
                ("max_positions", max_positions),
                ("max_orders", max_orders),
                ("positions", None if positions is None else tuple(positions)),
                ("orders", None if orders is None else tuple(orders)),
            )
            if value is not None
        }
        before, self._state = self._state, replace(self._state, **changes)
        return self._state != before

    @property
    def state(self) -> State:
        return self._state

    @property
    def positions(self) -> Tuple[int, ...]:
        return self._state.positions

    @property
    def orders(self) -> Tuple[int, ...]:
        return self._state.orders

    @property
    def shared(self) -> bool:
        return self._state.shared

    @shared.setter
    def shared(self, value: bool) -> None:
        self.publish(shared=value)

    @property
    def digits(self) -> int:
        return self._state.digits

    @digits.setter
    def digits(self, value: int) -> None:
        self.publish(digits=value)

    @property
    def max_positions(self) -> int:
        return self._state.max_positions

    @max_positions.setter
    def max_positions(self, value: int) -> None:
        self.publish(max_positions=value)

    @property
    def max_orders(self) -> int:
        return self._state.max_orders

    @max_orders.setter
    def max_orders(self, value: int) -> None:
        self.publish(max_orders=value)

    @property
    def connected(self) -> bool:
        """True while a panel that has said hello is connected."""
        return self._panel is not None and self._panel.greeted

    @property
    def selected_position(self) -> int:
        """The panel's selected position; 0 for none or without a panel."""
        return self._panel.assembler.selected_position if self._panel else 0

    @property
    def selected_order(self) -> int:
        """The panel's selected pending order; 0 for none or without a panel."""
        return self._panel.assembler.selected_order if self._panel else 0

    # -- Serving --------------------------------------------------------------------------

    def run(self) -> None:
        """Serves until `stop()`, SIGINT or SIGTERM (caught while running on the main thread),
        then closes the connection and removes the socket file. Raises EngineError when it
        cannot serve: no safe socket path, another engine on it, or a file in its place. The
        journal is open meanwhile (see "The journal" in the README): the log `vorandel_engine`
        and the logs under it go where the panel's engine library journals."""
        with opened_journal():
            self._run()

    def _run(self) -> None:
        path = self.socket_path or engine_socket_path()
        listener, identity = _listen(path)
        log.info("%s serving on %s", self.name, path)
        with contextlib.ExitStack() as stack:
            stack.callback(_remove_if_ours, path, identity)
            stack.enter_context(listener)
            self._selector = stack.enter_context(selectors.DefaultSelector())
            stack.callback(self._stopped)
            stack.enter_context(self._stop_on_signals())
            self._serve(listener)
        log.info("stopped serving on %s", path)

    def stop(self) -> None:
        """Ends `run()` soon; safe from any thread and from a signal handler."""
        self._stopping = True
        with contextlib.suppress(OSError):
            self._wake_send.send(b"\0")

    def _stopped(self) -> None:
        if self._panel is not None:
            self._drop(self._panel, "the engine stops")
        self._selector = None
        self._stopping = False

    @contextlib.contextmanager
    def _stop_on_signals(self) -> Iterator[None]:
        if threading.current_thread() is not threading.main_thread():
            yield  # only the main thread may set signal handlers
            return
        signals = (signal.SIGINT, signal.SIGTERM)
        previous = {sig: signal.signal(sig, lambda *_: self.stop()) for sig in signals}
        try:
            yield
        finally:
            for sig, handler in previous.items():
                signal.signal(sig, handler)

    def _serve(self, listener: socket.socket) -> None:
        assert self._selector is not None
        self._selector.register(listener, selectors.EVENT_READ, lambda _: self._accept(listener))
        self._selector.register(self._wake_recv, selectors.EVENT_READ, lambda _: self._drain())
        interval = self.tick_interval
        next_tick = math.inf if interval is None else time.monotonic() + interval
        while not self._stopping:
            timeout = None if interval is None else max(0.0, next_tick - time.monotonic())
            # The listener goes last: a panel that closed and a new one that connected in the
            # same round must not find the old one still there.
            ready = self._selector.select(timeout)
            for key, events in sorted(ready, key=lambda item: item[0].fileobj is listener):
                key.data(events)
            if interval is not None and time.monotonic() >= next_tick:
                self._guarded(self.on_tick)
                next_tick = max(next_tick + interval, time.monotonic())

    def _drain(self) -> None:
        with contextlib.suppress(OSError):
            while self._wake_recv.recv(512):
                pass

    def _accept(self, listener: socket.socket) -> None:
        try:
            conn, _ = listener.accept()
        except (BlockingIOError, InterruptedError, ConnectionAbortedError):
            return
        try:
            uid = _peer_uid(conn)
        except OSError as error:
            self._refused(f"refused a connection whose user is unknown: {error.strerror}")
            conn.close()
            return
        if uid != os.geteuid():
            self._refused(f"refused a connection from uid {uid}: not this engine's user")
            conn.close()
            return
        conn.setblocking(False)
        if self._panel is not None:
            self._refused("refused a second panel: one is connected")
            with contextlib.suppress(OSError):
                conn.send(encode({"type": "error", "text": "another panel is connected"}))
            conn.close()
            return
        log.info("a panel connected")
        self._refused.forget()
        self._panel = panel = _Panel(conn)
        assert self._selector is not None
        # Bound to this panel: an event that was already due for a closed one finds it gone.
        self._selector.register(conn, selectors.EVENT_READ, partial(self._on_events, panel))

    def _on_events(self, panel: _Panel, events: int) -> None:
        if self._panel is not panel:
            return
        if events & selectors.EVENT_WRITE:
            self._write(panel)
        if events & selectors.EVENT_READ and self._panel is panel:
            self._read(panel)

    def _read(self, panel: _Panel) -> None:
        try:
            data = panel.conn.recv(65536)
        except (BlockingIOError, InterruptedError):
            return
        except OSError as error:
            self._drop(panel, f"reading failed: {error.strerror}")
            return
        if not data:
            self._drop(panel, "it closed the connection")
            return
        panel.reader.feed(
            data,
            lambda line: self._on_line(panel, line),
            lambda: self._lost(panel, "longer than 65536 bytes"),
        )

    def _on_line(self, panel: _Panel, line: bytes) -> None:
        if self._panel is not panel:
            return  # closed by an earlier line of the same read
        try:
            message = decode(line)
        except BadMessage as error:
            self._lost(panel, str(error))
            return
        if not panel.greeted:
            self._greet(panel, message)
        elif message["type"] == "call":
            self._on_call(panel, message)
        else:
            log.debug("ignored a message of type %r", message["type"])

    def _greet(self, panel: _Panel, message: Dict[str, Any]) -> None:
        if message["type"] != "hello":
            self._drop(panel, f"its first message is {message['type']!r}, not a hello", _WARN)
            return
        protocol, role = message.get("protocol"), message.get("role")
        if not is_int(protocol) or not isinstance(role, str):
            self._dropped("a hello without an integer protocol and a string role")
            return
        if protocol != PROTOCOL_VERSION:
            self._drop(panel, f"it speaks protocol {protocol}, not {PROTOCOL_VERSION}", _WARN)
            return
        if role != "panel":
            self._drop(panel, f"it says it is a {role!r}, not a panel", _WARN)
            return
        panel.greeted = True
        hello = {"type": "hello", "protocol": PROTOCOL_VERSION, "role": "engine", "name": self.name}
        self._send(panel, hello)
        log.info("the panel said hello")
        self._guarded(self.on_connect)

    def _on_call(self, panel: _Panel, message: Dict[str, Any]) -> None:
        # seq as the library's decoder takes it: 1 to 2^63 - 1.
        seq, fn = int_in(message.get("seq"), 1, INT64_MAX), message.get("fn")
        if seq is None or not isinstance(fn, str):
            self._lost(panel, "a call without a valid seq and fn", fn)
            return
        try:
            event = panel.assembler.call(seq, fn, message.get("value", MISSING))
        except BadMessage as error:
            self._lost(panel, f"call {seq}: {error}", fn)
            return
        if isinstance(event, Command):
            log.info("command %d: %s", seq, event)
            self._command(event)
        elif isinstance(event, Pause):
            self._guarded(self.pause, event.on)
        elif isinstance(event, Breakeven):
            self._guarded(self.breakeven, event.points)

    def _lost(self, panel: _Panel, why: str, fn: object = None) -> None:
        """Drops a line that may have been one of the panel's calls, and the open command with
        it: the command must not run without it (a lost `_SetOrder` would turn a Delete into
        a Close). A lost selection selects none."""
        if panel.assembler.lost(fn):
            why += "; the open command with it"
        self._dropped(why)

    def _send_state(self) -> None:
        panel = self._panel
        if panel is not None and panel.greeted and panel.sent_state != self._state:
            panel.sent_state = self._state
            self._send(panel, self._state.message())

    def _send(self, panel: _Panel, message: Dict[str, Any]) -> None:
        panel.unsent += encode(message)
        if len(panel.unsent) > MAX_UNSENT_BYTES:
            self._drop(panel, "it has stopped reading", _WARN)
            return
        self._write(panel)

    def _write(self, panel: _Panel) -> None:
        # Never blocks: what the socket does not take now waits for the selector's next
        # "writable", and a panel that never reads is dropped by _send's bound.
        try:
            sent = panel.conn.send(panel.unsent)
        except (BlockingIOError, InterruptedError):
            sent = 0
        except OSError as error:
            self._drop(panel, f"writing failed: {error.strerror}")
            return
        del panel.unsent[:sent]
        events = selectors.EVENT_READ | (selectors.EVENT_WRITE if panel.unsent else 0)
        assert self._selector is not None
        self._selector.modify(panel.conn, events, partial(self._on_events, panel))

    def _drop(self, panel: _Panel, why: str, level: int = logging.INFO) -> None:
        log.log(level, "closed the panel's connection: %s", why)
        self._refused.forget()
        if self._selector is not None:
            with contextlib.suppress(KeyError, ValueError):
                self._selector.unregister(panel.conn)
        panel.conn.close()
        self._panel = None
        if not panel.greeted:
            return
        if panel.assembler.command_open:
            log.info("dropped the command the panel opened but did not submit")
        self._guarded(self.on_disconnect)

    def _command(self, command: Command) -> None:
        """Runs the command's hooks; a command they did not carry out is told to the panel."""
        try:
            self.on_command(command)
        except CommandRefused as refusal:
            self.refuse(command, str(refusal))
        except Exception as error:  # a fault in the user's engine must not end the serving
            log.exception("on_command failed")
            self._tell(
                f"command failed: {command}: {type(error).__name__} in the engine "
                "(see its journal)"
            )
        self._send_state()

    def _tell(self, text: str) -> None:
        """An error message to the panel, if one is connected: what its user must know."""
        panel = self._panel
        if panel is not None and panel.greeted:
            self._send(panel, {"type": "error", "text": text})

    def _guarded(self, hook: Callable[..., None], *args: Any) -> None:
        """Runs a hook, then sends what it published."""
        try:
            hook(*args)
        except Exception:  # a fault in the user's engine must not end the serving
            log.exception("%s failed", getattr(hook, "__name__", hook))
        self._send_state()

    def _unsupported(self, command: Command) -> None:
        raise CommandRefused("this engine does not support it")
