"""Where the engine's socket is, by the same rule the panel's library follows."""

from __future__ import annotations

import contextlib
import errno
import os
import stat
from typing import Mapping, Optional

SOCKET_NAME = "vorandel-engine.sock"
MAX_SOCKET_PATH_BYTES = 107  # what a socket address holds, without its terminating zero


class EngineError(RuntimeError):
    """The engine cannot serve: no safe socket path, or the path is taken. The text says why."""


def _fault(path: str) -> str:
    """What keeps an existing path from being a private folder of the user's; "" when nothing
    does."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return "does not exist"
    except OSError as error:
        return f"cannot be examined: {error.strerror}"
    if stat.S_ISLNK(st.st_mode):
        return "is a symbolic link"
    if not stat.S_ISDIR(st.st_mode):
        return "is not a folder"
    if st.st_uid != os.geteuid():
        return "belongs to another user"
    if st.st_mode & 0o077:
        return f"is open to other users (mode {stat.S_IMODE(st.st_mode):04o})"
    return ""


def private_folder_fault(path: str, make_missing: bool = False) -> str:
    """Why `path` is no private folder of the user's (a real folder, not a link, the user's own
    and closed to everyone else, so that nobody else can plant a file in it): "" when it is
    one, else a phrase that names it. With `make_missing`, a missing folder is made first with
    the folders on its way, each with mode 0700."""
    if not path.startswith("/"):
        return f'"{path}" is not an absolute path'
    if make_missing and not os.path.lexists(path):
        # A folder on the way that cannot be made shows at the last.
        parts = path.split("/")
        for end in range(2, len(parts)):
            with contextlib.suppress(OSError):
                os.mkdir("/".join(parts[:end]), 0o700)
        try:
            os.mkdir(path, 0o700)
        except FileExistsError:
            pass
        except OSError as error:
            return f"{path} cannot be made: {error.strerror}"
    why = _fault(path)
    return f"{path} {why}" if why else ""


def _is_private_folder(path: str) -> bool:
    # Nobody else can plant a socket in such a folder or connect to ours.
    return not private_folder_fault(path)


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
