"""Read plus canonical write of big fused ring systems: time and peak memory per size.

    .venv/bin/python bench/road/fused_rings.py [ATOMS ...]     (default 1000 10000 100000)

Two shapes, each written with two ring labels however long it is: a ladder of four-membered rings
(saturated carbons) and a polyacene (aromatic). Each case runs in its own interpreter, so its peak
resident memory is its own. Two figures per atom are reported: the peak minus that of the same
interpreter when it had only imported the module, and the peak minus that of a warm interpreter,
one that has also read and written a small molecule and a small strip of each shape. At small sizes
much of the first is the module's code and static data that the first read and write page in; the
second leaves those out. The canonical text may be refused with "Too many
rings open at once" when the traversal would keep more ring labels open than SMILES writing allows;
the row then says so, and the time is the time to that refusal.
"""
import json
import subprocess
import sys


def ladder(rings):
    """A ladder of `rings` four-membered rings, walked zigzag: atom p closes a ring with atom p - 3."""
    n = 2 * (rings + 1)
    free, open_at, out = [2, 1], {}, []
    for p in range(n):
        token = "C"
        if p >= 3 and (p - 3) % 2 == 0:
            label = open_at.pop(p - 3)
            token += str(label)
            free.append(label)
        if p % 2 == 0 and p + 3 < n:
            label = free.pop()
            open_at[p] = label
            token += str(label)
        out.append(token)
    return "".join(out)


def polyacene(rings):
    """`rings` linearly fused benzene rings: the lower rail is the main chain, each upper atom a branch."""
    parts = ["c(cc1)"]
    label = 1
    for _ in range(1, rings):
        nxt = 3 - label
        parts.append(f"cc(c{label}c{nxt})")
        label = nxt
    parts.append(f"cc(c{label})")
    return "".join(parts)


SHAPES = {"ladder": (ladder, lambda atoms: max(1, atoms // 2 - 1)),
          "polyacene": (polyacene, lambda atoms: max(1, (atoms - 2) // 4))}

CHILD = r"""
import json, resource, sys, time
import quillmere
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
text = sys.stdin.read()
t0 = time.perf_counter()
mol = quillmere.Molecule.from_smiles(text)
t1 = time.perf_counter()
try:
    out = mol.to_smiles()
    result = "ok"
except quillmere.SmilesWriteError as e:
    result = str(e)
t2 = time.perf_counter()
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"atoms": len(mol), "read": t1 - t0, "write": t2 - t1, "kib": peak - base, "peak_kib": peak,
                  "result": result}))
"""

# The warm baseline: the peak of an interpreter that has read and written the small texts on its
# standard input, one per line, and held nothing after each.
WARM = r"""
import json, resource, sys
import quillmere
for text in sys.stdin.read().split():
    quillmere.Molecule.from_smiles(text).to_smiles()
print(json.dumps({"peak_kib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}))
"""


def child(code, text):
    proc = subprocess.run([sys.executable, "-c", code], input=text, capture_output=True, text=True, check=True)
    return json.loads(proc.stdout)


def run(shape, atoms):
    make, rings_for = SHAPES[shape]
    return child(CHILD, make(rings_for(atoms)))


def warm_peak_kib():
    texts = ["CC(=O)Nc1ccc(O)cc1", ladder(20), polyacene(10)]
    return child(WARM, "\n".join(texts))["peak_kib"]


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [1000, 10000, 100000]
    warm = warm_peak_kib()
    print(f"{'shape':<10} {'atoms':>7} {'read s':>8} {'write s':>8} {'bytes/atom':>10} {'above warm':>10}  result")
    for shape in SHAPES:
        for atoms in sizes:
            r = run(shape, atoms)
            per_atom = r["kib"] * 1024 / r["atoms"]
            above_warm = (r["peak_kib"] - warm) * 1024 / r["atoms"]
            print(f"{shape:<10} {r['atoms']:>7} {r['read']:>8.3f} {r['write']:>8.3f} {per_atom:>10.0f} "
                  f"{above_warm:>10.0f}  {r['result']}")


if __name__ == "__main__":
    main()
