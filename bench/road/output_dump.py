"""Dumps what the speed work must keep byte for byte: for every line of the ChEMBL file and of the
stereo corpus, the canonical and CX SMILES, the archive bytes and what they read back as, the MACCS,
path, layered, pattern and Morgan fingerprints, the Crippen totals with and without hydrogens, and
(every tenth line) the SD record and what it reads back as. Two builds' dumps are compared with cmp:

    .venv/bin/python bench/road/output_dump.py > /tmp/before.txt     # with PYTHONPATH at one build
    .venv/bin/python bench/road/output_dump.py > /tmp/after.txt
    cmp /tmp/before.txt /tmp/after.txt
"""
import gzip
import hashlib
import sys
from pathlib import Path

import quillmere as q


def digest(data: bytes | str) -> str:
    if isinstance(data, str):
        data = data.encode()
    return hashlib.sha1(data).hexdigest()[:16]


def attempt(call) -> str:
    try:
        return str(call())
    except Exception as e:  # the failure and its text are part of what must not change
        return f"!{type(e).__name__}: {e}"


def bits(fp) -> str:
    return digest(",".join(map(str, fp.on_bits())))


def dump(label: str, i: int, smiles: str, out, with_sd: bool) -> None:
    try:
        m = q.Molecule.from_smiles(smiles)
    except Exception as e:
        out.write(f"{label}{i}\t!{type(e).__name__}: {e}\n")
        return
    fields = [
        attempt(m.to_smiles),
        attempt(m.to_cx_smiles),
        attempt(lambda: digest(m.to_binary())),
        attempt(lambda: q.Molecule.from_binary(m.to_binary()).to_smiles()),
        attempt(lambda: bits(m.maccs_fingerprint())),
        attempt(lambda: bits(m.topological_fingerprint())),
        attempt(lambda: bits(m.layered_fingerprint())),
        attempt(lambda: bits(m.pattern_fingerprint())),
        attempt(lambda: bits(m.morgan_fingerprint())),
        attempt(lambda: (lambda c: f"{c.logp!r} {c.molar_refractivity!r}")(m.crippen_descriptors())),
        attempt(lambda: (lambda c: f"{c.logp!r} {c.molar_refractivity!r}")(
            m.crippen_descriptors_with_params(False, True))),
    ]
    if with_sd:
        sd = attempt(m.to_sdf)
        fields.append(digest(sd))
        fields.append(attempt(lambda: q.Molecule.from_sdf(sd).to_smiles()))
    out.write(f"{label}{i}\t" + "\t".join(fields) + "\n")


def main() -> None:
    root = Path(__file__).resolve().parents[2]
    chembl = root.parent / "shared" / "data" / "chembl-47k.smi.gz"
    step = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    out = sys.stdout
    with gzip.open(chembl, "rt", encoding="utf-8") as f:
        lines = [line.split()[0] for line in f if line.strip()]
    for i in range(0, len(lines), step):
        dump("chembl", i, lines[i], out, i % 10 == 0)
    stereo = root / "tests" / "data" / "stereo_corpus.smi"
    for i, line in enumerate(stereo.read_text(encoding="utf-8").splitlines()):
        if line.strip() and not line.startswith("#"):
            dump("stereo", i, line.split()[0], out, True)


if __name__ == "__main__":
    main()
