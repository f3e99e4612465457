"""Path and layered fingerprints and the molecular hash from Python: parameter and result classes,
the tables a request asks for, the layer flag set, and the exceptions of the three families."""
import pytest

import quillmere as q


def unsanitized(smiles):
    return q.Molecule.from_smiles_with_params(smiles, q.SmilesParseParams(sanitize=False, remove_hydrogens=False))


def test_parameter_defaults():
    p = q.TopologicalFingerprintParams()
    assert (p.min_path, p.max_path, p.fp_size, p.num_bits_per_feature, p.use_hs, p.target_density, p.min_size,
            p.branched_paths, p.use_bond_order, p.atom_invariants, p.from_atoms) == \
        (1, 7, 2048, 2, True, 0.0, 128, True, True, None, None)
    assert q.TopologicalFingerprintParams(target_density=3).target_density == 3.0
    layered = q.LayeredFingerprintParams()
    assert (layered.layers, layered.min_path, layered.max_path, layered.fp_size, layered.atom_counts,
            layered.set_only_bits, layered.branched_paths, layered.from_atoms) == \
        (4294967295, 1, 7, 2048, None, None, True, None)
    with pytest.raises(OverflowError):
        q.LayeredFingerprintParams(layers=-1)
    bits = q.Fingerprint.from_on_bits(2048, [1, 5])
    held = q.LayeredFingerprintParams(set_only_bits=bits).set_only_bits
    assert held is not bits and held.on_bits() == [1, 5]
    assert q.LayeredFingerprintLayers.from_bits_retain(4294967295).bits() == 4294967295


def test_path_fingerprint_outputs():
    m = q.Molecule.from_smiles("CC(C)CO")
    params = q.TopologicalFingerprintParams()
    plain = m.topological_fingerprint_with_params(params)
    assert plain.on_bits() == m.topological_fingerprint().on_bits()
    neither = m.topological_fingerprint_with_output_with_params(params, q.TopologicalFingerprintOutputRequest())
    assert neither.fingerprint().on_bits() == plain.on_bits()
    assert neither.fingerprint() is not neither.fingerprint()
    for field in ("bit_info", "atom_bits"):
        with pytest.raises(q.TopologicalFingerprintError) as info:
            getattr(neither, field)()
        assert (info.value.kind, info.value.field, info.value.domain) == ("OutputNotRequested", field, "Fingerprint")
        assert str(info.value) == f"topological {field} output was not requested for this fingerprint result"
    atoms_only = m.topological_fingerprint_with_output_with_params(params, q.TopologicalFingerprintOutputRequest(atom_bits=True))
    assert len(atoms_only.atom_bits()) == m.num_atoms()
    with pytest.raises(q.TopologicalFingerprintError):
        atoms_only.bit_info()
    both = m.topological_fingerprint_with_output_with_params(
        params, q.TopologicalFingerprintOutputRequest(atom_bits=True, bit_info=True))
    assert sorted(both.bit_info()) == plain.on_bits()
    assert repr(both) == "TopologicalFingerprintResult(n_bits=2048, has_atom_bits=true, has_bit_info=true)"
    with pytest.raises(TypeError):
        m.topological_fingerprint_with_params(q.LayeredFingerprintParams())


def test_path_fingerprint_refusals():
    m = q.Molecule.from_smiles("CCO")
    with pytest.raises(q.TopologicalFingerprintError) as info:
        m.topological_fingerprint_with_params(q.TopologicalFingerprintParams(min_path=0))
    assert info.value.kind == "InvalidArguments" and str(info.value) == "minPath==0"
    with pytest.raises(q.TopologicalFingerprintError, match="tgtDensity must be finite and non-negative"):
        m.topological_fingerprint_with_params(q.TopologicalFingerprintParams(target_density=float("nan")))


