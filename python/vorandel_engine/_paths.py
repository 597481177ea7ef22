"""Where the engine's socket is, by the same rule the panel's library follows."""

from __future__ import annotations

import errno
import os
import stat
from typing import Mapping, Optional

SOCKET_NAME = "vorandel-engine.sock"
MAX_SOCKET_PATH_BYTES = 107  # what a socket address holds, without its terminating zero


class EngineError(RuntimeError):
    """The engine cannot serve: no safe socket path, or the path is taken. The text says why."""


def _is_private_folder(path: str) -> bool:
    # A real folder (not a link), ours, closed to everyone else: nobody else can plant a
    # socket in it or connect to ours.
    try:
        st = os.lstat(path)
    except OSError:
        return False
    return stat.S_ISDIR(st.st_mode) and st.st_uid == os.geteuid() and st.st_mode & 0o077 == 0


def private_runtime_folder(environ: Optional[Mapping[str, str]] = None) -> str:
    """$XDG_RUNTIME_DIR when it is an absolute path to a private folder, else vorandel-<uid>
    under $TMPDIR (or /tmp), created with mode 0700 and used only when it is private too."""
    env = os.environ if environ is None else environ
    runtime = env.get("XDG_RUNTIME_DIR", "")
    if runtime.startswith("/") and _is_private_folder(runtime):
        return runtime
    tmp = env.get("TMPDIR", "")
    if not tmp.startswith("/"):
        tmp = "/tmp"
    folder = f"{tmp.rstrip('/') or '/'}/vorandel-{os.geteuid()}"
    try:
        os.mkdir(folder, 0o700)
    except OSError as error:
        if error.errno != errno.EEXIST:
            raise EngineError(f"cannot create {folder}: {error.strerror}") from None
    if not _is_private_folder(folder):
        raise EngineError(
            f"{folder} is not a private folder (a folder of this user's, mode 0700)"
        )
    return folder


def engine_socket_path(environ: Optional[Mapping[str, str]] = None) -> str:
    """VORANDEL_ENGINE_SOCKET when it is set and not empty, else vorandel-engine.sock in the
    user's private runtime folder. A path too long for a socket address is an error, never
    cut short: a shortened path would be another socket."""
    env = os.environ if environ is None else environ
    path = env.get("VORANDEL_ENGINE_SOCKET", "") or f"{private_runtime_folder(env)}/{SOCKET_NAME}"
    if len(os.fsencode(path)) > MAX_SOCKET_PATH_BYTES:
        raise EngineError(
            f"the socket path is longer than {MAX_SOCKET_PATH_BYTES} bytes: {path}"
        )
    return path
