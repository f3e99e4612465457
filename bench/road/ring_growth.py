"""How ring perception grows with the molecule, on the shapes whose cost grew faster than their size.

    taskset -c 3 .venv/bin/python bench/road/ring_growth.py [--repeats N] [--timeout S]
        [--instructions] [--shapes NAME,...]

Shapes, each at three sizes:

- "failing Kekule": the text of `aromatic_text_growth.py` that the reader refuses (a ring system
  with aromatic atoms and no Kekule form, closed into a macrocycle), at 1, 2 and 4 times its repeats.
  Its macrocycle ties at every eight-ring, and the symmetrised ring set keeps every tied ring the
  search finds: the ring count grows with the repeats and each tied ring with them, so the ring
  state itself grows with their square.
- "dummy sheet": the other text of that script (a ring of three-rings joined by dummy atoms, read),
  at 1, 2 and 4 times.
- "ring chain": 1,3-joined cyclohexanes with ring stereo, about 1,000, 10,000 and 100,000 atoms.
- "macrocycle": one ring of 1,000, 10,000 and 100,000 carbons.

Each case runs in a fresh interpreter, which reads the text without sanitizing (not timed) and then
times, best of the repeats: the symmetrised ring search alone (a sanitize with only
`SanitizeOperations.SYMM_RINGS`), the depth-first rings (`with_assigned_rings`), the ring families
(`with_assigned_ring_families`, or the error it ends with), and `Molecule.from_smiles` of the text
(read or refused). The peak is the process's peak resident memory above what it held after reading
the text. With --instructions each case also runs under callgrind, which counts the instructions
inside one `sanitize_with_params` call (the ring search): a figure that does not move with the
machine's load.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from aromatic_text_growth import text_of  # noqa: E402

RING_CHAIN_UNIT = "[C@@H]1C[C@H](CCC1)"

SHAPES = {
    "failing Kekule": [("1x", lambda: text_of("failing Kekule", 1)), ("2x", lambda: text_of("failing Kekule", 2)),
                       ("4x", lambda: text_of("failing Kekule", 4))],
    "dummy sheet": [("1x", lambda: text_of("dummy sheet", 1)), ("2x", lambda: text_of("dummy sheet", 2)),
                    ("4x", lambda: text_of("dummy sheet", 4))],
    "ring chain": [(f"{n:,}", lambda n=n: "C" + RING_CHAIN_UNIT * (n // 6) + "C") for n in (1000, 10000, 100000)],
    "macrocycle": [(f"{n:,}", lambda n=n: "C1" + "C" * (n - 2) + "C1") for n in (1000, 10000, 100000)],
}

CHILD = r"""
import json, resource, sys, time
import quillmere as q
text, repeats = sys.stdin.read(), int(sys.argv[1])
m = q.Molecule.from_smiles_with_params(text, q.SmilesParseParams(sanitize=False))
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
rings_only = q.SanitizeParams(q.SanitizeOperations.SYMM_RINGS)

def best(call):
    out, spent = None, None
    for _ in range(repeats):
        t0 = time.perf_counter()
        try:
            out = call()
        except Exception as e:
            out = e
        t = time.perf_counter() - t0
        spent = t if spent is None else min(spent, t)
    return spent, out

symm, ringed = best(lambda: m.sanitize_with_params(rings_only))
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
dfs, _ = best(m.with_assigned_rings)
families, fam = best(m.with_assigned_ring_families)
if isinstance(fam, Exception):
    why = fam.__cause__ if fam.__cause__ is not None else fam
    families = "fails: " + (str(why) or type(why).__name__)

def read():
    try:
        q.Molecule.from_smiles(text)
        return "read"
    except q.SmilesError as e:
        return "refused (" + e.kind + ")"

read_time, outcome = best(read)
print(json.dumps({"atoms": m.num_atoms(), "rings": ringed.num_rings(), "symm": symm, "dfs": dfs,
                  "families": families, "read": read_time, "outcome": outcome,
                  "peak_mb": (peak - base) / 1024}))
"""

COUNTED = r"""
import sys
import quillmere as q
m = q.Molecule.from_smiles_with_params(sys.stdin.read(), q.SmilesParseParams(sanitize=False))
m.sanitize_with_params(q.SanitizeParams(q.SanitizeOperations.SYMM_RINGS))
"""


def measure(text, repeats, timeout):
    try:
        done = subprocess.run([sys.executable, "-c", CHILD, str(repeats)], input=text, text=True,
                              capture_output=True, timeout=timeout, check=True)
    except subprocess.TimeoutExpired:
        return None
    return json.loads(done.stdout.strip().splitlines()[-1])


def instructions(text, timeout):
    """Instructions inside the sanitize call, counted by callgrind."""
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "callgrind.out")
        try:
            subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                            "--toggle-collect=quillmere::facade::sanitize_with_params(*",
                            sys.executable, "-c", COUNTED], input=text, text=True, capture_output=True,
                           timeout=timeout, check=True)
        except subprocess.TimeoutExpired:
            return None
        with open(out, encoding="utf-8") as f:
            summary = re.search(r"^summary: (\d+)", f.read(), re.MULTILINE)
        return int(summary.group(1)) if summary else None


def seconds(t):
    return f"{t * 1000:.1f} ms" if t < 1 else f"{t:.2f} s"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=300.0)
    parser.add_argument("--instructions", action="store_true")
    parser.add_argument("--shapes", default=",".join(SHAPES))
    args = parser.parse_args()
    print("| shape | size | atoms | rings | symmetrised ring search | instructions | depth-first rings "
          "| ring families | from_smiles | outcome | peak above the read |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for shape in args.shapes.split(","):
        for size, make in SHAPES[shape]:
            text = make()
            got = measure(text, args.repeats, args.timeout)
            if got is None:
                print(f"| {shape} | {size} | | | over {args.timeout:g} s | | | | | stopped | |", flush=True)
                continue
            counted = instructions(text, 20 * args.timeout) if args.instructions else None
            families = got["families"] if isinstance(got["families"], str) else seconds(got["families"])
            print(f"| {shape} | {size} | {got['atoms']:,} | {got['rings']:,} | {seconds(got['symm'])} "
                  f"| {'' if counted is None else f'{counted / 1e6:,.1f} M'} | {seconds(got['dfs'])} | {families} "
                  f"| {seconds(got['read'])} | {got['outcome']} | {got['peak_mb']:.1f} MB |", flush=True)


if __name__ == "__main__":
    main()