def test_layered_fingerprint():
    m = q.Molecule.from_smiles("CC1CC1O")
    params = q.LayeredFingerprintParams(atom_counts=[0] * m.num_atoms())
    result = m.layered_fingerprint_with_output_with_params(params)
    assert result.fingerprint().on_bits() == m.layered_fingerprint_with_params(params).on_bits() == \
        m.layered_fingerprint().on_bits()
    assert len(result.atom_counts()) == m.num_atoms() and min(result.atom_counts()) > 0
    assert params.atom_counts == [0] * m.num_atoms()  # the record keeps its own counters
    assert m.layered_fingerprint_with_output_with_params(q.LayeredFingerprintParams()).atom_counts() is None
    assert repr(result) == "LayeredFingerprintResult(n_bits=2048, has_atom_counts=true)"
    with pytest.raises(q.LayeredFingerprintError) as info:
        m.layered_fingerprint_with_params(q.LayeredFingerprintParams(from_atoms=[m.num_atoms()]))
    assert info.value.kind == "InvalidArguments" and info.value.domain == "Fingerprint"
    assert str(info.value) == "fromAtoms contains atom index out of range"


def test_molecular_hash():
    m = q.Molecule.from_smiles("CC(=O)Oc1ccccc1C(=O)O")
    h = m.molecular_hash()
    assert 0 <= h < 2**64
    assert h == q.Molecule.from_smiles("OC(=O)c1ccccc1OC(C)=O").molecular_hash()
    assert h != q.Molecule.from_smiles("CC(=O)Oc1ccccc1C(=O)N").molecular_hash()
    ranks = list(range(m.num_atoms()))
    assert m.molecular_hash_with_ranks(ranks) == m.molecular_hash_with_ranks(tuple(ranks))
    assert unsanitized("CCO").molecular_hash_with_ranks([0, 1, 2]) >= 0
    with pytest.raises(q.MoleculeHashError) as info:
        unsanitized("CCO").molecular_hash()
    assert info.value.kind == "MissingPreparedValence" and info.value.domain == "molecular_hash"
    with pytest.raises(q.MoleculeHashError) as info:
        q.Molecule.from_smiles("").molecular_hash()
    assert info.value.kind == "EmptyMolecule"
    with pytest.raises(q.MoleculeHashError) as info:
        m.molecular_hash_with_ranks(ranks[:-1])
    assert (info.value.kind, info.value.actual, info.value.atom_count) == ("RankCount", m.num_atoms() - 1, m.num_atoms())
    with pytest.raises(OverflowError):
        m.molecular_hash_with_ranks([4294967296] * m.num_atoms())
    with pytest.raises(TypeError):
        m.molecular_hash_with_ranks("0123")
    # Values above 2^63 come back positive.
    high = next(x.molecular_hash() for x in map(q.Molecule.from_smiles, ["C", "CC", "CCC", "CCCC", "CO", "CN", "c1ccccc1"])
                if x.molecular_hash() >= 2**63)
    assert high > 0


def mol_block(elements, bonds):
    lines = ["", "  hand", "", f"{len(elements):3d}{len(bonds):3d}  0  0  0  0  0  0  0  0999 V2000"]
    lines += [f"{0.0:10.4f}{0.0:10.4f}{0.0:10.4f} {e:<3} 0  0  0  0  0  0  0  0  0  0  0  0" for e in elements]
    lines += [f"{a:3d}{b:3d}  1  0" for a, b in bonds]
    return "\n".join(lines + ["M  END", ""])


