"""Lays out the seed corpus of one fuzz target: one file per input, named by its content hash.

    python3 fuzz/seeds.py TARGET OUT_DIR

Each target lists its sources below: text files of the repository with one input a line, folders
of the repository with one input a file (for formats whose inputs span lines), and the first lines
of a file of the shared data folder (`../shared/data/` beside the repository), left out when that
folder is absent. Files already in OUT_DIR stay, so a corpus grown by earlier runs is kept.

Every input that found a fault is among a target's sources, as its fix's regression input; the
`*_history.txt` files hold the texts fuzz/history.md names (the inputs of its faults and what they
wrote), each of which the target passes. CI replays these sources (fuzz/replay.py).
"""
import gzip
import hashlib
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
SHARED = ROOT.parent / "shared" / "data"

# target: list of (kind, path, first lines); kind is "lines", "files", "shared-lines" or
# "shared-files" (every file of a shared folder, one input each).
SOURCES = {
    "smiles": [
        ("lines", "src/smiles/tests/cases/writer_fixtures.smi", None),
        ("lines", "fuzz/seeds/smiles.txt", None),
        ("lines", "fuzz/seeds/smiles_history.txt", None),
        ("shared-lines", "chembl-47k.smi.gz", 1000),
    ],
    "smarts": [
        ("lines", "fuzz/seeds/smarts.txt", None),
        ("lines", "fuzz/seeds/cxsmarts.txt", None),
        ("lines", "fuzz/seeds/smarts_history.txt", None),
        ("shared-lines", "chembl-47k.smi.gz", 1000),
    ],
    "cif": [
        ("files", "fuzz/seeds/cif", None),
        ("shared-files", "structures/ccd", None),
    ],
    "mmjson": [
        ("files", "fuzz/seeds/mmjson", None),
    ],
    "archive": [
        ("files", "fuzz/seeds/archive", None),
        ("files", "src/io/tests/cases/older_archives", None),
    ],
    "pdb": [
        ("files", "fuzz/seeds/pdb", None),
        ("shared-files", "structures/pdb", None),
    ],
    "mmcif": [
        ("files", "fuzz/seeds/mmcif", None),
        ("files", "src/bio/tests/cases", None),
        ("shared-files", "structures/ccd", None),
    ],
    "structure": [
        ("files", "fuzz/seeds/structure", None),
    ],
    "drawing": [
        ("lines", "fuzz/seeds/smiles.txt", None),
        ("shared-lines", "chembl-47k.smi.gz", 300),
    ],
    "cid": [
        ("lines", "fuzz/seeds/cid.txt", None),
    ],
    "fingerprint_json": [
        ("lines", "fuzz/seeds/fingerprint_json.txt", None),
    ],
    "tautomer_catalog": [
        ("files", "fuzz/seeds/tautomer_catalog", None),
    ],
    "uff_parameters": [
        ("files", "fuzz/seeds/uff_parameters", None),
    ],
    "embed_params_json": [
        ("lines", "fuzz/seeds/embed_params_json.txt", None),
    ],
    "torsion_table": [
        ("files", "fuzz/seeds/torsion_table", None),
    ],
    "reaction": [
        ("lines", "fuzz/seeds/reactions.txt", None),
        ("lines", "fuzz/seeds/smarts.txt", 200),
    ],
    "sdf_stream": [
        ("files", "fuzz/seeds/sdf_stream", None),
        ("shared-files", "freesolv/sdf", None),
    ],
    "sdf_batch": [
        ("files", "fuzz/seeds/sdf_stream", None),
        ("shared-files", "freesolv/sdf", None),
    ],
    "mol2": [
        ("files", "fuzz/seeds/mol2", None),
        ("shared-files", "freesolv/mol2", None),
    ],
    "xyz": [
        ("files", "fuzz/seeds/xyz", None),
    ],
}


def read_lines(path, first=None):
    opener = gzip.open if path.suffix == ".gz" else open
    with opener(path, "rt", encoding="utf-8") as f:
        for n, line in enumerate(f):
            if first is not None and n >= first:
                break
            line = line.rstrip("\n")
            if line:
                yield line.encode()


def inputs(target):
    for kind, rel, first in SOURCES[target]:
        if kind == "lines":
            yield from read_lines(ROOT / rel, first)
        elif kind == "files":
            for p in sorted((ROOT / rel).iterdir()):
                if p.is_file():
                    yield p.read_bytes()
        elif kind == "shared-files":
            if (SHARED / rel).is_dir():
                for p in sorted((SHARED / rel).iterdir()):
                    if p.is_file():
                        yield p.read_bytes()
        elif kind == "shared-lines":
            if (SHARED / rel).exists():
                yield from read_lines(SHARED / rel, first)
        else:
            raise ValueError(f"unknown seed source kind {kind!r} for {target}")


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in SOURCES:
        sys.exit(f"usage: seeds.py TARGET OUT_DIR  (targets: {', '.join(SOURCES)})")
    out = Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    count = 0
    for data in inputs(sys.argv[1]):
        (out / hashlib.sha1(data).hexdigest()).write_bytes(data)
        count += 1
    print(f"{count} seed inputs in {out}")


if __name__ == "__main__":
    main()
