"""How reading CX substance groups and their hierarchy grows with the groups: `CC` with N data groups
on its first atom, at 1,000, 3,000, 10,000 and 30,000 groups, linked in one of these shapes: one
`SgH` record of a chain of groups each the parent of the next, named from the chain's root
(`SgH:0:1,1:2,...`) and from its end, children named before their parents (`SgH:1:0,2:1,...`), one
parent of every other group (`SgH:0:1.2.3...`), the chain as one `SgH` record per link
(`SgH:0:1,SgH:1:2,...`), or no hierarchy at all. The roads: CXSMILES (`Molecule.from_smiles`, then
`to_cx_smiles`), CXSMARTS (`parse_smarts`, then `write_cx_smarts`) and reaction SMARTS
(`Reaction.from_smirks` of `CC>>CC` with the block, then `to_cx_smirks`). Each size runs in a
process of its own after the text is made (not timed), with a time limit; the figures are the
process CPU time of the read and of the write of what it read.

    taskset -c 3 .venv/bin/python bench/io/cx_hierarchy_growth.py [--road NAME ...] [--shape NAME ...] [--groups N ...] [--timeout S]
"""
import argparse
import json
import subprocess
import sys
import time

SHAPES = {
    "chain": lambda n: ",SgH:" + ",".join(f"{i}:{i + 1}" for i in range(n - 1)),
    "chain from its end": lambda n: ",SgH:" + ",".join(f"{i}:{i + 1}" for i in reversed(range(n - 1))),
    "children first": lambda n: ",SgH:" + ",".join(f"{i + 1}:{i}" for i in range(n - 1)),
    "one parent": lambda n: ",SgH:0:" + ".".join(str(i) for i in range(1, n)),
    "record per link": lambda n: "".join(f",SgH:{i}:{i + 1}" for i in range(n - 1)),
    "no hierarchy": lambda n: "",
}
ROADS = ["cxsmiles", "cxsmarts", "reaction"]
GROUPS = [1000, 3000, 10000, 30000]


def text(road, shape, n):
    molecule = "CC>>CC" if road == "reaction" else "CC"
    return molecule + " |" + ",".join(["SgD:0:f:1::::"] * n) + SHAPES[shape](n) + "|"


def child(road, shape, n):
    import quillmere as q

    read_text = {
        "cxsmiles": q.Molecule.from_smiles,
        "cxsmarts": q.parse_smarts,
        "reaction": q.Reaction.from_smirks,
    }[road]
    write_text = {
        "cxsmiles": lambda m: m.to_cx_smiles(),
        "cxsmarts": lambda g: q.write_cx_smarts(g, q.SmartsWriteParams()),
        "reaction": lambda r: r.to_cx_smirks(),
    }[road]
    t = text(road, shape, n)
    start = time.process_time()
    got = read_text(t)
    read = time.process_time() - start
    start = time.process_time()
    write_text(got)
    write = time.process_time() - start
    print(json.dumps({"read": read, "write": write}))


def main() -> None:
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(sys.argv[2], sys.argv[3], int(sys.argv[4]))
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--road", choices=ROADS, action="append")
    parser.add_argument("--shape", choices=sorted(SHAPES), action="append")
    parser.add_argument("--groups", type=int, action="append")
    parser.add_argument("--timeout", type=float, default=600.0)
    args = parser.parse_args()
    import quillmere as q

    print(f"quillmere {q.__version__} from {q.__file__}")
    for road in args.road or ROADS:
        for shape in args.shape or list(SHAPES):
            for n in args.groups or GROUPS:
                try:
                    done = subprocess.run([sys.executable, __file__, "--child", road, shape, str(n)],
                                          capture_output=True, text=True, timeout=args.timeout, check=True)
                except subprocess.TimeoutExpired:
                    print(f"{road:9s} {shape:20s} {n:>7,d} groups: not done in {args.timeout:.0f} s", flush=True)
                    break
                got = json.loads(done.stdout.strip().splitlines()[-1])
                print(f"{road:9s} {shape:20s} {n:>7,d} groups: read {got['read']:8.3f} s, "
                      f"write {got['write']:7.3f} s CPU", flush=True)


if __name__ == "__main__":
    main()
