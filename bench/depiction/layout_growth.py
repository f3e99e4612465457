"""How `Molecule.with_2d_coordinates()` grows with the molecule on the shapes whose drawings come
back onto themselves: chains of 1,3-joined cyclohexanes (`C1CC(CCC1)` repeated; the chain turns
the same way at every ring and would close a hexagon of rings every six, so it piles onto itself
until the bond flips unwind it) at 1k, 10k and 100k atoms, and binary-tree dendrimers (a tree of
carbons of 2^(g+1) - 1 atoms, whose leaves outnumber the places a plane has for them near the root)
at 1,023, 8,191 and 16,383 atoms. The 1,4-joined chain, which is drawn straight, is the control.

Two shapes whose cost comes from the rings the layout is given: a strip of fused rings closed into a
macrocycle (`"ON1CCCC2CCC3CCCC1" + "C3CCCC1" * k + "C32"` at k = 100, 300 and 1,000), whose ring
information holds many large tied rings (it grows with the square of the strip), and a ring of 500,
1,000 and 2,000 carbons closed through a zero-order or a hydrogen bond, which ring perception does not
see as a ring, so its bonds are offered to the bond flips.

Each size runs in a process of its own after the molecule is read (not timed), with a time limit;
the figure is the process CPU time of one layout and the memory the layout added to the process's
peak (the peak resident size after the layout, less the resident size before it).

    taskset -c 3 .venv/bin/python bench/depiction/layout_growth.py [--shape NAME ...] [--timeout S]

Shapes: ring13, ring14, dendrimer, closed_strip, zero_ring, hydrogen_ring.
"""
import argparse
import json
import subprocess
import sys
import time

SIZES = {"ring13": [1002, 10002, 100002], "ring14": [1002, 10002, 100002], "dendrimer": [9, 12, 13],
         "closed_strip": [100, 300, 1000], "zero_ring": [500, 1000, 2000], "hydrogen_ring": [500, 1000, 2000]}


def smiles(shape, size):
    if shape == "ring13":
        return "C1CC(CCC1)" * (size // 6)
    if shape == "ring14":
        return "C1CCC(CC1)" * (size // 6)
    if shape == "closed_strip":
        return "ON1CCCC2CCC3CCCC1" + "C3CCCC1" * size + "C32"
    if shape in ("zero_ring", "hydrogen_ring"):
        return "C1" + "C" * (size - 1) + "1" + (" |Z:0|" if shape == "zero_ring" else " |H:0.0|")
    text = "C"
    for _ in range(size):
        text = "C(" + text + ")" + text
    return text


def resident_mb():
    with open("/proc/self/statm", encoding="ascii") as f:
        pages = int(f.read().split()[1])
    import resource

    return pages * resource.getpagesize() / 2**20


def child(shape, size):
    import resource

    import quillmere as q

    m = q.Molecule.from_smiles(smiles(shape, size))
    before = resident_mb()
    start = time.process_time()
    m.with_2d_coordinates()
    seconds = time.process_time() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(json.dumps({"atoms": m.num_atoms(), "seconds": seconds, "layout_mb": peak - before, "peak_mb": peak}))


def measure(shape, size, timeout):
    try:
        done = subprocess.run([sys.executable, __file__, "--child", shape, str(size)], capture_output=True, text=True,
                              timeout=timeout, check=True)
    except subprocess.TimeoutExpired:
        return None
    return json.loads(done.stdout.strip().splitlines()[-1])


def main() -> None:
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(sys.argv[2], int(sys.argv[3]))
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--shape", choices=sorted(SIZES), action="append")
    parser.add_argument("--timeout", type=float, default=1800.0)
    args = parser.parse_args()
    import quillmere as q

    print(f"quillmere {q.__version__} from {q.__file__}")
    for shape in args.shape or ["ring13", "dendrimer", "ring14", "closed_strip", "zero_ring", "hydrogen_ring"]:
        first = None
        for size in SIZES[shape]:
            got = measure(shape, size, args.timeout)
            if got is None:
                print(f"{shape:10s} size {size}: not done in {args.timeout:.0f} s")
                break
            first = first or got
            growth = (f"  x{got['seconds'] / first['seconds']:.1f} the time for x{got['atoms'] / first['atoms']:.1f}"
                      " the atoms") if got is not first else ""
            print(f"{shape:10s} {got['atoms']:>7,d} atoms: {got['seconds']:9.3f} s CPU, layout {got['layout_mb']:7.1f} MB"
                  f" ({got['layout_mb'] * 2**20 / got['atoms']:,.0f} bytes an atom; peak {got['peak_mb']:.0f} MB){growth}",
                  flush=True)


if __name__ == "__main__":
    main()
