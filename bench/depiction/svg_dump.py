"""Dumps what speed work on the drawing must keep byte for byte: a digest of the SVG document of
every `step`-th ChEMBL line (every 10th by default, 4,700 molecules) as read and, for every tenth of
those, with its hydrogens explicit (labels crowd each other), of every stereo corpus entry and its
mirror image, of the FreeSolv SD files (with their 3D coordinates laid out again) and of the
shapes of `label_growth.py` at their smallest size, each at 300 x 300 and at 120 x 90 (where labels
crowd and the smallest font size applies). A molecule that
fails to read or draw dumps its error. Two builds' dumps are compared with cmp:

    PYTHONPATH=<one build> .venv/bin/python bench/depiction/svg_dump.py [path] [step] > /tmp/before.txt
    PYTHONPATH=<other build> .venv/bin/python bench/depiction/svg_dump.py [path] [step] > /tmp/after.txt
    cmp /tmp/before.txt /tmp/after.txt
"""
import gzip
import hashlib
import sys
from pathlib import Path

import quillmere as q

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python" / "tests"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
from label_growth import SHAPES  # noqa: E402
from stereo_corpus import entries, mirror  # noqa: E402

SIZES = [(300, 300), (120, 90)]


def drawing(smiles: str, make=None) -> str:
    try:
        m = make() if make is not None else q.Molecule.from_smiles(smiles)
    except Exception as e:
        return f"!{type(e).__name__}: {e}"
    out = []
    for width, height in SIZES:
        try:
            out.append(hashlib.sha1(m.to_svg(width, height).encode()).hexdigest()[:16])
        except Exception as e:  # the failure and its text are part of what must not change
            out.append(f"!{type(e).__name__}: {e}")
    return "\t".join(out)


def main() -> None:
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT.parent / "shared" / "data" / "chembl-47k.smi.gz"
    step = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    out = sys.stdout
    with gzip.open(path, "rt", encoding="utf-8") as f:
        for i, line in enumerate(f):
            if i % step == 0 and line.strip():
                smiles = line.split()[0]
                out.write(f"chembl{i}\t{drawing(smiles)}\n")
                if i % (10 * step) == 0:
                    out.write(f"chembl{i}H\t{drawing(smiles, lambda: q.Molecule.from_smiles(smiles).with_hydrogens())}\n")
    for i, e in enumerate(entries()):
        out.write(f"stereo{i}\t{drawing(e.smiles)}\t{drawing(mirror(e.smiles))}\n")
    for sdf in sorted((path.parent / "freesolv" / "sdf").glob("*.sdf")):
        out.write(f"{sdf.stem}\t{drawing('', lambda: q.Molecule.read_sdf(str(sdf)))}\n")
    for name, (make, sizes) in SHAPES.items():
        out.write(f"{name}{sizes[0]}\t{drawing(make(sizes[0]))}\n")


if __name__ == "__main__":
    main()
