"""Not a timing: the match lists of a set of queries over the ChEMBL molecules (every `step`-th
line that reads), one line per molecule and query, for comparing what two builds find with `cmp`
after work on the matcher. Run after ./dev run (or with PYTHONPATH at a built module):

    .venv/bin/python bench/chemistry/match_dump.py OUT [path] [step]
"""
import gzip
import sys
from pathlib import Path

import quillmere as q

QUERIES = ["[#6]~[#6]", "*~*~*", "c1ccccc1", "C(=O)[NX3]", "[$([NX3;H2]),$([OX2;H1])]", "[R2]", "[C@@H]",
           "[#6]-[#6]=,:[#7,#8]", "[!#1]~[!#1]~[!#1]~[!#1]"]
PARAMS = [q.SubstructMatchParams(), q.SubstructMatchParams(max_matches=0),
          q.SubstructMatchParams(max_matches=0, uniquify=False),
          q.SubstructMatchParams(max_matches=0, use_chirality=True)]


def main() -> None:
    root = Path(__file__).resolve().parents[2]
    out = Path(sys.argv[1])
    path = Path(sys.argv[2]) if len(sys.argv) > 2 else root.parent / "shared" / "data" / "chembl-47k.smi.gz"
    step = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    queries = [q.parse_smarts(s) for s in QUERIES]
    with gzip.open(path, "rt", encoding="utf-8") as f, out.open("w") as dump:
        for i, line in enumerate(f):
            if i % step or not line.strip():
                continue
            text = line.split()[0]
            try:
                m = q.Molecule.from_smiles(text)
            except q.SmilesError:
                continue
            for smarts, query in zip(QUERIES, queries):
                for k, params in enumerate(PARAMS):
                    found = [r.atom_mapping() for r in m.substruct_matches_with_params(query, params)]
                    dump.write(f"{i}\t{smarts}\t{k}\t{found}\n")


if __name__ == "__main__":
    main()
