"""Timings of a 100,000-atom structure from Python on one core: the parts round trip
(`into_parts`, `from_parts`), validation, the protein projection, and walking every atom row
(name and position). The structure comes from the test-only module, which builds it in C++
(no structure reader exists yet).

Run after ./dev test (which builds the test-only module):

    taskset -c 3 .venv/bin/python bench/structures/bio_structure.py [repeats]
"""
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "build" / "dev" / "python" / "tests" / "ext"))
import qm_error_test as t  # noqa: E402


def best_of(repeats, run):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def walk(s):
    for atom in s.atoms():
        atom.name()
        atom.position()


def main(argv):
    repeats = int(argv[1]) if len(argv) > 1 else 5
    s = t.bio_structure("large")
    n = s.num_atoms()
    parts = s.into_parts()
    rows = [
        ("into_parts", lambda: s.into_parts()),
        ("from_parts (copy + validate)", lambda: t.BioStructure.from_parts(parts)),
        ("validate", lambda: s.validate()),
        ("protein projection", lambda: s.protein()),
        ("walk atoms: name() and position()", lambda: walk(s)),
    ]
    print(f"{n} atoms, best of {repeats}")
    for label, run in rows:
        secs = best_of(repeats, run)
        print(f"{label:36s} {secs * 1e3:9.2f} ms  {n / secs / 1e6:7.2f} M atoms/s")


if __name__ == "__main__":
    main(sys.argv)
