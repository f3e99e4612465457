"""Digests of what the SD readers must keep byte for byte while their speed work goes on: canonical
CXSMILES, SMILES, `to_mol` text and archive of every record through `Molecule.from_mol` (the text
up to "M  END"), every `SdfRecordStream` record with its data fields, `Molecule.read_sdf` of each
FreeSolv file, and the warnings the module raises. The files: the 642 FreeSolv SD files, Open
Babel's `--gen2D` file of the ChEMBL lines that `sdf_road.py` keeps in its cache folder, and the
stereo corpus laid out in 2D and written as V2000 and V3000 SD into FOLDER (kept between runs).
A failure's text counts as the output. Two builds print the same line or differ:

    .venv/bin/python bench/io/sdf_digests.py FOLDER
"""
import glob
import hashlib
import os
import sys
import warnings
from pathlib import Path

import quillmere as q

ROOT = Path(__file__).resolve().parents[2]
SHARED = ROOT.parent / "shared" / "data"
CACHE = Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache") / "quillmere" / "bench"


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def stereo_files(folder):
    v2, v3 = folder / "stereo_v2000.sdf", folder / "stereo_v3000.sdf"
    if v3.exists():
        return [v2, v3]
    corpus = [line.split("\t")[0] for line in read(ROOT / "tests" / "data" / "stereo_corpus.smi").splitlines()
              if line.strip() and not line.startswith("#")]
    molecules = []
    for smiles in corpus:
        m = q.Molecule.from_smiles(smiles)
        try:
            m.compute_2d_coordinates_()
        except Exception:
            pass
        molecules.append(m)
    v3000 = q.MolBlockWriteParams(format=q.SdfFormat.V3000)
    v2.write_text("".join(m.to_mol() + "$$$$\n" for m in molecules))
    v3.write_text("".join(m.to_mol_with_params(v3000) + "$$$$\n" for m in molecules))
    return [v2, v3]


def outputs(m):
    parts = []
    for f in (m.to_cx_smiles, m.to_smiles, m.to_mol, lambda: m.to_binary().hex()):
        try:
            parts.append(f())
        except Exception as e:
            parts.append("ERR " + type(e).__name__ + str(e))
    return "\x1f".join(parts)


def records(text):
    found, lines = [], []
    for line in text.splitlines(keepends=True):
        lines.append(line)
        if line.startswith("$$$$"):
            found.append("".join(lines))
            lines = []
    return found


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    freesolv = sorted(glob.glob(str(SHARED / "freesolv" / "sdf" / "*.sdf")))
    peer = CACHE / "chembl-every-1.obabel.sdf"
    if not freesolv or not peer.exists():
        sys.exit(f"needs {SHARED / 'freesolv'} and {peer} (bench/io/sdf_road.py writes it)")
    files = freesolv + [str(peer)] + [str(p) for p in stereo_files(folder)]
    h = {k: hashlib.sha256() for k in ("from_mol", "stream", "read_sdf", "warnings")}
    n = 0
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        for path in files:
            for r in records(read(path)):
                body = r[: r.index("M  END") + 6] + "\n" if "M  END" in r else r
                try:
                    h["from_mol"].update(outputs(q.Molecule.from_mol(body)).encode())
                except Exception as e:
                    h["from_mol"].update(("ERR" + str(e)).encode())
                n += 1
            try:
                for rec in q.SdfRecordStream.open(path):
                    h["stream"].update(outputs(rec.molecule()).encode())
                    h["stream"].update(repr(rec.data_fields()).encode())
            except Exception as e:
                h["stream"].update(("ERR" + str(e)).encode())
            if path in freesolv:
                try:
                    h["read_sdf"].update(outputs(q.Molecule.read_sdf(path)).encode())
                except Exception as e:
                    h["read_sdf"].update(("ERR" + str(e)).encode())
        for w in caught:
            h["warnings"].update(f"{w.category.__name__}: {w.message}".encode())
    print(n, len(caught), {k: v.hexdigest()[:16] for k, v in h.items()})


if __name__ == "__main__":
    main()
