"""Atom-pair and topological-torsion fingerprints from Python: the parameter records and their JSON
and info-string forms, the Molecule methods and their exceptions, atom codes and their explanation,
and torsion path scores."""
import pytest

import quillmere as q

PAIR_KINDS = [
    ("atom_pair_fingerprint", q.Fingerprint),
    ("atom_pair_sparse_fingerprint", q.SparseBitFingerprint),
    ("atom_pair_count_fingerprint", q.SparseCountFingerprint32),
    ("atom_pair_sparse_count_fingerprint", q.SparseCountFingerprint),
]
TORSION_KINDS = [
    ("topological_torsion_fingerprint", q.Fingerprint),
    ("topological_torsion_sparse_fingerprint", q.SparseBitFingerprint),
    ("topological_torsion_count_fingerprint", q.SparseCountFingerprint32),
    ("topological_torsion_sparse_count_fingerprint", q.SparseCountFingerprint),
]
LEGACY_KINDS = [
    ("legacy_topological_torsion_fingerprint", q.Fingerprint),
    ("legacy_topological_torsion_count_fingerprint", q.SparseCountFingerprint),
    ("legacy_topological_torsion_sparse_count_fingerprint", q.SparseCountFingerprint),
]


def content(value):
    if isinstance(value, (q.Fingerprint, q.SparseBitFingerprint)):
        return type(value), value.n_bits(), value.on_bits()
    return type(value), value.length(), value.nonzero_elements()


def unsanitized(smiles):
    return q.Molecule.from_smiles_with_params(smiles, q.SmilesParseParams(sanitize=False, remove_hydrogens=False))


DEFAULT_JSON = {
    q.AtomPairParams: '{"type":"AtomPairArguments","use2D":"true","minDistance":"1","maxDistance":"30",'
    '"countSimulation":"true","fpSize":"2048","numBitsPerFeature":"1","includeChirality":"false",'
    '"countBounds":["1","2","4","8"]}',
    q.TopologicalTorsionParams: '{"type":"TopologicalTorsionArguments","torsionAtomCount":"4",'
    '"onlyShortestPaths":"false","countSimulation":"true","fpSize":"2048","numBitsPerFeature":"1",'
    '"includeChirality":"false","countBounds":["1","2","4","8"]}',
    q.MorganParams: '{"type":"MorganArguments","onlyNonzeroInvariants":"false","radius":"3",'
    '"countSimulation":"false","fpSize":"2048","numBitsPerFeature":"1","includeChirality":"false",'
    '"countBounds":["1","2","4","8"]}',
}


@pytest.mark.parametrize("cls", list(DEFAULT_JSON))
def test_default_json_texts(cls):
    assert cls().to_json() == DEFAULT_JSON[cls]


def test_info_strings():
    assert q.AtomPairParams().info_string() == "AtomPairArguments use2D=1 minDistance=1 maxDistance=30"
    assert q.TopologicalTorsionParams().info_string() == "TopologicalTorsionArguments torsionAtomCount=4 onlyShortestPaths=0"
    assert q.MorganParams(only_nonzero_invariants=True, radius=2).info_string() == \
        "MorganArguments onlyNonzeroInvariants=1 radius=2"
    g = q.AtomPairAtomInvariantsGenerator()
    assert g.to_json() == '{"type":"AtomPairAtomInvGenerator","includeChirality":"false","topologicalTorsionCorrection":"false"}'
    assert g.info_string() == "AtomPairInvariantGenerator topologicalTorsionCorrection=0"


def fields(record):
    names = [n for n in dir(record) if not n.startswith("_") and not callable(getattr(record, n))]
    return {n: getattr(record, n) for n in names}


@pytest.mark.parametrize("record", [
    q.AtomPairParams(), q.AtomPairParams(min_distance=2, use_2d=False, count_bounds=[]),
    q.TopologicalTorsionParams(), q.TopologicalTorsionParams(torsion_atom_count=6, count_bounds=[]),
    q.MorganParams(), q.MorganParams(radius=1, count_simulation=True, count_bounds=[]),
])
def test_with_json_reads_back_to_json(record):
    back = type(record)().with_json(record.to_json())
    assert fields(back) == fields(record)


