"""Python code run in the middle of a run or a recalculation: signal handlers
that use other Vms, Ctrl-C landing within a bounded amount of work whatever
the statement, and other Python threads getting their turn while a macro
runs."""
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

from quorvel import Vm

from macro_helpers import run, sub

# --- Signal handlers that evaluate formulas of their own ----------------------

ROWS = 2000
COUNTIFS = 20000


def busy_workbook():
    """A recalculation long enough for many timer ticks."""
    vm = Vm()
    vm.run(sub(f'For i = 1 To {ROWS}: Cells(i, 1).Value = i Mod 50: Next'), "t")
    vm.set_cell_formula_batch({(i, 2): f"=COUNTIF(A1:A{ROWS}, {i % 50})" for i in range(1, COUNTIFS + 1)})
    return vm


def ticking(handler, interval=0.002):
    previous = signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, interval, interval)
    return previous


def stop_ticking(previous):
    signal.setitimer(signal.ITIMER_REAL, 0, 0)
    signal.signal(signal.SIGALRM, previous)


@pytest.mark.parametrize("remake", [False, True], ids=["same_vm", "freed_and_remade"])
def test_signal_handlers_evaluate_their_own_workbook(remake):
    outer = busy_workbook()
    state = {"vm": Vm(), "ticks": 0}
    wrong = []

    def handler(signum, frame):
        n = state["ticks"] = state["ticks"] + 1
        if n > 40:
            return
        if remake:
            # A freed Vm's map may be remade at the same address.
            del state["vm"]
            state["vm"] = Vm()
            for row in range(1, min(n, 20) + 1):
                state["vm"].set_cell(row, 1, row + 40)
        else:
            state["vm"].set_cell(min(n, 20), 1, min(n, 20) + 40)
        vm = state["vm"]
        want = sum(row + 40 for row in range(1, min(n, 20) + 1))
        for col in (3, 4, 5):
            vm.set_cell_formula(1, col, "=SUM(A1:A20)")
            if vm.get_cell(1, col) != want:
                wrong.append((n, col, vm.get_cell(1, col), want))
        vm.set_cell_formula(2, 3, "=COUNTIF(A1:A20, \">40\")")
        if vm.get_cell(2, 3) != min(n, 20):
            wrong.append((n, "count", vm.get_cell(2, 3), min(n, 20)))

    previous = ticking(handler)
    try:
        outer.recalculate()
        ticks = state["ticks"]
    finally:
        stop_ticking(previous)
    assert ticks >= 3, "the recalculation ended before the timer could tick"
    assert wrong == []
    # The outer recalculation computed what it would have without the handler.
    for i in (1, 2, 49, 50, COUNTIFS):
        assert outer.get_cell(i, 2) == ROWS // 50
    if ticks >= 20:
        state["vm"].set_cell_formula(1, 3, "=SUM(A1:A20)")
        assert state["vm"].get_cell(1, 3) == 1010
