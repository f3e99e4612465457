"""How `Molecule.with_cip_labels()` grows with the molecule: chains of cyclohexanes joined 1,3 (two
centres a ring, each decided a few bonds away) and joined 1,4 (both joints of every ring tagged:
the two ring halves of a joint tie under the constitutional rules all the way along the chain, so
labelling needs the whole chain, and the digraph doubles with every ring it crosses until the
100,000-node limit stops it). Each size runs in a process of its own, with a time limit, after the
molecule is read (not timed); the figure is the CPU time of the labelling, the best of the repeats,
with the peak memory of the process and what the labelling ended with (labels, or the error).

    taskset -c 3 .venv/bin/python bench/chemistry/cip_chains.py [--chain 1,3|1,4] [--rings N ...]
        [--repeats N] [--timeout SECONDS] [--stack KB]

--stack gives each labelling process a stack of that many KB (the soft limit, as `ulimit -s`): the
nested comparisons recurse once per sphere, so the longest chains show how much stack they need.

Without --rings each chain runs at 10, 100, 1,000 and 10,000 rings, and the 1,4 chain also at
every ring count from 2 to 16 (the chains below 100 heavy atoms).
"""
import argparse
import json
import subprocess
import sys
import time

UNITS = {"1,3": "[C@@H]1C[C@H](CCC1)", "1,4": "[C@@H]1CC[C@H](CC1)"}


def chain(kind, rings):
    """A methyl, `rings` cyclohexanes, a methyl; the next ring hangs on the atom after the branch."""
    return "C" + UNITS[kind] * rings + "C"


def child(kind, rings, repeats):
    import resource

    import quillmere as q

    m = q.Molecule.from_smiles(chain(kind, rings))
    best = None
    result = ""
    for _ in range(repeats):
        start = time.process_time()
        try:
            labelled = m.with_cip_labels()
            letters = [str(a.cip_descriptor().value) for a in labelled.atoms() if a.cip_descriptor() is not None]
            result = f"{len(letters)} of {len(m.tetrahedral_stereo())} centres labelled ({''.join(sorted(set(letters)))})"
        except q.OperationError as e:
            result = str(e.__cause__ if e.__cause__ is not None else e)
        spent = time.process_time() - start
        best = spent if best is None else min(best, spent)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(json.dumps({"seconds": best, "peak_mb": peak, "result": result, "heavy": m.num_heavy_atoms()}))


def stack_limit(kb):
    """Sets the stack of the process about to start (its main thread's stack is sized at exec)."""
    import resource

    def set_limit():
        hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
        wanted = kb * 1024
        resource.setrlimit(resource.RLIMIT_STACK, (wanted if hard == resource.RLIM_INFINITY else min(wanted, hard), hard))

    return set_limit


def measure(kind, rings, repeats, timeout, stack_kb=None):
    try:
        done = subprocess.run([sys.executable, __file__, "--child", kind, str(rings), str(repeats)],
                              capture_output=True, text=True, timeout=timeout, check=True,
                              preexec_fn=None if stack_kb is None else stack_limit(stack_kb))
    except subprocess.TimeoutExpired:
        return None
    except subprocess.CalledProcessError as e:
        # A labelling that kills the process (a signal) is a result too: say so and go on.
        return {"failed": f"the process ended with {e.returncode}" + (f" (signal {-e.returncode})" if e.returncode < 0 else "")}
    return json.loads(done.stdout.strip().splitlines()[-1])


def main() -> None:
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--chain", choices=sorted(UNITS), action="append")
    parser.add_argument("--rings", type=int, nargs="+")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=120.0)
    parser.add_argument("--stack", type=int, metavar="KB", help="the stack of each labelling process, in KB")
    args = parser.parse_args()
    import quillmere as q

    print(f"quillmere {q.__version__} from {q.__file__}" + (f"; stack {args.stack} KB" if args.stack else ""))
    for kind in args.chain or sorted(UNITS):
        sizes = args.rings or ([10, 100, 1000, 10000] if kind == "1,3" else
                               list(range(2, 17)) + [100, 1000, 10000])
        print(f"{kind}-joined cyclohexanes")
        last = None
        for rings in sizes:
            # The largest sizes run once: a repeat would only confirm a figure of many seconds.
            got = measure(kind, rings, args.repeats if rings <= 1000 else 1, args.timeout, args.stack)
            if got is None:
                print(f"  {rings:>6} rings: not done in {args.timeout:.0f} s")
                last = None
                continue
            if "failed" in got:
                print(f"  {rings:>6} rings: {got['failed']}")
                last = None
                continue
            growth = ""
            if last is not None and last[1] > 0:
                growth = f"  x{got['seconds'] / last[1]:.1f} for x{rings / last[0]:g} the rings"
            print(f"  {rings:>6} rings ({got['heavy']} heavy atoms): {got['seconds'] * 1e3:10.1f} ms CPU, "
                  f"peak {got['peak_mb']:.0f} MB; {got['result']}{growth}")
            last = (rings, got["seconds"])


if __name__ == "__main__":
    main()