def test_json_failures():
    with pytest.raises(q.FingerprintJsonError) as info:
        q.TopologicalTorsionParams().with_json("{")
    assert info.value.kind == "Parse" and info.value.domain == "fingerprints"
    with pytest.raises(q.FingerprintJsonError) as info:
        q.AtomPairParams().with_json('{"countBounds": [1, "x"]}')
    assert info.value.kind == "Invalid"
    assert str(info.value) == "countBounds entry must be a 32-bit integer"
    # A mistyped known member fails too rather than leaving the receiver's value in place.
    with pytest.raises(q.FingerprintJsonError, match="^radius must be a 32-bit integer$"):
        q.MorganParams().with_json('{"radius": "x"}')


# Receivers with no default value left, so that "the receiver's values" cannot pass for defaults.
RECEIVERS = [
    q.TopologicalTorsionParams(torsion_atom_count=6, only_shortest_paths=True, include_chirality=True,
                               count_simulation=False, fp_size=512, bits_per_feature=2, count_bounds=[3, 5]),
    q.AtomPairParams(min_distance=2, max_distance=9, include_chirality=True, use_2d=False, count_simulation=False,
                     fp_size=512, bits_per_feature=2, count_bounds=[3, 5]),
    q.MorganParams(radius=2, include_chirality=True, use_bond_types=False, include_ring_membership=False,
                   only_nonzero_invariants=True, include_redundant_environments=True, fp_size=512,
                   count_simulation=True, count_bounds=[3, 5], bits_per_feature=2),
]


# Blank text was refused as no JSON at all; it stands for no change.
@pytest.mark.parametrize("text", ["", "  \t\n", "\u3000\u00a0 \u2028"])
@pytest.mark.parametrize("receiver", RECEIVERS, ids=lambda r: type(r).__name__)
def test_blank_json_gives_the_receiver(receiver, text):
    assert fields(receiver.with_json(text)) == fields(receiver)


# A document that is no object was refused; it has no members, so it reads as "{}": the receiver's
# values with no count bounds.
@pytest.mark.parametrize("text", ["{}", "[1, 2]", "3", "null", '"x"', ' [{"radius": "1"}] '])
@pytest.mark.parametrize("receiver", RECEIVERS, ids=lambda r: type(r).__name__)
def test_json_without_members_keeps_the_receiver_but_its_bounds(receiver, text):
    read = fields(receiver.with_json(text))
    expected = fields(receiver)
    expected["count_bounds"] = []
    assert read == expected


# A negative count is refused, where it once wrapped round (-6 read as 4294967290); a countBounds
# that is no array (or the empty string written for none) read as no bounds at all.
@pytest.mark.parametrize("text, message", [
    ('{"fpSize": "-1"}', "fpSize must be a 32-bit integer"),
    ('{"numBitsPerFeature": -6}', "numBitsPerFeature must be a 32-bit integer"),
    ('{"countBounds": ["-1"]}', "countBounds entry must be a 32-bit integer"),
    ('{"countBounds": "1,2"}', "countBounds must be an array of 32-bit integers"),
    ('{"countBounds": 4}', "countBounds must be an array of 32-bit integers"),
    ('{"countBounds": null}', "countBounds must be an array of 32-bit integers"),
    ('{"countBounds": {"a": "1"}}', "countBounds must be an array of 32-bit integers"),
])
@pytest.mark.parametrize("receiver", RECEIVERS, ids=lambda r: type(r).__name__)
def test_json_values_no_record_can_hold_are_refused(receiver, text, message):
    with pytest.raises(q.FingerprintJsonError) as info:
        receiver.with_json(text)
    assert (info.value.kind, str(info.value)) == ("Invalid", message)
    assert fields(receiver.with_json('{"countBounds": ""}'))["count_bounds"] == []
    assert fields(receiver.with_json('{"countBounds": []}'))["count_bounds"] == []


