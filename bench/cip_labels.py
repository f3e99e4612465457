"""Molecules per second of `Molecule.with_cip_labels()` over the ChEMBL molecules that carry stereo
(a tetrahedral tag or a stereo bond), from Python on one core, and the slowest single molecule. The
molecules are read first (not timed). Failures are counted by kind; the run also shows that no
molecule hangs or crashes the labeller. Run after ./dev run (or with PYTHONPATH at a built module):

    taskset -c 3 .venv/bin/python bench/cip_labels.py [path] [repeats]
"""
import collections
import gzip
import sys
import time
from pathlib import Path

import quillmere as q

STEREO_CHARACTERS = ("@", "/", "\\")


def main() -> None:
    root = Path(__file__).resolve().parents[1]
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else root.parent / "shared" / "data" / "chembl-47k.smi.gz"
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with gzip.open(path, "rt", encoding="utf-8") as f:
        lines = [line.split()[0] for line in f if line.strip()]
    molecules = []
    for line in lines:
        if not any(c in line for c in STEREO_CHARACTERS):
            continue
        try:
            molecules.append((line, q.Molecule.from_smiles(line)))
        except q.SmilesError:
            pass
    print(f"{len(molecules)} molecules with stereo read, of {len(lines)} lines")

    best = float("inf")
    failures = collections.Counter()
    for _ in range(repeats):
        failures.clear()
        start = time.perf_counter()
        for _, m in molecules:
            try:
                m.with_cip_labels()
            except q.OperationError as e:
                cause = e.__cause__
                failures[str(cause) if cause is not None else str(e)] += 1
        best = min(best, time.perf_counter() - start)
    print(f"with_cip_labels() best of {repeats}: {best:.3f} s, {len(molecules) / best:,.0f} molecules per second")
    for text, count in failures.most_common():
        print(f"  failed {count}: {text}")

    worst, worst_smiles = 0.0, ""
    for smiles, m in molecules:
        start = time.perf_counter()
        try:
            m.with_cip_labels()
        except q.OperationError:
            pass
        took = time.perf_counter() - start
        if took > worst:
            worst, worst_smiles = took, smiles
    print(f"slowest molecule: {worst * 1000:.1f} ms: {worst_smiles}")


if __name__ == "__main__":
    main()
