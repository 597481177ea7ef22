#!/usr/bin/env python3
"""A tiny paper engine: positions open and close, orders are placed and deleted, never filled."""
from typing import Any

from vorandel_engine import Command, Engine


class PaperEngine(Engine):
    last_ticket = 0

    def on_command(self, command: Command) -> None:
        print(f"command {command}", flush=True)
        super().on_command(command)  # refuses unusable values, then calls buy, sell, ...

    def update(self, **lists: Any) -> None:
        if self.publish(**lists):
            print(f"state positions={list(self.positions)} orders={list(self.orders)}", flush=True)

    def buy(self, command: Command) -> None:
        if len(self.positions) < self.max_positions:
            self.last_ticket += 1
            self.update(positions=[*self.positions, self.last_ticket])

    sell = buy

    def pending(self, command: Command) -> None:
        if len(self.orders) < self.max_orders:
            self.last_ticket += 1
            self.update(orders=[*self.orders, self.last_ticket])

    def close(self, command: Command) -> None:
        self.update(positions=[t for t in self.positions if t != command.ticket])

    def delete(self, command: Command) -> None:
        self.update(orders=[t for t in self.orders if t != command.ticket])


if __name__ == "__main__":
    PaperEngine("paper_engine.py", digits=5, max_positions=20, max_orders=20).run()
