"""Molecules per second of `Molecule.potential_stereo()` over the ChEMBL file, from Python on one
core: the molecules are read first (not timed), then the search runs over all of them; then the
time of one search on a 30,000-atom peptide (6,000 alanines, every alpha carbon specified) and on a
60,000-atom polyene. Run after ./dev run (or with PYTHONPATH at a built module):

    taskset -c 3 .venv/bin/python bench/chemistry/potential_stereo.py [path] [repeats]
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
    with gzip.open(path, "rt", encoding="utf-8") as f:
        lines = [line.split()[0] for line in f if line.strip()]
    molecules = []
    for line in lines:
        try:
            molecules.append(q.Molecule.from_smiles(line))
        except q.SmilesError:
            pass
    print(f"{len(molecules)} of {len(lines)} molecules read")

    failed = {}

    def over_corpus(name, search):
        def run():
            count = 0
            for m in molecules:
                try:
                    search(m)
                except q.OperationError:
                    count += 1
            failed[name] = count
        return run

    clean = q.PotentialStereoParams(clean=True)
    for name, search in (("potential_stereo()", lambda m: m.potential_stereo()),
                         ("potential_stereo(clean=True)", lambda m: m.potential_stereo_with_params(clean))):
        seconds = best_time(over_corpus(name, search), repeats)
        print(f"{name:30} best of {repeats}: {seconds:.3f} s, {len(molecules) / seconds:,.0f} molecules per second"
              f" ({failed[name]} failed)")

    peptide = q.Molecule.from_smiles("N" + "[C@@H](C)C(=O)N" * 5999 + "[C@@H](C)C(=O)O")
    polyene = q.Molecule.from_smiles("C=C" * 30000)
    for name, m in (("30,000-atom peptide", peptide), ("60,000-atom polyene", polyene)):
        seconds = best_time(m.potential_stereo, repeats)
        print(f"{name:30} best of {repeats}: {seconds * 1000:.1f} ms per search")


if __name__ == "__main__":
    main()
