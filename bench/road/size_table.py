"""How the readers, writers, the drawing and the enumerations grow with their input: read and write
time of one generated input of 1k, 10k, 100k and 1M atoms as an SD record (V3000), a PDB text and
an mmCIF text; SVG drawing of chains of 1k to 20k atoms (the 2D layout timed apart); the 2D layout
of chains, ladders and 1,4-joined cyclohexanes of 1k to 100k atoms, and reading the last; the 2D
layout of a macrocycle, many ethanes, chains of norbornanes and dendrimers; reading
chains of ring systems and writing chains of norbornanes of up to 700k atoms; reading,
writing, laying out and drawing many toluenes in one molecule; stereoisomer and tautomer enumeration
against their caps, with the status each reports; with --embedding, the stereoisomer embedding
check's budget on chains of up to 200 centres (minutes). One core, best of the repeats, from Python.
Run after ./dev run:

    taskset -c 3 .venv/bin/python bench/road/size_table.py [repeats] [largest atom count] [--embedding]

Each row gives the time and the time per atom (or per item), so that near-linear growth shows as
a flat last column.
"""
import sys
import time
import warnings

import quillmere as q


def best_of(repeats, run):
    best, out = float("inf"), None
    for _ in range(repeats):
        start = time.perf_counter()
        out = run()
        best = min(best, time.perf_counter() - start)
    return best, out


def row(label, n, unit, seconds, note=""):
    print(f"{label:34s} {n:>9,d} {unit:8s} {seconds * 1e3:10.1f} ms {seconds / n * 1e6:9.3f} us/{unit[:-1]} {note}")


# ---- generated inputs ------------------------------------------------------------------------------

def v3000_chain(n):
    """A zigzag chain of n carbons as one V3000 record."""
    lines = ["chain", "  size table", "", "  0  0  0     0  0            999 V3000", "M  V30 BEGIN CTAB",
             f"M  V30 COUNTS {n} {n - 1} 0 0 0", "M  V30 BEGIN ATOM"]
    lines += [f"M  V30 {i + 1} C {1.3 * i:.4f} {0.75 * (i % 2):.4f} 0 0" for i in range(n)]
    lines += ["M  V30 END ATOM", "M  V30 BEGIN BOND"]
    lines += [f"M  V30 {i + 1} 1 {i + 1} {i + 2}" for i in range(n - 1)]
    lines += ["M  V30 END BOND", "M  V30 END CTAB", "M  END", "$$$$"]
    return "\n".join(lines) + "\n"


# One residue of ten atoms: name, element and offset from the residue's lattice point.
TEMPLATE = [(" N  ", "N", (0.0, 0.0, 0.0)), (" CA ", "C", (1.46, 0.0, 0.0)), (" C  ", "C", (2.0, 1.4, 0.0)),
            (" O  ", "O", (1.3, 2.4, 0.0)), (" CB ", "C", (2.0, -0.8, 1.2)), (" OG ", "O", (3.4, -0.8, 1.2)),
            (" H  ", "H", (-0.9, 0.3, 0.0)), (" HA ", "H", (1.8, -0.5, -0.9)), ("1HB ", "H", (1.6, -1.8, 1.2)),
            ("2HB ", "H", (1.6, -0.3, 2.1))]
CHAINS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"


