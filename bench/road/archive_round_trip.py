"""Molecules per second of the binary archive over the ChEMBL file, from Python on one core:
`to_binary` over read molecules, `from_binary` over their archives, and `from_smiles` over the same
texts for comparison (decoding skips perception, so it should be well ahead). Run after ./dev run:

    taskset -c 3 .venv/bin/python bench/road/archive_round_trip.py [path] [repeats]
"""
import gzip
import sys
import time
from pathlib import Path

import quillmere as q


def best_of(repeats, body):
    # The process's CPU time, as the other road benches take it: time spent waiting for the core
    # does not count. The list each body builds is freed inside the timing.
    best = float("inf")
    for _ in range(repeats):
        start = time.process_time()
        body()
        best = min(best, time.process_time() - start)
    return best


def main() -> None:
    root = Path(__file__).resolve().parents[2]
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else root.parent / "shared" / "data" / "chembl-47k.smi.gz"
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with gzip.open(path, "rt", encoding="utf-8") as f:
        lines = [line.split()[0] for line in f if line.strip()]
    texts, molecules = [], []
    for line in lines:
        try:
            molecules.append(q.Molecule.from_smiles(line))
            texts.append(line)
        except q.SmilesError:
            pass
    archives = [m.to_binary() for m in molecules]
    n = len(molecules)
    smiles = best_of(repeats, lambda: [q.Molecule.from_smiles(t) for t in texts])
    encode = best_of(repeats, lambda: [m.to_binary() for m in molecules])
    decode = best_of(repeats, lambda: [q.Molecule.from_binary(a) for a in archives])
    size = sum(map(len, archives)) / n
    print(f"{n} molecules, best of {repeats}; mean archive {size:,.0f} bytes")
    for name, t in (("from_smiles", smiles), ("to_binary", encode), ("from_binary", decode)):
        print(f"  {name:12} {n / t:12,.0f} molecules per second")
    print(f"  from_binary is {smiles / decode:.1f} times as fast as from_smiles")


if __name__ == "__main__":
    main()
