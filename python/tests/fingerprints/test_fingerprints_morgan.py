"""Morgan fingerprints from Python: the parameter classes, the eight Molecule methods, the
additional output, and quillmere.MorganReadError with its cause chain."""
import pickle

import pytest

import quillmere as q

MOLECULES = ["CCO", "c1ccccc1C(=O)O", "C[C@H](N)C(=O)O", "CC(C)(C)c1ccc(O)cc1C1CC1", "[Na+].[Cl-]", "C"]
KINDS = [
    ("morgan_fingerprint", q.Fingerprint),
    ("morgan_sparse_fingerprint", q.SparseBitFingerprint),
    ("morgan_count_fingerprint", q.SparseCountFingerprint32),
    ("morgan_sparse_count_fingerprint", q.SparseCountFingerprint),
]


def content(value):
    if isinstance(value, (q.Fingerprint, q.SparseBitFingerprint)):
        return type(value), value.n_bits(), value.on_bits()
    return type(value), value.length(), value.nonzero_elements()


def unsanitized(smiles):
    return q.Molecule.from_smiles_with_params(smiles, q.SmilesParseParams(sanitize=False, remove_hydrogens=False))


@pytest.mark.parametrize("smiles", MOLECULES)
@pytest.mark.parametrize("method, cls", KINDS)
def test_default_methods_equal_a_default_params_record(smiles, method, cls):
    m = q.Molecule.from_smiles(smiles)
    plain = getattr(m, method)()
    assert type(plain) is cls
    assert content(plain) == content(getattr(m, method + "_with_params")(q.MorganFingerprintParams(), None))
    out = q.FingerprintAdditionalOutput()
    assert content(getattr(m, method + "_with_params")(params=q.MorganFingerprintParams(), additional_output=out)) \
        == content(plain)


def test_result_shapes():
    m = q.Molecule.from_smiles("c1ccccc1O")
    assert m.morgan_fingerprint().n_bits() == 2048
    assert m.morgan_count_fingerprint().length() == 2048
    assert m.morgan_sparse_fingerprint().n_bits() == 4294967295
    assert m.morgan_sparse_count_fingerprint().length() == 2**64 - 1
    assert all(bit >= 0 for bit in m.morgan_sparse_fingerprint().on_bits())
    assert m.morgan_fingerprint.__text_signature__ == "($self)"
    assert m.morgan_fingerprint_with_params.__text_signature__ == "($self, params, additional_output)"


def test_additional_output_has_one_row_per_atom_of_the_last_run():
    out = q.FingerprintAdditionalOutput()
    out.allocate_atom_counts()
    out.allocate_atom_to_bits()
    out.allocate_bit_info_map()
    out.allocate_atoms_per_bit()
    params = q.MorganFingerprintParams()
    big = q.Molecule.from_smiles("CC(C)(C)c1ccc(O)cc1C1CC1")
    small = q.Molecule.from_smiles("CCO")
    for m in (big, small):
        fp = m.morgan_fingerprint_with_params(params, out)
        assert fp.on_bits() == m.morgan_fingerprint().on_bits()
        assert len(out.atom_counts()) == len(out.atom_to_bits()) == len(m)
        # Every map entry belongs to this run: nothing of the larger molecule is left.
        assert set(out.bit_info_map()) == set(out.atoms_per_bit()) <= set(fp.on_bits())
        assert sum(out.atom_counts()) == sum(len(v) for v in out.bit_info_map().values())
    assert out.bit_paths() is None  # never allocated, so a run leaves it absent
    first = out.bit_info_map()
    first.clear()
    assert out.bit_info_map() != {}  # reads are detached copies
    centre, radius = next(iter(out.bit_info_map().values()))[0]
    assert isinstance(centre, int) and isinstance(radius, int)


