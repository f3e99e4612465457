"""All-conformer UFF optimisation from Python on 1, 2, 4 and 8 threads.

One ChEMBL molecule of about 30 heavy atoms (the first of that size in ../shared/data/chembl-47k.smi.gz),
hydrogens as atoms, 16 seeded 3D conformers added from NumPy arrays (atoms on a jittered grid, so
every run has real work to do); `with_uff_optimized_confs_with_params` with at most 500 iterations.
Best of several runs; speed-up against one thread.

Run after ./dev run (or with PYTHONPATH at a built module):

    taskset -c 0-7 .venv/bin/python bench/geometry/uff_optimization.py [repeats]
"""
import gzip
import sys
import time
from pathlib import Path

import numpy as np

import quillmere as q

DATA = Path(__file__).resolve().parent.parent.parent.parent / "shared" / "data" / "chembl-47k.smi.gz"


def best_of(repeats, run):
    """The best wall time, and the process CPU time of that run (all threads)."""
    best, cpu = float("inf"), 0.0
    for _ in range(repeats):
        start, start_cpu = time.perf_counter(), time.process_time()
        run()
        seconds = time.perf_counter() - start
        if seconds < best:
            best, cpu = seconds, time.process_time() - start_cpu
    return best, cpu


def chembl_molecule(heavy_atoms=30):
    with gzip.open(DATA, "rt") as lines:
        for line in lines:
            smiles = line.split()[0]
            if "." in smiles:
                continue
            try:
                m = q.Molecule.from_smiles(smiles)
            except q.SmilesError:
                continue
            if m.num_atoms() == heavy_atoms:
                return smiles, m.with_hydrogens()
    raise SystemExit("no molecule of that size")


def grid_points(atoms, rng):
    side = int(np.ceil(atoms ** (1 / 3)))
    cells = rng.permutation(side ** 3)[:atoms]
    grid = np.stack([cells % side, (cells // side) % side, cells // (side * side)], axis=1) * 1.5
    return grid + rng.uniform(-0.3, 0.3, size=grid.shape)


def main() -> None:
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    smiles, m = chembl_molecule()
    rng = np.random.default_rng(7)
    for _ in range(16):
        m = m.with_added_3d_conformer(grid_points(m.num_atoms(), rng))
    print(f"{smiles}: {m.num_atoms()} atoms with hydrogens, 16 conformers")
    base = None
    for threads in (1, 2, 4, 8):
        params = q.UffConformerOptimizationParams(num_threads=threads, max_iterations=500)
        seconds, cpu = best_of(repeats, lambda: m.with_uff_optimized_confs_with_params(params))
        base = base or seconds
        print(f"{threads} thread(s): {seconds * 1000:.0f} ms (CPU {cpu * 1000:.0f} ms), speed-up "
              f"{base / seconds:.2f} ({base / seconds / threads:.2f} x threads)")


if __name__ == "__main__":
    main()
