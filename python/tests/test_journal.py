"""Where the engine's journal goes, by the rule the panel's engine library follows, and how the
kept journal is kept: its place, its folder, its bound, and a writer beside it."""

from __future__ import annotations

import logging
import os
import pty
import re
import select
import subprocess
import sys
import time
from typing import Callable, Dict, List, Optional

import pytest
from conftest import TIMEOUT, Panel

from vorandel_engine._journal import (
    JournalHandler,
    JournalKind,
    JournalPlace,
    journal_place,
    opened_journal,
)

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = os.path.dirname(HERE)
EXAMPLE = os.path.join(PACKAGE, "examples", "paper_engine.py")
KEPT, NAMED, ERR = JournalKind.KEPT, JournalKind.NAMED, JournalKind.STANDARD_ERROR
LINE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z ticket -: (.*)$")


# Each row: the environment, whether standard error is a terminal, the kind and the path.
PLACES = [
    # A file the user names wins, terminal or not.
    ({"VORANDEL_ENGINE_JOURNAL": "/j/e.log", "HOME": "/h"}, True, NAMED, "/j/e.log"),
    ({"VORANDEL_ENGINE_JOURNAL": "/j/e.log"}, False, NAMED, "/j/e.log"),
    # On a terminal somebody reads it as it comes.
    ({"VORANDEL_ENGINE_JOURNAL": "", "HOME": "/h"}, True, ERR, ""),
    # Else it is kept in the user's state folder.
    ({"XDG_STATE_HOME": "/s", "HOME": "/h"}, False, KEPT, "/s/vorandel/journal.log"),
    ({"HOME": "/h"}, False, KEPT, "/h/.local/state/vorandel/journal.log"),
    ({"XDG_STATE_HOME": "", "HOME": "/h"}, False, KEPT, "/h/.local/state/vorandel/journal.log"),
    # A relative XDG_STATE_HOME is no place: the variables' own rule.
    ({"XDG_STATE_HOME": "state", "HOME": "/h"}, False, KEPT,
     "/h/.local/state/vorandel/journal.log"),
    ({"XDG_STATE_HOME": "state", "HOME": "h"}, False, ERR, ""),
    ({}, False, ERR, ""),
]


@pytest.mark.parametrize("env, terminal, kind, path", PLACES)
def test_the_place_comes_from_the_environment_and_the_terminal(
    env: Dict[str, str], terminal: bool, kind: JournalKind, path: str
) -> None:
    place = journal_place(env, terminal)
    assert (place.kind, place.path) == (kind, path)
    # Only the journal that found no place says why it is on standard error.
    assert bool(place.fault) == (kind is ERR and not terminal)


def record(text: str) -> logging.LogRecord:
    return logging.LogRecord("vorandel_engine", logging.INFO, __file__, 1, text, None, None)


def padded(i: int) -> logging.LogRecord:
    return record(f"line {i:04d} of the journal, padded to length")


def kept(state: str) -> JournalPlace:
    return JournalPlace(KEPT, f"{state}/deeper/vorandel/journal.log")


def read(path: str) -> str:
    with open(path) as file:
        return file.read()


def lines_of(text: str) -> List[str]:
    """The texts of the journal's lines in `text`."""
    return [m.group(1) for m in map(LINE.match, text.splitlines()) if m]


def test_the_kept_journals_folder_is_made_private_with_the_folders_on_its_way(
    state_home: str,
) -> None:
    place = kept(state_home)
    handler = JournalHandler(place)
    assert (handler.error, handler.to_file) == ("", True)
    handler.handle(record("first\nsecond"))
    handler.close()
    for folder in (f"{state_home}/deeper", f"{state_home}/deeper/vorandel"):
        assert os.stat(folder).st_mode & 0o7777 == 0o700
    assert os.stat(place.path).st_mode & 0o7777 == 0o600
    # One line per entry, whatever its text holds, as the engine library writes them.
    assert lines_of(read(place.path)) == ["first second"]


def test_the_kept_journal_is_rotated_at_its_bound_keeping_one_previous_file(
    state_home: str,
) -> None:
    place = kept(state_home)
    line_bytes = len(JournalHandler(JournalPlace()).format(padded(0))) + 1
    bound = 10 * line_bytes
    handler = JournalHandler(place, bound)
    for i in range(35):
        handler.handle(padded(i))
    handler.close()
    current, previous = read(place.path), read(place.path + ".1")
    assert not os.path.exists(place.path + ".2")
    # Each file holds up to the bound; together they are the newest lines, in order.
    assert len(current) <= bound and len(previous) == bound
    assert lines_of(previous + current) == [padded(i).getMessage() for i in range(20, 35)]


