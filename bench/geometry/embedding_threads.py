"""Thread scaling of conformer embedding from Python.

50 `etkdg_v3` conformers of imatinib with hydrogens (68 atoms), seed 42, through
`Molecule.with_3d_conformers_result` on T = 1, 2, 4 and 8 workers: wall time (best of the repeats,
the thread counts taking turns), conformers per second, speed-up against the first count, and the
process CPU time of the best run.

With `--per-conformer` it also times the call's serial part (a call for no conformers: perception,
torsion-preference matching, bounds and smoothing) and every conformer alone (conformer i of a run
seeded 42 is the only conformer of a run seeded 42 (i + 1), so it does the same attempts), and
prints, for each T, the speed-up that the fixed assignment of conformer i to worker i mod T allows
at best: the serial part plus all the work, over the serial part plus the busiest worker's share.
Beside it, for comparison, the same figure for conformers handed out in index order to whichever
worker is free first.

With `--processes` it also runs, for each T, T separate one-worker interpreters at once, process w
embedding alone each conformer of worker w (the same attempts), and prints the slowest process's
time beside the T-worker call: where the two agree, what the workers lose lies in the machine's
cores under load, not in the threads sharing a process.

Run after ./dev run (or with PYTHONPATH at a built module):

    .venv/bin/python bench/geometry/embedding_threads.py [--repeats N] [--per-conformer] [--processes] [THREADS ...]
"""
import argparse
import heapq
import os
import subprocess
import sys
import time

import quillmere as q

IMATINIB = "Cc1ccc(NC(=O)c2ccc(CN3CCN(C)CC3)cc2)cc1Nc1nccc(-c2cccnc2)n1"
CONFORMERS = 50
SEED = 42


def params(threads, seed=SEED):
    return q.EmbedParams.etkdg_v3().with_json(f'{{"randomSeed":"{seed}","numThreads":"{threads}"}}')


def best_of(repeats, run):
    """The best wall time, and the process CPU time of that run (all threads)."""
    best, cpu = float("inf"), 0.0
    for _ in range(repeats):
        start, start_cpu = time.perf_counter(), time.process_time()
        run()
        seconds = time.perf_counter() - start
        if seconds < best:
            best, cpu = seconds, time.process_time() - start_cpu
    return best, cpu


# One worker's share run in a process of its own: argv is T and w; prints wall and CPU seconds.
SHARE = r"""
import sys, time
sys.path.insert(0, sys.argv[3])
import quillmere as q
from embedding_threads import CONFORMERS, IMATINIB, SEED, params
t, w = int(sys.argv[1]), int(sys.argv[2])
m = q.Molecule.from_smiles(IMATINIB).with_hydrogens()
runs = [params(1, SEED * (i + 1)) for i in range(w, CONFORMERS, t)]
m.with_3d_conformers_result(1, runs[0])
start, start_cpu = time.perf_counter(), time.process_time()
for p in runs:
    m.with_3d_conformers_result(1, p)
print(time.perf_counter() - start, time.process_time() - start_cpu)
"""


def shares_in_processes(t):
    """The slowest of t one-worker processes run at once, each on one worker's conformers, and their CPU."""
    here = os.path.dirname(os.path.abspath(__file__))
    procs = [subprocess.Popen([sys.executable, "-c", SHARE, str(t), str(w), here], stdout=subprocess.PIPE, text=True)
             for w in range(t)]
    times = [tuple(map(float, proc.communicate()[0].split())) for proc in procs]
    return max(wall for wall, _ in times), sum(cpu for _, cpu in times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--per-conformer", action="store_true")
    parser.add_argument("--processes", action="store_true")
    parser.add_argument("threads", type=int, nargs="*", default=[1, 2, 4, 8])
    args = parser.parse_args()
    m = q.Molecule.from_smiles(IMATINIB).with_hydrogens()
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    # The thread counts take turns within each repeat, so a drift in the machine's speed during the
    # run reaches every count alike.
    best = {t: (float("inf"), 0.0) for t in args.threads}
    for _ in range(args.repeats):
        for t in args.threads:
            p = params(t)
            best[t] = min(best[t], best_of(1, lambda: m.with_3d_conformers_result(CONFORMERS, p)))
    print(f"{'T':>3} {'best s':>8} {'conf/s':>8} {'speed-up':>9} {'cpu s':>7}")
    base = best[args.threads[0]][0]
    for t in args.threads:
        seconds, cpu = best[t]
        print(f"{t:>3} {seconds:8.3f} {CONFORMERS / seconds:8.1f} {base / seconds:9.2f} {cpu:7.2f}")
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    if args.processes:
        print(f"{'T':>3} {'threads s':>10} {'processes s':>12} {'process cpu s':>14}")
        for t in args.threads:
            wall, cpu = min(shares_in_processes(t) for _ in range(args.repeats))
            print(f"{t:>3} {best[t][0]:10.3f} {wall:12.3f} {cpu:14.2f}")
    if not args.per_conformer:
        return
    serial = best_of(max(args.repeats, 10), lambda p=params(1): m.with_3d_conformers_result(0, p))[0]
    # Every repeat times all the conformers once, for the same reason as above.
    alone = [float("inf")] * CONFORMERS
    for _ in range(args.repeats):
        for i in range(CONFORMERS):
            p = params(1, SEED * (i + 1))
            alone[i] = min(alone[i], best_of(1, lambda: m.with_3d_conformers_result(1, p))[0])
    costs = [c - serial for c in alone]
    total = sum(costs)
    print(f"serial part {serial * 1000:.1f} ms; conformers: total {total:.3f} s, "
          f"min {min(costs) * 1000:.1f} ms, max {max(costs) * 1000:.1f} ms")
    for t in args.threads:
        busiest = max(sum(costs[w::t]) for w in range(t))
        free_at = [0.0] * t
        for cost in costs:
            heapq.heappush(free_at, heapq.heappop(free_at) + cost)
        print(f"{t:>3} busiest worker {busiest:.3f} s, best possible speed-up {(serial + total) / (serial + busiest):.2f}"
              f" (handed out as workers free up: {(serial + total) / (serial + max(free_at)):.2f})")


if __name__ == "__main__":
    main()