@pytest.mark.parametrize("method, cls", PAIR_KINDS + TORSION_KINDS)
def test_default_forms_equal_default_records(method, cls):
    m = q.Molecule.from_smiles("CC(C)(C)c1ccc(O)cc1C1CC1")
    params = q.AtomPairFingerprintParams() if method.startswith("atom_pair") else q.TopologicalTorsionFingerprintParams()
    plain = getattr(m, method)()
    assert type(plain) is cls
    assert content(getattr(m, method + "_with_params")(params, None)) == content(plain)
    with pytest.raises(TypeError):
        getattr(m, method + "_with_params")(params)


@pytest.mark.parametrize("method, cls", LEGACY_KINDS)
def test_legacy_forms(method, cls):
    m = q.Molecule.from_smiles("CC(C)(C)CCc1ccccc1")
    assert content(getattr(m, method)()) == content(getattr(m, method + "_with_params")(q.LegacyTopologicalTorsionParams.new()))
    assert type(getattr(m, method)()) is cls


def test_legacy_params_new():
    p = q.LegacyTopologicalTorsionParams.new(from_atoms=(1, 2), bits_per_entry=0)
    assert p.from_atoms == [1, 2] and p.bits_per_entry == 0 and p.ignore_atoms is None
    with pytest.raises(OverflowError):
        q.LegacyTopologicalTorsionParams.new(fp_size=-1)
    with pytest.raises(TypeError):
        q.LegacyTopologicalTorsionParams.new(include_chirality=1)
    with pytest.raises(TypeError):
        q.LegacyTopologicalTorsionParams.new(from_atoms="12")
    with pytest.raises(q.TopologicalTorsionReadError) as info:
        q.Molecule.from_smiles("CCCC").legacy_topological_torsion_fingerprint_with_params(p)
    assert info.value.kind == "Generator"


def test_torsion_ids():
    m = q.Molecule.from_smiles("CC(C)(C)CC(C)C")
    ids = m.topological_torsion_ids()
    assert ids == m.topological_torsion_ids_with_params(4) == sorted(ids)
    assert len(set(ids)) < len(ids)  # a torsion counted more than once repeats
    for n in (3, 4, 5):
        sparse = m.legacy_topological_torsion_sparse_count_fingerprint_with_params(
            q.LegacyTopologicalTorsionParams.new(torsion_atom_count=n))
        assert [k for k, c in sparse.nonzero_elements().items() for _ in range(c)] == m.topological_torsion_ids_with_params(n)
    with pytest.raises(OverflowError):
        m.topological_torsion_ids_with_params(-1)
    with pytest.raises(TypeError):
        m.topological_torsion_ids_with_params("4")


@pytest.mark.parametrize("method, cls", PAIR_KINDS + TORSION_KINDS)
def test_unprepared_molecule_fails_in_preparation(method, cls):
    m = unsanitized("CCO")
    error = q.AtomPairReadError if method.startswith("atom_pair") else q.TopologicalTorsionReadError
    with pytest.raises(error) as info:
        getattr(m, method)()
    assert info.value.kind == "Preparation" and info.value.domain == "fingerprints"
    assert "Fingerprint preparation requires a valid prepared valence assignment" in str(info.value)


def test_generator_failures():
    m = q.Molecule.from_smiles("CCCC")
    params = q.TopologicalTorsionFingerprintParams(generator=q.TopologicalTorsionParams(count_bounds=[]))
    with pytest.raises(q.TopologicalTorsionReadError) as info:
        m.topological_torsion_fingerprint_with_params(params, None)
    assert info.value.kind == "Generator"
    assert str(info.value) == "Topological Torsion generation failed: pre-condition violation: bad count bounds provided"
    bad = q.AtomPairFingerprintParams(generator=q.AtomPairParams(min_distance=5, max_distance=2))
    with pytest.raises(q.AtomPairReadError, match="AtomPair generation failed: pre-condition violation: bad distances provided"):
        m.atom_pair_fingerprint_with_params(bad, None)


def test_additional_output_of_a_torsion():
    out = q.FingerprintAdditionalOutput()
    out.allocate_bit_paths()
    out.allocate_atom_counts()
    m = q.Molecule.from_smiles("CCCC")
    m.topological_torsion_count_fingerprint_with_params(q.TopologicalTorsionFingerprintParams(), out)
    assert out.atom_counts() == [1, 1, 1, 1]
    (paths,) = out.bit_paths().values()
    assert sorted(paths[0]) == [0, 1, 2, 3]


