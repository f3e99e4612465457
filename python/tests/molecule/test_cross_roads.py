"""Every road into a Molecule against every consumer: each producer's molecule must answer each
consumer as the same molecule read from SMILES does.

One table. A row is a producer; what it hands over is compared cell by cell with a reference
molecule read from SMILES. The reference is the SMILES read of the molecule the producer really
made (its own canonical SMILES, hydrogens kept), so a producer that changes the chemistry (adding
hydrogens, a reaction, a tautomer) is held to the molecule it made; a producer that should not
change it must also write the starting canonical SMILES. Roads that hand over no derived state (XYZ,
the builder, a reaction applied in place) are held to a SMILES read with sanitize=False: they must
fail exactly where that one fails, with the error of a molecule that has no valences.
Consumers whose answer depends on coordinates or names compare what does not (the graph read back).
"""
import math
import os
import pickle
import tempfile

import pytest

import quillmere as q
import rdkit_stand_in as rd
from pdb_lines import atom as pdb_atom, card as pdb_card

# A stereo centre, a charged atom in a salt, and a fused aromatic system.
SET = {
    "alanine": "C[C@H](N)C(=O)O",
    "salt": "C[N+](C)(C)C.[O-]C(=O)c1ccccc1",
    "indole": "Cc1c[nH]c2ccccc12",
}

KEEP_H = q.SmilesParseParams(remove_hydrogens=False)
RAW = q.SmilesParseParams(sanitize=False, remove_hydrogens=False)
FLAT = q.SmilesWriteParams(do_kekule=True, do_isomeric_smiles=False)
V3000 = q.MolBlockWriteParams(format=q.SdfFormat.V3000)
UNSANITIZED = q.SdfReadParams(sanitize=False)


def embedded(m):
    return m.with_3d_conformer(q.EmbedParams(random_seed=7))


# ---- producers that need text of another format --------------------------------------------------

def sdf_file(m, tmp):
    path = os.path.join(tmp, "one.sdf")
    with open(path, "w") as f:
        f.write(m.to_sdf())
    return path


def mol2_text(m):
    """A Tripos Mol2 block as such files come: every hydrogen an atom, a Kekule form, no charges
    given (the reader's rules find them from the types and bonds)."""
    k = embedded(m.with_hydrogens()).with_kekulized_bonds()
    atoms, bonds = k.atoms(), k.bonds()

    def touching(a):
        return [b for b in bonds if a.id() in (b.begin(), b.end())]

    lines = ["@<TRIPOS>MOLECULE", "m", f"{len(atoms)} {len(bonds)} 0 0 0", "SMALL", "NO_CHARGES", "",
             "@<TRIPOS>ATOM"]
    for a, p in zip(atoms, k.coordinates_3d()):
        sym = a.element().symbol()
        kind = sym
        if sym in ("C", "N", "O"):
            double = any(b.order_name() == "DOUBLE" for b in touching(a))
            kind = f"{sym}.{'2' if double else '3'}"
            if sym == "N" and len(touching(a)) == 4:
                kind = "N.4"
            elif sym == "N" and not double and a.is_aromatic():
                kind = "N.pl3"
        lines.append(f"{a.id() + 1} {sym}{a.id() + 1} {p[0]:.4f} {p[1]:.4f} {p[2]:.4f} {kind} 1 UNL 0.0")
    lines.append("@<TRIPOS>BOND")
    for b in bonds:
        order = {"SINGLE": "1", "DOUBLE": "2", "TRIPLE": "3"}[b.order_name()]
        lines.append(f"{b.id() + 1} {b.begin() + 1} {b.end() + 1} {order}")
    return "\n".join(lines) + "\n"


def xyz_text(m):
    e = embedded(m)
    rows = [f"{a.element().symbol()} {p[0]:.5f} {p[1]:.5f} {p[2]:.5f}" for a, p in zip(e.atoms(), e.coordinates_3d())]
    return f"{len(rows)}\nframe\n" + "\n".join(rows) + "\n"


def pdb_text(m):
    """HETATM records of a 3D conformer with CONECT pairs (a double bond's pair listed twice)."""
    k = embedded(m).with_kekulized_bonds()
    out = []
    for a, p in zip(k.atoms(), k.coordinates_3d()):
        sym = a.element().symbol().upper()
        charge = f"{abs(a.formal_charge())}{'+' if a.formal_charge() > 0 else '-'}" if a.formal_charge() else "  "
        out.append(pdb_atom(a.id() + 1, f" {sym}{a.id() + 1:<3}"[:4], "UNL", "A", 1, tuple(p), record="HETATM",
                            element=f"{sym:>2}", charge=charge))
    for b in k.bonds():
        times = 2 if b.order_name() == "DOUBLE" else 1
        out.append(pdb_card(f"CONECT{b.begin() + 1:>5}" + f"{b.end() + 1:>5}" * times))
    out.append(pdb_card("END"))
    return "".join(out)


