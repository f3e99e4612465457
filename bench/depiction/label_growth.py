"""How the SVG drawing grows with molecules full of labels: a chain of carbons that each carry a
hydroxyl, many ethanols in one molecule, many chiral fluorohydrins (hashed and solid wedges beside
their labels) and a macrocycle of hydroxylated carbons, each at 1x, 10x and 100x. Each size runs in
a process of its own: the molecule is read and laid out (the layout timed apart), then
`to_svg(300, 300)` is timed (CPU, best of the repeats) with the peak memory it adds to the process.
The labels of such molecules crowd the canvas, so most of them clash with several others. Run after
./dev run:

    taskset -c 3 .venv/bin/python bench/depiction/label_growth.py [--shape NAME ...] [--repeats N]
        [--timeout SECONDS]
"""
import argparse
import json
import subprocess
import sys
import time

# name -> (SMILES of n units, the unit counts at 1x, 10x and 100x)
SHAPES = {
    "hydroxyl chain": (lambda n: "C(O)" * n, [1000, 10000, 100000]),
    "ethanols": (lambda n: ".".join(["CCO"] * n), [333, 3333, 33333]),
    "fluorohydrins": (lambda n: ".".join(["C[C@H](O)F"] * n), [250, 2500, 25000]),
    "hydroxyl macrocycle": (lambda n: "C1(O)" + "C(O)" * (n - 2) + "C1O", [1000, 10000, 100000]),
}


def child(name, n, repeats):
    import resource

    import quillmere as q

    m = q.Molecule.from_smiles(SHAPES[name][0](n))
    start = time.process_time()
    laid = m.with_2d_coordinates()
    layout = time.process_time() - start
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    best, size = None, 0
    for _ in range(repeats):
        start = time.process_time()
        size = len(laid.to_svg(300, 300))
        spent = time.process_time() - start
        best = spent if best is None else min(best, spent)
    added = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    print(json.dumps({"atoms": m.num_atoms(), "layout": layout, "svg": best, "added_kib": added, "bytes": size}))


def measure(name, n, repeats, timeout):
    try:
        done = subprocess.run([sys.executable, __file__, "--child", name, str(n), str(repeats)], capture_output=True,
                              text=True, timeout=timeout, check=True)
    except subprocess.TimeoutExpired:
        return None
    return json.loads(done.stdout.strip().splitlines()[-1])


def main() -> None:
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--shape", choices=sorted(SHAPES), action="append")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=600.0)
    args = parser.parse_args()
    import quillmere as q

    print(f"quillmere {q.__version__} from {q.__file__}")
    for name in args.shape or list(SHAPES):
        print(name)
        last = None
        for scale, n in zip(["1x", "10x", "100x"], SHAPES[name][1]):
            got = measure(name, n, args.repeats if scale != "100x" else 1, args.timeout)
            if got is None:
                print(f"  {scale:>4}: not done in {args.timeout:.0f} s")
                last = None
                continue
            growth = ""
            if last is not None and last["svg"] > 0:
                growth = (f"  time x{got['svg'] / last['svg']:.1f}, memory x{got['added_kib'] / max(last['added_kib'], 1):.1f}"
                          f" for x{got['atoms'] / last['atoms']:.0f} the atoms")
            print(f"  {scale:>4} {got['atoms']:>7} atoms: layout {got['layout'] * 1e3:9.1f} ms, SVG {got['svg'] * 1e3:9.1f} ms "
                  f"({got['svg'] / got['atoms'] * 1e6:6.1f} us/atom), peak +{got['added_kib'] / 1024:7.1f} MB, "
                  f"{got['bytes']:,} bytes{growth}")
            last = got


if __name__ == "__main__":
    main()