def lattice(n):
    """(chain, residue number, atom name, element, x, y, z) of n atoms: chains of 1,000 residues."""
    for i in range(n):
        r, k = divmod(i, len(TEMPLATE))
        c, r = divmod(r, 1000)
        name, element, (dx, dy, dz) = TEMPLATE[k]
        yield (CHAINS[c % len(CHAINS)], r + 1, name, element,
               3.8 * (r % 100) + dx, 10.0 * (r // 100) + dy, 10.0 * (c % 100) + dz)


def pdb_text(n):
    lines = [f"ATOM  {(i + 1) % 100000:>5} {name}{'SER':>4} {chain}{seq:>4}    {x:8.3f}{y:8.3f}{z:8.3f}  1.00 20.00"
             f"           {element}  " for i, (chain, seq, name, element, x, y, z) in enumerate(lattice(n))]
    return "\n".join(lines) + "\nEND\n"


def mmcif_text(n):
    head = ["data_SIZE", "loop_"] + ["_atom_site." + t for t in (
        "group_PDB", "id", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id", "label_asym_id",
        "label_seq_id", "Cartn_x", "Cartn_y", "Cartn_z", "occupancy", "B_iso_or_equiv", "auth_seq_id",
        "auth_asym_id", "pdbx_PDB_model_num")]
    rows = [f"ATOM {i + 1} {element} {name.strip()} . SER {chain} {seq} {x:.3f} {y:.3f} {z:.3f} 1.00 20.00 {seq} "
            f"{chain} 1" for i, (chain, seq, name, element, x, y, z) in enumerate(lattice(n))]
    return "\n".join(head + rows) + "\n"


# ---- the table -------------------------------------------------------------------------------------

def formats(repeats, largest):
    v3000 = q.MolBlockWriteParams(format=q.SdfFormat.V3000)
    for n in (1000, 10000, 100000, 1000000):
        if n > largest:
            break
        text = v3000_chain(n)
        t, m = best_of(repeats, lambda: q.Molecule.from_mol(text))
        row("SD V3000 read", n, "atoms", t)
        t, _ = best_of(repeats, lambda: m.to_mol_with_params(v3000))
        row("SD V3000 write", n, "atoms", t)
        text = pdb_text(n)
        t, s = best_of(repeats, lambda: q.BioStructure.from_pdb(text))
        row("PDB read", n, "atoms", t)
        t, _ = best_of(repeats, s.to_pdb)
        row("PDB write", n, "atoms", t)
        text = mmcif_text(n)
        t, s = best_of(repeats, lambda: q.BioStructure.from_mmcif(text))
        row("mmCIF read", n, "atoms", t)
        t, _ = best_of(repeats, s.to_mmcif)
        row("mmCIF write", n, "atoms", t)


def drawing(repeats):
    for n in (1000, 2000, 5000, 10000, 20000):
        chain = q.Molecule.from_smiles("C" * n)
        t, laid = best_of(repeats, chain.with_2d_coordinates)
        row("2D layout of a chain", n, "atoms", t)
        t, _ = best_of(repeats, lambda: laid.to_svg(300, 300))
        row("SVG of the laid-out chain", n, "atoms", t)
        t, _ = best_of(repeats, lambda: chain.to_svg(300, 300))
        row("SVG with its own layout", n, "atoms", t)


def ladder(n):
    """A ladder of fused four-membered rings, n atoms, as bench/road/smiles_scaling.py writes it."""
    out = []
    for p in range(n):
        t = "C"
        if p % 2 == 1 and p >= 3:
            t += str(1 + ((p - 3) // 2) % 2)
        if p % 2 == 0 and p + 3 < n:
            t += str(1 + (p // 2) % 2)
        out.append(t)
    return "".join(out)


def layouts(repeats):
    # The 2D layout of chains, ladders and 1,4-joined cyclohexanes, and the reading of the last; a
    # kind stops at the first size that took over 10 s.
    kinds = [("2D layout of a chain", lambda n: "C" * n, 100002), ("2D layout of a ladder", ladder, 100002),
             ("2D layout of a ring chain", lambda n: "C1CCC(CC1)" * (n // 6), 100002)]
    for label, make, largest in kinds:
        for n in (1002, 10002, 100002):
            if n > largest:
                break
            m = q.Molecule.from_smiles(make(n))
            t, _ = best_of(1 if n > 10002 else repeats, m.with_2d_coordinates)
            row(label, m.num_atoms(), "atoms", t)
            if t > 10:
                break
    for n in (1002, 10002, 100002):
        text = "C1CCC(CC1)" * (n // 6)
        t, _ = best_of(1 if n > 10002 else repeats, lambda: q.Molecule.from_smiles(text))
        row("reading a ring chain", n // 6 * 6, "atoms", t)
        if t > 10:
            break


def dendrimer(generations):
    """A binary tree of carbons, 2^(generations + 1) - 1 atoms, written without recursion."""
    text = "C"
    for _ in range(generations):
        text = "C(" + text + ")" + text
    return text


def layout_shapes(repeats):
    # Other shapes of the 2D layout: a macrocycle and many ethanes in one molecule grow with the
    # atoms; norbornanes joined by single bonds wind their drawing back onto itself, so the
    # collisions they weigh grow with the square of the atoms, and a dendrimer fills its disc faster
    # than it grows, so its flips are of branches that mirror themselves, decided by crowding sums
    # over every pair of atoms (docs/limits.md; bench/depiction/layout_growth.py times it and the
    # 1,3-joined ring chain in processes of their own). A kind stops at the first size over 10 s.
    kinds = [("2D layout of a macrocycle", [lambda k=k: "C1" + "C" * (k - 2) + "C1" for k in (1002, 10002, 100002)]),
             ("2D layout of many ethanes", [lambda k=k: ".".join(["CC"] * (k // 2)) for k in (1002, 10002, 100002)]),
             ("2D layout of norbornanes", [lambda u=u: "C1CC2CCC1C2" * u for u in (100, 400, 1030)]),
             ("2D layout of a dendrimer", [lambda g=g: dendrimer(g) for g in (9, 10, 12)])]
    for label, makers in kinds:
        for make in makers:
            m = q.Molecule.from_smiles(make())
            t, _ = best_of(1 if m.num_atoms() > 10002 or label.endswith(("norbornanes", "dendrimer")) else repeats,
                           m.with_2d_coordinates)
            row(label, m.num_atoms(), "atoms", t)
            if t > 10:
                break


def ring_system_chains(repeats):
    # Ring systems joined by single bonds: reading a chain of bridged bicycles with a spiro ring each
    # (the surplus-ring and ring-joining steps of the ring search once grew with the square of the
    # rings), and writing a chain of norbornanes, past 1,024 of them by the walk that finishes each
    # system before it goes on. A kind stops at the first size that took over 10 s.
    for units in (2000, 8000, 20000):
        text = "C1C2CC(CC1)N(CC23OCCO3)C" * units
        t, m = best_of(1 if units > 2000 else repeats, lambda: q.Molecule.from_smiles(text))
        row("reading a chain of ring systems", m.num_atoms(), "atoms", t)
        if t > 10:
            break
    for units in (1000, 10000, 100000):
        m = q.Molecule.from_smiles("C1CC2CCC1C2" * units)
        t, _ = best_of(1 if units > 10000 else repeats, m.to_smiles)
        row("canonical SMILES of norbornanes", m.num_atoms(), "atoms", t)
        if t > 10:
            break
    # Each 1,4-disubstituted cyclohexane is a set of relative ring stereo whose writing asks whether
    # turning the set keeps the molecule, a search over the whole molecule (docs/limits.md).
    for units in (100, 200, 400, 1000):
        m = q.Molecule.from_smiles("[C@H]1CC[C@@H](CC1)C" * units)
        t, _ = best_of(1 if units > 200 else repeats, m.to_smiles)
        row("canonical SMILES of ring stereo sets", m.num_atoms(), "atoms", t)
        if t > 10:
            break


def components(repeats):
    # Many small molecules in one: toluenes joined by dots, 1k to 100k atoms. A stage that walks the
    # whole molecule once per part grows with the square of the part count.
    for parts in (143, 1429, 14286):
        text = ".".join(["Cc1ccccc1"] * parts)
        m = q.Molecule.from_smiles(text)
        once = 1 if parts > 1429 else repeats
        n = m.num_atoms()
        t, _ = best_of(once, lambda: q.Molecule.from_smiles(text))
        row("many toluenes: read SMILES", n, "atoms", t)
        t, _ = best_of(once, m.to_smiles)
        row("many toluenes: canonical SMILES", n, "atoms", t)
        t, laid = best_of(once, m.with_2d_coordinates)
        row("many toluenes: 2D layout", n, "atoms", t)
        t, record = best_of(once, laid.to_sdf)
        row("many toluenes: SD write, laid out", n, "atoms", t)
        t, _ = best_of(once, lambda: q.Molecule.from_sdf(record))
        row("many toluenes: SD read", n, "atoms", t)
        t, _ = best_of(once, lambda: laid.to_svg(300, 300))
        row("many toluenes: SVG, laid out", n, "atoms", t)


def enumerations(repeats):
    # Twenty independent centres: 2^20 isomers, so the cap alone bounds the work.
    twenty = q.Molecule.from_smiles("BrC(F)" + "C(F)(Cl)" * 19 + "I")
    for cap in (10, 100, 1000):
        options = q.StereoisomerOptions(max_isomers=cap)
        t, count = best_of(repeats, lambda: sum(1 for _ in twenty.enumerate_stereoisomers_with_options(options)))
        row(f"stereoisomers, cap {cap}", count, "isomers", t)
    # Enol units in a row: the tautomer count doubles with each, until the cap of 1,000 stops it.
    for units in (4, 6, 8, 10, 12):
        m = q.Molecule.from_smiles("C" + "CC(=O)" * units + "C")
        t, e = best_of(repeats, m.enumerate_tautomers)
        row(f"tautomers of {units} keto units", e.len(), "tautomers", t, f"status {str(e.status()).split('.')[-1]}")
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            t, _ = best_of(1, m.canonical_tautomer)
        note = "warned: cap reached" if any(issubclass(w.category, RuntimeWarning) for w in caught) else ""
        row(f"canonical tautomer, {units} units", e.len(), "tautomers", t, note)


def embedding_budget():
    # Chains of n centres asked for one isomer that embeds: their isomers do not embed, so the
    # embedding check's budget ends each run, with a RuntimeWarning.
    for centres in (20, 50, 100, 200):
        m = q.Molecule.from_smiles("BrC(F)" + "C(F)(Cl)" * (centres - 1) + "I")
        options = q.StereoisomerOptions(try_embedding=True, max_isomers=1)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            t, found = best_of(1, lambda: list(m.enumerate_stereoisomers_with_options(options)))
        note = "warned: budget spent" if caught else ""
        row(f"embedded isomer of {centres} centres", m.num_atoms(), "atoms", t, f"{len(found)} found {note}")


def embedding_timeout():
    # The 1,052-atom chain (350 carbons with hydrogens) with a 5 s timeout: the call returns at it.
    m = q.Molecule.from_smiles("C" * 350).with_hydrogens()
    params = q.EmbedParams.etkdg_v3().with_json('{"timeout": "5", "randomSeed": "42"}')
    t, _ = best_of(1, lambda: m.with_3d_conformer_result_with_params(params))
    row("embedding with a 5 s timeout", m.num_atoms(), "atoms", t)


def main(argv):
    repeats = int(argv[1]) if len(argv) > 1 else 3
    largest = int(argv[2]) if len(argv) > 2 else 1000000
    formats(repeats, largest)
    drawing(repeats)
    layouts(repeats)
    layout_shapes(repeats)
    ring_system_chains(repeats)
    components(repeats)
    enumerations(repeats)
    if "--embedding" in argv:
        embedding_budget()
        embedding_timeout()


if __name__ == "__main__":
    main(sys.argv)
