"""How `Molecule.with_cip_labels()` grows along a chain of centres: every centre's two chain
branches are alike until the shorter one ends, so labelling a centre compares branches as long as
its distance to the nearer chain end. Each size runs in a process of its own, after the molecule is
read (not timed); the figure is the CPU time of the labelling, the best of the repeats, with the
peak memory of the process and the growth against the size before.

    taskset -c 3 .venv/bin/python bench/chemistry/cip_centre_chains.py [--shape NAME ...] [--atoms N ...]
        [--repeats N] [--timeout SECONDS]

Shapes (heavy atoms a unit): "methyl" `[C@H](C)` (2), "propylene" `C[C@H](C)` (3), "styrene"
`C[C@H](c1ccccc1)` (8), whose branches pass a ring at every centre, "lactide" `O[C@@H](C)C(=O)`
(5), whose centres' branches differ at once, and "as written" `C([C@H](C)C)`, the unit the cost
issue names, whose marks are on isopropyl methines that the reader drops (4). Without --atoms each
shape runs at about 1,000, 10,000 and 100,000 heavy atoms.
"""
import argparse
import json
import subprocess
import sys
import time

UNITS = {"methyl": "[C@H](C)", "propylene": "C[C@H](C)", "styrene": "C[C@H](c1ccccc1)", "lactide": "O[C@@H](C)C(=O)",
         "as written": "C([C@H](C)C)"}
HEAVY = {"methyl": 2, "propylene": 3, "styrene": 8, "lactide": 5, "as written": 4}


def child(shape, units, repeats):
    import resource

    import quillmere as q

    m = q.Molecule.from_smiles(UNITS[shape] * units)
    best = None
    result = ""
    for _ in range(repeats):
        start = time.process_time()
        try:
            labelled = m.with_cip_labels()
            letters = [str(a.cip_descriptor().value) for a in labelled.atoms() if a.cip_descriptor() is not None]
            result = f"{len(letters)} of {len(m.tetrahedral_stereo())} centres labelled"
        except q.OperationError as e:
            result = str(e.__cause__ if e.__cause__ is not None else e)
        spent = time.process_time() - start
        best = spent if best is None else min(best, spent)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(json.dumps({"seconds": best, "peak_mb": peak, "result": result, "heavy": m.num_heavy_atoms()}))


def measure(shape, units, repeats, timeout):
    try:
        done = subprocess.run([sys.executable, __file__, "--child", shape, str(units), str(repeats)],
                              capture_output=True, text=True, timeout=timeout, check=True)
    except subprocess.TimeoutExpired:
        return None
    return json.loads(done.stdout.strip().splitlines()[-1])


def main() -> None:
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--shape", choices=sorted(UNITS), action="append")
    parser.add_argument("--atoms", type=int, nargs="+")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--timeout", type=float, default=300.0)
    args = parser.parse_args()
    import quillmere as q

    print(f"quillmere {q.__version__} from {q.__file__}")
    for shape in args.shape or list(UNITS):
        print(f"{shape}: {UNITS[shape]} repeated")
        last = None
        for atoms in args.atoms or [1000, 10000, 100000]:
            units = max(1, atoms // HEAVY[shape])
            # The largest size runs fewer times: a repeat would only confirm a figure of seconds.
            got = measure(shape, units, args.repeats if atoms <= 10000 else 2, args.timeout)
            if got is None:
                print(f"  {atoms:>7} atoms: not done in {args.timeout:.0f} s")
                last = None
                continue
            growth = ""
            if last is not None and last[1] > 0:
                growth = f"  x{got['seconds'] / last[1]:.1f} time, x{got['peak_mb'] / last[2]:.2f} peak for x{got['heavy'] / last[0]:g} the atoms"
            print(f"  {got['heavy']:>7} heavy atoms: {got['seconds'] * 1e3:10.1f} ms CPU, peak {got['peak_mb']:.0f} MB; "
                  f"{got['result']}{growth}")
            last = (got["heavy"], got["seconds"], got["peak_mb"])


if __name__ == "__main__":
    main()