def built(m):
    """The molecule assembled atom by atom; the builder takes no chiral tags and runs no perception."""
    k = m.with_kekulized_bonds()
    b = q.MoleculeBuilder.new()
    for a in k.atoms():
        b.add_atom(q.AtomSpec(a.element()).with_formal_charge(a.formal_charge())
                   .with_explicit_hydrogens(a.total_hydrogens()).with_no_implicit(True))
    for bond in k.bonds():
        b.add_bond(q.BondSpec(bond.begin(), bond.end(), {"SINGLE": 1, "DOUBLE": 2, "TRIPLE": 3}[bond.order_name()]))
    return b.build()


IDENTITY = q.Reaction.from_smirks("[#6:1]>>[#6:1]")
LABEL_METHYL = q.Reaction.from_smirks("[CH3:1]>>[13CH3:1]")


def first(seq):
    return next(iter(seq))


# name: (make(smiles, tmp) -> Molecule, reference kind, what the producer really changes)
#   kind "same": the reference is from_smiles(smiles) and the producer writes the same canonical SMILES
#   kind "made": the reference is the SMILES read of what the producer made, hydrogens kept
#   kind "raw":  the reference is the flat Kekule SMILES read with sanitize=False (XYZ: its atoms alone)
#   kind "raw_made": the reference is the SMILES read of what the producer made, with sanitize=False
PRODUCERS = {
    "smiles": (lambda s, t: q.Molecule.from_smiles(s), "same", ""),
    "cx_smiles": (lambda s, t: q.Molecule.from_smiles(embedded(q.Molecule.from_smiles(s)).to_cx_smiles()), "same",
                  "coordinates"),
    "mol_v2000": (lambda s, t: q.Molecule.from_mol(q.Molecule.from_smiles(s).to_mol()), "same", "coordinates"),
    "mol_v3000": (lambda s, t: q.Molecule.from_mol(q.Molecule.from_smiles(s).to_mol_with_params(V3000)), "same",
                  "coordinates"),
    "from_sdf": (lambda s, t: q.Molecule.from_sdf(q.Molecule.from_smiles(s).to_sdf()), "same", "coordinates"),
    "read_sdf": (lambda s, t: q.Molecule.read_sdf(sdf_file(q.Molecule.from_smiles(s), t)), "same", "coordinates"),
    "sdf_unsanitized": (lambda s, t: q.Molecule.from_sdf_with_params(q.Molecule.from_smiles(s).to_sdf(), UNSANITIZED),
                        "raw_made", "read with sanitize=False: the Kekule rows of the block, no derived state"),
    "sdf_record": (lambda s, t: q.SdfRecord.from_sdf(q.Molecule.from_smiles(s).to_sdf()).molecule(), "same",
                   "coordinates"),
    "sdf_stream": (lambda s, t: first(q.SdfRecordStream.open(sdf_file(q.Molecule.from_smiles(s), t))).molecule(),
                   "same", "coordinates"),
    "sdf_dataset": (lambda s, t: q.SdfDataset.open(sdf_file(q.Molecule.from_smiles(s), t)).record(0).molecule(),
                    "same", "coordinates"),
    "sdf_reader_batch": (lambda s, t: first(q.SdfReader.open(sdf_file(q.Molecule.from_smiles(s), t))
                                            .batches(size=1)).records()[0], "same", "coordinates"),
    "batch_from_sdf": (lambda s, t: q.MoleculeBatch.from_sdf_records(q.Molecule.from_smiles(s).to_sdf()).get(0),
                       "same", "coordinates"),
    "batch_from_smiles": (lambda s, t: q.MoleculeBatch.from_smiles_list([s]).get(0), "same", ""),
    "mol2": (lambda s, t: q.Molecule.from_mol2(mol2_text(q.Molecule.from_smiles(s))), "same", "coordinates"),
    "xyz": (lambda s, t: q.Molecule.from_xyz_block(xyz_text(q.Molecule.from_smiles(s))), "raw",
            "no bonds, no perception"),
    "pdb": (lambda s, t: q.BioStructure.from_pdb(pdb_text(q.Molecule.from_smiles(s))).to_molecule(), "same",
            "coordinates, residue data"),
    "mmcif": (lambda s, t: q.BioStructure.from_mmcif(q.BioStructure.from_pdb(pdb_text(q.Molecule.from_smiles(s)))
                                                     .to_mmcif()).to_molecule(), "made", "coordinates"),
    "archive": (lambda s, t: q.Molecule.from_binary(embedded(q.Molecule.from_smiles(s)).to_binary()), "same",
                "coordinates"),
    "pickle": (lambda s, t: pickle.loads(pickle.dumps(q.Molecule.from_smiles(s))), "same", ""),
    "from_rdkit": (lambda s, t: _from_rdkit(q.Molecule.from_smiles(s)), "same", ""),
    "with_hydrogens": (lambda s, t: q.Molecule.from_smiles(s).with_hydrogens(), "made", "explicit hydrogens"),
    "without_hydrogens": (lambda s, t: q.Molecule.from_smiles_with_params(s, KEEP_H).with_hydrogens()
                          .without_hydrogens(), "same", ""),
    "hydrogens_3d": (lambda s, t: embedded(q.Molecule.from_smiles(s).with_hydrogens()), "made",
                     "explicit hydrogens, coordinates"),
    "with_3d_conformer": (lambda s, t: embedded(q.Molecule.from_smiles(s)), "same", "coordinates"),
    "with_2d_coordinates": (lambda s, t: q.Molecule.from_smiles(s).with_2d_coordinates(), "same", "coordinates"),
    "reaction_product": (lambda s, t: q.Molecule.from_smiles(s).reaction_products(IDENTITY, 0)[0][0], "made",
                         "the product keeps only the matched fragment"),
    "apply_reaction": (lambda s, t: q.Molecule.from_smiles(s).apply_reaction(LABEL_METHYL).molecule, "raw_made",
                       "a labelled methyl; applying a reaction in place drops the derived state, so the "
                       "product is held like a built molecule (and keeps only the matched fragment)"),
    "canonical_tautomer": (lambda s, t: q.Molecule.from_smiles(s).canonical_tautomer(), "made", "tautomer"),
    "stereoisomer": (lambda s, t: first(q.Molecule.from_smiles(s).enumerate_stereoisomers()), "made",
                     "an assigned stereoisomer"),
    "builder": (lambda s, t: built(q.Molecule.from_smiles(s)), "raw", "no chiral tags, no perception"),
    "to_builder": (lambda s, t: q.Molecule.from_smiles(s).to_builder().build(), "raw_made",
                   "the builder keeps the rows, not the derived state"),
}


