"""How the SMILES reader's time grows over two families of large aromatic texts.

    .venv/bin/python bench/road/aromatic_text_growth.py [--repeats N] [--timeout S] [MULTIPLES ...]

Each family is a text of a kilobyte or more whose size is set by a repeated piece (default
multiples 1 2 4 8 of the piece count below):

- "dummy sheet": one aromatic system with a dummy atom in each repeat, which the reader reads
  (401 repeats: 1,252 bytes); the reader tries placements of the dummies' double bonds and reads
  its text again.
- "failing Kekule": aromatic atoms spread over a ring system that has no Kekule form, which the
  reader refuses (601 repeats: 6,070 bytes).

A multiple m takes m times the repeats (plus one past 1, to keep the ring labels closed). Each text
is read with `Molecule.from_smiles` in a fresh interpreter, best of the repeats; a case that runs
past the timeout is reported as such. The figure is wall time of the read alone.
"""
import argparse
import subprocess
import sys

FAMILIES = {
    "dummy sheet": ("c1cccP2cc*3cccc3bcc-cc1c*c3", "*c3", "cccc1cc2/ccccc3ccc*c31", 401),
    "failing Kekule": ("CN1C(=c(n2)", "C1COCc(n2)", "C1COCO)CCCCOc2ccccc2CNC(=O)c2cc(=O)n3c(n2)C1COCC3", 601),
}

CHILD = r"""
import sys, time
import quillmere
text, repeats = sys.stdin.read(), int(sys.argv[1])
best, outcome = None, None
for _ in range(repeats):
    t0 = time.perf_counter()
    try:
        quillmere.Molecule.from_smiles(text)
        outcome = "read"
    except quillmere.SmilesError as e:
        outcome = "refused (" + e.kind + ")"
    t = time.perf_counter() - t0
    best = t if best is None else min(best, t)
print(best, outcome)
"""


def text_of(family, multiple):
    head, piece, tail, base = FAMILIES[family]
    count = base * multiple + (1 if multiple > 1 else 0)
    return head + piece * count + tail


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=120.0)
    parser.add_argument("multiples", nargs="*", type=int, default=[1, 2, 4, 8])
    args = parser.parse_args()
    print("| family | multiple | bytes | read time | outcome |")
    print("|---|---|---|---|---|")
    for family in FAMILIES:
        for m in args.multiples:
            text = text_of(family, m)
            try:
                done = subprocess.run([sys.executable, "-c", CHILD, str(args.repeats)], input=text, text=True,
                                      capture_output=True, timeout=args.timeout, check=True)
                seconds, outcome = done.stdout.split(maxsplit=1)
                shown = f"{1000 * float(seconds):,.1f} ms"
                outcome = outcome.strip()
            except subprocess.TimeoutExpired:
                shown, outcome = f"over {args.timeout:g} s", "stopped"
            print(f"| {family} | {m}x | {len(text):,} | {shown} | {outcome} |", flush=True)


if __name__ == "__main__":
    main()
