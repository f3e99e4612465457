"""mmCIF write throughput on one core: the generated 100,000-atom lattice of `mmcif_read.py` read
once, then written with `BioStructure.to_mmcif` (every category switch on); atoms per second and MB
of text per second, best of the repeats. The shared GroEL entry is written too when it is there.

Run after ./dev test:

    taskset -c 3 .venv/bin/python bench/structures/mmcif_write.py [repeats]
"""
import gzip
import sys
from pathlib import Path

import quillmere as q

sys.path.insert(0, str(Path(__file__).resolve().parent))
from mmcif_read import GROEL, generated_text  # noqa: E402
from pdb_read import best_of  # noqa: E402


def report(label, s, repeats):
    text = s.to_mmcif()
    secs = best_of(repeats, s.to_mmcif)
    mb = len(text.encode()) / 1e6
    atoms = s.num_atoms()
    print(f"{label:28s} {atoms:7d} atoms {mb:6.2f} MB {secs * 1e3:8.2f} ms "
          f"{atoms / secs / 1e6:6.2f} M atoms/s {mb / secs:7.1f} MB/s")


def main(argv):
    repeats = int(argv[1]) if len(argv) > 1 else 5
    report("generated lattice", q.BioStructure.from_mmcif(generated_text()), repeats)
    if GROEL.exists():
        report("GroEL 1j4z_1kpo", q.BioStructure.from_mmcif(gzip.decompress(GROEL.read_bytes()).decode()), repeats)


if __name__ == "__main__":
    main(sys.argv)
