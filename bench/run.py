"""Runs every benchmark script in this folder (bench_*.py) and prints its figures.

Benchmarks print their own lines; this runner only finds and starts them:
    python3 bench/run.py            # all
    python3 bench/run.py formula    # those whose file name contains "formula"
"""
import pathlib
import subprocess
import sys


def main() -> int:
    here = pathlib.Path(__file__).resolve().parent
    wanted = sys.argv[1:]
    scripts = sorted(p for p in here.glob("bench_*.py") if not wanted or any(w in p.name for w in wanted))
    if not scripts:
        print("no benchmarks matched")
        return 0
    status = 0
    for script in scripts:
        print(f"== {script.name}", flush=True)
        status |= subprocess.call([sys.executable, str(script)])
    return status


if __name__ == "__main__":
    sys.exit(main())