def _from_rdkit(m):
    with rd.installed():
        return q.Molecule.from_rdkit(rd.from_molecule(m), sanitize=True)


def reference(name, smiles, made):
    kind = PRODUCERS[name][1]
    if kind == "same":
        return q.Molecule.from_smiles(smiles)
    if kind == "made":
        return q.Molecule.from_smiles_with_params(made.to_smiles(), KEEP_H)
    if kind == "raw_made":
        return q.Molecule.from_smiles_with_params(made.to_smiles(), RAW)
    if name == "xyz":  # the same atoms, unbonded, uncharged and without implicit hydrogens
        return q.Molecule.from_smiles_with_params(".".join(f"[{a.element().symbol()}]" for a in made.atoms()), RAW)
    return q.Molecule.from_smiles_with_params(
        q.Molecule.from_smiles(smiles).to_smiles_with_params(FLAT), RAW)


# ---- consumers -----------------------------------------------------------------------------------

DESCRIPTORS = [
    "molecular_weight", "exact_molecular_weight", "molecular_formula", "num_atoms", "num_bonds",
    "num_heavy_atoms", "total_atom_count", "fraction_csp3", "num_rings", "num_heterocycles",
    "num_aromatic_rings", "num_saturated_rings", "num_aliphatic_rings", "num_aromatic_heterocycles",
    "num_aromatic_carbocycles", "num_aliphatic_heterocycles", "num_aliphatic_carbocycles",
    "num_saturated_heterocycles", "num_saturated_carbocycles", "num_spiro_atoms", "num_bridgehead_atoms",
    "num_atom_stereo_centers", "num_unspecified_atom_stereo_centers", "lipinski_hba", "lipinski_hbd",
    "num_heteroatoms", "num_hba", "num_hbd", "num_amide_bonds", "num_rotatable_bonds", "crippen_descriptors",
    "labute_asa", "labute_asa_contributions", "slogp_vsa", "smr_vsa", "mqns", "qed", "tpsa", "chi_0_n",
    "chi_1_n", "chi_2_n", "chi_3_n", "chi_4_n", "chi_0_v", "chi_1_v", "chi_2_v", "chi_3_v", "chi_4_v", "chi_0",
    "chi_1", "hall_kier_alpha", "hall_kier_alpha_with_contributions", "kappa_1", "kappa_2", "kappa_3", "phi",
] + [f"slogp_vsa_{i}" for i in range(1, 13)] + [f"smr_vsa_{i}" for i in range(1, 11)]
FINGERPRINTS = [
    "morgan_fingerprint", "morgan_count_fingerprint", "morgan_sparse_fingerprint",
    "morgan_sparse_count_fingerprint", "atom_pair_fingerprint", "atom_pair_sparse_fingerprint",
    "atom_pair_count_fingerprint", "atom_pair_sparse_count_fingerprint", "topological_torsion_fingerprint",
    "topological_torsion_sparse_fingerprint", "topological_torsion_count_fingerprint",
    "topological_torsion_sparse_count_fingerprint", "legacy_topological_torsion_fingerprint",
    "legacy_topological_torsion_count_fingerprint", "legacy_topological_torsion_sparse_count_fingerprint",
    "topological_torsion_ids", "topological_fingerprint", "layered_fingerprint",
    "pattern_fingerprint", "maccs_fingerprint", "maccs_fingerprint_raw", "molecular_hash",
]


