"""The engine's journal: where it goes, by the rule the panel's engine library and every engine
process of this project follow, and the file it is kept in.

The journal goes to VORANDEL_ENGINE_JOURNAL when that is set. Else to standard error when that
is a terminal, where somebody reads it as it comes. Else it is kept: journal.log in the
program's folder of the user's state, $XDG_STATE_HOME/vorandel (when that is an absolute path)
or ~/.local/state/vorandel, made private (mode 0700) when the journal opens, and rotated at
4 MiB with one previous file. The library and engine processes may keep the same file: each
follows the others' rotation.
"""

from __future__ import annotations

import contextlib
import enum
import fcntl
import logging
import os
import sys
import threading
import time
from dataclasses import dataclass
from typing import Iterator, Mapping, Optional

from ._paths import private_folder_fault

log = logging.getLogger("vorandel_engine")

#: A kept journal grows to this size; then it becomes journal.log.1 and a new one starts.
KEPT_JOURNAL_BYTES = 4 << 20


class JournalKind(enum.Enum):
    STANDARD_ERROR = "standard error"
    NAMED = "named"  # a file the user named: appended to, never cut
    KEPT = "kept"  # the journal kept in the user's state folder: bounded, the previous one kept


@dataclass(frozen=True)
class JournalPlace:
    """Where the journal goes."""

    kind: JournalKind = JournalKind.STANDARD_ERROR
    path: str = ""  # the file, when NAMED or KEPT
    fault: str = ""  # STANDARD_ERROR only: why the kept journal has no place, or ""

    @property
    def name(self) -> str:
        """"standard error" or the path."""
        return self.path or JournalKind.STANDARD_ERROR.value


def journal_place(
    environ: Optional[Mapping[str, str]] = None, error_is_terminal: Optional[bool] = None
) -> JournalPlace:
    """Where this process's journal goes, from its environment and its standard error (or
    those given). An empty variable counts as not set."""
    env = os.environ if environ is None else environ
    named = env.get("VORANDEL_ENGINE_JOURNAL", "")
    if named:
        return JournalPlace(JournalKind.NAMED, named)
    if error_is_terminal is None:
        error_is_terminal = os.isatty(2)
    if error_is_terminal:
        return JournalPlace()
    state, home = env.get("XDG_STATE_HOME", ""), env.get("HOME", "")
    if state.startswith("/"):
        folder = f"{state}/vorandel"
    elif home.startswith("/"):
        folder = f"{home}/.local/state/vorandel"
    else:
        return JournalPlace(
            fault="no folder to keep the journal in (neither XDG_STATE_HOME nor HOME is an "
            "absolute path); journal goes to standard error"
        )
    return JournalPlace(JournalKind.KEPT, f"{folder}/journal.log")


def _open_journal(path: str) -> int:
    # O_NOFOLLOW: a symbolic link planted at the journal's place is refused, not followed.
    flags = os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_CLOEXEC | os.O_NOFOLLOW
    return os.open(path, flags, 0o600)


class JournalFormatter(logging.Formatter):
    """"2026-12-16T20:41:03.123Z ticket -: serving on ...": the journal's lines as the engine
    library writes them (UTC), one line per record whatever its text holds."""

    def format(self, record: logging.LogRecord) -> str:
        text = super().format(record)
        stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(record.created))
        flat = text.replace("\r", " ").replace("\n", " ")
        return f"{stamp}.{int(record.msecs):03d}Z ticket -: {flat}"


class JournalHandler(logging.Handler):
    """Writes the journal to its place: the file, or standard error when the place is standard
    error or the file cannot be opened; `error` then says why, for the journal's first line. A
    kept journal's folder is made when missing, and the file is rotated at `kept_bytes`."""

    def __init__(self, place: JournalPlace, kept_bytes: int = KEPT_JOURNAL_BYTES) -> None:
        super().__init__()
        self.place = place
        self.kept_bytes = kept_bytes
        self.error = place.fault
        self._fd: Optional[int] = None
        self.setFormatter(JournalFormatter())
        if place.kind is JournalKind.KEPT:
            fault = private_folder_fault(os.path.dirname(place.path), make_missing=True)
            if fault:
                self.error = f"cannot keep the journal: {fault}; journal goes to standard error"
                return
        if place.kind is not JournalKind.STANDARD_ERROR:
            try:
                self._fd = _open_journal(place.path)
            except OSError as error:
                self.error = (
                    f'cannot open journal "{place.path}": {error.strerror}; '
                    "journal goes to standard error"
                )

    @property
    def to_file(self) -> bool:
        return self._fd is not None

    def emit(self, record: logging.LogRecord) -> None:
        try:
            line = self.format(record) + "\n"
            if self._fd is None:
                sys.stderr.write(line)
                sys.stderr.flush()
                return
            data = line.encode("utf-8", "backslashreplace")
            if self.place.kind is JournalKind.KEPT:
                self._keep_bounded(len(data))
            while data:
                data = data[os.write(self._fd, data) :]
        except OSError:
            pass  # a full disk loses journal lines, never the engine's serving
        except Exception:
            self.handleError(record)

    def _keep_bounded(self, adding: int) -> None:
        """Under the file's lock, one writer rotates the journal when it is full, and any other,
        finding another file at the path (or none), follows to the new one; a file that cannot
        be opened leaves the lines in the old one."""
        assert self._fd is not None
        fd, path = self._fd, self.place.path
        try:
            fcntl.flock(fd, fcntl.LOCK_EX)
        except OSError:
            return
        previous: Optional[int] = None  # closed after the unlock below
        try:
            mine = os.fstat(fd)
            try:
                named = os.lstat(path)
                moved = (mine.st_ino, mine.st_dev) != (named.st_ino, named.st_dev)
            except OSError:
                moved = True
            full = not moved and mine.st_size > 0 and mine.st_size + adding > self.kept_bytes
            if full:
                with contextlib.suppress(OSError):
                    os.rename(path, f"{path}.1")
            if moved or full:
                with contextlib.suppress(OSError):
                    previous, self._fd = fd, _open_journal(path)
        finally:
            fcntl.flock(fd, fcntl.LOCK_UN)
            if previous is not None:
                os.close(previous)

    def close(self) -> None:
        self.acquire()
        try:
            if self._fd is not None:
                os.close(self._fd)
                self._fd = None
        finally:
            self.release()
        super().close()


class _Opened:
    """The process's one journal, open while at least one engine runs: engines that run side
    by side in one process write it together, once each line."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._users = 0
        self._handler: Optional[JournalHandler] = None
        self._level_set = False

    @contextlib.contextmanager
    def __call__(self) -> Iterator[JournalHandler]:
        with self._lock:
            if self._users == 0:
                self._open()
            self._users += 1
            handler = self._handler
        assert handler is not None
        try:
            yield handler
        finally:
            with self._lock:
                self._users -= 1
                if self._users == 0:
                    self._close()

    def _open(self) -> None:
        handler = JournalHandler(journal_place())
        log.addHandler(handler)
        # The journal holds what the engine does, not only what went wrong; a level the
        # engine's author chose stays.
        self._level_set = log.level == logging.NOTSET
        if self._level_set:
            log.setLevel(logging.INFO)
        self._handler = handler
        if handler.error:
            log.warning("%s", handler.error)

    def _close(self) -> None:
        assert self._handler is not None
        log.removeHandler(self._handler)
        self._handler.close()
        self._handler = None
        if self._level_set:
            log.setLevel(logging.NOTSET)


#: `with opened_journal():` keeps the journal open; the Engine's run() does.
opened_journal = _Opened()
