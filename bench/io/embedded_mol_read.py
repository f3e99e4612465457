"""Reading embedded molecules back: the V2000, V3000 and 3D SD blocks and the CXSMILES (with
coordinates) of molecules given a 3D frame, V2000 blocks of the same molecules laid out in 2D and
their SMILES, timed alone, and a dump of what the readers give, to compare two builds with cmp.

The frames are those `embedded_mol_write.py embed` keeps (every Kth ChEMBL line and the stereo
corpus with its mirror images, seeds 1 to 3, with and without hydrogens). `blocks` writes their
texts once, with one build, so that both builds read the same texts; only the reading is timed
(process CPU time, the best of the repeats). The dump holds, for every text (the V2000 blocks also
read with their hydrogens kept) and for the FreeSolv SD and Mol2 files, the canonical SMILES and
CXSMILES of what the reader gave (a failure's text stands for the output).

    .venv/bin/python bench/io/embedded_mol_write.py embed FRAMES chembl-47k.smi.gz --every 5
    .venv/bin/python bench/io/embedded_mol_read.py blocks FRAMES BLOCKS
    .venv/bin/python bench/io/embedded_mol_read.py time BLOCKS [--read v2000|v3000|sd|cx|2d|smiles] [--set chembl|corpus] [--repeats N] [--limit N]
    .venv/bin/python bench/io/embedded_mol_read.py dump BLOCKS [freesolv-dir] > /tmp/before.txt   # one build
    .venv/bin/python bench/io/embedded_mol_read.py dump BLOCKS [freesolv-dir] > /tmp/after.txt    # the other
    cmp /tmp/before.txt /tmp/after.txt
"""
import argparse
import gzip
import json
import sys
from pathlib import Path

import quillmere as q

sys.path.insert(0, str(Path(__file__).resolve().parent))
from embedded_mol_write import WRITERS as FRAME_WRITERS, best_time, load  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
CX = q.SmilesParseParams(allow_cxsmiles=True)
KEPT = q.SdfReadParams(remove_hydrogens=False)


def drawn(m) -> str:
    """The molecule without its frame, laid out in 2D, as a V2000 block."""
    flat = q.Molecule.from_smiles(m.to_smiles())
    flat.compute_2d_coordinates_()
    return flat.to_mol()


# The frame writers' texts (V2000, V3000, CXSMILES), and the 3D SD record, the 2D block and SMILES.
WRITERS = {**FRAME_WRITERS, "sd": lambda m: m.to_sdf_3d(), "2d": drawn, "smiles": lambda m: m.to_smiles()}
READERS = {"v2000": q.Molecule.from_mol, "v3000": q.Molecule.from_mol, "sd": q.Molecule.from_sdf,
           "cx": lambda text: q.Molecule.from_smiles_with_params(text, CX), "2d": q.Molecule.from_mol,
           "smiles": q.Molecule.from_smiles}


def attempt(call) -> str:
    try:
        return str(call())
    except Exception as e:  # the failure and its text are part of what must not change
        return f"!{type(e).__name__}: {e}"


def blocks(args) -> None:
    out = {}
    for name, path in (("chembl", Path(args.frames)), ("corpus", Path(args.frames + ".corpus"))):
        molecules = load(path)
        for kind, write in WRITERS.items():
            texts = []
            for m in molecules:
                try:
                    texts.append(write(m))
                except Exception:
                    pass
            out[f"{name}/{kind}"] = texts
    with gzip.open(args.blocks, "wt") as f:
        json.dump(out, f)
    print(", ".join(f"{k}: {len(v)}" for k, v in out.items()), file=sys.stderr)


def load_blocks(path: str) -> dict:
    with gzip.open(path, "rt") as f:
        return json.load(f)


def timing(args) -> None:
    texts = load_blocks(args.blocks)[f"{args.set}/{args.read}"][:args.limit or None]
    best = best_time(texts, READERS[args.read], args.repeats)
    print(f"{len(texts)} texts: {args.read} {best:.3f} s (best of {args.repeats})")


def described(read) -> str:
    try:
        m = read()
    except Exception as e:
        return f"!{type(e).__name__}: {e}"
    return attempt(m.to_smiles) + "\t" + attempt(m.to_cx_smiles)


def dump(args) -> None:
    out = sys.stdout
    for key, texts in load_blocks(args.blocks).items():
        read = READERS[key.split("/")[1]]
        for i, text in enumerate(texts):
            out.write(f"{key}\t{i}\t{described(lambda: read(text))}\n")
            if key.endswith("/v2000"):
                out.write(f"{key}+h\t{i}\t{described(lambda: q.Molecule.from_mol_with_params(text, KEPT))}\n")
    freesolv = Path(args.freesolv) if args.freesolv else ROOT.parent / "shared" / "data" / "freesolv"
    for path in sorted((freesolv / "sdf").glob("*")):
        text = path.read_text()
        out.write(f"sdf\t{path.name}\t{described(lambda: q.Molecule.from_sdf(text))}\n")
        out.write(f"sdf+h\t{path.name}\t{described(lambda: q.Molecule.from_sdf_with_params(text, KEPT))}\n")
    for path in sorted((freesolv / "mol2").glob("*")):
        text = path.read_text()
        out.write(f"mol2\t{path.name}\t{described(lambda: q.Molecule.from_mol2(text))}\n")


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=("blocks", "time", "dump"))
    parser.add_argument("first")
    parser.add_argument("second", nargs="?")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--limit", type=int, default=0)
    parser.add_argument("--read", choices=sorted(READERS), default="v2000")
    parser.add_argument("--set", choices=("chembl", "corpus"), default="chembl")
    args = parser.parse_args()
    if args.mode == "blocks":
        args.frames, args.blocks = args.first, args.second
    else:
        args.blocks, args.freesolv = args.first, args.second
    {"blocks": blocks, "time": timing, "dump": dump}[args.mode](args)


if __name__ == "__main__":
    main()