def test_atom_pairs_parameters():
    P = q.AtomPairsParameters
    assert P.version() == "1.1.0"
    assert (P.num_branch_bits(), P.num_pi_bits(), P.num_type_bits(), P.num_chiral_bits()) == (3, 2, 4, 2)
    assert (P.code_size(), P.num_path_bits(), P.max_path_length(), P.num_atom_pair_fingerprint_bits()) == (9, 5, 31, 23)
    types = P.atom_types()
    assert len(types) == 16 and types[-1] == 0 and types[0] == 5 and types[14] == 53


@pytest.mark.parametrize("smiles, atom, sanitize, code", [
    ("c1ccccc1", 0, True, 42),
    ("CC(C)=O", 3, True, 105),
    ("c(C)(C)(C)(C)(C)(C)C", 0, False, 40),  # degree 7: branch count 0
    ("[Na+].[Cl-]", 0, True, 480),
    ("[H][H]", 0, True, 481),
    ("*C", 0, True, 481),
    ("CI", 1, True, 449),
])
def test_atom_codes(smiles, atom, sanitize, code):
    m = q.Molecule.from_smiles(smiles) if sanitize else unsanitized(smiles)
    assert m.with_atom_pair_atom_code(atom).code == code


def test_atom_code_explanation():
    e = q.AtomCodeExplanation.from_code(480)
    assert (e.symbol(), e.branch_count(), e.pi_electrons(), e.chirality()) == ("*", 0, 0, None)
    e = q.AtomCodeExplanation.from_code(449)
    assert (e.symbol(), e.branch_count()) == ("I", 1)
    c = 105
    assert q.AtomCodeExplanation.from_code(c, include_chirality=True).chirality() == ""
    assert q.AtomCodeExplanation.from_code(c + 512, include_chirality=True).chirality() == "R"
    assert q.AtomCodeExplanation.from_code(c + 1024, include_chirality=True).chirality() == "S"
    assert q.AtomCodeExplanation.from_code(c + 1536, branch_subtract=-1).symbol() == "O"
    with pytest.raises(KeyError) as info:
        q.AtomCodeExplanation.from_code(c + 1536, include_chirality=True)
    assert isinstance(info.value, q.AtomCodeExplanationError)
    assert str(info.value) == "3" and info.value.kind == "UnknownChirality" and info.value.code == 3
    assert info.value.domain == "Fingerprint"
    with pytest.raises(OverflowError):
        q.AtomCodeExplanation.from_code(-1)


def test_atom_code_operation():
    m = q.Molecule.from_smiles("C[C@H](N)C(=O)O")
    labelled = m.with_atom_pair_atom_code(1, include_chirality=True, use_legacy_stereo_perception=False)
    assert labelled.code >> 9 == 2
    assert labelled.molecule.cip_computed()
    assert not m.cip_computed()
    with pytest.raises(q.OperationError) as info:
        unsanitized("CC=O").with_atom_pair_atom_code(1)
    assert info.value.kind == "AtomCode"
    with pytest.raises(q.OperationError) as info:
        m.with_atom_pair_atom_code(99)
    assert info.value.kind == "AtomCode"
    with pytest.raises(OverflowError):
        m.with_atom_pair_atom_code(0, branch_subtract=4294967296)
    with pytest.raises(TypeError):
        m.with_atom_pair_atom_code(0, include_chirality=1)


