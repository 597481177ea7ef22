"""The example engine as a user runs it: its own process, a panel on the socket, signals."""

from __future__ import annotations

import os
import signal
import subprocess
import sys
from typing import Callable, Iterator

import pytest
from conftest import TIMEOUT, Panel, wait_until_served

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = os.path.dirname(HERE)
EXAMPLE = os.path.join(PACKAGE, "examples", "paper_engine.py")


@pytest.fixture
def engine(folder: str) -> Iterator[subprocess.Popen]:
    env = {**os.environ, "PYTHONPATH": PACKAGE, "XDG_RUNTIME_DIR": folder}
    env.pop("VORANDEL_ENGINE_SOCKET", None)  # the panel's default place
    process = subprocess.Popen(
        [sys.executable, EXAMPLE],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
    )
    yield process
    if process.poll() is None:
        process.kill()
    process.communicate(timeout=TIMEOUT)


def ended(process: subprocess.Popen, sig: int) -> str:
    """What it printed, once the signal has ended it without a fault."""
    process.send_signal(sig)
    out, err = process.communicate(timeout=TIMEOUT)
    assert process.returncode == 0, err
    assert "Traceback" not in err
    return out


def test_buy_then_close_and_an_order_placed_then_deleted(
    engine: subprocess.Popen, folder: str, panels: Callable[[str], Panel]
) -> None:
    path = f"{folder}/vorandel-engine.sock"
    panel = panels(path)
    state = panel.greet()
    assert (state["digits"], state["max_positions"], state["positions"]) == (5, 20, [])
    panel.calls([("_SetBreakeven", 0), ("_SetSelectedPosition", 0), ("_SetSelectedOrder", 0),
                 ("_ResetAction",), ("_SetLotSize", 0.1), ("_SetBuy", True)])
    assert panel.message()["positions"] == [1]
    panel.calls([("_SetSelectedPosition", 1), ("_ResetAction",), ("_SetLotSize", 0.2),
                 ("_SetOrderPrice", 1.2), ("_SetOrder", True), ("_SetSell", True)])
    assert panel.message()["orders"] == [2]
    panel.calls([("_ResetAction",), ("_SetClose", True), ("_SetSelectedOrder", 2),
                 ("_ResetAction",), ("_SetOrder", True), ("_SetClose", True)])
    assert [panel.message()[lists] for lists in ("positions", "orders")] == [[], []]
    panel.close()
    assert ended(engine, signal.SIGTERM).splitlines() == [
        "command buy lot=0.1",
        "state positions=[1] orders=[]",
        "command sell pending lot=0.2 price=1.2",
        "state positions=[1] orders=[2]",
        "command close position 1",
        "state positions=[] orders=[2]",
        "command delete order 2",
        "state positions=[] orders=[]",
    ]


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM], ids=["SIGINT", "SIGTERM"])
def test_a_signal_ends_it_cleanly_and_removes_the_socket(
    engine: subprocess.Popen, folder: str, sig: int, panels: Callable[[str], Panel]
) -> None:
    path = f"{folder}/vorandel-engine.sock"
    panels(path).greet()  # with a panel connected
    ended(engine, sig)
    assert not os.path.exists(path)


def test_it_refuses_to_start_on_a_served_socket(
    engine: subprocess.Popen, folder: str, panels: Callable[[str], Panel]
) -> None:
    path = f"{folder}/vorandel-engine.sock"
    wait_until_served(path)
    second = subprocess.run(
        [sys.executable, EXAMPLE],
        env={**os.environ, "PYTHONPATH": PACKAGE, "VORANDEL_ENGINE_SOCKET": path},
        capture_output=True, text=True, timeout=TIMEOUT,
    )
    assert second.returncode != 0
    assert "another engine is serving" in second.stderr
    panels(path).greet()  # the first still serves


def test_the_readme_shows_the_example_as_it_is() -> None:
    with open(os.path.join(PACKAGE, "README.md")) as readme:
        shown = readme.read().split("```python\n", 1)[1].split("```\n", 1)[0]
    with open(EXAMPLE) as example:
        assert shown == example.read()
    assert len(shown.splitlines()) < 40
