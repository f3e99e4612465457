"""Stereoisomers per second of `enumerate_stereoisomers()` on a molecule with ten independent
centres (all 1,024 isomers, `unique` on), and molecules per second of `stereoisomer_count()` over
the ChEMBL file, from Python on one core. Run after ./dev run (or with PYTHONPATH at a built module):

    taskset -c 3 .venv/bin/python bench/chemistry/stereoisomers.py [path] [repeats]
"""
import gzip
import sys
import time
from pathlib import Path

import quillmere as q


def best_time(call, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def main() -> None:
    root = Path(__file__).resolve().parents[2]
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else root.parent / "shared" / "data" / "chembl-47k.smi.gz"
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3

    # Ten carbons in a chain, each with F and Cl, ended by Br and I: ten independent centres.
    ten = q.Molecule.from_smiles("BrC(F)" + "C(F)(Cl)" * 9 + "I")
    assert ten.stereoisomer_count() == 1024
    produced = []
    seconds = best_time(lambda: produced.append(sum(1 for _ in ten.enumerate_stereoisomers())), repeats)
    print(f"{'all isomers of 10 centres':30} best of {repeats}: {seconds:.3f} s for {produced[-1]} isomers, "
          f"{produced[-1] / seconds:,.0f} isomers per second")

    with gzip.open(path, "rt", encoding="utf-8") as f:
        lines = [line.split()[0] for line in f if line.strip()]
    molecules = []
    for line in lines:
        try:
            molecules.append(q.Molecule.from_smiles(line))
        except q.SmilesError:
            pass
    print(f"{len(molecules)} of {len(lines)} molecules read")
    failed = []

    def count_all():
        bad = 0
        for m in molecules:
            try:
                m.stereoisomer_count()
            except q.EnumerationError:
                bad += 1
        failed.append(bad)

    seconds = best_time(count_all, repeats)
    print(f"{'stereoisomer_count()':30} best of {repeats}: {seconds:.3f} s, {len(molecules) / seconds:,.0f} "
          f"molecules per second ({failed[-1]} failed)")


if __name__ == "__main__":
    main()
