"""Write an engine process for the Vorandel panel: subclass `Engine`, override the hooks for
the commands you serve, publish your positions and orders, and call `run()`. A command hook
refuses its command by raising `CommandRefused`, which the panel shows the trader."""

from ._commands import UNUSABLE, Action, Command
from ._engine import CommandRefused, Engine
from ._paths import EngineError, engine_socket_path
from ._protocol import MAX_COUNT, MAX_DIGITS, MAX_TICKETS, PROTOCOL_VERSION, State

__all__ = [
    "Action",
    "Command",
    "CommandRefused",
    "Engine",
    "EngineError",
    "MAX_COUNT",
    "MAX_DIGITS",
    "MAX_TICKETS",
    "PROTOCOL_VERSION",
    "State",
    "UNUSABLE",
    "engine_socket_path",
]
