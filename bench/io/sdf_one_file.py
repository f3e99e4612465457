"""What one `Molecule.read_sdf` of a one-record file costs beyond the parse of the same text, on one
core, in one process.

Every `--single`-th record of Open Babel's `--gen2D` file of the ChEMBL lines (the one `sdf_road.py`
keeps in its cache folder) is written to a file of its own, and each round times, in an order turned
each round, microseconds a record:

- `Molecule.from_mol` and `Molecule.from_sdf` of the record texts (no file);
- `Molecule.read_sdf` of the files;
- the system calls a read of such a file makes (`open` with the non-blocking flag, `fstat`, one
  `read` of up to 8,192 bytes, `close`), made from Python with nothing parsed;
- those calls and `Molecule.from_sdf` of the text, one file after the other, as `read_sdf` does them.

The last line shows how much the system calls cost beyond their own time once they alternate with
the parse; the module's build type and flags come first (`python -m quillmere`).

    taskset -c 3 .venv/bin/python bench/io/sdf_one_file.py [--rounds N] [--single N]
"""
import argparse
import gc
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import quillmere as q

sys.path.insert(0, str(Path(__file__).resolve().parent))
from sdf_road import split_records  # noqa: E402

CACHE = Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache") / "quillmere" / "bench"


def system_calls(path):
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    try:
        os.fstat(fd)
        os.read(fd, 8192)
    finally:
        os.close(fd)


def quietly(fn):
    def run(items):
        for item in items:
            try:
                fn(item)
            except ValueError:
                pass
    return run


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--single", type=int, default=10, help="every N-th record in a file of its own")
    args = ap.parse_args()
    build = subprocess.run([sys.executable, "-m", "quillmere"], capture_output=True, text=True).stdout
    for line in build.strip().splitlines():
        print(line)
    source = CACHE / "chembl-every-1.obabel.sdf"
    if not source.exists():
        print(f"{source} is missing: run bench/io/sdf_road.py once with obabel on the PATH")
        return 1
    records = split_records(source.read_text())[:: args.single]
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for n, record in enumerate(records):
            path = Path(folder) / f"record-{n}.sdf"
            path.write_text(record)
            paths.append(str(path))
        both = list(zip(paths, records))

        def calls_then_parse(pair):
            system_calls(pair[0])
            q.Molecule.from_sdf(pair[1])

        roads = {
            "from_mol": (quietly(q.Molecule.from_mol), records),
            "from_sdf": (quietly(q.Molecule.from_sdf), records),
            "Molecule.read_sdf": (quietly(q.Molecule.read_sdf), paths),
            "system calls alone": (quietly(system_calls), paths),
            "system calls + from_sdf": (quietly(calls_then_parse), both),
        }
        names = list(roads)
        for fn, items in roads.values():  # warm-up
            fn(items)
        times = {name: [] for name in names}
        for r in range(args.rounds):
            for name in names if r % 2 == 0 else names[::-1]:
                fn, items = roads[name]
                gc.collect()
                start = time.process_time()
                fn(items)
                times[name].append((time.process_time() - start) / len(items) * 1e6)
    print(f"{len(records)} one-record files of {source.name}, {args.rounds} rounds")
    med = {name: statistics.median(ts) for name, ts in times.items()}
    for name in names:
        print(f"  {name:<26}{med[name]:8.2f} us ({min(times[name]):.2f}-{max(times[name]):.2f})")
    print(f"  read_sdf - from_sdf {med['Molecule.read_sdf'] - med['from_sdf']:.2f} us; the calls beside the parse"
          f" cost {med['system calls + from_sdf'] - med['from_sdf'] - med['system calls alone']:.2f} us"
          " beyond their own time")
    return 0


if __name__ == "__main__":
    sys.exit(main())
