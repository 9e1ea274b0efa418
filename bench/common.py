"""Timing helpers for the benchmarks: best and median of several runs."""
import statistics
import time


def timeit(fn, repeat=5):
    """Runs fn `repeat` times; returns (best, median) seconds."""
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times), statistics.median(times)


def report(name, fn, repeat=5):
    best, median = timeit(fn, repeat)
    print(f"{name:60s} median {median * 1000:10.2f} ms   best {best * 1000:10.2f} ms", flush=True)
    return median
