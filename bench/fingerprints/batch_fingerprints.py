"""Molecules per second of MoleculeBatch.fingerprint_morgan_list_with_params (radius 3, 2048 bits)
over the ChEMBL file with n_jobs 1, 2, 4 and the processor count, the speed-up over one worker,
and the CPU time the process spent per call (flat when the work divides without overhead, so it
tells scaling apart from cores taken by other work). The batch is read before timing; the
machine's load is printed with the figures.
Run after ./dev run (or with PYTHONPATH at a built module):

    .venv/bin/python bench/fingerprints/batch_fingerprints.py [path] [repeats]
"""
import gzip
import os
import sys
import time
from pathlib import Path

import quillmere as q


def best_seconds(call, repeats: int) -> tuple[float, float]:
    """The shortest wall time of `repeats` calls, and the CPU time of that call."""
    best, cpu = float("inf"), 0.0
    for _ in range(repeats):
        start, start_cpu = time.perf_counter(), time.process_time()
        call()
        wall = time.perf_counter() - start
        if wall < best:
            best, cpu = wall, time.process_time() - start_cpu
    return best, cpu


def main() -> None:
    root = Path(__file__).resolve().parents[2]
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else root.parent / "shared" / "data" / "chembl-47k.smi.gz"
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with gzip.open(path, "rt", encoding="utf-8") as f:
        lines = [line.split()[0] for line in f if line.strip()]
    batch = q.MoleculeBatch.from_smiles_list_with_params(lines, q.SmilesParseParams(), q.BatchParams(errors="keep"))
    batch = batch.with_valid_records()
    params = q.MorganFingerprintParams()
    cores = os.cpu_count() or 1
    print(f"{len(batch)} of {len(lines)} molecules read; best of {repeats}; "
          f"load average {os.getloadavg()[0]:.1f} on {cores} processors")
    base = None
    for n_jobs in sorted({1, 2, 4, cores}):
        options = q.BatchQueryParams(n_jobs=n_jobs)
        seconds, cpu = best_seconds(lambda: batch.fingerprint_morgan_list_with_params(params, options), repeats)
        rate = len(batch) / seconds
        base = base or rate
        print(f"  n_jobs {n_jobs}: {rate:,.0f} molecules per second, speed-up {rate / base:.2f}, "
              f"CPU {cpu * 1000:.0f} ms for {seconds * 1000:.0f} ms")
    print(f"load average after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