# Caller's ranks are the whole order: equal ranks visit atoms by index and each atom's neighbours in
# the order they are stored, and a chiral tag hashes as it stands, however the centre is spelt.
# Rows: two molecules with their ranks, and whether they hash alike.
GIVEN_RANK_CASES = [
    (lambda: q.Molecule.from_smiles("CO"), [0, 0], lambda: q.Molecule.from_smiles("CO"), [0, 1], True),
    (lambda: q.Molecule.from_smiles("CO"), [0, 0], lambda: q.Molecule.from_smiles("OC"), [0, 0], False),
    (lambda: q.Molecule.from_smiles("OC"), [0, 0], lambda: q.Molecule.from_smiles("CO"), [1, 0], True),
    # One carbon bonded to O then N, or to N then O: the same atoms in another stored order.
    (lambda: q.Molecule.from_mol(mol_block("CON", [(1, 2), (1, 3)])), [0, 0, 0],
     lambda: q.Molecule.from_mol(mol_block("CON", [(1, 3), (1, 2)])), [0, 0, 0], False),
    (lambda: q.Molecule.from_mol(mol_block("CON", [(1, 2), (1, 3)])), [0, 1, 2],
     lambda: q.Molecule.from_mol(mol_block("CON", [(1, 3), (1, 2)])), [0, 1, 2], True),
    (lambda: q.Molecule.from_mol(mol_block("CON", [(1, 2), (1, 3)])), [0, 0, 0],
     lambda: unsanitized("C(O)N"), [0, 0, 0], True),
    # Bromine and iodine exchanged in the spelling and in the ranks: every atom is visited alike,
    # and only the tags as written tell the two apart.
    (lambda: q.Molecule.from_smiles("F[C@](Cl)(Br)I"), [0, 1, 2, 3, 4],
     lambda: q.Molecule.from_smiles("F[C@](Cl)(I)Br"), [0, 1, 2, 4, 3], True),
    (lambda: q.Molecule.from_smiles("F[C@](Cl)(Br)I"), [0, 1, 2, 3, 4],
     lambda: q.Molecule.from_smiles("F[C@@](Cl)(I)Br"), [0, 1, 2, 4, 3], False),
]


@pytest.mark.parametrize("first,first_ranks,second,second_ranks,alike", GIVEN_RANK_CASES,
                         ids=["equal-is-index", "index-not-content", "index-as-rank", "stored-order",
                              "neighbours-by-rank", "mol-and-smiles", "tag-as-written", "tag-not-turned"])
def test_molecular_hash_with_ranks_takes_ties_and_tags_as_given(first, first_ranks, second, second_ranks, alike):
    a = first().molecular_hash_with_ranks(first_ranks)
    b = second().molecular_hash_with_ranks(second_ranks)
    assert (a == b) == alike


@pytest.mark.parametrize("smiles", ["C1CC1", "C1CC1C", "c1ccccc1"])
@pytest.mark.parametrize("leave_rings", [q.Molecule.assign_rings_, q.Molecule.assign_aromaticity_])
def test_molecular_hash_does_not_follow_what_the_molecule_caches(smiles, leave_rings):
    # An unsanitized molecule holds no rings until an operation leaves them on it; its value stays.
    m = unsanitized(smiles)
    m.assign_valence_()
    ranks = list(range(m.num_atoms()))
    before = (m.molecular_hash_with_ranks(ranks), m.molecular_hash())
    leave_rings(m)
    m.assign_valence_()  # perceiving aromaticity drops the valence rows
    assert (m.molecular_hash_with_ranks(ranks), m.molecular_hash()) == before
    assert q.Molecule.from_smiles(smiles).molecular_hash_with_ranks(ranks) == before[0]


def test_molecular_hash_ranking_failure_is_a_cip_rank_error_cause():
    # Sixteen neighbours are more than the ranking's feature stride holds.
    m = q.Molecule.from_smiles_with_params("[Xe]" + "(C)" * 16, q.SmilesParseParams(sanitize=False))
    with pytest.raises(q.MoleculeHashError) as info:
        m.molecular_hash()
    assert (info.value.domain, info.value.kind) == ("molecular_hash", "CipRanks")
    cause = info.value.__cause__
    assert type(cause) is q.CipRankError
    assert (cause.domain, cause.kind, cause.atom, cause.degree, cause.maximum_supported) == (
        "cip_ranking", "TooManyNeighbors", 0, 16, 15)
    assert str(info.value) == "molecular hash CIP ranking failed: " + str(cause)


