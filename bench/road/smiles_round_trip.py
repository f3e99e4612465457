"""Molecules per second of Molecule.from_smiles followed by to_smiles over the ChEMBL file, from
Python on one core. Run after ./dev run (or with PYTHONPATH at a built module):

    taskset -c 3 .venv/bin/python bench/road/smiles_round_trip.py [path] [repeats]
"""
import gzip
import sys
import time
from pathlib import Path

import quillmere as q


def main() -> None:
    root = Path(__file__).resolve().parents[2]
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else root.parent / "shared" / "data" / "chembl-47k.smi.gz"
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with gzip.open(path, "rt", encoding="utf-8") as f:
        lines = [line.strip() for line in f if line.strip()]
    best = float("inf")
    failed = 0
    for _ in range(repeats):
        failed = 0
        start = time.perf_counter()
        for line in lines:
            try:
                q.Molecule.from_smiles(line).to_smiles()
            except (q.SmilesError, q.SmilesWriteError):
                failed += 1
        best = min(best, time.perf_counter() - start)
    print(f"{len(lines)} molecules ({failed} failed), best of {repeats}: {best:.2f} s, "
          f"{len(lines) / best:,.0f} molecules per second")


if __name__ == "__main__":
    main()
