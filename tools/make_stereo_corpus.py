"""Makes tests/data/stereo_corpus.smi: stereoisomers of ring systems cut from the ChEMBL set, plus a
few cases written by hand, so that stereo tests have molecules with marks to keep (the ChEMBL set
itself has none).

    .venv/bin/python tools/make_stereo_corpus.py [--chembl PATH] [--out PATH]

Everything comes from quillmere itself: each ChEMBL molecule is read, its ring systems are cut out
with their first shell of substituents (and the far side of an exocyclic double bond or of a sulfur,
so that chain E/Z and sulfoxides survive), imine NH groups are N-methylated so that their C=N bonds
carry E/Z, and `enumerate_stereoisomers` lists the isomers of each distinct cut. The cuts are then
sampled by the kinds of stereo they carry, so that rarer kinds (ring E/Z, sulfoxides, aziridines,
bridgehead nitrogen) are not drowned by plain carbon centres. Molecules with atropisomeric bonds
are left out. The same input gives the same file.

Lines: SMILES, a tab, an id, a tab, the kinds of stereo it carries (comma separated). The id of a
cut names the ChEMBL line it came from, the ring system and the isomer; hand cases are "hand-...".
"""
import argparse
import gzip
import sys
from pathlib import Path

import quillmere as q

ROOT = Path(__file__).resolve().parents[1]
CHEMBL = ROOT.parent / "shared" / "data" / "chembl-47k.smi.gz"
OUT = ROOT / "tests" / "data" / "stereo_corpus.smi"

ALLOWED = {1, 5, 6, 7, 8, 9, 14, 15, 16, 17, 34, 35, 53}
MAX_ATOMS = 36
ISOMERS_PER_CUT = 2
# How many cuts of each kind to keep; a cut counts for its rarest kind (the order below).
QUOTAS = [
    ("aziridine-N", 14),
    ("bridgehead-N", 20),
    ("N", 10),
    ("sulfoxide", 16),
    ("S", 8),
    ("P", 10),
    ("other-element", 6),
    ("ring-EZ", 24),
    ("chain-EZ", 30),
    ("ring-C", 12),
    ("spiro", 20),
    ("bridged", 30),
    ("fused", 50),
]

# Cases named in the issue and small ones no ring system cut gives, written by hand.
HAND = [
    ("hand-methyloxolane", "C[C@@H]1CCCO1"),
    ("hand-halomethane", "F[C@@](Cl)(I)Br"),
    ("hand-halomethane-respelt", "F[C@](Cl)(Br)I"),
    ("hand-alanine", "N[C@@H](C)C(=O)O"),
    ("hand-ladderane", "C1[C@H]2[C@@H]3CC[C@H]3[C@@H]2C1"),
    ("hand-sulfoxide", "C[S@](=O)c1ccccc1"),
    ("hand-sulfoxide-mirror", "[S@@](C)(c1ccccc1)=O"),
    ("hand-sulfonium", "C[S@+](CC)c1ccccc1"),
    ("hand-aziridine-fused", "C[N@]1[C@@H]2CCCC[C@@H]21"),
    ("hand-aziridine", "CC[N@]1CC1(C)C"),
    ("hand-aziridine-methyl", "C[N@@]1C[C@@H]1C"),
    ("hand-indolizidine", "C1CC[C@H]2CCCN2C1"),
    ("hand-troeger", "C1[N@]2Cc3cc(C)ccc3[N@]1Cc1cc(C)ccc12"),
    ("hand-spiro-ketone", "O=C1C[C@@H]2CCC[C@]13CCCC[C@H]23"),
    ("hand-pseudoasymmetric", "C/C=C1\\CC[C@H](C)CC1"),
    ("hand-phosphine-oxide", "C[P@@](=O)(CC)c1ccccc1"),
    ("hand-chain-ez", "C/C=C/C(C)=C(\\C)CC"),
    ("hand-ring-ez", "C1CCC/C=C\\CCCC1"),
    ("hand-aromatic-s-oxide", "[O-][s@@+]1ccc2ccccc21"),
    ("hand-aromatic-s-oxide-mirror", "[O-][s@+]1ccc2ccccc21"),
    ("hand-spiro-phosphoramidate", "CCOC(=O)[C@@H]1O[P@](N)(=O)OC[C@]12CO[P@@](N)(=O)OC2"),
]
# Graphs whose every stereoisomer (the geometrically impossible ones too) joins the corpus.
HAND_GRAPHS = [
    ("hand-ladderane3", "C1CC2C1C1CCC21"),
    ("hand-ladder-545", "C1CC2C(C1)C1CCCC21"),
    ("hand-ladder-646", "C1CCC2C(C1)C1CCCCC21"),
    ("hand-norbornane", "CC1CC2CCC1C2"),
    ("hand-adamantane-spiro", "CC1CCC2(CC1)C1CC3CC(C1)CC2C3"),
    ("hand-cyclohexane-14", "CC1CCC(O)CC1"),
    ("hand-cyclohexane-12", "OC1CCCCC1C"),
    ("hand-chain-centres", "CC(O)C(N)CC"),
    ("hand-styrene", "CC=Cc1ccccc1"),
    ("hand-diene", "CC=CC=CC(C)O"),
]
# Enhanced stereo groups, which only CXSMILES carries.
HAND_CX = [
    ("hand-or-group", "C[C@H](O)[C@@H](C)CC |o1:1,3|"),
    ("hand-and-group", "C[C@H](O)[C@@H](C)CC |&1:1,3|"),
    ("hand-two-groups", "C[C@H](O)C[C@@H](C)N |o1:1,o2:4|"),
]


