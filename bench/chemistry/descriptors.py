"""Molecules per second of descriptors over the ChEMBL file, from Python on one core: the molecules
are read first (not timed), then each descriptor runs over all of them. TPSA, chi_1_v, the Crippen
totals, Labute ASA and SlogP VSA are called with `force` so that every call computes instead of
reading its cache slot. Run after ./dev run (or with PYTHONPATH at a built module):

    taskset -c 3 .venv/bin/python bench/chemistry/descriptors.py [path] [repeats]
"""
import gzip
import sys
import time
from pathlib import Path

import quillmere as q

DESCRIPTORS = {
    "molecular_weight": lambda m: m.molecular_weight(),
    "molecular_formula": lambda m: m.molecular_formula(),
    "tpsa (forced)": lambda m: m.tpsa_with_params(False, True),
    "chi_1_v (forced)": lambda m: m.chi_1_v_with_params(True),
    "tpsa (cached)": lambda m: m.tpsa(),
    "crippen (forced)": lambda m: m.crippen_descriptors_with_params(False, True),
    "crippen with Hs (forced)": lambda m: m.crippen_descriptors_with_params(True, True),
    "labute_asa (forced)": lambda m: m.labute_asa_with_params(True, True),
    "slogp_vsa (forced)": lambda m: m.slogp_vsa_with_params(None, True),
    "mqns": lambda m: m.mqns(),
    "qed": lambda m: m.qed(),
}


def main() -> None:
    root = Path(__file__).resolve().parents[2]
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else root.parent / "shared" / "data" / "chembl-47k.smi.gz"
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with gzip.open(path, "rt", encoding="utf-8") as f:
        lines = [line.split()[0] for line in f if line.strip()]
    molecules = []
    for line in lines:
        try:
            molecules.append(q.Molecule.from_smiles(line))
        except q.SmilesError:
            pass
    print(f"{len(molecules)} of {len(lines)} molecules read")
    for name, call in DESCRIPTORS.items():
        best = float("inf")
        for _ in range(repeats):
            start = time.perf_counter()
            for m in molecules:
                call(m)
            best = min(best, time.perf_counter() - start)
        print(f"{name:26} best of {repeats}: {best:.3f} s, {len(molecules) / best:,.0f} molecules per second")


if __name__ == "__main__":
    main()
