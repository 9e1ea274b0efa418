"""A macro building a text one call result at a time, against CPython.

    t = t & Chr(65 + (i Mod 26))

at 25,000, 50,000 and 100,000 steps, beside the same loop in CPython. The
time per step should stay flat as the steps double (linear), and the ratio
to CPython should stay below 1. A chain of operands after the text,

    t = t & i & ","

appends in place too: its time per step should stay flat as well.
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from common import report  # noqa: E402

import quorvel  # noqa: E402

MACRO = 'Sub t()\n t = ""\n For i = 1 To {n}\n  t = t & Chr(65 + (i Mod 26))\n Next\nEnd Sub\n'
CHAIN = 'Sub t()\n t = ""\n For i = 1 To {n}\n  t = t & i & ","\n Next\nEnd Sub\n'


def python_loop(n):
    t = ""
    for i in range(1, n + 1):
        t = t + chr(65 + (i % 26))
    return t


def main():
    vm = quorvel.Vm()
    for n in (25_000, 50_000, 100_000):
        source = MACRO.format(n=n)
        vm.run(source, "t")
        assert vm.variables()["t"] == python_loop(n)
        t_vba = report(f"macro: t = t & Chr(65 + (i Mod 26)) x {n:,}", lambda: vm.run(source, "t"), repeat=7)
        t_py = report(f"CPython: t = t + chr(65 + (i % 26)) x {n:,}", lambda: python_loop(n), repeat=7)
        print(f"{'':60s} ratio {t_vba / t_py:6.2f}x CPython, {t_vba / n * 1e9:6.0f} ns per step", flush=True)
    for n in (25_000, 50_000, 100_000):
        source = CHAIN.format(n=n)
        vm.run(source, "t")
        assert vm.variables()["t"] == "".join(f"{i}," for i in range(1, n + 1))
        t_vba = report(f'macro: t = t & i & "," x {n:,}', lambda: vm.run(source, "t"), repeat=7)
        print(f"{'':60s} {t_vba / n * 1e9:6.0f} ns per step", flush=True)


if __name__ == "__main__":
    main()
