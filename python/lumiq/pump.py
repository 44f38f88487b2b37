"""The message loop of the calling thread: events and completions arrive while it runs.

Synchronous members of the control pump while they wait, so events arrive during them too.
"""

import math
import time

from ._native import api


def _wait(deadline):
    remaining = deadline - time.monotonic()
    if remaining > 0:
        api.WaitForMessage(max(1, math.ceil(remaining * 1000)))
    return remaining > 0


def pump(ms=0):
    """Runs the thread's message queue for ms milliseconds (0: what is waiting now)."""
    api.ensure_thread()
    deadline = time.monotonic() + ms / 1000
    while True:
        api.DispatchPendingMessages()
        if not _wait(deadline):
            return


def pump_until(predicate, timeout_ms=10000):
    """Runs the message queue until predicate() holds or timeout_ms passes; True when it held.
    The predicate is checked before anything is dispatched and after every round."""
    api.ensure_thread()
    deadline = time.monotonic() + timeout_ms / 1000
    while not predicate():
        api.DispatchPendingMessages()
        if predicate():
            return True
        if not _wait(deadline):
            return False
    return True
