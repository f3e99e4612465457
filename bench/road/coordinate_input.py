"""Timings of 3D coordinate input from NumPy, from Python on one core.

`Molecule.with_3d_coordinates` on a carbon chain of 100,000 atoms that holds one 3D conformer, with
a C-contiguous float64 (100,000, 3) array and with a strided view of the same values (every other
column of a (100,000, 6) array), against a plain NumPy copy of each. Best of several runs.

Run after ./dev run (or with PYTHONPATH at a built module):

    taskset -c 3 .venv/bin/python bench/road/coordinate_input.py [atoms] [repeats]
"""
import sys
import time

import numpy as np

import quillmere as q


def best_of(repeats, run):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def chain(n):
    carbon = q.AtomSpec(q.Element.C)
    b = q.MoleculeBuilder.new()
    b.add_atom(carbon)
    for i in range(1, n):
        b.add_atom(carbon)
        b.add_bond(q.BondSpec(i - 1, i, q.BondOrder.SINGLE))
    return b.build()


def main() -> None:
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    rng = np.random.default_rng(7)
    contiguous = rng.standard_normal((n, 3))
    wide = np.zeros((n, 6))
    wide[:, ::2] = contiguous
    strided = wide[:, ::2]
    m = chain(n).with_added_3d_conformer(contiguous)
    assert m.with_3d_coordinates(strided).coordinates_3d(0) == contiguous.tolist()

    for label, array in (("C-contiguous", contiguous), ("strided view", strided)):
        ours = best_of(repeats, lambda: m.with_3d_coordinates(array))
        copy = best_of(repeats, lambda: np.array(array, copy=True))
        print(f"{label:13} with_3d_coordinates {ours * 1e3:7.2f} ms, NumPy copy {copy * 1e3:6.2f} ms, "
              f"ratio {ours / copy:6.1f}")


if __name__ == "__main__":
    main()
