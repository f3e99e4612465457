"""The batch road: `MoleculeBatch.from_smiles_list` followed by `to_smiles_list` over a SMILES file
with explicit worker counts (1, 2, 4, 8 and the machine's processor count by default), printing
molecules per second, the speed-up over one worker and its share of the ideal (speed-up / workers).
When `obabel` is on the PATH, Open Babel's canonical conversion of the same file on one process is
timed beside it (a separate program, a timing peer only) and the ratio of each rate to its rate is
printed. Each figure is the best of `repeats` passes of wall time.

    .venv/bin/python bench/io/batch.py [--file PATH] [--jobs 1,2,4,8,16] [--repeats N] [--limit N]

Run after ./dev run (or with PYTHONPATH at a built module), on an otherwise quiet machine: the
figures are wall time and count every core the pool takes.
"""
import argparse
import gzip
import os
import shutil
import subprocess
import tempfile
import time

import quillmere as q


def best_wall(repeats, fn):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def batch_road(lines, n_jobs):
    keep = q.BatchParams(errors="keep", n_jobs=n_jobs)
    batch = q.MoleculeBatch.from_smiles_list_with_params(lines, q.SmilesParseParams(), keep)
    return batch.to_smiles_list_with_params(q.SmilesWriteParams(), q.BatchQueryParams(n_jobs=n_jobs))


def obabel_wall(lines, repeats):
    exe = shutil.which("obabel")
    if not exe:
        return None
    with tempfile.NamedTemporaryFile("w", suffix=".smi", delete=False) as f:
        f.write("\n".join(lines) + "\n")
        path = f.name
    try:
        return best_wall(repeats, lambda: subprocess.run([exe, "-ismi", path, "-ocan", "-O", os.devnull],
                                                         check=False, capture_output=True))
    finally:
        os.unlink(path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--file", default=os.path.join(here, "..", "..", "..", "shared", "data", "chembl-47k.smi.gz"))
    cores = os.cpu_count() or 1
    ap.add_argument("--jobs", default=",".join(str(n) for n in sorted({1, 2, 4, 8, cores})))
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--limit", type=int, default=0)
    args = ap.parse_args()

    with gzip.open(args.file, "rt", encoding="utf-8") as f:
        lines = [line.strip() for line in f if line.strip()]
    if args.limit:
        lines = lines[: args.limit]
    jobs = [int(n) for n in args.jobs.split(",")]
    failed = sum(s is None for s in batch_road(lines, jobs[0]))
    ob = obabel_wall(lines, args.repeats)

    print(f"{len(lines)} molecules ({failed} refused), best of {args.repeats}, wall time, {cores} processors")
    print(f"{'n_jobs':>6}{'seconds':>10}{'molecules/s':>14}{'speed-up':>10}{'of ideal':>10}{'vs Open Babel':>15}")
    base = None
    for n in jobs:
        seconds = best_wall(args.repeats, lambda: batch_road(lines, n))
        base = base or seconds
        speedup = base / seconds
        ratio = f"{(ob / seconds):.1f}x" if ob else "-"
        print(f"{n:>6}{seconds:>10.3f}{len(lines) / seconds:>14,.0f}{speedup:>10.2f}{speedup / n:>10.2f}{ratio:>15}")
    if ob:
        print(f"{'obabel':>6}{ob:>10.3f}{len(lines) / ob:>14,.0f}  (one process, -ismi -ocan)")


if __name__ == "__main__":
    main()
