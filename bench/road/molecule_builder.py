"""Timings of the molecule builder and of the outside-object conversion, from Python on one core.

1. A carbon chain of n atoms built through `MoleculeBuilder.add_atom` and `add_bond` (then
   `build`), for n = 500, 1,000 and 2,000, best of several runs: how the cost grows with n.
2. `Molecule.from_rdkit` over every molecule of the ChEMBL file, through the stand-in objects of
   python/tests/rdkit_stand_in.py made from the read molecules before timing, with each of the
   three `sanitize` settings: molecules per second.

Run after ./dev run (or with PYTHONPATH at a built module):

    taskset -c 3 .venv/bin/python bench/road/molecule_builder.py [path] [repeats]
"""
import gzip
import sys
import time
from pathlib import Path

import quillmere as q

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python" / "tests"))
import rdkit_stand_in  # noqa: E402


def best_of(repeats, run):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def chain(n):
    carbon = q.AtomSpec(q.Element.C)
    b = q.MoleculeBuilder.new()
    b.add_atom(carbon)
    for i in range(1, n):
        b.add_atom(carbon)
        b.add_bond(q.BondSpec(i - 1, i, q.BondOrder.SINGLE))
    return b.build()


def main() -> None:
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT.parent / "shared" / "data" / "chembl-47k.smi.gz"
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5

    for n in (500, 1000, 2000):
        seconds = best_of(repeats, lambda: chain(n))
        print(f"chain of {n:5} atoms: {seconds * 1e3:8.2f} ms, {seconds / n * 1e6:5.2f} us per atom and bond")

    with gzip.open(path, "rt", encoding="utf-8") as f:
        lines = [line.split()[0] for line in f if line.strip()]
    outside = []
    for line in lines:
        try:
            outside.append(rdkit_stand_in.from_molecule(q.Molecule.from_smiles(line)))
        except q.SmilesError:
            pass
    print(f"{len(outside)} of {len(lines)} molecules read")
    with rdkit_stand_in.installed():
        for label, sanitize in (("copy only (False)", False), ("valence (None)", None), ("sanitize (True)", True)):
            seconds = best_of(min(repeats, 3), lambda: [q.Molecule.from_rdkit(m, sanitize) for m in outside])
            print(f"from_rdkit, {label:18}: {len(outside) / seconds:9,.0f} molecules per second")


if __name__ == "__main__":
    main()
