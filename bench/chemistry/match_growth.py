"""How enumerating every match grows with the target: `substruct_matches_with_params` of a few small
queries over chains of 1k, 10k and 100k carbons (and rings of one and chains of benzenes), with no
match limit, unique matches and all of them, each size in a process of its own so that its peak
memory (the process's maximum resident size, less the same process before the call) is its own.
One core, best of the repeats, from Python. Run after ./dev run (or with PYTHONPATH at a built
module):

    taskset -c 3 .venv/bin/python bench/chemistry/match_growth.py [repeats] [sizes ...]

Each row gives the time, the time per target atom and the peak memory per target atom, so near-linear
growth shows as flat last columns; the ratio column is the time against the row ten times smaller.
"""
import json
import resource
import subprocess
import sys
import time

QUERIES = [("[#6]~[#6]", "chain"), ("[#6]~[#6]~[#6]", "chain"), ("c1ccccc1", "benzenes"),
           ("[#6]", "chain")]


def target(kind, n):
    if kind == "chain":
        return "C" * n
    # n atoms as a chain of benzene rings joined by single bonds
    return "c1ccccc1" * (n // 6)


def measure(smarts, kind, n, uniquify, repeats):
    """Run in a child process: time and peak memory of one enumeration."""
    import quillmere as q

    molecule = q.Molecule.from_smiles(target(kind, n))
    query = q.parse_smarts(smarts)
    params = q.SubstructMatchParams(max_matches=10**9, uniquify=uniquify)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    best, count = float("inf"), 0
    for _ in range(repeats):
        start = time.process_time()
        count = len(molecule.substruct_matches_with_params(query, params))
        best = min(best, time.process_time() - start)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    print(json.dumps({"seconds": best, "kib": peak, "matches": count, "atoms": molecule.num_atoms()}))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        _, _, smarts, kind, n, uniquify, repeats = sys.argv
        measure(smarts, kind, int(n), uniquify == "1", int(repeats))
        return
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    sizes = [int(s) for s in sys.argv[2:]] or [1000, 10000, 100000]
    print(f"{'query':18} {'target':9} {'uniquify':8} {'atoms':>8} {'matches':>8} {'time':>10} "
          f"{'per atom':>11} {'x time':>7} {'peak':>10} {'per atom':>9}")
    for smarts, kind in QUERIES:
        for uniquify in (True, False):
            previous = None
            for n in sizes:
                out = subprocess.run([sys.executable, __file__, "--child", smarts, kind, str(n),
                                      "1" if uniquify else "0", str(repeats)],
                                     check=True, capture_output=True, text=True).stdout
                r = json.loads(out)
                ratio = f"{r['seconds'] / previous:6.1f}x" if previous else "      -"
                previous = r["seconds"] if r["seconds"] > 0 else None
                print(f"{smarts:18} {kind:9} {str(uniquify):8} {r['atoms']:8,d} {r['matches']:8,d} "
                      f"{r['seconds'] * 1e3:8.1f} ms {r['seconds'] / r['atoms'] * 1e6:8.3f} us {ratio} "
                      f"{r['kib'] / 1024:7.1f} MiB {r['kib'] * 1024 / r['atoms']:7.0f} B")


if __name__ == "__main__":
    main()
