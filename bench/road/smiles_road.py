"""The SMILES road on one core, in one run: from Python (`from_smiles` alone, `to_smiles` alone over
the read molecules, both), the C++ benchmarks of the same work (`smiles_road_bench`, when built),
and Open Babel's canonical conversion of the same file side by side when `obabel` is on the PATH
(run as a separate program, a timing peer only). Prints molecules per second and the ratios to
Open Babel; each figure is the best of `repeats` passes.

    taskset -c 3 .venv/bin/python bench/road/smiles_road.py [--file PATH] [--repeats N]
        [--cxx build/bench/bench/smiles_road_bench] [--limit N] [--loop]

Run after ./dev run (or with PYTHONPATH at a built module). Time is process CPU time of this
process (the Python figures) or of the child (Open Babel), so a loaded machine inflates it less.
The figures are printed under the module's build type and flags (`python -m quillmere`): the
developer module, the optimised one `pip install .` builds and a tree configured by hand differ.

--loop is the road alone, for timing the whole process beside `obabel` from outside: it imports
only what reading the file needs, so the harness's own modules are not timed, and given --file on
the plain text Open Babel reads (the shared copy unpacked), it reads the same bytes as the peer.
"""
import os
import sys
import time

import quillmere as q


def best_of(repeats, fn):
    best = float("inf")
    for _ in range(repeats):
        start = time.process_time()
        fn()
        best = min(best, time.process_time() - start)
    return best


def python_road(lines, repeats):
    failed = []

    def read_only():
        failed.clear()
        for line in lines:
            try:
                q.Molecule.from_smiles(line)
            except q.SmilesError:
                failed.append(line)

    def both():
        for line in lines:
            try:
                q.Molecule.from_smiles(line).to_smiles()
            except (q.SmilesError, q.SmilesWriteError):
                pass

    mols = []
    for line in lines:
        try:
            mols.append(q.Molecule.from_smiles(line))
        except q.SmilesError:
            pass

    def write_only():
        for m in mols:
            m.to_smiles()

    n = len(lines)
    return {
        "from_smiles": n / best_of(repeats, read_only),
        "to_smiles": len(mols) / best_of(repeats, write_only),
        "both": n / best_of(repeats, both),
        "failed": len(failed),
    }


def resident_bytes():
    try:
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
    except OSError:
        return None


def held_bytes_per_molecule(lines):
    """Growth of the resident set while every molecule of the file is held, per molecule (the
    Python objects included), and the mean SMILES length for scale."""
    import gc
    gc.collect()
    before = resident_bytes()
    held = []
    for line in lines:
        try:
            held.append(q.Molecule.from_smiles(line))
        except q.SmilesError:
            pass
    after = resident_bytes()
    if before is None or not held:
        return None
    text = sum(len(line) for line in lines) / len(lines)
    per_molecule = (after - before) / len(held)
    held.clear()
    return per_molecule, text


def module_build():
    """The module's version, build type, place and build flags, as `python -m quillmere` gives them."""
    import subprocess

    run = subprocess.run([sys.executable, "-m", "quillmere"], capture_output=True, text=True)
    return run.stdout.strip().splitlines() if run.returncode == 0 else [f"python -m quillmere failed: {run.stderr}"]


def cxx_road(binary, repeats):
    import json
    import subprocess

    if not binary or not os.path.exists(binary):
        return None
    out = subprocess.run(
        [binary, "--benchmark_format=json", f"--benchmark_repetitions={repeats}",
         "--benchmark_min_time=1"],
        check=True, capture_output=True, text=True).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        name = b["run_name"].removeprefix("bench_road_")
        figures[name] = max(figures.get(name, 0.0), b["items_per_second"])
    return figures


def obabel_road(lines, repeats):
    import resource
    import shutil
    import subprocess
    import tempfile

    exe = shutil.which("obabel")
    if not exe:
        return None
    with tempfile.NamedTemporaryFile("w", suffix=".smi", delete=False) as f:
        f.write("\n".join(lines) + "\n")
        path = f.name
    try:
        best = float("inf")
        for _ in range(repeats):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            subprocess.run([exe, "-ismi", path, "-ocan", "-O", os.devnull],
                           check=False, capture_output=True)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            best = min(best, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime))
        return len(lines) / best
    finally:
        os.unlink(path)


