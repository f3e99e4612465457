"""A short tour of what quillmere can do so far."""
import gzip
from pathlib import Path

import quillmere as q

print(f"quillmere {q.version()} ({q._binding_profile})")

# A few molecules written by hand, then the first few of the ChEMBL sample when it is there.
texts = ["OCC ethanol", "C1=CC=CC=C1 benzene", "CC(=O)Oc1ccccc1C(=O)O aspirin", "N[C@@H](C)C(=O)O L-alanine"]
corpus = Path(__file__).resolve().parents[1].parent / "shared" / "data" / "chembl-47k.smi.gz"
if corpus.exists():
    with gzip.open(corpus, "rt", encoding="utf-8") as f:
        texts += [next(f).strip() for _ in range(5)]

for text in texts:
    try:
        molecule = q.Molecule.from_smiles(text)
    except q.SmilesError as e:
        print(f"{text!r}: {e} (kind {e.kind})")
        continue
    print(f"{text:40} -> {molecule.to_smiles():30} {molecule!r}")

try:
    q.Molecule.from_smiles("C1CC")
except q.SmilesError as e:
    print(f"'C1CC': {e} (kind {e.kind})")
