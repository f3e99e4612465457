"""How public operations grow with a simple growing shape: each operation at 1, 10 and 100 times a
base size (1,000 atoms for most), each size in a process of its own with a time limit, pinned to the
core given. The figures are the CPU time of one call, the growth against the size ten times smaller,
and what the call added to the process's peak memory; the molecule is made first (not timed).

    .venv/bin/python bench/road/operation_growth.py [--core N] [--timeout SECONDS] [--only TEXT ...]

Shapes: a carbon chain, ethanols joined by dots, a chain of `[C@H](O)` centres, a polyene with its
double bonds marked trans, a polyacene, and honeycomb sheets of fused six-membered rings 20 atoms
wide (aromatic, saturated, and rolled into a tube), read from V3000 blocks. `--only` keeps the rows
whose label holds one of the texts. A size is not run once the size before took over 20 s.
"""
import argparse
import json
import resource
import subprocess
import sys
import time

import fused_rings


def polyacene(n):
    """A polyacene of about `n` atoms (four a ring)."""
    return fused_rings.polyacene(max(1, (n - 2) // 4))


def honeycomb(rows, cols, tube=False, aromatic=True):
    """Rows of `cols` atoms, each joined to the next in its row and, at every other atom, to the atom
    below: fused six-membered rings. The bonds along the rows alternate double and single."""
    bonds = []
    for i in range(rows):
        for j in range(cols):
            if j + 1 < cols or tube:
                bonds.append((i * cols + j, i * cols + (j + 1) % cols, 2 if aromatic and j % 2 == 0 else 1))
            if i + 1 < rows and (i + j) % 2 == 0:
                bonds.append((i * cols + j, (i + 1) * cols + j, 1))
    n = rows * cols
    lines = ["", "  sheet", "", "  0  0  0     0  0            999 V3000", "M  V30 BEGIN CTAB",
             f"M  V30 COUNTS {n} {len(bonds)} 0 0 0", "M  V30 BEGIN ATOM"]
    lines += [f"M  V30 {a + 1} C 0 0 0 0" for a in range(n)]
    lines += ["M  V30 END ATOM", "M  V30 BEGIN BOND"]
    lines += [f"M  V30 {k + 1} {o} {a + 1} {b + 1}" for k, (a, b, o) in enumerate(bonds)]
    lines += ["M  V30 END BOND", "M  V30 END CTAB", "M  END"]
    return "\n".join(lines) + "\n"


SMILES_SHAPES = {
    "chain": lambda n: "C" * n,
    "fragments": lambda n: ".".join(["CCO"] * max(1, n // 3)),
    "centres": lambda n: "C" + "[C@H](O)" * max(1, n // 2),
    "polyene": lambda n: "C" + "/C=C" * max(1, n // 2) + "/C",
    "polyacene": polyacene,
}
SHEETS = {"sheet": {}, "saturated sheet": {"aromatic": False}, "tube": {"tube": True}}


def make(shape, n):
    import quillmere as q

    if shape in SHEETS:
        return q.Molecule.from_mol(honeycomb(max(2, n // 20), 20, **SHEETS[shape]))
    return q.Molecule.from_smiles(SMILES_SHAPES[shape](n))


COORDS = ("import numpy as np; m = m.with_added_3d_conformer("
          "np.random.default_rng(1).random((m.num_atoms(), 3)) * m.num_atoms() ** (1 / 3) * 2)")
# (label, shape, base size, the call, what is made before it)
OPERATIONS = [
    ("Morgan fingerprint", "chain", 1000, "m.morgan_fingerprint()", ""),
    ("Morgan fingerprint", "sheet", 1000, "m.morgan_fingerprint()", ""),
    ("path fingerprint", "sheet", 1000, "m.topological_fingerprint()", ""),
    ("layered fingerprint", "sheet", 1000, "m.layered_fingerprint()", ""),
    ("pattern fingerprint", "sheet", 1000, "m.pattern_fingerprint()", ""),
    ("MACCS keys", "sheet", 1000, "m.maccs_fingerprint()", ""),
    ("MACCS keys", "fragments", 1000, "m.maccs_fingerprint()", ""),
    ("atom pairs", "chain", 100, "m.atom_pair_fingerprint()", ""),
    ("torsions", "sheet", 1000, "m.topological_torsion_fingerprint()", ""),
    ("molecular hash", "sheet", 1000, "m.molecular_hash()", ""),
    ("Crippen", "chain", 1000, "m.crippen_descriptors()", ""),
    ("TPSA", "centres", 1000, "m.tpsa()", ""),
    ("QED", "chain", 1000, "m.qed()", ""),
    ("QED", "sheet", 1000, "m.qed()", ""),
    ("MQN", "sheet", 1000, "m.mqns()", ""),
    ("chi 4 v", "sheet", 1000, "m.chi_4_v()", ""),
    ("SlogP VSA", "sheet", 1000, "m.slogp_vsa()", ""),
    ("ring counts", "tube", 1000, "(m.num_aromatic_rings(), m.num_spiro_atoms(), m.num_bridgehead_atoms())", ""),
    ("rotatable bonds", "chain", 1000, "m.num_rotatable_bonds()", ""),
    ("HBA and HBD counts", "centres", 1000, "(m.num_hba(), m.num_hbd(), m.lipinski_hba(), m.lipinski_hbd())", ""),
    ("with_hydrogens", "centres", 1000, "m.with_hydrogens()", ""),
    ("without_hydrogens", "centres", 1000, "m.without_hydrogens()", "m = m.with_hydrogens()"),
    ("ring families", "sheet", 100, "m.with_assigned_ring_families()", ""),
    ("read V3000", "sheet", 1000, "q.Molecule.from_mol(t)",
     "import operation_growth as g; t = g.honeycomb(m.num_atoms() // 20, 20)"),
    ("canonical SMILES", "sheet", 1000, "m.to_smiles()", ""),
    ("canonical SMILES", "saturated sheet", 1000, "m.to_smiles()", ""),
    ("Kekule SMILES", "sheet", 1000, "m.to_smiles_with_params(q.SmilesWriteParams(do_kekule=True))", ""),
    ("fragment SMILES of a third", "chain", 1000, "m.to_fragment_smiles(list(range(m.num_atoms() // 3)))", ""),
    ("to_mol", "centres", 1000, "m.to_mol()", "m = m.with_2d_coordinates()"),
    ("to_xyz", "chain", 1000, "m.to_xyz()", COORDS),
    ("to_binary", "sheet", 1000, "m.to_binary()", ""),
    ("from_binary", "centres", 1000, "q.Molecule.from_binary(b)", "b = m.to_binary()"),
    ("pickle round trip", "centres", 1000, "pickle.loads(pickle.dumps(m))", "import pickle"),
    ("recursive SMARTS, all matches", "chain", 1000,
     "m.substruct_matches_with_params(s, q.SubstructMatchParams(max_matches=0))",
     "s = q.parse_smarts('[C;$(C(C)C)]')"),
    ("chiral SMARTS, all matches", "centres", 1000,
     "m.substruct_matches_with_params(s, q.SubstructMatchParams(max_matches=0, use_chirality=True))",
     "s = q.parse_smarts('[C@H](O)[C@H](O)')"),
    ("reaction on every site", "fragments", 1000, "m.apply_reaction(r)",
     "r = q.parse_smirks('[C:1][OH:2]>>[C:1][Cl:2]')"),
    ("potential stereo", "polyene", 1000, "m.potential_stereo()", ""),
    ("CIP labels", "polyene", 1000, "m.with_cip_labels()", ""),
    ("stereoisomer count", "centres", 1000, "m.stereoisomer_count()", ""),
    ("2D layout", "polyene", 1000, "m.with_2d_coordinates()", ""),
    ("canonical tautomer", "chain", 30, "m.canonical_tautomer()",
     "m = q.Molecule.from_smiles('CC(=O)' * (m.num_atoms() // 3) + 'C')"),
    ("alignment onto itself", "chain", 1000, "m.alignment_transform_to(m)", COORDS),
    ("coordinate RMSD", "chain", 1000, "m.coordinate_rmsd_to(m)", COORDS),
]


def child(index):
    import quillmere as q

    label, shape, base, call, prep = OPERATIONS[index[0]]
    m = make(shape, index[1])
    env = {"q": q, "m": m}
    if prep:
        exec(prep, env)
    code = compile(call, "<call>", "eval")
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    start = time.process_time()
    eval(code, env)
    spent = time.process_time() - start
    added = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    print(json.dumps({"seconds": spent, "kib": added, "atoms": env["m"].num_atoms()}))


def main() -> None:
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child((int(sys.argv[2]), int(sys.argv[3])))
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--core", default="3")
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("--only", nargs="*", default=[])
    args = parser.parse_args()
    import quillmere as q

    print(f"quillmere {q.__version__} from {q.__file__}")
    for i, (label, shape, base, _, _) in enumerate(OPERATIONS):
        if args.only and not any(t in label for t in args.only):
            continue
        cells, before = [], None
        for n in (base, 10 * base, 100 * base):
            try:
                done = subprocess.run(["taskset", "-c", args.core, sys.executable, __file__, "--child", str(i), str(n)],
                                      capture_output=True, text=True, timeout=args.timeout)
            except subprocess.TimeoutExpired:
                cells.append(f"{n:,} atoms: over {args.timeout:g} s")
                break
            if done.returncode != 0:
                last = (done.stderr.strip().splitlines() or ["?"])[-1]
                cells.append(f"{n:,} atoms: {last[:90]}")
                break
            r = json.loads(done.stdout.strip().splitlines()[-1])
            growth = f", {r['seconds'] / before:.1f}x" if before else ""
            cells.append(f"{r['atoms']:,} atoms: {r['seconds'] * 1e3:.1f} ms, {r['kib'] / 1024:.1f} MB{growth}")
            before = r["seconds"] if r["seconds"] >= 1e-4 else None
            if r["seconds"] > 20:
                break
        print(f"| {label} | {shape} | " + " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    main()