def test_additional_output_switches_and_text():
    out = q.FingerprintAdditionalOutput.new()
    assert [out.atom_counts(), out.atom_to_bits(), out.bit_info_map(), out.bit_paths(), out.atoms_per_bit()] \
        == [None] * 5
    assert repr(out) == ("FingerprintAdditionalOutput(atom_to_bits=false, bit_info_map=false, bit_paths=false, "
                         "atom_counts=false, atoms_per_bit=false)")
    out.allocate_atom_counts()
    out.allocate_bit_info_map()
    assert (out.atom_counts(), out.bit_info_map()) == ([], {})
    q.Molecule.from_smiles("CCO").morgan_count_fingerprint_with_params(q.MorganFingerprintParams(), out)
    assert out.atom_counts() and out.bit_info_map()
    out.allocate_bit_info_map()  # empties its own table only
    assert out.bit_info_map() == {} and len(out.atom_counts()) == 3
    assert "atom_counts=true" in repr(out) and "bit_info_map=true" in repr(out)
    assert type(q.FingerprintAdditionalOutput.default()) is q.FingerprintAdditionalOutput


def test_additional_output_is_held_exclusively():
    m = q.Molecule.from_smiles("CCO")
    out = q.FingerprintAdditionalOutput()
    counts = q.SparseCountFingerprint.new(10)
    # While the output is written no other holder may have it; afterwards it is free again.
    with pytest.raises(TypeError, match="(?m)^'SparseCountFingerprint' object is not an instance of "
                                        "'FingerprintAdditionalOutput'$"):
        m.morgan_fingerprint_with_params(q.MorganFingerprintParams(), counts)
    m.morgan_fingerprint_with_params(q.MorganFingerprintParams(), out)
    out.allocate_atom_counts()


@pytest.mark.parametrize("call, message", [
    (lambda m: m.morgan_fingerprint_with_params(q.MorganFingerprintParams()), None),
    (lambda m: m.morgan_fingerprint_with_params(None, None),
     "'None' is not an instance of 'MorganFingerprintParams'"),
    (lambda m: m.morgan_fingerprint_with_params(q.MorganParams(), None),
     "'MorganParams' object is not an instance of 'MorganFingerprintParams'"),
    (lambda m: m.morgan_fingerprint_with_params(q.MorganFingerprintParams(), 5),
     "'int' object is not an instance of 'FingerprintAdditionalOutput'"),
    (lambda m: m.morgan_fingerprint(None), None),
])
def test_argument_refusals(call, message):
    with pytest.raises(TypeError) as info:
        call(q.Molecule.from_smiles("CCO"))
    if message is not None:
        assert str(info.value) == message


def test_unprepared_molecule_fails_in_preparation():
    m = unsanitized("[H]OCC")
    for method, _ in KINDS:
        with pytest.raises(q.MorganReadError) as info:
            getattr(m, method)()
        e = info.value
        assert (e.domain, e.kind) == ("fingerprints", "Preparation")
        assert str(e) == "Morgan preparation failed: Fingerprint preparation requires a valid prepared valence assignment"
        cause = e.__cause__
        assert type(cause) is q.FingerprintPreparationError
        assert (cause.domain, cause.kind) == ("fingerprints", "MissingPreparedValence")
        assert cause.__cause__ is None


@pytest.mark.parametrize("generator, message", [
    (dict(count_simulation=True, count_bounds=[]), "pre-condition violation: bad count bounds provided"),
    (dict(bits_per_feature=0), "pre-condition violation: numBitsPerFeature must be >0"),
    (dict(count_simulation=True, count_bounds=[], bits_per_feature=0), "pre-condition violation: bad count bounds provided"),
])
def test_generator_settings_are_checked_by_the_run(generator, message):
    params = q.MorganFingerprintParams(generator=q.MorganParams(**generator))
    for method, _ in KINDS:
        with pytest.raises(q.MorganReadError) as info:
            getattr(q.Molecule.from_smiles("CCO"), method + "_with_params")(params, None)
        e = info.value
        assert (e.domain, e.kind) == ("fingerprints", "Generator")
        assert str(e) == "Morgan generation failed: Morgan fingerprint error: " + message
        assert type(e.__cause__) is ValueError  # the generator error has no class of its own
        assert type(e.__cause__.__cause__) is q.FingerprintError
        assert e.__cause__.__cause__.kind == "PreconditionViolation"
        assert e.__cause__.__cause__.what == message.split(": ", 1)[1]


