"""The SD file road against the SMILES read of the same molecules, on one core, in one process.

The ChEMBL lines that read and write are written as one SD file by `Molecule.to_sdf` (laid out in
2D), and, when `obabel` is on the PATH, as a second one by Open Babel (`-ismi -osdf --gen2D`, run as
a separate program: a timing peer's file only, kept in the cache folder between runs). For each file
every round times, in an order turned each round:

- `from_smiles` of the lines whose molecules the file holds (the yardstick);
- `SdfRecordStream` over the file, every record taken;
- `MoleculeBatch.read_sdf(path, n_jobs=1)`, the sequential stream into one batch;
- `Molecule.read_sdf` of each record written to a file of its own (every `--single`-th record);
- `Molecule.from_mol` of the record texts split beforehand (no file, no stream).

Each road's CPU time is divided by the yardstick's of the same round (the single-record files by
the yardstick's time for as many molecules); the script prints the median and the range of those
ratios over the rounds, under the module's build type and flags (`python -m quillmere`).

    taskset -c 3 .venv/bin/python bench/io/sdf_road.py [--rounds N] [--every N] [--single N] [--no-peer]
"""
import argparse
import gc
import gzip
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import quillmere as q

ROOT = Path(__file__).resolve().parents[2]
CORPUS = ROOT.parent / "shared" / "data" / "chembl-47k.smi.gz"


def cpu(fn):
    gc.collect()
    start = time.process_time()
    result = fn()
    elapsed = time.process_time() - start
    del result
    return elapsed


def split_records(text):
    """Record texts through each "$$$$" line."""
    records, start = [], 0
    while True:
        end = text.find("\n$$$$", start)
        if end < 0:
            break
        line_end = text.find("\n", end + 1)
        end = line_end + 1 if line_end >= 0 else len(text)
        records.append(text[start:end])
        start = end
    return records


def own_file(lines, folder):
    kept, records = [], []
    for line in lines:
        try:
            records.append(q.Molecule.from_smiles(line).to_sdf())
        except ValueError:
            continue
        kept.append(line)
    path = Path(folder) / "quillmere.sdf"
    path.write_text("".join(records))
    return path, kept


def peer_file(entries, every):
    """Open Babel's SD file of the (SMILES, id) lines, kept between runs, and the SMILES of the
    molecules it holds, found by the ids it writes as titles; None without `obabel`."""
    exe = shutil.which("obabel")
    if not exe:
        return None
    cache = Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache") / "quillmere" / "bench"
    cache.mkdir(parents=True, exist_ok=True)
    path = cache / f"chembl-every-{every}.obabel.sdf"
    if not path.exists():
        with tempfile.NamedTemporaryFile("w", suffix=".smi", delete=False) as f:
            f.write("".join(f"{smiles} {name}\n" for smiles, name in entries))
            smi = f.name
        try:
            part = path.with_suffix(".part")
            subprocess.run([exe, "-ismi", smi, "-osdf", "-O", str(part), "--gen2D"], check=True,
                           capture_output=True)
            part.rename(path)
        finally:
            os.unlink(smi)
    by_id = dict((name, smiles) for smiles, name in entries)
    titles = [r.split("\n", 1)[0].strip() for r in split_records(path.read_text())]
    return path, [by_id[t] for t in titles if t in by_id]


def roads(path, lines, single, folder):
    records = split_records(path.read_text())
    singles = []
    for n, record in enumerate(records[::single]):
        one = Path(folder) / f"{path.stem}-{n}.sdf"
        one.write_text(record)
        singles.append(str(one))

    def smiles():
        for line in lines:
            try:
                q.Molecule.from_smiles(line)
            except ValueError:
                pass

    def stream():
        s = q.SdfRecordStream.open(str(path))
        while True:
            try:
                if s.next_record() is None:
                    break
            except ValueError:
                pass

    def batch():
        return q.MoleculeBatch.read_sdf(str(path), errors="keep", n_jobs=1)

    def read_sdf():
        for one in singles:
            try:
                q.Molecule.read_sdf(one)
            except ValueError:
                pass

    def from_mol():
        for r in records:
            try:
                q.Molecule.from_mol(r)
            except ValueError:
                pass

    fns = {"from_smiles": smiles, "SdfRecordStream": stream, "read_sdf batch": batch,
           "Molecule.read_sdf": read_sdf, "from_mol, split": from_mol}
    # What each road reads, in molecules of the yardstick's count.
    share = {name: 1.0 for name in fns}
    share["Molecule.read_sdf"] = len(singles) / max(1, len(records))
    return len(records), fns, share


def sitting(label, path, lines, rounds, single, folder):
    count, fns, share = roads(path, lines, single, folder)
    names = list(fns)
    for fn in fns.values():  # warm-up
        cpu(fn)
    times = {name: [] for name in names}
    for r in range(rounds):
        order = names if r % 2 == 0 else names[::-1]
        for name in order:
            times[name].append(cpu(fns[name]))
    base = times["from_smiles"]
    print(f"{label}: {count} records, {len(lines)} SMILES lines, {rounds} rounds")
    print(f"  {'road':<20}{'median s':>10}{'/ from_smiles (median, range)':>34}")
    for name in names:
        ratios = [t / (b * share[name]) for t, b in zip(times[name], base)]
        print(f"  {name:<20}{statistics.median(times[name]):>10.3f}"
              f"{statistics.median(ratios):>14.3f} ({min(ratios):.3f}-{max(ratios):.3f})")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--every", type=int, default=1, help="take every N-th ChEMBL line")
    ap.add_argument("--single", type=int, default=10, help="every N-th record in a file of its own")
    ap.add_argument("--no-peer", action="store_true", help="leave Open Babel's file out")
    args = ap.parse_args()
    build = subprocess.run([sys.executable, "-m", "quillmere"], capture_output=True, text=True).stdout
    for line in build.strip().splitlines():
        print(line)
    with gzip.open(CORPUS, "rt", encoding="utf-8") as f:
        entries = [tuple(line.split()[:2]) for n, line in enumerate(f) if n % args.every == 0 and line.strip()]
    with tempfile.TemporaryDirectory() as folder:
        path, kept = own_file([smiles for smiles, _ in entries], folder)
        sitting("quillmere's own SD file", path, kept, args.rounds, args.single, folder)
        peer = None if args.no_peer else peer_file(entries, args.every)
        if peer:
            sitting("Open Babel's SD file (--gen2D)", peer[0], peer[1], args.rounds, args.single, folder)
        elif not args.no_peer:
            print("Open Babel: obabel not on the PATH")


if __name__ == "__main__":
    sys.exit(main())
