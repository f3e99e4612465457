"""Timings of alignment and RMSD from Python.

Many matches: `best_rmsd_to` of neopentane with every hydrogen written onto itself, whose methyl
groups give thousands of candidate atom maps (hydrogens matched, then left out of the fits).
Conformer pairs: `all_conformer_best_rmsds` of 50 conformers of that molecule (1,225 pairs) on 1
and 4 threads. Best of several runs.

Run after ./dev run (or with PYTHONPATH at a built module):

    taskset -c 2-5 .venv/bin/python bench/geometry/alignment.py [repeats]
"""
import math
import random
import sys
import time

import quillmere as q


def best_of(repeats, run):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def neopentane_points(rng):
    """A rough tetrahedral geometry with small random displacements (17 atoms, heavy atoms first)."""
    centre = [0.0, 0.0, 0.0]
    arms = [(1, 1, 1), (1, -1, -1), (-1, 1, -1), (-1, -1, 1)]
    carbons = [[1.54 / math.sqrt(3) * c for c in arm] for arm in arms]
    hydrogens = []
    for carbon, arm in zip(carbons, arms):
        for other in arms:
            if other != arm:
                hydrogens.append([carbon[i] - 1.09 / math.sqrt(3) * other[i] for i in range(3)])
    points = [centre] + carbons + hydrogens
    return [[x + rng.uniform(-0.05, 0.05) for x in p] for p in points]


def main() -> None:
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    rng = random.Random(5)
    m = q.Molecule.from_smiles("CC(C)(C)C").with_hydrogens()
    assert m.num_atoms() == 17
    single = m.with_added_3d_conformer(neopentane_points(rng))
    seconds = best_of(repeats, lambda: single.best_rmsd_to(single))
    print(f"best_rmsd_to, neopentane with hydrogens onto itself: {seconds * 1000:.1f} ms per call")

    many = m
    for _ in range(50):
        many = many.with_added_3d_conformer(neopentane_points(rng))
    for threads in (1, 4):
        params = q.AllConformerRmsdParameters(num_threads=threads)
        seconds = best_of(repeats, lambda: many.all_conformer_best_rmsds(params))
        print(f"all_conformer_best_rmsds, 50 conformers, {threads} thread(s): {seconds * 1000:.1f} ms "
              f"({1225 / seconds:,.0f} pairs per second)")


if __name__ == "__main__":
    main()