def test_another_writer_follows_its_rotation(state_home: str) -> None:
    """The library and an engine process may keep the same journal: when one rotates it, the
    other goes on in the new file."""
    place = kept(state_home)
    bound = 3 * (len(JournalHandler(JournalPlace()).format(padded(0))) + 1)
    first, second = JournalHandler(place, bound), JournalHandler(place, bound)
    for i in range(4):
        first.handle(padded(i))
    second.handle(record("from the second writer"))
    assert "from the second writer" not in read(place.path + ".1")
    assert read(place.path).count("from the second writer") == 1
    first.close()
    second.close()


def make_file(path: str) -> None:
    open(path, "w").close()


def make_open_folder(path: str) -> None:
    os.mkdir(path, 0o755)
    os.chmod(path, 0o755)


def make_link(path: str) -> None:
    os.mkdir(path + "-real", 0o700)
    os.symlink(path + "-real", path)


# Each row: what is in the place of the folder named, and why the journal is not kept there.
FAULTS = [
    (make_file, "{p}/vorandel cannot be made: Not a directory"),
    (make_open_folder, "{p}/vorandel is open to other users (mode 0755)"),
    (make_link, "{p}/vorandel is a symbolic link"),
]


@pytest.mark.parametrize("make, why", FAULTS, ids=["a file", "open to others", "a link"])
def test_a_folder_that_cannot_keep_it_sends_it_to_standard_error_saying_why_once(
    state_home: str, monkeypatch: pytest.MonkeyPatch, capsys: pytest.CaptureFixture[str],
    make: Callable[[str], None], why: str,
) -> None:
    broken = f"{state_home}/broken"
    if make is make_file:
        make_file(broken)
    else:
        os.mkdir(broken, 0o700)
        make(f"{broken}/vorandel")
    monkeypatch.setenv("XDG_STATE_HOME", broken)
    with opened_journal() as handler:
        logging.getLogger("vorandel_engine").info("an engine's line")
    assert not handler.to_file
    assert lines_of(capsys.readouterr().err) == [
        f"cannot keep the journal: {why.format(p=broken)}; journal goes to standard error",
        "an engine's line",
    ]


def test_a_link_in_a_named_journals_place_is_refused(state_home: str) -> None:
    target = f"{state_home}/elsewhere.log"
    os.symlink(target, f"{state_home}/journal.log")
    handler = JournalHandler(JournalPlace(NAMED, f"{state_home}/journal.log"))
    assert not handler.to_file
    assert handler.error.startswith(f'cannot open journal "{state_home}/journal.log": ')
    assert not os.path.exists(target)


class Example:
    """The example engine in a process of its own, its standard error a terminal or a pipe."""

    def __init__(self, socket: str, terminal: bool, env: Dict[str, str]) -> None:
        self.master: Optional[int] = None
        err: int = subprocess.PIPE
        if terminal:
            self.master, err = pty.openpty()
        self.process = subprocess.Popen(
            [sys.executable, EXAMPLE],
            env={**os.environ, "PYTHONPATH": PACKAGE, "VORANDEL_ENGINE_SOCKET": socket, **env},
            stdout=subprocess.DEVNULL, stderr=err,
        )
        if self.master is not None:
            os.close(err)
        self.shown = b""

    def terminal(self, until: str) -> str:
        """What its terminal shows, once it shows `until`."""
        assert self.master is not None
        deadline = time.monotonic() + TIMEOUT
        while until.encode() not in self.shown and time.monotonic() < deadline:
            if select.select([self.master], [], [], 0.05)[0]:
                self.shown += os.read(self.master, 4096)
        return self.shown.decode()

    def end(self) -> str:
        self.process.terminate()
        _, err = self.process.communicate(timeout=TIMEOUT)
        if self.master is not None:
            os.close(self.master)
        assert self.process.returncode == 0, err
        return err.decode() if err else ""


@pytest.mark.parametrize("terminal, named", [(True, False), (False, False), (False, True)],
                         ids=["on a terminal", "without one", "named"])
def test_an_engine_process_journals_where_the_rule_says(
    folder: str, state_home: str, panels: Callable[[str], Panel], terminal: bool, named: bool
) -> None:
    socket, mine = f"{folder}/engine.sock", f"{folder}/mine.log"
    engine = Example(socket, terminal, {"VORANDEL_ENGINE_JOURNAL": mine} if named else {})
    panels(socket).greet()  # it serves, and has journalled that it does
    kept = f"{state_home}/vorandel/journal.log"
    serving = f"paper_engine.py serving on {socket}"
    if terminal:
        assert serving in lines_of(engine.terminal(serving).replace("\r", ""))
    err = engine.end()
    assert serving not in err  # never to standard error that is no terminal
    place = mine if named else kept
    if terminal:
        assert not os.path.exists(kept) and not os.path.exists(mine)
    else:
        assert serving in lines_of(read(place))