def open_text(path):
    """The SMILES file as text: gzip-compressed when it ends in .gz, as the shared copy does, else
    plain, as Open Babel is given it."""
    if str(path).endswith(".gz"):
        import gzip

        return gzip.open(path, "rt", encoding="utf-8")
    return open(path, encoding="utf-8")


def loop_arguments(argv):
    """The file and line limit of a `--loop --file PATH [--limit N]` command line, read by hand; None
    for any other. argparse and pathlib import about 8 ms of modules (`re` among them) that the
    road itself never uses, a seventieth of the road's whole process, which the timing from outside
    would count as the module's."""
    if "--loop" not in argv:
        return None
    rest = [a for a in argv if a != "--loop"]
    found = {}
    while rest:
        key = rest.pop(0)
        if key not in ("--file", "--limit") or key in found or not rest:
            return None
        found[key] = rest.pop(0)
    if "--file" not in found or not found.get("--limit", "0").isdigit():
        return None
    return found["--file"], int(found.get("--limit", "0"))


def loop_road(path, limit):
    with open_text(path) as f:
        lines = [line.strip() for line in f if line.strip()]
    if limit:
        lines = lines[:limit]
    for line in lines:
        try:
            q.Molecule.from_smiles(line).to_smiles()
        except (q.SmilesError, q.SmilesWriteError):
            pass


def main() -> None:
    if (loop := loop_arguments(sys.argv[1:])) is not None:
        return loop_road(*loop)
    import argparse
    from pathlib import Path

    root = Path(__file__).resolve().parents[2]
    ap = argparse.ArgumentParser()
    ap.add_argument("--file", default=str(root.parent / "shared" / "data" / "chembl-47k.smi.gz"))
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--limit", type=int, default=0, help="read only the first N lines (0: all)")
    ap.add_argument("--cxx", default=str(root / "build" / "bench" / "bench" / "smiles_road_bench"))
    ap.add_argument("--loop", action="store_true",
                    help="run read + write over the file once and print nothing, for timing the whole "
                         "process beside obabel, timed from outside")
    args = ap.parse_args()

    if args.loop:
        return loop_road(args.file, args.limit)
    with open_text(args.file) as f:
        lines = [line.strip() for line in f if line.strip()]
    if args.limit:
        lines = lines[: args.limit]

    # First, in a fresh heap: freed molecules would otherwise be reused and hide the growth.
    held = held_bytes_per_molecule(lines)
    py = python_road(lines, args.repeats)
    cxx = cxx_road(args.cxx, args.repeats) if not args.limit else None
    ob = obabel_road(lines, args.repeats)

    for line in module_build():
        print(line)
    print(f"{len(lines)} molecules ({py['failed']} refused), best of {args.repeats}, one core")
    print(f"{'what':<34}{'molecules/s':>14}{'vs Open Babel':>16}")

    def row(label, rate):
        ratio = f"{rate / ob:.2f}x" if ob else "-"
        print(f"{label:<34}{rate:>14,.0f}{ratio:>16}")

    row("Python from_smiles", py["from_smiles"])
    row("Python to_smiles", py["to_smiles"])
    row("Python from_smiles + to_smiles", py["both"])
    if cxx:
        for name in ("from_smiles", "to_smiles", "both"):
            if name in cxx:
                row(f"C++ {name}", cxx[name])
    else:
        print("C++ benchmarks: not built (cmake --build build/bench --target smiles_road_bench)")
    if ob:
        row("Open Babel -ismi -ocan", ob)
    else:
        print("Open Babel: obabel not on the PATH")
    if held:
        print(f"held from Python: {held[0]:,.0f} bytes per molecule "
              f"({held[0] / held[1]:.0f} times its SMILES text of {held[1]:.0f} bytes)")


if __name__ == "__main__":
    sys.exit(main())
