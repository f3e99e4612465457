"""Structure to molecule on one core: `BioStructure.to_molecule` of the generated 100,000-atom
structure of bench/structures/pdb_read.py and of the shared entry 1ARM, best of the repeats, with the default
parameters (distance bonding, hydrogen removal and sanitization), without sanitization, and without
distance bonding, so that the cost of each stage shows.

Run after ./dev test:

    taskset -c 3 .venv/bin/python bench/structures/bio_to_molecule.py [repeats]
"""
import sys

import quillmere as q

from pdb_read import ENTRY, best_of, generated_text

CASES = [
    ("default", {}),
    ("sanitize=False", dict(sanitize=False, remove_hs=False)),
    ("no distance bonds, rows only", dict(sanitize=False, remove_hs=False, proximity_bonding=False)),
]


def report(label, s, repeats):
    for name, kw in CASES:
        m = s.to_molecule(**kw)
        secs = best_of(repeats, lambda: s.to_molecule(**kw))
        atoms = s.num_atoms()
        print(f"{label:20s} {name:30s} {atoms:7d} atoms -> {m.num_atoms():7d} atoms {m.num_bonds():7d} bonds "
              f"{secs * 1e3:9.2f} ms {atoms / secs / 1e6:6.2f} M atoms/s")


def main(argv):
    repeats = int(argv[1]) if len(argv) > 1 else 3
    report("generated lattice", q.BioStructure.from_pdb(generated_text()), repeats)
    if ENTRY.exists():
        report("1ARM", q.BioStructure.from_pdb(ENTRY.read_text()), repeats * 10)


if __name__ == "__main__":
    main(sys.argv)
