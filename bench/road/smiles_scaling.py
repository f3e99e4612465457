"""How read + canonical write time grows with the atom count, from Python on one core: unbranched
chains, ladders of fused four-membered rings, many three-atom fragments, and chains of tetrahedral
centres, at 1k, 10k and 100k atoms (stereocentres for the last; CPU time of one read and one write
each).

    taskset -c 3 .venv/bin/python bench/road/smiles_scaling.py [kinds] [sizes]
    e.g. bench/road/smiles_scaling.py chain,ladder,fragments,stereo 1000,10000,100000
"""
import sys
import time

import quillmere as q


def chain(n):
    return "C" * n


def ladder(n):
    # Two rows joined at every rung, walked as a zigzag (top, bottom, bottom, top, ...); the rails
    # left over are ring closures three atoms apart, so two ring digits suffice at any length.
    out = []
    for p in range(n):
        t = "C"
        if p % 2 == 1 and p >= 3:
            t += str(1 + ((p - 3) // 2) % 2)
        if p % 2 == 0 and p + 3 < n:
            t += str(1 + (p // 2) % 2)
        out.append(t)
    return "".join(out)


def fragments(n):
    return ".".join(["CCO"] * (n // 3))


def stereo(n):
    # A polyol backbone of n marked centres, the marks alternating, each with a hydroxy branch; the
    # ends differ so that no centre is made equivalent to another by symmetry.
    return "N" + "".join("[C@@H](O)" if i % 2 else "[C@H](O)" for i in range(n)) + "C"


KINDS = {"chain": chain, "ladder": ladder, "fragments": fragments, "stereo": stereo}


def main() -> None:
    kinds = sys.argv[1].split(",") if len(sys.argv) > 1 else list(KINDS)
    sizes = [int(x) for x in sys.argv[2].split(",")] if len(sys.argv) > 2 else [1000, 10000, 100000]
    print(f"{'input':<10}{'atoms':>8}{'read s':>10}{'write s':>10}")
    for kind in kinds:
        for n in sizes:
            text = KINDS[kind](n)
            t0 = time.process_time()
            m = q.Molecule.from_smiles(text)
            t1 = time.process_time()
            try:
                m.to_smiles()
                written = f"{time.process_time() - t1:>10.3f}"
            except q.SmilesWriteError:
                # A canonical walk of a long ladder can hold more ring closures open than SMILES
                # has ring numbers; the writer refuses it.
                written = f"{'refused':>10}"
            print(f"{kind:<10}{n:>8}{t1 - t0:>10.3f}{written}", flush=True)


if __name__ == "__main__":
    main()