def _graph_back(text, read):
    return read(text).to_smiles()


def _cip(m):
    return sorted((a.element().symbol(), str(a.cip_descriptor())) for a in m.with_cip_labels().atoms()
                  if a.cip_descriptor() is not None)


def _smarts(m):
    # The text follows the atom order; what it means is its size and that it finds the molecule.
    query = q.QueryGraph.from_smarts(m.to_smarts())
    return query.num_atoms(), query.num_bonds(), q.Molecule.from_smiles_with_params(m.to_smiles(), KEEP_H).has_substruct_match(query)


def _cx_back(m):
    # Read back and written again; the SMILES part is compared, the coordinates are the producer's.
    return q.Molecule.from_smiles(m.to_cx_smiles()).to_cx_smiles().split(" |")[0]


def _self_match(m):
    return m.has_substruct_match(q.QueryGraph.from_smarts(m.to_smarts()))


# Queries the search answers by its shortcuts (recursive parts per atom, ring sizes, element
# screens) where the molecule's derived state allows them, and by the full search elsewhere.
QUERIES = [q.QueryGraph.from_smarts(t) for t in (
    "[$(*~[#7,#8])]", "[$([CX4][NX3,OX2])]~*", "*1~*~*~*~*~*~1", "*1~*~*~*~*~1", "[#6;R]=,:[#6]", "[Cl,Br,I,#7+]")]


def _query_counts(m):
    # Matches come in the atom order; how many there are does not.
    return [len(m.substruct_matches(x)) for x in QUERIES]


CONSUMERS = {name: (lambda m, n=name: getattr(m, n)()) for name in DESCRIPTORS + FINGERPRINTS}
CONSUMERS.update({
    "morgan_generator": lambda m: m.morgan_fingerprint_with_generator(q.MorganFingerprintGenerator()),
    "morgan_generator_count": lambda m: m.morgan_count_fingerprint_with_generator(q.MorganFingerprintGenerator()),
    "torsion_generator": lambda m: m.topological_torsion_fingerprint_with_generator(
        q.TopologicalTorsionFingerprintGenerator()),
    "to_smiles": lambda m: m.to_smiles(),
    "to_cx_smiles": _cx_back,
    "to_smarts": _smarts,
    "to_cx_smarts": lambda m: q.QueryGraph.from_smarts(m.to_cx_smarts()).num_atoms(),
    "to_mol": lambda m: _graph_back(m.to_mol(), q.Molecule.from_mol),
    "to_sdf": lambda m: _graph_back(m.to_sdf(), q.Molecule.from_sdf),
    "to_svg": lambda m: m.to_svg(200, 150).lstrip().startswith("<?xml"),
    "to_png": lambda m: m.to_png(60, 40)[:8] == b"\x89PNG\r\n\x1a\n",
    "with_2d_coordinates": lambda m: len(m.with_2d_coordinates().coordinates_2d()),
    "cip_labels": _cip,
    "stereoisomer_count": lambda m: m.stereoisomer_count(),
    "canonical_tautomer": lambda m: m.canonical_tautomer().to_smiles(),
    "self_match": _self_match,
    "query_counts": _query_counts,
    "archive": lambda m: q.Molecule.from_binary(m.to_binary()).to_smiles(),
})

# Per-atom lists come in the producer's atom order; their multiset is what must agree.
ORDER_FREE = {"labute_asa_contributions", "hall_kier_alpha_with_contributions"}


