"""PDB read throughput on one core: a generated 100,000-atom text (a hand-written residue template
repeated along a lattice, 100 chains of 100 residues of 10 atoms) and the shared entry 1ARM, read
with `BioStructure.from_pdb`; atoms per second and MB per second, best of the repeats.

Run after ./dev test:

    taskset -c 3 .venv/bin/python bench/structures/pdb_read.py [repeats]
"""
import sys
import time
from pathlib import Path

import quillmere as q

ROOT = Path(__file__).resolve().parents[2]
ENTRY = ROOT.parent / "shared" / "data" / "structures" / "pdb" / "1ARM.pdb"

# One residue: atom name, element and offset from the residue's lattice point.
TEMPLATE = [(" N  ", "N", (0.0, 0.0, 0.0)), (" CA ", "C", (1.46, 0.0, 0.0)), (" C  ", "C", (2.0, 1.4, 0.0)),
            (" O  ", "O", (1.3, 2.4, 0.0)), (" CB ", "C", (2.0, -0.8, 1.2)), (" OG ", "O", (3.4, -0.8, 1.2)),
            (" H  ", "H", (-0.9, 0.3, 0.0)), (" HA ", "H", (1.8, -0.5, -0.9)), ("1HB ", "H", (1.6, -1.8, 1.2)),
            ("2HB ", "H", (1.6, -0.3, 2.1))]
CHAIN_IDS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"


def generated_text(chains=100, residues=100):
    lines = []
    serial = 0
    for c in range(chains):
        chain = CHAIN_IDS[c % len(CHAIN_IDS)]
        for r in range(residues):
            ox, oy, oz = 3.8 * r, 10.0 * (c % 10), 10.0 * (c // 10)
            for name, element, (dx, dy, dz) in TEMPLATE:
                serial += 1
                lines.append(f"ATOM  {serial % 100000:>5} {name}{'SER':>4} {chain}{r + 1:>4}    "
                             f"{ox + dx:8.3f}{oy + dy:8.3f}{oz + dz:8.3f}  1.00 20.00           {element}  \n")
        lines.append("TER\n")
    return "".join(lines) + "END\n"


def best_of(repeats, run):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def report(label, text, repeats):
    atoms = q.BioStructure.from_pdb(text).num_atoms()
    secs = best_of(repeats, lambda: q.BioStructure.from_pdb(text))
    mb = len(text.encode()) / 1e6
    print(f"{label:28s} {atoms:7d} atoms {mb:6.2f} MB {secs * 1e3:8.2f} ms "
          f"{atoms / secs / 1e6:6.2f} M atoms/s {mb / secs:7.1f} MB/s")


def main(argv):
    repeats = int(argv[1]) if len(argv) > 1 else 5
    report("generated lattice", generated_text(), repeats)
    if ENTRY.exists():
        report("1ARM (2,666 atoms)", ENTRY.read_text(), repeats * 20)


if __name__ == "__main__":
    main(sys.argv)
