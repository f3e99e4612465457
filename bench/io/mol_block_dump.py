"""Not a timing: dumps what the Mol block readers must keep byte for byte while their speed work goes
on. Every line of the ChEMBL file and of the stereo corpus is read as SMILES, laid out in 2D and
written as a V2000 and a V3000 Mol block (the stereo corpus also with its hydrogens); each block is
read back with `Molecule.from_mol`, and the dump holds the canonical CXSMILES of what it read and
digests of its V2000 and V3000 `to_mol` texts (a failure's text stands for the output). Two builds'
dumps are compared with cmp:

    .venv/bin/python bench/io/mol_block_dump.py [chembl.smi.gz] > /tmp/before.txt   # one build
    .venv/bin/python bench/io/mol_block_dump.py [chembl.smi.gz] > /tmp/after.txt    # the other
    cmp /tmp/before.txt /tmp/after.txt

The blocks are written by the module under test, so the first column (digests of the two blocks
written) shows whether the writer and the layout gave both builds the same input.
"""
import gzip
import hashlib
import sys
from pathlib import Path

import quillmere as q

ROOT = Path(__file__).resolve().parents[2]
V3000 = q.MolBlockWriteParams(format=q.SdfFormat.V3000)


def digest(text: str) -> str:
    return hashlib.sha1(text.encode()).hexdigest()[:16]


def attempt(call) -> str:
    try:
        return str(call())
    except Exception as e:  # the failure and its text are part of what must not change
        return f"!{type(e).__name__}: {e}"


def read_back(block: str) -> str:
    try:
        m = q.Molecule.from_mol(block)
    except Exception as e:
        return f"!{type(e).__name__}: {e}"
    return "\t".join([attempt(m.to_cx_smiles), attempt(lambda: digest(m.to_mol())),
                      attempt(lambda: digest(m.to_mol_with_params(V3000)))])


def dump(label: str, molecule, out) -> None:
    blocks = []
    for write in (molecule.to_mol, lambda: molecule.to_mol_with_params(V3000)):
        try:
            blocks.append(write())
        except Exception as e:
            blocks.append(None)
            out.write(f"{label}\twrite !{type(e).__name__}: {e}\n")
    written = ",".join(digest(b) if b is not None else "-" for b in blocks)
    for kind, block in zip(("V2000", "V3000"), blocks):
        if block is not None:
            out.write(f"{label}\t{kind}\t{written}\t{read_back(block)}\n")


def laid_out(smiles: str):
    m = q.Molecule.from_smiles(smiles)
    try:
        m.compute_2d_coordinates_()
    except Exception:
        pass  # written without coordinates
    return m


def main() -> None:
    chembl = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT.parent / "shared" / "data" / "chembl-47k.smi.gz"
    out = sys.stdout
    with gzip.open(chembl, "rt", encoding="utf-8") as f:
        lines = [line.split()[0] for line in f if line.strip()]
    for i, smiles in enumerate(lines):
        try:
            m = laid_out(smiles)
        except Exception as e:
            out.write(f"chembl{i}\t!{type(e).__name__}: {e}\n")
            continue
        dump(f"chembl{i}", m, out)
    corpus = ROOT / "tests" / "data" / "stereo_corpus.smi"
    for i, line in enumerate(corpus.read_text(encoding="utf-8").splitlines()):
        if not line.strip() or line.startswith("#"):
            continue
        try:
            m = laid_out(line.split("\t")[0])
        except Exception as e:
            out.write(f"stereo{i}\t!{type(e).__name__}: {e}\n")
            continue
        dump(f"stereo{i}", m, out)
        try:
            h = m.with_hydrogens()
        except Exception as e:
            out.write(f"stereo{i}H\t!{type(e).__name__}: {e}\n")
            continue
        dump(f"stereo{i}H", h, out)


if __name__ == "__main__":
    main()
