"""How `Molecule.from_mol` of a V3000 block grows with the molecule, and what a V3000 atom costs
against a V2000 one. Every molecule over 999 atoms is written as V3000, so this is the Mol road of
large molecules.

    taskset -c 3 .venv/bin/python bench/io/v3000_growth.py [--atoms N ...] [--repeats N]

Two shapes, each at about 1,000, 10,000 and 100,000 atoms (or --atoms): "chain", the zigzag carbon
chain of `bench/road/size_table.py` (four decimals, no keywords), and "written", a chain of
`[C@H](C(=O)[O-])C` units with flat coordinates written by this module's V3000 writer (six
decimals, a charge keyword on every fifth atom, wedges on the stereo bonds). Each text is made in a
process of its own and piped to another that reads it, so that neither the making nor this
process's memory counts: the figure is the CPU time of one read, the
best of the repeats, with the growth against the size before and the peak resident memory above
that of the reading process once it holds the text (the molecule read is held while the repeats
run). The last rows read the 999-atom chain
and the 999-atom written block both ways, V3000 and the module's own V2000 text of the same
molecule, alternately in one process, and give the cost a V3000 atom adds.
"""
import argparse
import json
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "road"))
from size_table import v3000_chain  # noqa: E402

UNIT = "[C@H](C(=O)[O-])C"


def written(atoms):
    """The V3000 block this module writes for a chain of about `atoms` atoms of `UNIT`, given flat
    coordinates of its own (the 2D layout of such a chain is not what is measured here)."""
    import quillmere as q

    units = max(1, (atoms - 1) // 5)
    m = q.Molecule.from_smiles("C" + UNIT * units)
    points = [(0.0, 0.0)]
    for u in range(units):
        x = 1.3 * (1 + 2 * u)
        points += [(x, 0.75), (x, 2.25), (x - 0.65, 3.0), (x + 0.65, 3.0), (x + 1.3, 0.0)]
    m.set_2d_coordinates_(points)
    return m.to_mol_with_params(q.MolBlockWriteParams(format=q.SdfFormat.V3000))


SHAPES = {"chain": v3000_chain, "written": written}


def best_cpu(run, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.process_time()
        run()
        best = min(best, time.process_time() - start)
    return best


def child(repeats):
    import resource

    import quillmere as q

    text = sys.stdin.read()
    q.Molecule.from_mol(v3000_chain(10))  # the module's first-use tables, outside the figure
    base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    held = q.Molecule.from_mol(text)
    seconds = best_cpu(lambda: q.Molecule.from_mol(text), repeats)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"atoms": held.num_atoms(), "seconds": seconds, "kib": peak - base}))


def pairs(repeats):
    """The 999-atom blocks read as V3000 and as V2000, the two in turns; with 0 repeats, only the
    module's name."""
    import quillmere as q

    if repeats == 0:
        print(f"quillmere {q.__version__} from {q.__file__}")
        return
    for shape in SHAPES:
        v3000 = SHAPES[shape](999)
        m = q.Molecule.from_mol(v3000)
        v2000 = m.to_mol()
        assert "V2000" in v2000.splitlines()[3]
        times = {"V3000": float("inf"), "V2000": float("inf")}
        for _ in range(repeats):
            for kind, text in (("V3000", v3000), ("V2000", v2000)):
                times[kind] = min(times[kind], best_cpu(lambda: q.Molecule.from_mol(text), 20))
        added = (times["V3000"] - times["V2000"]) / m.num_atoms() * 1e6
        print(f"{shape}, {m.num_atoms()} atoms: V3000 {times['V3000'] * 1e3:.3f} ms, V2000 {times['V2000'] * 1e3:.3f} ms, "
              f"{times['V3000'] / times['V2000']:.2f} times, {added:.3f} us more a V3000 atom")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--make":
        sys.stdout.write(SHAPES[sys.argv[2]](int(sys.argv[3])))
        return
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(int(sys.argv[2]))
        return
    if len(sys.argv) > 1 and sys.argv[1] == "--pairs":
        pairs(int(sys.argv[2]))
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--atoms", type=int, nargs="+", default=[1000, 10000, 100000])
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()

    def run(*arguments):
        return subprocess.run([sys.executable, __file__, *arguments], capture_output=True, text=True,
                              check=True).stdout

    def read_in_child(shape, atoms, repeats):
        # The text goes from one process to the other without passing through this one: a child's
        # peak memory starts from its parent's at the time it starts.
        with subprocess.Popen([sys.executable, __file__, "--make", shape, str(atoms)], stdout=subprocess.PIPE) as make:
            done = subprocess.run([sys.executable, __file__, "--child", str(repeats)], stdin=make.stdout,
                                  capture_output=True, text=True, check=True)
        if make.returncode != 0:
            raise subprocess.CalledProcessError(make.returncode, make.args)
        return json.loads(done.stdout.strip().splitlines()[-1])

    print(run("--pairs", "0").strip())
    print(f"{'shape':<8} {'atoms':>9} {'read':>10} {'per atom':>10} {'growth':>7} {'peak':>9} {'per atom':>9}")
    for shape in SHAPES:
        last = None
        for atoms in args.atoms:
            repeats = args.repeats if atoms <= 10000 else max(1, args.repeats // 2)
            r = read_in_child(shape, atoms, repeats)
            growth = f"x{r['seconds'] / last:.1f}" if last else ""
            last = r["seconds"]
            print(f"{shape:<8} {r['atoms']:>9,d} {r['seconds'] * 1e3:>7.2f} ms {r['seconds'] / r['atoms'] * 1e6:>7.3f} us "
                  f"{growth:>7} {r['kib'] / 1024:>6.1f} MB {r['kib'] * 1024 / r['atoms']:>7.0f} B")
    print(run("--pairs", str(args.repeats)).strip())


if __name__ == "__main__":
    main()
