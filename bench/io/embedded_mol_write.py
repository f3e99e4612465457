"""Writing embedded molecules: V2000 blocks of ChEMBL molecules given a 3D frame, timed alone, and a
dump of what the writers give them, to compare two builds with cmp.

The molecules are embedded once (`EmbedParams(random_seed=SEED)`) and kept as archives, so two
builds time and dump the same frames; only the writing is timed (`to_mol`, the V3000 block or
`to_cx_smiles`; process CPU time, the best of the repeats). The dump holds a digest of the V2000
and V3000 blocks and of the CXSMILES (with its coordinates) of every kept molecule, and of the
stereo corpus and its mirror images embedded with seeds 1 to 3, with and without hydrogens (a
failure's text stands for the output).

    .venv/bin/python bench/io/embedded_mol_write.py embed OUT [chembl.smi.gz] [--every K] [--seed S]
    .venv/bin/python bench/io/embedded_mol_write.py time OUT [--write v2000|v3000|cx] [--repeats N] [--limit N]
    .venv/bin/python bench/io/embedded_mol_write.py dump OUT > /tmp/before.txt   # one build
    .venv/bin/python bench/io/embedded_mol_write.py dump OUT > /tmp/after.txt    # the other
    cmp /tmp/before.txt /tmp/after.txt

`embed` writes OUT (one archive a molecule, length-prefixed) and OUT.corpus (the stereo corpus's
frames); `time` and `dump` read them, with the module under test.
"""
import argparse
import gzip
import hashlib
import struct
import sys
import time
from pathlib import Path

import quillmere as q

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python" / "tests"))
V3000 = q.MolBlockWriteParams(format=q.SdfFormat.V3000)


def digest(text: str) -> str:
    return hashlib.sha1(text.encode()).hexdigest()[:16]


def attempt(call) -> str:
    try:
        return digest(call())
    except Exception as e:  # the failure and its text are part of what must not change
        return f"!{type(e).__name__}: {e}"


def save(path: Path, molecules) -> None:
    with open(path, "wb") as f:
        for m in molecules:
            data = m.to_binary()
            f.write(struct.pack("<I", len(data)))
            f.write(data)


def load(path: Path):
    out = []
    data = path.read_bytes()
    at = 0
    while at < len(data):
        (n,) = struct.unpack_from("<I", data, at)
        out.append(q.Molecule.from_binary(data[at + 4:at + 4 + n]))
        at += 4 + n
    return out


def embedded(m, seed):
    try:
        r = m.with_3d_conformer_result(q.EmbedParams(random_seed=seed))
    except Exception:
        return None
    return r.molecule() if r.ok() else None


def embed(args) -> None:
    path = Path(args.chembl) if args.chembl else ROOT.parent / "shared" / "data" / "chembl-47k.smi.gz"
    with gzip.open(path, "rt") as f:
        lines = [line.split()[0] for line in f if line.strip()][::args.every]
    kept = []
    for text in lines:
        try:
            m = q.Molecule.from_smiles(text)
        except Exception:
            continue
        e = embedded(m, args.seed)
        if e is not None:
            kept.append(e)
    save(Path(args.out), kept)
    from stereo_corpus import entries, mirror

    texts = []
    for e in entries():
        texts.append(e.smiles)
        if e.has_centres():
            texts.append(mirror(e.smiles))
    corpus = []
    for text in dict.fromkeys(texts):
        try:
            m = q.Molecule.from_smiles(text)
        except Exception:
            continue
        for subject in (m, m.with_hydrogens()):
            for seed in (1, 2, 3):
                e = embedded(subject, seed)
                if e is not None:
                    corpus.append(e)
    save(Path(args.out + ".corpus"), corpus)
    print(f"{len(lines)} lines, {len(kept)} embedded; {len(corpus)} corpus frames", file=sys.stderr)


WRITERS = {"v2000": lambda m: m.to_mol(), "v3000": lambda m: m.to_mol_with_params(V3000),
           "cx": lambda m: m.to_cx_smiles()}


def best_time(items, call, repeats: int) -> float:
    """Process CPU time of `call` over every item (a failure counts as done), the best of the repeats."""
    best = None
    for _ in range(repeats):
        start = time.process_time()
        for item in items:
            try:
                call(item)
            except Exception:
                pass
        spent = time.process_time() - start
        best = spent if best is None else min(best, spent)
    return best


def timing(args) -> None:
    molecules = load(Path(args.out))[:args.limit or None]
    best = best_time(molecules, WRITERS[args.write], args.repeats)
    print(f"{len(molecules)} molecules: {args.write} {best:.3f} s (best of {args.repeats})")


def dump(args) -> None:
    out = sys.stdout
    for name, path in (("chembl", Path(args.out)), ("corpus", Path(args.out + ".corpus"))):
        for i, m in enumerate(load(path)):
            row = [attempt(m.to_mol), attempt(lambda: m.to_mol_with_params(V3000)), attempt(m.to_cx_smiles)]
            out.write(f"{name}\t{i}\t" + "\t".join(row) + "\n")


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=("embed", "time", "dump"))
    parser.add_argument("out")
    parser.add_argument("chembl", nargs="?")
    parser.add_argument("--every", type=int, default=1)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--limit", type=int, default=0)
    parser.add_argument("--write", choices=sorted(WRITERS), default="v2000")
    args = parser.parse_args()
    {"embed": embed, "time": timing, "dump": dump}[args.mode](args)


if __name__ == "__main__":
    main()