def test_count_simulation_sizes():
    m = q.Molecule.from_smiles("CC(C)(C)c1ccc(O)cc1")
    four = q.MorganFingerprintParams(generator=q.MorganParams(count_simulation=True, fp_size=4, count_bounds=[1, 2, 3, 4]))
    with pytest.raises(q.MorganReadError, match="Count bounds size is >= fingerprint size$"):
        m.morgan_fingerprint_with_params(four, None)
    eight = q.MorganFingerprintParams(generator=q.MorganParams(count_simulation=True, fp_size=8, count_bounds=[1, 2, 3, 4]))
    fp = m.morgan_fingerprint_with_params(eight, None)
    # Two ids remain, each expanded into four bits that fill from the first bound up.
    assert fp.n_bits() == 8 and fp.on_bits() and max(fp.on_bits()) < 8
    for start in (0, 4):
        run = [b - start for b in fp.on_bits() if start <= b < start + 4]
        assert run == list(range(len(run)))


def test_from_atoms_and_refused_selections():
    m = q.Molecule.from_smiles("CCO")
    only = q.MorganFingerprintParams(from_atoms=[2])
    empty = q.MorganFingerprintParams(from_atoms=[])
    assert m.morgan_sparse_count_fingerprint_with_params(empty, None).nonzero_elements() == {}
    assert 0 < len(m.morgan_sparse_count_fingerprint_with_params(only, None).nonzero_elements()) \
        < len(m.morgan_sparse_count_fingerprint().nonzero_elements())
    for params, reason in [(q.MorganFingerprintParams(from_atoms=[3]), "fromAtoms contains atom index out of range"),
                           (q.MorganFingerprintParams(ignore_atoms=[0]), "ignoreAtoms is not supported by Morgan environments"),
                           (q.MorganFingerprintParams(custom_atom_invariants=[1, 2]), "bad atom invariants size")]:
        with pytest.raises(q.MorganReadError) as info:
            m.morgan_fingerprint_with_params(params, None)
        assert str(info.value).endswith(reason)


def test_large_sparse_ids_stay_positive_and_last():
    m = q.Molecule.from_smiles("C.C")
    params = q.MorganFingerprintParams(generator=q.MorganParams(radius=0), custom_atom_invariants=[3000000000, 12])
    assert m.morgan_sparse_fingerprint_with_params(params, None).on_bits() == [12, 3000000000]
    assert list(m.morgan_sparse_count_fingerprint_with_params(params, None).nonzero_elements()) == [12, 3000000000]


@pytest.mark.parametrize("smiles", ["CCO", "c1ccccc1O", "[NH4+]"])
def test_values_the_params_take_are_judged_by_the_fingerprint(smiles):
    # Built without a word; the run refuses what it cannot make.
    molecule = q.Molecule.from_smiles(smiles)
    for generator in (q.MorganParams(fp_size=0), q.MorganParams(bits_per_feature=0)):
        with pytest.raises(q.MorganReadError) as info:
            molecule.morgan_fingerprint_with_params(q.MorganFingerprintParams(generator=generator), None)
        assert info.value.kind == "Generator"


def test_morgan_params_defaults_and_conversions():
    p = q.MorganParams()
    assert (p.radius, p.fp_size, p.bits_per_feature, p.include_chirality, p.use_bond_types, p.include_ring_membership,
            p.only_nonzero_invariants, p.include_redundant_environments, p.count_simulation) \
        == (3, 2048, 1, False, True, True, False, False, False)
    assert p.count_bounds == [1, 2, 4, 8] and p.count_bounds is not p.count_bounds
    assert q.MorganParams(count_bounds=None).count_bounds == [1, 2, 4, 8]
    assert q.MorganParams(count_bounds=[]).count_bounds == []
    assert q.MorganParams(count_bounds=(3, 5)).count_bounds == [3, 5]
    assert q.MorganParams(radius=0, fp_size=0, bits_per_feature=0).bits_per_feature == 0  # checked by runs only
    for kwargs, error in [({"radius": -1}, OverflowError), ({"fp_size": 4294967296}, OverflowError),
                          ({"include_chirality": 1}, TypeError), ({"count_bounds": "12"}, TypeError)]:
        with pytest.raises(error):
            q.MorganParams(**kwargs)
    with pytest.raises(TypeError):
        q.MorganParams(3)


