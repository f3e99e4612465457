"""SD datasets against the forward stream on one core: every 5th molecule of
`../shared/data/chembl-47k.smi.gz` written as one SD file with `Molecule.to_sdf`, then
`SdfDataset.open` (one scan that keeps only each record's title and ranges), 1,000 records read by
random position, and the whole file read through the dataset's iterator and through
`SdfRecordStream`; best of the repeats.

Run after ./dev test:

    taskset -c 3 .venv/bin/python bench/io/sdf_dataset.py [repeats]
"""
import gzip
import random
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


def sd_text():
    records = []
    with gzip.open(CORPUS, "rt") as lines:
        for n, line in enumerate(lines):
            if n % 5:
                continue
            try:
                records.append(q.Molecule.from_smiles(line.split()[0]).to_sdf())
            except (ValueError, IndexError):
                continue
    return "".join(records)


def main(argv):
    repeats = int(argv[1]) if len(argv) > 1 else 3
    with tempfile.TemporaryDirectory() as folder:
        path = str(Path(folder) / "chembl.sdf")
        text = sd_text()
        Path(path).write_text(text)
        dataset = q.SdfDataset.open(path)
        n = len(dataset)
        mb = len(text.encode()) / 1e6
        positions = random.Random(7).sample(range(n), 1000)

        def stream_all():
            for _ in q.SdfRecordStream.open(path):
                pass

        rows = [
            ("open (index scan)", n, best_of(repeats, lambda: q.SdfDataset.open(path))),
            ("1,000 random records", 1000, best_of(repeats, lambda: [dataset[i] for i in positions])),
            ("iterate the dataset", n, best_of(repeats, lambda: list(dataset))),
            ("SdfRecordStream", n, best_of(repeats, stream_all)),
        ]
        print(f"{n} records, {mb:.1f} MB")
        for label, items, secs in rows:
            print(f"{label:24s} {secs * 1e3:9.1f} ms {items / secs:12,.0f} records/s {mb / secs if items == n else 0:7.1f} MB/s")


if __name__ == "__main__":
    main(sys.argv)
