"""SD files read back into one `MoleculeBatch` from Python: every `--every`-th molecule of
`../shared/data/chembl-47k.smi.gz` written with `Molecule.to_sdf` as one SD file, then read whole
by `MoleculeBatch.read_sdf` sequentially (the calling thread alone), by its indexed road
(`progress_bar=True`, records parsed on n workers), and from the text held in memory by
`MoleculeBatch.from_sdf_records` on n workers, for n in `--jobs`; records per second, MB per
second and the speed-up over one worker of the same road. Each figure is the best of `--repeats`
passes of wall time. Standard error goes to /dev/null so the bar is never drawn.

    .venv/bin/python bench/io/sdf_batch_read.py [--every N] [--jobs 1,2,4,16] [--repeats N] 2>/dev/null

With `--pairs N` it instead times the indexed road N times in turns, one worker, the largest count
of `--jobs`, one worker again, and prints each turn's speed-up (the mean of its two one-worker
times over the many-worker time) and their median: on a machine whose cores change speed from one
minute to the next, only figures taken side by side can be divided.

With `--spread` as well, turn k pins its two one-worker calls to core k (modulo the cores this
process may use), and the figure is the mean one-worker time over the turns divided by the mean
many-worker time: the many-worker call runs on every core, so its reference is one worker on the
average core, not on whichever core the scheduler picked. On a virtual machine whose cores run the
same loop up to twice as fast as one another, that pick decides a single turn's ratio.

With `--no-bar` the turns call `read_sdf(path, n_jobs=n)` without `progress_bar`, the road most
callers take: one worker is then the sequential stream, and more read on the pool all the same.
"""
import argparse
import gzip
import os
import statistics
import tempfile
import time
from pathlib import Path

import quillmere as q

ROOT = Path(__file__).resolve().parents[2]
CORPUS = ROOT.parent / "shared" / "data" / "chembl-47k.smi.gz"


def best_wall(repeats, fn):
    """The best wall time of `repeats` calls, and the last batch's length and valid count. Each batch
    is freed before the next call starts: freeing 47k molecules takes a large part of a second on
    one thread, which is no part of the read."""
    best, counts = float("inf"), None
    for _ in range(repeats):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
        counts = len(result), result.valid_count()
        del result
    return best, counts


def sd_text(every):
    with gzip.open(CORPUS, "rt") as lines:
        texts = [line.split()[0] for n, line in enumerate(lines) if n % every == 0 and line.strip()]
    batch = q.MoleculeBatch.from_smiles_list_with_params(texts, q.SmilesParseParams(), q.BatchParams(errors="keep"))
    return "".join(m.to_sdf() for m in batch.with_valid_records().to_list())


def taking_turns(path, n, pairs, spread, bar):
    def wall(jobs):
        return best_wall(1, lambda: q.MoleculeBatch.read_sdf(path, n_jobs=jobs, progress_bar=bar))[0]
    cores = sorted(os.sched_getaffinity(0))

    def wall_on(core):
        # One worker is the calling thread, so pinning this thread pins the worker.
        os.sched_setaffinity(0, {core} if core is not None else cores)
        try:
            return wall(1)
        finally:
            os.sched_setaffinity(0, cores)

    wall(n)  # the first call meets a fresh heap
    ratios, ones, manys = [], [], []
    for turn in range(pairs):
        core = cores[turn % len(cores)] if spread else None
        one, many, again = wall_on(core), wall(n), wall_on(core)
        ratios.append((one + again) / 2 / many)
        ones.append((one + again) / 2)
        manys.append(many)
        where = f" on core {core}" if spread else ""
        print(f"turn {turn}: 1 worker{where} {one * 1e3:.0f} and {again * 1e3:.0f} ms, {n} workers {many * 1e3:.0f} ms,"
              f" speed-up {ratios[-1]:.2f}, load average {os.getloadavg()[0]:.2f}", flush=True)
    print(f"median speed-up {statistics.median(ratios):.2f} over {pairs} turns")
    if spread:
        print(f"mean one-worker time {sum(ones) / pairs * 1e3:.0f} ms over the cores, mean {n}-worker time"
              f" {sum(manys) / pairs * 1e3:.0f} ms: speed-up {sum(ones) / sum(manys):.2f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--every", type=int, default=5)
    parser.add_argument("--jobs", default=f"1,2,4,{os.cpu_count()}")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--pairs", type=int, default=0)
    parser.add_argument("--spread", action="store_true")
    parser.add_argument("--no-bar", action="store_true")
    args = parser.parse_args()
    jobs = [int(j) for j in args.jobs.split(",")]

    text = sd_text(args.every)
    mb = len(text.encode()) / 1e6
    with tempfile.TemporaryDirectory() as folder:
        path = str(Path(folder) / "chembl.sdf")
        Path(path).write_text(text)
        if args.pairs:
            taking_turns(path, max(jobs), args.pairs, args.spread, not args.no_bar)
            return
        rows = [("read_sdf sequential", None, *best_wall(args.repeats, lambda: q.MoleculeBatch.read_sdf(path)))]
        for n in jobs:
            rows.append(("read_sdf indexed", n, *best_wall(
                args.repeats, lambda n=n: q.MoleculeBatch.read_sdf(path, n_jobs=n, progress_bar=True))))
        for n in jobs:
            rows.append(("from_sdf_records", n, *best_wall(
                args.repeats, lambda n=n: q.MoleculeBatch.from_sdf_records(text, n_jobs=n))))

    records = rows[0][3][0]
    print(f"{records} records, {mb:.1f} MB")
    one = {}
    for road, n, secs, counts in rows:
        assert counts == (records, records), road
        one.setdefault(road, secs)
        label = f"{road} ({n} jobs)" if n else road
        speed_up = one[road] / secs
        print(f"{label:30s} {secs * 1e3:9.0f} ms {records / secs:10,.0f} records/s {mb / secs:6.1f} MB/s"
              f"  x{speed_up:4.2f}")


if __name__ == "__main__":
    main()