def test_layered_fingerprint_with_output_is_the_default_twin():
    m = q.Molecule.from_smiles("c1ccccc1CCO")
    result = m.layered_fingerprint_with_output()
    assert isinstance(result, q.LayeredFingerprintResult)
    assert result.fingerprint().on_bits() == m.layered_fingerprint().on_bits() != []
    assert result.atom_counts() is None
    twin = m.layered_fingerprint_with_output_with_params(q.LayeredFingerprintParams())
    assert twin.fingerprint().on_bits() == result.fingerprint().on_bits() and twin.atom_counts() is None


# A dense fingerprint of more than 2^24 bits is refused before its bits are allocated, as the
# generator fingerprints refuse it: the path, layered, pattern and legacy torsion fingerprints took
# any size, and a wrapped negative one (4294967290) made 512 MiB of bits per molecule.
LARGEST = 1 << 24
MOLECULE = q.Molecule.from_smiles("c1ccccc1CCO")
QUERY = q.parse_smarts("c1ccccc1CCO")
BATCH = q.MoleculeBatch.from_smiles_list(["c1ccccc1CCO", "CC"])
TOPOLOGICAL = q.TopologicalFingerprintParams
LAYERED = q.LayeredFingerprintParams
DENSE_RUNS = [  # name, run for a size, exception
    ("topological", lambda n: MOLECULE.topological_fingerprint_with_params(TOPOLOGICAL(fp_size=n)),
     q.TopologicalFingerprintError),
    ("topological with output", lambda n: MOLECULE.topological_fingerprint_with_output_with_params(
        TOPOLOGICAL(fp_size=n), q.TopologicalFingerprintOutputRequest()).fingerprint(), q.TopologicalFingerprintError),
    ("topological query", lambda n: q.topological_query_fingerprint_with_params(QUERY, TOPOLOGICAL(fp_size=n)),
     q.TopologicalFingerprintError),
    ("layered", lambda n: MOLECULE.layered_fingerprint_with_params(LAYERED(fp_size=n)), q.LayeredFingerprintError),
    ("layered query", lambda n: q.layered_query_fingerprint_with_params(QUERY, LAYERED(fp_size=n)),
     q.LayeredFingerprintError),
    ("layered batch", lambda n: BATCH.fingerprint_layered_list_with_params(LAYERED(fp_size=n), q.BatchQueryParams())[0],
     q.BatchValidationError),
    ("pattern", lambda n: MOLECULE.pattern_fingerprint_with_params(q.PatternFingerprintParams(n_bits=n)),
     q.PatternFingerprintError),
    ("pattern query", lambda n: q.pattern_query_fingerprint_with_params(QUERY, q.PatternFingerprintParams(n_bits=n)),
     q.PatternFingerprintError),
    ("pattern batch", lambda n: BATCH.pattern_fingerprint_list_with_params(
        q.PatternFingerprintParams(n_bits=n), q.BatchQueryParams())[0], q.BatchValidationError),
    ("legacy torsion", lambda n: MOLECULE.legacy_topological_torsion_fingerprint_with_params(
        q.LegacyTopologicalTorsionParams(fp_size=n)), q.TopologicalTorsionReadError),
]


@pytest.mark.parametrize("run, exc", [r[1:] for r in DENSE_RUNS], ids=[r[0] for r in DENSE_RUNS])
def test_dense_fingerprints_past_the_largest_size_are_refused(run, exc):
    assert run(LARGEST).n_bits() == LARGEST
    for size in (LARGEST + 1, 4294967290):
        with pytest.raises(exc, match="of a dense fingerprint must be at most 16777216"):
            run(size)


def test_legacy_torsion_counts_take_any_size():
    # Counts allocate nothing by their length.
    params = q.LegacyTopologicalTorsionParams(fp_size=4294967290)
    assert len(MOLECULE.legacy_topological_torsion_count_fingerprint_with_params(params)) == 4294967290