def normal(value, name=""):
    if isinstance(value, float):
        return round(value, 6) + 0.0
    if isinstance(value, (q.Fingerprint, q.SparseBitFingerprint)):
        return ("bits", value.n_bits(), tuple(value.on_bits()))
    if isinstance(value, (q.SparseCountFingerprint, q.SparseCountFingerprint32)):
        return ("counts", value.length(), tuple(sorted(value.nonzero_elements().items())))
    if isinstance(value, q.CrippenTotals):
        return normal((value.logp, value.molar_refractivity))
    if isinstance(value, q.LabuteAsaContributions):
        return normal((value.asa, value.hydrogen_contribution, sorted(value.atom_contributions)))
    if isinstance(value, (list, tuple)):
        items = [normal(v) for v in value]
        if name in ORDER_FREE:
            items = [sorted(v) if isinstance(v, tuple) else v for v in items]
        return tuple(items)
    return value


def outcome(consume, m, name):
    try:
        return ("ok", normal(consume(m), name))
    except Exception as e:  # the failure itself is the answer to compare
        return ("error", type(e).__name__, getattr(e, "kind", None))


def close(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return math.isclose(a, b, rel_tol=1e-6, abs_tol=1e-6)
    if isinstance(a, tuple) and isinstance(b, tuple):
        return len(a) == len(b) and all(close(x, y) for x, y in zip(a, b))
    return a == b


# Cells whose answer the producer really changes, beyond what its reference already holds: the
# consumer must still succeed. (producer, consumer) -> why.
ATOM_ORDER = "the hash of a stereo centre follows the atom order, and this producer orders atoms otherwise"
DIFFERS = {
    ("with_hydrogens", "molecular_hash"): ATOM_ORDER + " (added hydrogens come last)",
    ("hydrogens_3d", "molecular_hash"): ATOM_ORDER + " (added hydrogens come last)",
    ("mmcif", "molecular_hash"): ATOM_ORDER + " (structure order)",
    ("pdb", "molecular_hash"): "the hash reads no_implicit, which SMILES brackets set on charged atoms and a "
                               "structure's atoms do not carry",
    ("sdf_unsanitized", "self_match"): "the block's stereo centre has its hydrogen implicit, which a read without "
                                       "sanitizing never counts, so the written [C@H] query cannot be matched; the "
                                       "SMILES reference holds that hydrogen in its bracket",
    ("mmcif", "to_cx_smiles"): "mmCIF carries no bond orders, so flat ring atoms become stereo centres that "
                               "coordinates in a plane cannot fix; their wedges need not read back the same",
}
# The builder and an in-place reaction keep the rows perception wrote (hybridisation) without the
# derived state; a SMILES read without sanitizing has neither, and these indices read the hybridisation.
DIFFERS.update({(producer, consumer): "hybridisation kept from the source's perception"
                for producer in ("to_builder", "apply_reaction")
                for consumer in ("hall_kier_alpha", "hall_kier_alpha_with_contributions", "kappa_1", "kappa_2",
                                 "kappa_3", "phi")})

# Faults this table found that belong to other work, asserted as they are so that a fix shows here:
# (producer, molecule, consumer) -> what is wrong. None is open.
KNOWN_FAULTS: dict[tuple[str, str, str], str] = {}


@pytest.mark.parametrize("producer", list(PRODUCERS))
def test_every_consumer_answers_as_on_the_smiles_read(producer):
    make, kind, _ = PRODUCERS[producer]
    wrong = []
    with tempfile.TemporaryDirectory() as tmp:
        for label, smiles in SET.items():
            m = make(smiles, tmp)
            if kind == "same" and (producer, label, "to_smiles") not in KNOWN_FAULTS:
                assert m.to_smiles() == q.Molecule.from_smiles(smiles).to_smiles(), label
            ref = reference(producer, smiles, m)
            for consumer, consume in CONSUMERS.items():
                got, want = outcome(consume, m, consumer), outcome(consume, ref, consumer)
                fault = KNOWN_FAULTS.get((producer, label, consumer))
                if fault:
                    if got[0] == "ok" and close(got, want):
                        wrong.append(f"{label} {consumer}: now right, take it out of KNOWN_FAULTS")
                elif kind not in ("raw", "raw_made") and got[0] != "ok":
                    wrong.append(f"{label} {consumer}: {got}")
                elif (producer, consumer) not in DIFFERS and not close(got, want):
                    wrong.append(f"{label} {consumer}: {got} != {want}")
    assert not wrong, "\n".join(wrong)
