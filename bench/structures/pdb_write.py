"""PDB write throughput on one core: `BioStructure.to_pdb` of the generated 100,000-atom structure of
bench/structures/pdb_read.py and of the shared entry 1ARM; atoms per second and MB per second, best of the
repeats. The selection copy of every atom and a translation of the large structure are timed beside.

Run after ./dev test:

    taskset -c 3 .venv/bin/python bench/structures/pdb_write.py [repeats]
"""
import sys

import quillmere as q

from pdb_read import ENTRY, best_of, generated_text


def report(label, s, repeats):
    text = s.to_pdb()
    secs = best_of(repeats, s.to_pdb)
    mb = len(text.encode()) / 1e6
    atoms = s.num_atoms()
    print(f"{label:28s} {atoms:7d} atoms {mb:6.2f} MB {secs * 1e3:8.2f} ms "
          f"{atoms / secs / 1e6:6.2f} M atoms/s {mb / secs:7.1f} MB/s")


def main(argv):
    repeats = int(argv[1]) if len(argv) > 1 else 5
    large = q.BioStructure.from_pdb(generated_text())
    report("generated lattice", large, repeats)
    if ENTRY.exists():
        report("1ARM (2,666 atoms)", q.BioStructure.from_pdb(ENTRY.read_text()), repeats * 20)
    everything = q.BioSelection.from_cid("")
    secs = best_of(repeats, lambda: large.with_selection(everything))
    print(f"{'with_selection (all)':28s} {secs * 1e3:8.2f} ms")
    secs = best_of(repeats, lambda: large.with_translated_coordinates((1.0, 2.0, 3.0)))
    print(f"{'with_translated_coordinates':28s} {secs * 1e3:8.2f} ms")


if __name__ == "__main__":
    main(sys.argv)
