"""Timings of the 2D layout, from Python on one core.

Layout throughput: `Molecule.with_2d_coordinates` over every molecule of
`../shared/data/chembl-47k.smi.gz` (read before timing; molecules that do not read are skipped),
in molecules per second, and every 10th molecule with ring templates off and on (the template
library is loaded anew by every call with templates on). Large molecule: one layout of a
2,000-atom molecule of 200 cyclohexane rings joined by four-carbon chains, whose collision passes
are quadratic in its atoms. Best of several runs.

Run after ./dev run (or with PYTHONPATH at a built module):

    taskset -c 3 .venv/bin/python bench/depiction/layout_2d.py [repeats]
"""
import gzip
import pathlib
import sys
import time

import quillmere as q

CORPUS = pathlib.Path(__file__).resolve().parents[2] / ".." / "shared" / "data" / "chembl-47k.smi.gz"


def best_of(repeats, run):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def corpus():
    molecules = []
    with gzip.open(CORPUS, "rt") as lines:
        for line in lines:
            fields = line.split()
            if not fields:
                continue
            try:
                molecules.append(q.Molecule.from_smiles(fields[0]))
            except Exception:  # noqa: BLE001 - unreadable entries are not timed
                pass
    return molecules


def main() -> None:
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    large = q.Molecule.from_smiles("".join("C1CCC(CC1)CCCC" for _ in range(200)))
    assert large.num_atoms() == 2000
    seconds = best_of(repeats, large.with_2d_coordinates)
    print(f"2,000-atom chain-and-ring molecule: {seconds * 1000:.0f} ms per layout")
    if not CORPUS.exists():
        print("corpus not present; throughput skipped")
        return
    molecules = corpus()

    def lay_out_all():
        for m in molecules:
            m.with_2d_coordinates()

    seconds = best_of(repeats, lay_out_all)
    print(f"ChEMBL layouts: {len(molecules)} molecules, {len(molecules) / seconds:,.0f} per second")

    # Ring templates: every call with templates on loads the template library anew.
    tenth = molecules[::10]
    for use in (False, True):
        params = q.Coordinate2DParams(use_ring_templates=use)
        seconds = best_of(repeats, lambda: [m.with_2d_coordinates_with_params(params) for m in tenth])
        print(f"every 10th molecule, templates {'on' if use else 'off'}: "
              f"{seconds / len(tenth) * 1e6:,.1f} us per layout")
    cyclohexane = q.Molecule.from_smiles("C1CCCCC1")
    on, off = q.Coordinate2DParams(use_ring_templates=True), q.Coordinate2DParams()
    calls = 2000
    cost = best_of(repeats, lambda: [cyclohexane.with_2d_coordinates_with_params(on) for _ in range(calls)]) - \
        best_of(repeats, lambda: [cyclohexane.with_2d_coordinates_with_params(off) for _ in range(calls)])
    print(f"loading the template library: {cost / calls * 1e6:,.1f} us per call with templates on")


if __name__ == "__main__":
    main()
