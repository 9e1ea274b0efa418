"""How soon Ctrl-C lands inside single statements over a million rows: a
Copy with Destination, a formula written to a range, a Sort, ClearContents,
and rows deleted and inserted. A timer raises KeyboardInterrupt at several
points of the statement; the figure is the time from the timer's expiry to
the exception reaching Python, which includes ending the run. The
statement's own time is printed for scale. Statements that change what the
next would meet run on a workbook filled afresh each time.

    PYTHONPATH=build/dev python3 bench/bench_interrupts.py
"""
import signal
import statistics
import time

from quorvel import Vm

ROWS = 1_000_000
FILL = (f'Sub t()\n Range("A1:D{ROWS}").Value = 1\n'
        f" For i = 1 To {ROWS}: Cells(i, 5).Value = (i * 7919) Mod 100003: Next\nEnd Sub\n")
STATEMENTS = {
    "Copy Destination:= of A1:D1000000": f'Range("A1:D{ROWS}").Copy Destination:=Range("F1")',
    'Range("N1:Q1000000").Formula = "=A1+1"': f'Range("N1:Q{ROWS}").Formula = "=A1+1"',
    "Sort of 1,000,000 rows": f'Range("E1:F{ROWS}").Sort Key1:=Range("E1")',
    "ClearContents of A1:D1000000": f'Range("A1:D{ROWS}").ClearContents',
    "Delete of rows 1:500000": f'Range("A1:A{ROWS // 2}").EntireRow.Delete',
    "Insert of 500,000 rows at row 1": f'Range("A1:A{ROWS // 2}").Insert',
}
# Those that leave the workbook changed for the next.
FRESH = {"ClearContents of A1:D1000000", "Delete of rows 1:500000", "Insert of 500,000 rows at row 1"}
POINTS = 9


def stop(signum, frame):
    raise KeyboardInterrupt


def latency(vm, code, delay):
    """Seconds from the timer's expiry to KeyboardInterrupt; None when the
    run ended first."""
    previous = signal.signal(signal.SIGALRM, stop)
    fired = time.monotonic() + delay
    signal.setitimer(signal.ITIMER_REAL, delay)
    try:
        vm.run(code, "t")
        return None
    except KeyboardInterrupt:
        return time.monotonic() - fired
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def filled():
    vm = Vm()
    vm.run(FILL, "t")
    return vm


def main():
    for name, statement in STATEMENTS.items():
        vm = filled()
        once = f"Sub t()\n {statement}\nEnd Sub\n"
        started = time.perf_counter()
        vm.run(once, "t")
        took = time.perf_counter() - started
        # Repeated, so every point lands inside one of them.
        code = "Sub t()\n" + f" {statement}\n" * 4 + "End Sub\n"
        seen = []
        for k in range(POINTS):
            if name in FRESH or k == 0:
                vm = filled()
            seen.append(latency(vm, code, took * (k + 0.5) / POINTS))
        seen = [s for s in seen if s is not None]
        print(f"Ctrl-C in {name:44s} statement {took * 1000:8.1f} ms   to the exception: median "
              f"{statistics.median(seen) * 1000:6.1f} ms   max {max(seen) * 1000:6.1f} ms", flush=True)


if __name__ == "__main__":
    main()
