"""Molecules per second of the default path and layered fingerprints and of the molecular hash over
the ChEMBL file, read before timing, from Python on one core. Run after ./dev run (or with
PYTHONPATH at a built module):

    taskset -c 3 .venv/bin/python bench/fingerprints/path_layered_fingerprint.py [path] [repeats]
"""
import gzip
import sys
import time
from pathlib import Path

import quillmere as q


def best_rate(molecules, call, repeats: int) -> float:
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        for m in molecules:
            call(m)
        best = min(best, time.perf_counter() - start)
    return len(molecules) / best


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
    print(f"{len(molecules)} of {len(lines)} molecules read; best of {repeats}:")
    linear = q.TopologicalFingerprintParams(branched_paths=False)
    for name, call in [("topological_fingerprint()", lambda m: m.topological_fingerprint()),
                       ("topological_fingerprint_with_params(branched_paths=False)",
                        lambda m: m.topological_fingerprint_with_params(linear)),
                       ("layered_fingerprint()", lambda m: m.layered_fingerprint()),
                       ("molecular_hash()", lambda m: m.molecular_hash())]:
        print(f"  {name}: {best_rate(molecules, call, repeats):,.0f} molecules per second")


if __name__ == "__main__":
    main()
