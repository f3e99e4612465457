"""How reading a CXSMILES substance-group hierarchy grows with its groups: `CC` with N data groups
on its first atom and one `SgH` record linking them, at 1,000, 3,000, 10,000 and 30,000 groups, in
four shapes: a chain of groups each the parent of the next, named from the chain's root
(`SgH:0:1,1:2,...`) and from its end, children named before their parents (`SgH:1:0,2:1,...`), and
one parent of every other group (`SgH:0:1.2.3...`). Each size runs in a process of its own after
the text is made (not timed), with a time limit; the figures are the process CPU time of
`Molecule.from_smiles` and of `to_cx_smiles` of what it read.

    taskset -c 3 .venv/bin/python bench/io/cx_hierarchy_growth.py [--shape NAME ...] [--groups N ...] [--timeout S]
"""
import argparse
import json
import subprocess
import sys
import time

SHAPES = {
    "chain": lambda n: ",".join(f"{i}:{i + 1}" for i in range(n - 1)),
    "chain from its end": lambda n: ",".join(f"{i}:{i + 1}" for i in reversed(range(n - 1))),
    "children first": lambda n: ",".join(f"{i + 1}:{i}" for i in range(n - 1)),
    "one parent": lambda n: "0:" + ".".join(str(i) for i in range(1, n)),
}
GROUPS = [1000, 3000, 10000, 30000]


def text(shape, n):
    return "CC |" + ",".join(["SgD:0:f:1::::"] * n) + ",SgH:" + SHAPES[shape](n) + "|"


def child(shape, n):
    import quillmere as q

    t = text(shape, n)
    start = time.process_time()
    m = q.Molecule.from_smiles(t)
    read = time.process_time() - start
    start = time.process_time()
    m.to_cx_smiles()
    write = time.process_time() - start
    print(json.dumps({"read": read, "write": write}))


def main() -> None:
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(sys.argv[2], int(sys.argv[3]))
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--shape", choices=sorted(SHAPES), action="append")
    parser.add_argument("--groups", type=int, action="append")
    parser.add_argument("--timeout", type=float, default=600.0)
    args = parser.parse_args()
    import quillmere as q

    print(f"quillmere {q.__version__} from {q.__file__}")
    for shape in args.shape or list(SHAPES):
        for n in args.groups or GROUPS:
            try:
                done = subprocess.run([sys.executable, __file__, "--child", shape, str(n)], capture_output=True,
                                      text=True, timeout=args.timeout, check=True)
            except subprocess.TimeoutExpired:
                print(f"{shape:20s} {n:>7,d} groups: not done in {args.timeout:.0f} s", flush=True)
                break
            got = json.loads(done.stdout.strip().splitlines()[-1])
            print(f"{shape:20s} {n:>7,d} groups: read {got['read']:8.3f} s, write {got['write']:7.3f} s CPU", flush=True)


if __name__ == "__main__":
    main()
