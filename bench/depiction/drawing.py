"""SVG documents and PNG images per second at 300 x 300 over every 10th ChEMBL molecule, from Python
on one core. Each drawing prepares its own copy (Kekule form, 2D layout when the molecule has none,
wedges), so the 2D layout is part of the figure; a second pass times molecules that already carry
2D coordinates. Run after ./dev run:

    taskset -c 3 .venv/bin/python bench/depiction/drawing.py [path] [repeats]
"""
import gzip
import sys
import time
from pathlib import Path

import quillmere as q


def best_of(repeats, body):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        body()
        best = min(best, time.perf_counter() - start)
    return best


def main() -> None:
    root = Path(__file__).resolve().parents[2]
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else root.parent / "shared" / "data" / "chembl-47k.smi.gz"
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with gzip.open(path, "rt", encoding="utf-8") as f:
        lines = [line.split()[0] for i, line in enumerate(f) if i % 10 == 0 and line.strip()]
    molecules = []
    for line in lines:
        try:
            molecules.append(q.Molecule.from_smiles(line))
        except q.SmilesError:
            pass
    laid_out = [m.with_2d_coordinates() for m in molecules]
    n = len(molecules)
    svg = best_of(repeats, lambda: [m.to_svg(300, 300) for m in molecules])
    svg_2d = best_of(repeats, lambda: [m.to_svg(300, 300) for m in laid_out])
    png = best_of(repeats, lambda: [m.to_png(300, 300) for m in molecules])
    png_2d = best_of(repeats, lambda: [m.to_png(300, 300) for m in laid_out])
    print(f"{n} molecules, best of {repeats}")
    print(f"to_svg(300, 300)                 {n / svg:10.0f} per s")
    print(f"to_svg(300, 300), 2D coordinates {n / svg_2d:10.0f} per s")
    print(f"to_png(300, 300)                 {n / png:10.0f} per s")
    print(f"to_png(300, 300), 2D coordinates {n / png_2d:10.0f} per s")


if __name__ == "__main__":
    main()
