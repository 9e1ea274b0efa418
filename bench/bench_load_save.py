"""Loading and saving a 1,000,000-cell .xlsx workbook, each round in a fresh process.

The workbook is written by quorvel itself: 10 columns of integers, floats,
booleans and repeated texts, 5% of the cells left empty. Each round starts new
processes for: load_workbook, then cells() (time, peak resident set, memory
held per stored cell and the load's own peak per cell); save_workbook of the
loaded workbook; and the floor of inflating the sheet part with `unzip -p`.
Prints medians and spreads.

    python3 bench/bench_load_save.py [--cells N] [--rounds R] [--ods]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

COLS = 10

GENERATE = r"""
import sys, quorvel
path, cells, cols = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
vm = quorvel.Vm()
seed = 12345
for i in range(cells):
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    if seed % 100 < 5:
        continue  # 5% empty
    row, col = i // cols + 1, i % cols + 1
    kind = col % 4
    if kind == 1:
        v = seed % 100000
    elif kind == 2:
        v = (seed % 1000000) / 64.0 + 0.001
    elif kind == 3:
        v = seed % 2 == 0
    else:
        v = f"item {seed % 500}"
    vm.set_cell(row, col, v)
vm.save_workbook(path)
"""

LOAD = r"""
import json, resource, sys, time, quorvel
def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096
def peak_rss():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
before = rss()
t0 = time.perf_counter()
vm = quorvel.load_workbook(sys.argv[1])
t1 = time.perf_counter()
held = rss() - before
load_peak = peak_rss() - before
t2 = time.perf_counter()
cells = vm.cells()
t3 = time.perf_counter()
peak = peak_rss()
print(json.dumps({"load": t1 - t0, "cells": t3 - t2, "n": len(cells), "held": held, "load_peak": load_peak,
                  "peak": peak}))
"""

SAVE = r"""
import json, sys, time, quorvel
vm = quorvel.load_workbook(sys.argv[1])
t0 = time.perf_counter()
vm.save_workbook(sys.argv[2])
t1 = time.perf_counter()
print(json.dumps({"save": t1 - t0}))
"""


def child(code, *args):
    out = subprocess.run([sys.executable, "-c", code, *args], capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def unzip_floor(path, part):
    t0 = time.perf_counter()
    subprocess.run(["unzip", "-p", path, part], stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - t0


def line(name, values, unit="ms", scale=1000.0):
    med = statistics.median(values) * scale
    lo, hi = min(values) * scale, max(values) * scale
    print(f"{name:38s} median {med:10.1f} {unit}   spread {lo:.1f} .. {hi:.1f}", flush=True)
    return statistics.median(values)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cells", type=int, default=1_000_000)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--ods", action="store_true", help="use an .ods workbook instead of .xlsx")
    opts = ap.parse_args()
    ext = "ods" if opts.ods else "xlsx"
    part = "content.xml" if opts.ods else "xl/worksheets/sheet1.xml"
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, f"book.{ext}")
        out = os.path.join(tmp, f"out.{ext}")
        subprocess.run([sys.executable, "-c", GENERATE, src, str(opts.cells), str(COLS)], check=True)
        print(f"{opts.cells:,} cells, {os.path.getsize(src) / 1e6:.1f} MB .{ext}, {opts.rounds} rounds", flush=True)
        have_unzip = shutil.which("unzip") is not None
        runs = {"load": [], "cells": [], "held": [], "load_peak": [], "peak": [], "save": [], "floor": []}
        stored = 0
        for _ in range(opts.rounds):
            r = child(LOAD, src)
            stored = r["n"]
            for k in ("load", "cells", "held", "load_peak", "peak"):
                runs[k].append(r[k])
            runs["save"].append(child(SAVE, src, out)["save"])
            if have_unzip:
                runs["floor"].append(unzip_floor(src, part))
        t_load = line("load_workbook", runs["load"])
        line("cells()", runs["cells"])
        t_save = line("save_workbook", runs["save"])
        if runs["floor"]:
            t_floor = line(f"unzip -p {part} (floor)", runs["floor"])
            print(f"{'load / floor':38s} {t_load / t_floor:.2f}x")
        line("peak resident set (load + cells())", runs["peak"], "MiB", 1 / 2**20)
        per_cell = statistics.median(runs["held"]) / max(stored, 1)
        print(f"{'held after load, per stored cell':38s} {per_cell:.0f} bytes ({stored:,} cells)")
        peak_per_cell = statistics.median(runs["load_peak"]) / max(stored, 1)
        print(f"{'peak during load, per stored cell':38s} {peak_per_cell:.0f} bytes")
        print(f"{'save, per stored cell':38s} {t_save / max(stored, 1) * 1e9:.0f} ns")


if __name__ == "__main__":
    main()
