"""Timings of conformer embedding from Python with RMS pruning off and on.

100 `etkdg_v3` conformers of imatinib with hydrogens (68 atoms), seed 42, on 4 workers, through
`Molecule.with_3d_conformers_result`: pruning off, then `prune_rms_thresh` 0.5 over the heavy atoms
without symmetry, then with the molecule's symmetric mappings (the default). The pruning cost is the
difference; each row also gives how many conformers were kept. Best of several runs.

Run after ./dev run (or with PYTHONPATH at a built module):

    .venv/bin/python bench/geometry/conformer_pruning.py [repeats]
"""
import sys
import time

import quillmere as q

IMATINIB = "Cc1ccc(NC(=O)c2ccc(CN3CCN(C)CC3)cc2)cc1Nc1nccc(-c2cccnc2)n1"


def params(**kw):
    return q.EmbedParams(random_seed=42, num_threads=4, use_exp_torsion_angle_prefs=True, use_basic_knowledge=True,
                         use_macrocycle_torsions=True, use_macrocycle14config=True, **kw)


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    m = q.Molecule.from_smiles(IMATINIB).with_hydrogens()
    cases = [("pruning off", params()),
             ("prune 0.5, no symmetry", params(prune_rms_thresh=0.5, use_symmetry_for_pruning=False)),
             ("prune 0.5, symmetry", params(prune_rms_thresh=0.5))]
    print(f"{'case':<26} {'best s':>8} {'kept':>5}")
    for name, p in cases:
        best, kept = float("inf"), 0
        for _ in range(repeats):
            start = time.perf_counter()
            r = m.with_3d_conformers_result(100, p)
            best = min(best, time.perf_counter() - start)
            kept = r.generated_count()
        print(f"{name:<26} {best:8.3f} {kept:5d}")


if __name__ == "__main__":
    main()