def ring_bonds(n_atoms, bonds):
    """The bonds on a cycle: those that are no bridge of the graph (an iterative lowpoint walk)."""
    adjacency = [[] for _ in range(n_atoms)]
    for i, (a, b) in enumerate(bonds):
        adjacency[a].append((b, i))
        adjacency[b].append((a, i))
    order = [-1] * n_atoms
    low = [0] * n_atoms
    bridges = set()
    counter = 0
    for root in range(n_atoms):
        if order[root] != -1:
            continue
        order[root] = low[root] = counter
        counter += 1
        stack = [(root, -1, iter(adjacency[root]))]
        while stack:
            atom, via, neighbours = stack[-1]
            advanced = False
            for nb, bond in neighbours:
                if bond == via:
                    continue
                if order[nb] == -1:
                    order[nb] = low[nb] = counter
                    counter += 1
                    stack.append((nb, bond, iter(adjacency[nb])))
                    advanced = True
                    break
                low[atom] = min(low[atom], order[nb])
            if advanced:
                continue
            stack.pop()
            if stack:
                parent = stack[-1][0]
                low[parent] = min(low[parent], low[atom])
                if low[atom] > order[parent]:
                    bridges.add(via)
    return [i for i in range(len(bonds)) if i not in bridges], adjacency