def test_path_scores():
    m = q.Molecule.from_smiles("CCCC")
    assert m.topological_torsion_path_score([0, 1, 2, 3], 4, [5, 5, 5, 5]) == 537658884
    assert m.topological_torsion_path_score([0, 1, 2, 3], 4) == m.topological_torsion_path_score([3, 2, 1, 0], 4)
    assert m.topological_torsion_path_score([0, 1, 2, 3], 4) == 32 | 32 << 9 | 32 << 18 | 32 << 27
    assert m.topological_torsion_path_score([0, 1, 2, 3, 0], 4, []) == m.topological_torsion_path_score([0, 1, 2, 3], 4)
    assert q.explain_path_score(0) == (("B", 1, 0), ("B", 2, 0), ("B", 2, 0), ("B", 1, 0))
    assert q.explain_path_score(0, 0) == ()
    assert q.explain_path_score(0, 1) == (("B", 1, 0),)
    with pytest.raises(IndexError) as info:
        m.topological_torsion_path_score([0, 1, 2, 4], 4)
    assert (info.value.kind, info.value.index, info.value.atom_count, info.value.domain) == \
        ("AtomIndexOutOfRange", 4, 4, "Fingerprint")
    assert not isinstance(info.value, q.TopologicalTorsionPathScoreError)
    cases = [
        (([0, 1], 0, None), "ZeroSize", {}),
        (([0, 1], 3, None), "ShortPath", {"actual": 2, "required": 3}),
        (([0, 1, 2, 3], 4, [5, 5, 5]), "ShortAtomCodes", {"actual": 3, "required": 4}),
        (([0, 1, 2, 3], 4, [0, 5, 5, 5]), "AtomCodeUnderflow", {"index": 0, "code": 0, "subtract": 1}),
        (([0, 1, 2, 3, 2, 1, 0, 1, 2], 9, [5, 5, 5, 5]), "PackedCode", {}),
    ]
    for args, kind, attributes in cases:
        with pytest.raises(q.TopologicalTorsionPathScoreError) as info:
            m.topological_torsion_path_score(*args)
        assert info.value.kind == kind and info.value.domain == "Fingerprint"
        for name, value in attributes.items():
            assert getattr(info.value, name) == value


MOL_3D = """ethanol
     quillm  3D

  3  2  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    1.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    4.5000    0.0000    1.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    9.0000    0.0000    1.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0
  2  3  1  0
M  END
"""


def three_d(conformer_id):
    return q.AtomPairFingerprintParams(generator=q.AtomPairParams(use_2d=False), conformer_id=conformer_id)


def test_three_d_pairs_read_the_conformer_they_name():
    near = [(0.0, 0.0, 0.0), (1.5, 0.0, 0.0), (3.0, 0.0, 0.0)]
    far = [(0.0, 0.0, 0.0), (4.5, 0.0, 0.0), (9.0, 0.0, 0.0)]
    m = q.Molecule.from_smiles("CCO")
    both = m.with_added_3d_conformer(near).with_added_3d_conformer(far)
    only_far = m.with_added_3d_conformer(far)
    from_mol = q.Molecule.from_mol(MOL_3D)
    pairs = {conf: content(both.atom_pair_sparse_count_fingerprint_with_params(three_d(conf), None))
             for conf in (-1, 0, 1)}
    assert pairs[-1] == pairs[0] != pairs[1]
    assert pairs[1] == content(only_far.atom_pair_sparse_count_fingerprint_with_params(three_d(-1), None))
    # a conformer read from another road gives the same pairs as the one built here, by its distances
    assert content(from_mol.atom_pair_sparse_count_fingerprint_with_params(three_d(-1), None)) == pairs[1]


@pytest.mark.parametrize("molecule, conformer_id", [
    (lambda: q.Molecule.from_smiles("CCO").with_added_3d_conformer([(0, 0, 0), (1.5, 0, 0), (3, 0, 0)]), 7),
    (lambda: q.Molecule.from_smiles("CCO"), -1),
    (lambda: q.Molecule.from_smiles("CCO"), 0),
], ids=["missing conformer", "no conformer at all", "no conformer, one named"])
def test_three_d_pairs_refuse_a_conformer_that_is_not_there(molecule, conformer_id):
    with pytest.raises(q.AtomPairReadError) as info:
        molecule().atom_pair_fingerprint_with_params(three_d(conformer_id), None)
    assert info.value.kind == "Generator"
    # the topological pairs never read a conformer, so the same id is no failure there
    two_d = q.AtomPairFingerprintParams(conformer_id=conformer_id)
    assert molecule().atom_pair_fingerprint_with_params(two_d, None).n_bits() == 2048
