"""Canonical tautomers per second over every 10th molecule of the ChEMBL file, from Python on one
core, with the default parameters (37 transforms, both limits 1000); the enumeration alone and the
default score for comparison. Run after ./dev run:

    taskset -c 3 .venv/bin/python bench/chemistry/tautomers.py [path] [step]
"""
import gzip
import sys
import time
from pathlib import Path

import quillmere as q


def timed(body):
    start = time.perf_counter()
    out = body()
    return time.perf_counter() - start, out


def main() -> None:
    root = Path(__file__).resolve().parents[2]
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else root.parent / "shared" / "data" / "chembl-47k.smi.gz"
    step = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    molecules = []
    with gzip.open(path, "rt", encoding="utf-8") as f:
        for i, line in enumerate(f):
            if i % step or not line.strip():
                continue
            try:
                molecules.append(q.Molecule.from_smiles(line.split()[0]))
            except q.SmilesError:
                pass
    n = len(molecules)
    failures = 0

    def canonical_all():
        nonlocal failures
        for m in molecules:
            try:
                m.canonical_tautomer()
            except q.OperationError:
                failures += 1

    canonical, _ = timed(canonical_all)
    enumerate_time, counts = timed(lambda: [len(m.enumerate_tautomers()) for m in molecules])
    score_time, _ = timed(lambda: [m.tautomer_score() for m in molecules])
    print(f"{n} molecules (every {step}th), {failures} failed")
    print(f"canonical_tautomer:  {n / canonical:8.1f} molecules/s ({canonical:.1f} s)")
    print(f"enumerate_tautomers: {n / enumerate_time:8.1f} molecules/s, {sum(counts) / n:.1f} tautomers each on average")
    print(f"tautomer_score:      {n / score_time:8.1f} molecules/s")


if __name__ == "__main__":
    main()
