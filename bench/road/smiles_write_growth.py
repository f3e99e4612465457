"""How the canonical SMILES write grows with the molecule, for shapes whose stereo once made it grow
faster than the atom count: many pieces each with a centre (F[C@H](Cl)Br), many pieces each with
relative ring stereo (a 1,4-dimethylcyclohexane), chains of 1,3- and of 1,4-joined cyclohexanes
with both joints of every ring tagged, and (not in the default run) many pieces in OR groups of
their own, written as CXSMILES. Each size runs in a process of its own,
with a time limit; the molecule is read first (not timed). The figures are the CPU time of one
write (the best of the repeats), its growth against the size before, the process's peak memory and
what the write added to the peak the read left, per atom.

    taskset -c 3 .venv/bin/python bench/road/smiles_write_growth.py [--kinds K,...] [--atoms N,...]
        [--repeats N] [--timeout SECONDS]

The default sizes are 1,000, 10,000 and 100,000 atoms; the pieces and rings are as many as fit.
"""
import argparse
import json
import subprocess
import sys
import time

KINDS = {
    "centres": ("F[C@H](Cl)Br pieces", lambda n: ".".join(["F[C@H](Cl)Br"] * (n // 4)), "smiles"),
    "ring-pieces": ("1,4-dimethylcyclohexane pieces",
                    lambda n: ".".join(["C[C@H]1CC[C@@H](C)CC1"] * (n // 8)), "smiles"),
    "chain-1-3": ("1,3-joined cyclohexane chain", lambda n: "C" + "[C@@H]1C[C@H](CCC1)" * ((n - 2) // 6) + "C",
                  "smiles"),
    "chain-1-4": ("1,4-joined cyclohexane chain", lambda n: "C" + "[C@@H]1CC[C@H](CC1)" * ((n - 2) // 6) + "C",
                  "smiles"),
    "or-groups": ("F[C@H](Cl)Br pieces, an OR group each",
                  lambda n: ".".join(["F[C@H](Cl)Br"] * (n // 4)) + " |"
                  + ",".join(f"o{i + 1}:{4 * i + 1}" for i in range(n // 4)) + "|", "cx"),
}
DEFAULT_KINDS = ["centres", "ring-pieces", "chain-1-3", "chain-1-4"]


def peak_mb():
    import resource

    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def child(kind, atoms, repeats):
    import quillmere as q

    m = q.Molecule.from_smiles(KINDS[kind][1](atoms))
    write = m.to_cx_smiles if KINDS[kind][2] == "cx" else m.to_smiles
    after_read = peak_mb()
    best = None
    for _ in range(repeats):
        start = time.process_time()
        write()
        spent = time.process_time() - start
        best = spent if best is None else min(best, spent)
    print(json.dumps({"seconds": best, "atoms": m.num_atoms(), "peak_mb": peak_mb(), "read_peak_mb": after_read}))


def measure(kind, atoms, repeats, timeout):
    try:
        done = subprocess.run([sys.executable, __file__, "--child", kind, str(atoms), str(repeats)],
                              capture_output=True, text=True, timeout=timeout, check=True)
    except subprocess.TimeoutExpired:
        return None
    except subprocess.CalledProcessError as e:
        return {"failed": f"the process ended with {e.returncode}: {e.stderr.strip()[-200:]}"}
    return json.loads(done.stdout.strip().splitlines()[-1])


def main() -> None:
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--kinds", default=",".join(DEFAULT_KINDS))
    parser.add_argument("--atoms", default="1000,10000,100000")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=300.0)
    args = parser.parse_args()
    import quillmere as q

    print(f"quillmere {q.__version__} from {q.__file__}")
    print(f"{'shape':<40}{'atoms':>9}{'write ms':>11}{'growth':>9}{'peak MB':>9}{'write B/atom':>14}")
    for kind in args.kinds.split(","):
        last = None
        for atoms in (int(x) for x in args.atoms.split(",")):
            # The largest size runs once: a repeat would only confirm a figure of a second or more.
            got = measure(kind, atoms, args.repeats if atoms <= 10000 else 1, args.timeout)
            label = KINDS[kind][0]
            if got is None or "failed" in got:
                print(f"{label:<40}{atoms:>9}  " + (f"not done in {args.timeout:.0f} s" if got is None else got["failed"]))
                last = None
                continue
            growth = f"x{got['seconds'] / last[1]:.1f}" if last and last[1] > 0 else ""
            added = max(0.0, got["peak_mb"] - got["read_peak_mb"]) * 1024 * 1024 / got["atoms"]
            print(f"{label:<40}{got['atoms']:>9}{got['seconds'] * 1e3:>11.1f}{growth:>9}"
                  f"{got['peak_mb']:>9.0f}{added:>14.0f}", flush=True)
            last = (atoms, got["seconds"])


if __name__ == "__main__":
    main()
