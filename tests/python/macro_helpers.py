"""Running a macro body as Sub t, shared by the macro tests."""
import contextlib
import signal

import pytest

from quorvel import Vm


def sub(body, name="t"):
    return f"Sub {name}()\n{body}\nEnd Sub\n"


def run(body, vm=None):
    """Runs `body` as Sub t (on a fresh Vm unless one is given); returns the Vm."""
    vm = vm or Vm()
    vm.run(sub(body), "t")
    return vm


def fails(body, message, vm=None):
    """Runs `body` as Sub t and expects the run to fail with exactly `message`."""
    vm = vm or Vm()
    with pytest.raises(RuntimeError) as info:
        vm.run(sub(body), "t")
    assert str(info.value) == message
    return vm


@contextlib.contextmanager
def bounded(seconds, what):
    """Fails with TimeoutError, rather than hangs, when the block runs past `seconds`."""
    def too_long(signum, frame):
        raise TimeoutError(f"{what} did not end")

    previous = signal.signal(signal.SIGALRM, too_long)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
