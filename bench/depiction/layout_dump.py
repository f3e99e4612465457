"""Not a timing: dumps the 2D layout of many molecules so that two builds' dumps can be compared
with `cmp` (speed work on the layout must keep every coordinate bit for bit). One line per
molecule and parameter set: its source and id, then the exact coordinates (`float.hex` of every
x and y) and a digest of the Mol block of the laid-out molecule (its new 2D conformer), or the error's type and text.

The molecules: every STEP-th line of the ChEMBL file (default 10), as read and with explicit
hydrogens, with ring templates and with seeded sampling; the whole stereo corpus as read and with
explicit hydrogens; the FreeSolv SD and Mol2 files; and generated shapes the growth tables time
(1,3- and 1,4-joined cyclohexanes with and without ring stereo, binary-tree dendrimers,
norbornanes, a ladder, a macrocycle, a strip of rings closed into a macrocycle, rings closed through a
zero-order or hydrogen bond, many ethanes and toluenes) at sizes that run in seconds.

    .venv/bin/python bench/depiction/layout_dump.py OUT [--data DIR] [--chembl-step N] [--chembl-lines N]
        [--no-shapes] [--large]

--data names the shared data folder (default ../shared/data beside the repository); --large adds
the chains of 10,002 and 20,004 atoms and the dendrimers of 4,095 and 8,191 atoms (minutes).
"""
import argparse
import gzip
import hashlib
import sys
import time
from pathlib import Path

import quillmere as q

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT.parent / "shared" / "data"
CORPUS = ROOT / "tests" / "data" / "stereo_corpus.smi"

TEMPLATES = q.Coordinate2DParams(use_ring_templates=True)
SAMPLED = q.Coordinate2DParams(samples=5, flips_per_sample=3, sample_seed=7)
# The new layout is written even where the molecule also carries 3D coordinates (the SD files).
MOL_2D = q.MolBlockWriteParams(coordinate_selection=q.MolCoordinateSelection.two_d(0))


def dendrimer(generations):
    text = "C"
    for _ in range(generations):
        text = "C(" + text + ")" + text
    return text


def ladder(n):
    out = []
    for p in range(n):
        t = "C"
        if p % 2 == 1 and p >= 3:
            t += str(1 + ((p - 3) // 2) % 2)
        if p % 2 == 0 and p + 3 < n:
            t += str(1 + (p // 2) % 2)
        out.append(t)
    return "".join(out)


def shapes(large):
    for rings in (3, 10, 40, 167, 334) + ((1667, 3334) if large else ()):
        yield f"ring13_{rings}", "C1CC(CCC1)" * rings
        yield f"ring13_stereo_{rings}", "C" + "[C@@H]1C[C@H](CCC1)" * rings + "C"
        yield f"ring14_{rings}", "C1CCC(CC1)" * rings
    for g in range(2, 13 if large else 11):
        yield f"dendrimer_{g}", dendrimer(g)
    for units in (10, 100):
        yield f"norbornanes_{units}", "C1CC2CCC1C2" * units
    yield "ladder_1002", ladder(1002)
    # A strip closed into a macrocycle, whose ring information holds many large tied rings.
    for k in (10, 100, 300):
        yield f"closed_strip_{k}", "ON1CCCC2CCC3CCCC1" + "C3CCCC1" * k + "C32"
    # A ring closed through a zero-order or a hydrogen bond, which ring perception does not see.
    for n in (30, 500):
        yield f"zero_bond_ring_{n}", "C1" + "C" * (n - 1) + "1 |Z:0|"
        yield f"hydrogen_bond_ring_{n}", "C1" + "C" * (n - 1) + "1 |H:0.0|"
    yield "macrocycle_1002", "C1" + "C" * 1000 + "C1"
    yield "ethanes_501", ".".join(["CC"] * 501)
    yield "toluenes_143", ".".join(["Cc1ccccc1"] * 143)


def laid_out(m, params):
    try:
        out = m.with_2d_coordinates() if params is None else m.with_2d_coordinates_with_params(params)
        points = " ".join(f"{x.hex()},{y.hex()}" for x, y in out.coordinates_2d())
        return points + " " + hashlib.sha1(out.to_mol_with_params(MOL_2D).encode()).hexdigest()[:16]
    except Exception as e:  # the failure and its text are part of what must not change
        return f"!{type(e).__name__}: {e}"


def write(out, label, m, params=None):
    out.write(f"{label}\t{laid_out(m, params)}\n")


def read(text, reader=q.Molecule.from_smiles):
    try:
        return reader(text), None
    except Exception as e:
        return None, f"!{type(e).__name__}: {e}"


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--data", type=Path, default=DATA)
    parser.add_argument("--chembl-step", type=int, default=10)
    parser.add_argument("--chembl-lines", type=int, default=None, help="only the first N lines of the file")
    parser.add_argument("--no-shapes", action="store_true")
    parser.add_argument("--large", action="store_true")
    args = parser.parse_args()
    # Two dumps that both left the data out would compare equal and show nothing.
    needed = [args.data / "chembl-47k.smi.gz", args.data / "freesolv" / "sdf", args.data / "freesolv" / "mol2"]
    if not all(path.exists() for path in needed):
        sys.exit(f"layout_dump: no ChEMBL file or FreeSolv folder in {args.data} (name the data folder with --data)")
    start = time.perf_counter()
    counts = {}
    with open(args.out, "w", encoding="utf-8") as out:
        def each(label, m, error, variants):
            if m is None:
                out.write(f"{label}\t{error}\n")
                return
            for suffix, params in variants:
                write(out, label + suffix, m, params)
                counts[label.split(":")[0]] = counts.get(label.split(":")[0], 0) + 1

        chembl = args.data / "chembl-47k.smi.gz"
        with gzip.open(chembl, "rt") as lines:
            for i, line in enumerate(lines):
                if args.chembl_lines is not None and i >= args.chembl_lines:
                    break
                fields = line.split()
                if not fields or i % args.chembl_step:
                    continue
                m, error = read(fields[0])
                each(f"chembl:{i}", m, error, [("", None), (":templates", TEMPLATES), (":sampled", SAMPLED)])
                if m is not None:
                    each(f"chembl_h:{i}", m.with_hydrogens(), None, [("", None)])
        for i, line in enumerate(CORPUS.read_text(encoding="utf-8").splitlines()):
            if not line or line.startswith("#"):
                continue
            m, error = read(line.split("\t")[0])
            each(f"corpus:{i}", m, error, [("", None), (":templates", TEMPLATES)])
            if m is not None:
                each(f"corpus_h:{i}", m.with_hydrogens(), None, [("", None)])
        for kind, reader in (("sdf", q.Molecule.from_sdf), ("mol2", q.Molecule.from_mol2)):
            folder = args.data / "freesolv" / kind
            for path in sorted(folder.iterdir()):
                m, error = read(path.read_text(encoding="utf-8"), reader)
                each(f"freesolv_{kind}:{path.stem}", m, error, [("", None)])
        if not args.no_shapes:
            for label, text in shapes(args.large):
                m, error = read(text)
                # The closed strips also with templates, whose core search peels their rings.
                templated = [(":templates", TEMPLATES)] if label.startswith("closed_strip") else []
                each(f"shape:{label}", m, error, [("", None)] + templated)
    summary = ", ".join(f"{k} {v}" for k, v in counts.items())
    print(f"{summary}; {time.perf_counter() - start:.0f} s", file=sys.stderr)


if __name__ == "__main__":
    main()