def ring_systems(n_atoms, bonds, cyclic):
    parent = list(range(n_atoms))

    def find(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    in_ring = set()
    for i in cyclic:
        a, b = bonds[i]
        in_ring.update((a, b))
        parent[find(a)] = find(b)
    systems = {}
    for a in sorted(in_ring):
        systems.setdefault(find(a), []).append(a)
    return list(systems.values())


def cut(mol, atoms, bond_rows, adjacency, system):
    """The ring system with its first shell, as a new molecule, or None when out of scope."""
    core = set(system)
    keep = set(core)
    far = {}  # second-shell atom -> the first-shell atom it hangs on
    for a in system:
        for nb, bond in adjacency[a]:
            if nb in core:
                continue
            keep.add(nb)
            through = bond_rows[bond].order_code() == 2 or atoms[nb].atomic_number() in (15, 16)
            for nb2, bond2 in adjacency[nb]:
                if nb2 in core or nb2 in keep or nb2 in far:
                    continue
                if through:
                    far[nb2] = nb
                elif bond_rows[bond2].order_code() == 2:
                    # A chain double bond one atom out: keep both its ends with their substituents.
                    far[nb2] = nb
                    for nb3, _ in adjacency[nb2]:
                        if nb3 != nb and nb3 not in core and nb3 not in keep and nb3 not in far:
                            far[nb3] = nb2
    keep.update(far)
    if len(keep) > MAX_ATOMS or any(atoms[a].atomic_number() not in ALLOWED for a in keep):
        return None
    builder = q.MoleculeBuilder.new()
    new_index = {}
    for a in sorted(keep):
        atom = atoms[a]
        spec = q.AtomSpec(atom.element())
        if a in core:
            spec = spec.with_formal_charge(atom.formal_charge()).with_explicit_hydrogens(atom.explicit_hydrogens())
            spec = spec.with_no_implicit(atom.no_implicit())
        new_index[a] = builder.add_atom(spec)
    kept_bonds = {a: [] for a in keep}
    for i, bond in enumerate(bond_rows):
        a, b = bond.begin(), bond.end()
        if a not in keep or b not in keep:
            continue
        linked = a in core or b in core or far.get(a) == b or far.get(b) == a
        if not linked:
            continue
        builder.add_bond(q.BondSpec(new_index[a], new_index[b], bond.order_code()))
        kept_bonds[a].append((b, bond.order_code()))
        kept_bonds[b].append((a, bond.order_code()))
    for a in sorted(keep - core):
        # An imine NH has no E/Z worth keeping (its hydrogen moves); a methyl fixes the geometry.
        if atoms[a].atomic_number() == 7 and len(kept_bonds[a]) == 1 and kept_bonds[a][0][1] == 2:
            methyl = builder.add_atom(q.AtomSpec(q.Element.C))
            builder.add_bond(q.BondSpec(new_index[a], methyl, 1))
    try:
        return q.Molecule.from_smiles(builder.build().to_smiles())
    except (ValueError, RuntimeError):
        return None


def kinds_of(mol):
    """The kinds of stereo a molecule carries, by atom and bond."""
    atoms = mol.atoms()
    bonds = mol.bonds()
    pairs = [(b.begin(), b.end()) for b in bonds]
    cyclic, adjacency = ring_bonds(len(atoms), pairs)
    cyclic = set(cyclic)
    ring_count = [0] * len(atoms)
    for i in cyclic:
        for a in pairs[i]:
            ring_count[a] += 1
    kinds = set()
    for atom in atoms:
        tag = atom.chiral_tag()
        if tag not in (q.ChiralTag.CHI_TETRAHEDRAL_CW, q.ChiralTag.CHI_TETRAHEDRAL_CCW):
            continue
        a = atom.id()
        z = atom.atomic_number()
        if z == 7:
            three_ring = any(
                nb2 in {n for n, _ in adjacency[nb1]}
                for (nb1, _), (nb2, _) in _pairs_of(adjacency[a])
            )
            if three_ring:
                kinds.add("aziridine-N")
            elif ring_count[a] >= 3:
                kinds.add("bridgehead-N")
            else:
                kinds.add("N")
        elif z == 16:
            oxo = any(atoms[nb].atomic_number() == 8 and bonds[b].order_code() == 2 for nb, b in adjacency[a])
            kinds.add("sulfoxide" if oxo else "S")
        elif z == 15:
            kinds.add("P")
        elif z != 6:
            kinds.add("other-element")
        elif ring_count[a] == 0:
            kinds.add("chain-C")
        elif ring_count[a] == 4:
            kinds.add("spiro")
        elif ring_count[a] == 3:
            # Three ring bonds: the two atoms of a ring fusion are bonded to each other, the two
            # bridgeheads of a bridged system are not (a rough test, good enough for sampling).
            ring_nbs = [nb for nb, b in adjacency[a] if b in cyclic]
            kinds.add("fused" if any(ring_count[nb] >= 3 for nb in ring_nbs) else "bridged")
        else:
            kinds.add("ring-C")
    for b in bonds:
        stereo = b.stereo()
        if stereo in (q.BondStereo.STEREOATROPCW, q.BondStereo.STEREOATROPCCW):
            kinds.add("atropisomer")
        elif stereo not in (q.BondStereo.STEREONONE, q.BondStereo.STEREOANY):
            kinds.add("ring-EZ" if b.id() in cyclic else "chain-EZ")
    return kinds


def _pairs_of(row):
    return [(row[i], row[j]) for i in range(len(row)) for j in range(i + 1, len(row))]


def isomers(mol, limit):
    options = q.StereoisomerOptions(unique=True, max_isomers=limit)
    return [m for m in mol.enumerate_stereoisomers_with_options(options)]


def chembl_cuts(path):
    """Every distinct ring-system cut with stereo, with the ChEMBL line it first came from."""
    seen = set()
    with gzip.open(path, "rt", encoding="utf-8") as f:
        for line_no, line in enumerate(f):
            text = line.split()[0] if line.strip() else ""
            try:
                mol = q.Molecule.from_smiles(text)
            except ValueError:
                continue
            atoms = mol.atoms()
            bond_rows = mol.bonds()
            pairs = [(b.begin(), b.end()) for b in bond_rows]
            cyclic, adjacency = ring_bonds(len(atoms), pairs)
            for k, system in enumerate(ring_systems(len(atoms), pairs, cyclic)):
                piece = cut(mol, atoms, bond_rows, adjacency, system)
                if piece is None:
                    continue
                key = piece.to_smiles()
                if key in seen:
                    continue
                seen.add(key)
                try:
                    if piece.stereoisomer_count() < 2:
                        continue
                except (ValueError, RuntimeError, OverflowError):
                    continue
                yield f"chembl{line_no}-rs{k}", piece


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--chembl", type=Path, default=CHEMBL)
    parser.add_argument("--out", type=Path, default=OUT)
    args = parser.parse_args()

    # Every cut with its rarest kind, then, per kind, cuts spread evenly over the whole file.
    rank = {name: i for i, (name, _) in enumerate(QUOTAS)}
    candidates = {name: [] for name, _ in QUOTAS}
    for name, piece in chembl_cuts(args.chembl):
        found = isomers(piece, ISOMERS_PER_CUT)
        if not found:
            continue
        kinds = kinds_of(found[0])
        if "atropisomer" in kinds:
            continue
        ranked = sorted((k for k in kinds if k in rank), key=rank.get)
        if ranked:
            candidates[ranked[0]].append((name, found))
    chosen = []
    short = {}
    for kind, quota in QUOTAS:
        pool = candidates[kind]
        if len(pool) < quota:
            short[kind] = len(pool)
        picks = pool if len(pool) <= quota else [pool[i * len(pool) // quota] for i in range(quota)]
        for name, found in picks:
            for j, iso in enumerate(found):
                chosen.append((iso.to_smiles(), f"{name}-i{j}", sorted(kinds_of(iso))))

    for name, text in HAND:
        mol = q.Molecule.from_smiles(text)
        chosen.append((text, name, sorted(kinds_of(mol))))
    for name, text in HAND_CX:
        chosen.append((text, name, sorted(kinds_of(q.Molecule.from_smiles(text))) + ["stereo-group"]))
    for name, text in HAND_GRAPHS:
        texts = []
        for iso in isomers(q.Molecule.from_smiles(text), 64):
            if iso.to_smiles() not in texts:
                texts.append(iso.to_smiles())
                chosen.append((texts[-1], f"{name}-i{len(texts) - 1}", sorted(kinds_of(iso))))

    args.out.parent.mkdir(parents=True, exist_ok=True)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("# Stereo corpus made by tools/make_stereo_corpus.py: SMILES, id, kinds (tab separated).\n")
        for text, name, kinds in chosen:
            f.write(f"{text}\t{name}\t{','.join(kinds) or '-'}\n")
    print(f"{len(chosen)} molecules written to {args.out}; kinds short of their quota: {short or 'none'}",
          file=sys.stderr)


if __name__ == "__main__":
    main()