def test_morgan_fingerprint_params_fields():
    p = q.MorganFingerprintParams()
    assert (p.from_atoms, p.ignore_atoms, p.custom_atom_invariants, p.custom_bond_invariants, p.conformer_id) \
        == (None, None, None, None, -1)
    assert type(p.invariants) is q.MorganInvariants  # connectivity, never None
    first, second = p.generator, p.generator
    assert first is not second and first.radius == second.radius == 3
    given = q.MorganFingerprintParams(generator=q.MorganParams(radius=1), from_atoms=[], conformer_id=4,
                                      invariants=q.MorganInvariants.connectivity())
    assert (given.generator.radius, given.from_atoms, given.conformer_id) == (1, [], 4)
    with pytest.raises(TypeError, match="(?m)^'MorganInvariants' object is not an instance of 'MorganParams'$"):
        q.MorganFingerprintParams(generator=q.MorganInvariants.connectivity())
    assert q.MorganFingerprintParams.__doc__.endswith("Owned call options; optional empty vectors retain their "
                                                      "source meaning.")


def test_chirality_separates_enantiomers():
    r, s = q.Molecule.from_smiles("C[C@H](N)O"), q.Molecule.from_smiles("C[C@@H](N)O")
    chiral = q.MorganFingerprintParams(generator=q.MorganParams(include_chirality=True))
    assert r.morgan_fingerprint().on_bits() == s.morgan_fingerprint().on_bits()
    assert r.morgan_fingerprint_with_params(chiral, None).on_bits() != s.morgan_fingerprint_with_params(chiral, None).on_bits()


def mirror_image(smiles):
    return smiles.replace("@@", "!").replace("@", "@@").replace("!", "@")


# Centres whose neighbours the growing invariants never tell apart before the centre stops
# growing (ring fusions, spiro and bridgehead atoms, S=O), beside a plain chain centre.
CHIRAL_CENTRES = [
    ("chain", "C[C@H](N)O"),
    ("ring fusion next to nitrogen", "C1CC[C@H]2CCCN2C1"),
    ("spiro atom", "O1CCC[C@@]12CCCC(=O)C2"),
    ("sulfoxide", "C[S@](=O)c1ccccc1"),
    ("fused and bridged", "O=C1C[C@@H]2CCC[C@]13CCCC[C@H]23"),
    ("bridged bicycle", "C[C@@]12CC[C@@H](C1)C2(C)C"),
    # Ring stereo alone tells these centres apart: the legacy perception gives them no letter.
    ("fused ring stereo without a legacy letter", "C1C[C@H]2[C@@H]3CCC[C@H]3[C@@H]2C1"),
]
ROADS = [
    ("SMILES", lambda m: m),
    ("Mol block with 2D coordinates", lambda m: q.Molecule.from_mol(m.with_2d_coordinates().to_mol())),
    ("pickle", lambda m: pickle.loads(pickle.dumps(m))),
    ("explicit hydrogens", lambda m: m.with_hydrogens()),
]


@pytest.mark.parametrize("road, through", ROADS, ids=[r[0] for r in ROADS])
@pytest.mark.parametrize("name, smiles", CHIRAL_CENTRES, ids=[c[0] for c in CHIRAL_CENTRES])
def test_chirality_separates_the_enantiomers_of_every_centre(name, smiles, road, through):
    for radius in (1, 2, 3):
        chiral = q.MorganFingerprintParams(generator=q.MorganParams(include_chirality=True, radius=radius))
        one = through(q.Molecule.from_smiles(smiles)).morgan_fingerprint_with_params(chiral, None).on_bits()
        other = through(q.Molecule.from_smiles(mirror_image(smiles))).morgan_fingerprint_with_params(chiral, None)
        assert one != other.on_bits(), radius
        # Another spelling of the same molecule gives the same bits.
        spelled = q.Molecule.from_smiles(q.Molecule.from_smiles(smiles).to_random_smiles(1, 11)[0])
        assert through(spelled).morgan_fingerprint_with_params(chiral, None).on_bits() == one, radius


def test_registration_order():
    names = q.__all__
    for earlier, later in [("AtomCodeExplanationError", "MorganParams"), ("MorganParams", "MorganInvariants"),
                           ("MorganFingerprintParams", "FingerprintAdditionalOutput"), ("version", "SmilesParseParams"),
                           ("SmilesWriteParams", "Fingerprint"), ("SparseCountFingerprint32", "MorganReadError")]:
        assert names.index(earlier) < names.index(later)
