"""Molecules per second of MorganFingerprintGenerator.fingerprints() (radius 3, 2048 bits) over the
ChEMBL file with 1, 2, 4 and 8 worker threads (up to the processor count), the speed-up over one
thread, and the CPU time the process spent per call (flat when the work divides without overhead,
so it tells scaling apart from cores taken by other work). The molecules are read before timing;
the machine's load is printed with the figures.
Run after ./dev run (or with PYTHONPATH at a built module):

    .venv/bin/python bench/fingerprints/morgan_bulk.py [path] [repeats]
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
    molecules = []
    for line in lines:
        try:
            molecules.append(q.Molecule.from_smiles(line))
        except q.SmilesError:
            pass
    generator = q.MorganFingerprintGenerator.new()
    cores = os.cpu_count() or 1
    print(f"{len(molecules)} of {len(lines)} molecules read; best of {repeats}; "
          f"load average {os.getloadavg()[0]:.1f} on {cores} processors")
    base = None
    for threads in (t for t in (1, 2, 4, 8) if t <= cores):
        seconds, cpu = best_seconds(lambda: generator.fingerprints(molecules, num_threads=threads), repeats)
        rate = len(molecules) / seconds
        base = base or rate
        print(f"  {threads} thread(s): {rate:,.0f} molecules per second, speed-up {rate / base:.2f}, "
              f"CPU {cpu * 1000:.0f} ms for {seconds * 1000:.0f} ms")
    print(f"load average after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
