"""Where the engine's socket is: the variable, the private runtime folder, the fallback."""

from __future__ import annotations

import os
import shutil
from typing import Dict

import pytest

from vorandel_engine import EngineError, engine_socket_path
from vorandel_engine._paths import SOCKET_NAME

UID = os.geteuid()


def private(path: str) -> str:
    os.makedirs(path, exist_ok=True)
    os.chmod(path, 0o700)
    return path


def test_the_variable_wins_when_set_and_not_empty(folder: str) -> None:
    env = {"VORANDEL_ENGINE_SOCKET": f"{folder}/my.sock", "XDG_RUNTIME_DIR": private(folder)}
    assert engine_socket_path(env) == f"{folder}/my.sock"
    env["VORANDEL_ENGINE_SOCKET"] = ""
    assert engine_socket_path(env) == f"{folder}/{SOCKET_NAME}"


def test_a_private_runtime_folder_is_used(folder: str) -> None:
    assert engine_socket_path({"XDG_RUNTIME_DIR": private(folder)}) == f"{folder}/{SOCKET_NAME}"


def _runtime_dir(folder: str, kind: str) -> str:
    """A runtime folder that is not private in one way, for the fallback cases."""
    path = private(f"{folder}/run")
    if kind == "relative":
        return os.path.relpath(path)
    if kind == "link":
        os.symlink(path, f"{folder}/link")
        return f"{folder}/link"
    if kind == "open":
        os.chmod(path, 0o750)
    elif kind == "file":
        shutil.rmtree(path)
        open(path, "w").close()
    elif kind == "missing":
        shutil.rmtree(path)
    elif kind == "other user's":
        if UID != 0:
            pytest.skip("making a folder of another user's needs root")
        os.chown(path, 65534, 65534)
    return path


@pytest.mark.parametrize("kind", ["relative", "link", "open", "file", "missing", "other user's"])
def test_a_runtime_folder_that_is_not_private_falls_back_to_tmpdir(folder: str, kind: str) -> None:
    env = {"XDG_RUNTIME_DIR": _runtime_dir(folder, kind), "TMPDIR": f"{folder}/tmp//"}
    os.mkdir(f"{folder}/tmp")
    assert engine_socket_path(env) == f"{folder}/tmp/vorandel-{UID}/{SOCKET_NAME}"
    st = os.lstat(f"{folder}/tmp/vorandel-{UID}")
    assert st.st_mode & 0o777 == 0o700


@pytest.mark.parametrize("kind", ["open", "link", "other user's"])
def test_a_fallback_folder_that_is_not_private_is_an_error(folder: str, kind: str) -> None:
    os.mkdir(f"{folder}/tmp")
    fallback = f"{folder}/tmp/vorandel-{UID}"
    if kind == "link":
        os.symlink(private(f"{folder}/elsewhere"), fallback)
    else:
        private(fallback)
        if kind == "open":
            os.chmod(fallback, 0o755)
        elif UID != 0:
            pytest.skip("making a folder of another user's needs root")
        else:
            os.chown(fallback, 65534, 65534)
    with pytest.raises(EngineError, match="not a private folder"):
        engine_socket_path({"TMPDIR": f"{folder}/tmp"})


def test_a_fallback_folder_that_cannot_be_made_is_an_error(folder: str) -> None:
    with pytest.raises(EngineError, match="cannot create"):
        engine_socket_path({"TMPDIR": f"{folder}/absent"})


def test_a_path_too_long_for_a_socket_address_is_an_error_not_cut_short(folder: str) -> None:
    fits = "/" + "x" * 106
    env: Dict[str, str] = {"VORANDEL_ENGINE_SOCKET": fits}
    assert engine_socket_path(env) == fits
    env["VORANDEL_ENGINE_SOCKET"] = fits + "x"
    with pytest.raises(EngineError, match="longer than 107 bytes"):
        engine_socket_path(env)
    deep = private(f"{folder}/{'d' * 60}/{'e' * 40}")
    with pytest.raises(EngineError, match="longer than 107 bytes"):
        engine_socket_path({"XDG_RUNTIME_DIR": deep})
