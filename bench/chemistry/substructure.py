"""Substructure tests per second from Python on one core: every molecule of the ChEMBL file that reads
and sanitizes (read first, not timed) is asked `has_substruct_match` for one small query, read once.
The same loop with `substruct_matches` and with a compiled query shows what the other roads add.
Run after ./dev run (or with PYTHONPATH at a built module):

    taskset -c 3 .venv/bin/python bench/chemistry/substructure.py [path] [repeats] [smarts]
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
    smarts = sys.argv[3] if len(sys.argv) > 3 else "C(=O)[NX3]"
    with gzip.open(path, "rt", encoding="utf-8") as f:
        lines = [line.split()[0] for line in f if line.strip()]
    molecules = []
    for line in lines:
        try:
            molecules.append(q.Molecule.from_smiles(line))
        except q.SmilesError:
            pass
    query = q.parse_smarts(smarts)
    compiled = q.compile_query(query)
    hits = sum(m.has_substruct_match(query) for m in molecules)
    print(f"{len(molecules)} of {len(lines)} molecules read; {hits} contain {smarts}")
    roads = {
        "has_substruct_match": lambda m: m.has_substruct_match(query),
        "substruct_matches": lambda m: m.substruct_matches(query),
        "substruct_matches_compiled": lambda m: m.substruct_matches_compiled(compiled),
    }
    for name, call in roads.items():
        best = float("inf")
        for _ in range(repeats):
            start = time.perf_counter()
            for m in molecules:
                call(m)
            best = min(best, time.perf_counter() - start)
        print(f"{name:28} best of {repeats}: {best:.3f} s, {len(molecules) / best:,.0f} calls per second, "
              f"{best / len(molecules) * 1e6:.2f} us per call")


if __name__ == "__main__":
    main()
