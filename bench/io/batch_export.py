"""Batch SD export: the first N molecules of `../shared/data/chembl-47k.smi.gz` (10,000 by default)
as one MoleculeBatch, written with `MoleculeBatch.to_sdf` at several worker counts and with
`to_sdf_files` (one file per record), and the written file read back whole through `SdfDataset`
(`dataset[:]`, one reading thread); records per second, best of the repeats.

Run after ./dev test:

    .venv/bin/python bench/io/batch_export.py [molecules] [repeats]
"""
import gzip
import itertools
import os
import shutil
import sys
import tempfile
import time
from pathlib import Path

import quillmere as q

ROOT = Path(__file__).resolve().parents[2]
CORPUS = ROOT.parent / "shared" / "data" / "chembl-47k.smi.gz"


def best_of(repeats, run):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def main(argv):
    count = int(argv[1]) if len(argv) > 1 else 10_000
    repeats = int(argv[2]) if len(argv) > 2 else 3
    with gzip.open(CORPUS, "rt") as lines:
        smiles = [line.split()[0] for line in itertools.islice(lines, count)]
    batch = q.MoleculeBatch.from_smiles_list_with_params(smiles, q.SmilesParseParams(), q.BatchParams(errors="keep"))
    n = len(batch)
    cores = os.cpu_count() or 1
    print(f"{n} records ({batch.valid_count()} molecules), {cores} logical processors")
    with tempfile.TemporaryDirectory() as folder:
        path = str(Path(folder) / "out.sdf")
        for jobs in sorted({1, 2, 4, cores}):
            t = best_of(repeats, lambda: batch.to_sdf(path, errors="keep", n_jobs=jobs))
            print(f"to_sdf n_jobs={jobs:>2}: {t:7.3f} s  {n / t:9.0f} records/s")
        mb = os.path.getsize(path) / 1e6
        print(f"file: {mb:.1f} MB")
        files = Path(folder) / "files"

        def per_record():
            shutil.rmtree(files, ignore_errors=True)
            batch.to_sdf_files(str(files), errors="keep", n_jobs=cores)

        t = best_of(repeats, per_record)
        print(f"to_sdf_files n_jobs={cores}: {t:7.3f} s  {n / t:9.0f} records/s")
        t = best_of(repeats, lambda: q.SdfDataset.open(path)[:])
        print(f"read back (SdfDataset.open + [:]): {t:7.3f} s  {n / t:9.0f} records/s")


if __name__ == "__main__":
    main(sys.argv)
