"""Molecules per second of `Molecule.with_cip_labels()` over the ChEMBL molecules with stereocentres,
from Python on one core, and the slowest single molecule. The corpus carries no stereo, so every
carbon with three or four heavy neighbours gets a seeded random configuration and reading keeps the
tags of the true stereocentres. The molecules are read first (not timed). Failures are counted by kind; the run also shows that no
molecule hangs or crashes the labeller. Run after ./dev run (or with PYTHONPATH at a built module):

    taskset -c 3 .venv/bin/python bench/chemistry/cip_labels.py [path]
"""
import collections
import gzip
import random
import re
import sys
import time
from pathlib import Path

import quillmere as q

ATOM_TOKEN = re.compile(r"\[[^\]]*\]|Cl|Br|[BCNOPSFIbcnops*]")


def with_random_centres(text, rng):
    m = q.Molecule.from_smiles(text)
    out, last, index = [], 0, 0
    for token in ATOM_TOKEN.finditer(text):
        atom = m.atom(index) if index < m.num_atoms() else None
        index += 1
        if token.group() != "C" or atom is None or atom.degree() < 3 or atom.degree() + atom.total_hydrogens() != 4:
            continue
        tag = rng.choice(("@", "@@")) + ("H" if atom.total_hydrogens() == 1 else "")
        out += [text[last:token.start()], f"[C{tag}]"]
        last = token.end()
    return "".join(out + [text[last:]])


def main() -> None:
    root = Path(__file__).resolve().parents[2]
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else root.parent / "shared" / "data" / "chembl-47k.smi.gz"
    with gzip.open(path, "rt", encoding="utf-8") as f:
        lines = [line.split()[0] for line in f if line.strip()]
    rng = random.Random(20261217)
    molecules = []
    for line in lines:
        try:
            text = with_random_centres(line, rng)
            m = q.Molecule.from_smiles(text)
        except q.SmilesError:
            continue
        if m.tetrahedral_stereo():
            molecules.append((text, m))
    print(f"{len(molecules)} molecules with stereo read, of {len(lines)} lines")

    # Each molecule is timed on its own, so one pass gives the rate, the median and the slowest.
    times = []
    failures = collections.Counter()
    for smiles, m in molecules:
        start = time.perf_counter()
        try:
            m.with_cip_labels()
        except q.OperationError as e:
            cause = e.__cause__
            failures[str(cause) if cause is not None else str(e)] += 1
        times.append((time.perf_counter() - start, smiles))
    total = sum(t for t, _ in times)
    ordered = sorted(t for t, _ in times)
    worst, worst_smiles = max(times)
    print(f"with_cip_labels(): {total:.3f} s, {len(molecules) / total:,.0f} molecules per second; "
          f"median {ordered[len(ordered) // 2] * 1e3:.3f} ms")
    slow = [t for t in ordered if t > 0.1]
    rest = total - sum(slow)
    print(f"{len(slow)} molecules over 100 ms take {sum(slow):.1f} s; the other {len(ordered) - len(slow)} run at "
          f"{(len(ordered) - len(slow)) / rest:,.0f} molecules per second")
    print(f"slowest molecule: {worst * 1000:.1f} ms: {worst_smiles}")
    for text, count in failures.most_common():
        print(f"  failed {count}: {text}")


if __name__ == "__main__":
    main()
