"""Reaction runs from Python on one core: one one-template reaction (N-methylation of an N-H) over
every molecule of the ChEMBL file, in product sets per second, and a two-reactant library of 100
acids x 100 amines (amide formation). The file holds no carboxylic acids, so the acids are the
straight-chain acids C1..C100; the amines are the first 100 molecules with an N-H. Run after ./dev run:

    taskset -c 3 .venv/bin/python bench/chemistry/reaction_runs.py [path] [step]
"""
import gzip
import sys
import time
from pathlib import Path

import quillmere as q

METHYLATE = "[N;!H0:1]>>[N:1]C"
AMIDE = "[C:1](=[O:2])[OH].[N;!H0:3]>>[C:1](=[O:2])[N:3]"


def timed(body):
    start = time.perf_counter()
    out = body()
    return time.perf_counter() - start, out


def main() -> None:
    root = Path(__file__).resolve().parents[2]
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else root.parent / "shared" / "data" / "chembl-47k.smi.gz"
    step = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    molecules = []
    with gzip.open(path, "rt", encoding="utf-8") as f:
        for i, line in enumerate(f):
            if i % step or not line.strip():
                continue
            try:
                molecules.append(q.Molecule.from_smiles(line.split()[0]))
            except q.SmilesError:
                pass
    methylate = q.parse_smirks(METHYLATE)
    params = q.ReactionRunParams()
    failures = 0

    def run_all():
        nonlocal failures
        total = 0
        for m in molecules:
            try:
                total += len(methylate.run([m], params))
            except q.OperationError:
                failures += 1
        return total

    seconds, sets = timed(run_all)
    print(f"{len(molecules)} molecules, {sets} product sets, {failures} failed")
    print(f"one-template run: {sets / seconds:8.1f} product sets/s, {len(molecules) / seconds:8.1f} molecules/s ({seconds:.1f} s)")

    acids = [q.Molecule.from_smiles("C" * n + "C(=O)O") for n in range(1, 101)]
    amines = []
    for m in molecules:
        if methylate.run([m], params):
            amines.append(m)
            if len(amines) == 100:
                break
    amide = q.parse_smirks(AMIDE)

    def library():
        total = 0
        for a in acids:
            for b in amines:
                total += len(amide.run([a, b], params))
        return total

    seconds, sets = timed(library)
    print(f"library {len(acids)} x {len(amines)}: {sets} product sets in {seconds:.1f} s, {sets / seconds:8.1f} sets/s")


if __name__ == "__main__":
    main()
