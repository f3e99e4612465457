"""MoleculeBatch fingerprint lists: every kind equal to the single-molecule fingerprint on ChEMBL
molecules and on any pool, the failures a run raises together, the with-output items and their two
classes, the parameterless defaults, the progress callback, and the argument checks."""
import gzip
import pathlib

import pytest

import quillmere as q
from shared_data import missing_shared_data

B = q.MoleculeBatch
CORPUS = pathlib.Path(__file__).resolve().parents[3].parent / "shared" / "data" / "chembl-47k.smi.gz"
TEXTS = ["CCO", "c1ccccc1O", "not a smiles", "CC(=O)Nc1ccc(O)cc1", "C[C@H](N)C(=O)O"]


def kept(texts=TEXTS):
    return B.from_smiles_list_with_params(texts, q.SmilesParseParams(), q.BatchParams(errors="keep"))


def key(value):
    """A comparable form of every item class the lists return."""
    if value is None:
        return None
    if isinstance(value, (q.Fingerprint, q.SparseBitFingerprint)):
        return value.n_bits(), value.on_bits()
    if isinstance(value, (q.SparseCountFingerprint, q.SparseCountFingerprint32)):
        return value.length(), value.nonzero_elements()
    if isinstance(value, q.LayeredFingerprintResult):
        return key(value.fingerprint()), value.atom_counts()
    if isinstance(value, q.BatchFingerprintOutput):
        return key(value.fingerprint())
    raise TypeError(type(value))


MORGAN = q.MorganFingerprintParams(generator=q.MorganParams(radius=2, fp_size=1024))
FEATURES = q.MorganFingerprintParams(invariants=q.MorganInvariants.features())
PAIRS = q.AtomPairFingerprintParams(generator=q.AtomPairParams(max_distance=12))
TORSIONS = q.TopologicalTorsionFingerprintParams()
LAYERED = q.LayeredFingerprintParams(max_path=5)
PATTERN = q.PatternFingerprintParams(n_bits=1024)
GENERATOR = q.MorganParams(radius=1, use_bond_types=False)
BONDS = q.MorganBondInvariantsGenerator(use_bond_types=True, include_chirality=True)

# (batch call given the BatchQueryParams, the single-molecule call)
KINDS = {
    "morgan": (lambda b, p: b.fingerprint_morgan_list_with_params(MORGAN, p),
               lambda m: m.morgan_fingerprint_with_params(MORGAN, None)),
    "morgan features": (lambda b, p: b.fingerprint_morgan_list_with_params(FEATURES, p),
                        lambda m: m.morgan_fingerprint_with_params(FEATURES, None)),
    "morgan with output": (lambda b, p: b.fingerprint_morgan_with_output_list_with_params(MORGAN, False, p),
                           lambda m: m.morgan_fingerprint_with_params(MORGAN, None)),
    "morgan generator": (
        lambda b, p: b.fingerprint_morgan_list_with_generator_params(GENERATOR, None, BONDS, q.MorganCallParams(), p),
        lambda m: m.morgan_fingerprint_with_generator(
            q.MorganFingerprintGenerator(params=GENERATOR, bond_invariants=BONDS))),
    "morgan generator with output": (
        lambda b, p: b.fingerprint_morgan_with_output_list_with_generator_params(
            GENERATOR, q.MorganAtomInvariantsGenerator.features(), None, q.MorganCallParams(), True, p),
        lambda m: m.morgan_fingerprint_with_generator(
            q.MorganFingerprintGenerator(params=GENERATOR, atom_invariants=q.MorganAtomInvariantsGenerator.features()))),
    "torsion": (lambda b, p: b.fingerprint_topological_torsion_list_with_params(TORSIONS, p),
                lambda m: m.topological_torsion_fingerprint_with_params(TORSIONS, None)),
    "atom pair": (lambda b, p: b.fingerprint_atom_pair_list_with_params(PAIRS, p),
                  lambda m: m.atom_pair_fingerprint_with_params(PAIRS, None)),
    "atom pair counts": (lambda b, p: b.fingerprint_atom_pair_count_list_with_params(PAIRS, p),
                         lambda m: m.atom_pair_count_fingerprint_with_params(PAIRS, None)),
    "atom pair sparse bits": (lambda b, p: b.fingerprint_atom_pair_sparse_bits_list_with_params(PAIRS, p),
                              lambda m: m.atom_pair_sparse_fingerprint_with_params(PAIRS, None)),
    "atom pair sparse counts": (lambda b, p: b.fingerprint_atom_pair_sparse_count_list_with_params(PAIRS, p),
                                lambda m: m.atom_pair_sparse_count_fingerprint_with_params(PAIRS, None)),
    "atom pair with output": (lambda b, p: b.fingerprint_atom_pair_with_output_list_with_params(PAIRS, True, p),
                              lambda m: m.atom_pair_fingerprint_with_params(PAIRS, None)),
    "layered": (lambda b, p: b.fingerprint_layered_list_with_params(LAYERED, p),
                lambda m: m.layered_fingerprint_with_params(LAYERED)),
    "layered with output": (lambda b, p: b.fingerprint_layered_with_output_list_with_params(LAYERED, p),
                            lambda m: m.layered_fingerprint_with_output_with_params(LAYERED)),
    "pattern": (lambda b, p: b.pattern_fingerprint_list_with_params(PATTERN, p),
                lambda m: m.pattern_fingerprint_with_params(PATTERN)),
}


@pytest.fixture(scope="module")
def chembl_batch():
    if not CORPUS.exists():
        missing_shared_data("the ChEMBL sample is not available")
    with gzip.open(CORPUS, "rt", encoding="utf-8") as f:
        texts = [line.split()[0] for i, line in enumerate(f) if i % 10 == 0 and line.strip()]
    return B.from_smiles_list_with_params(texts, q.SmilesParseParams(), q.BatchParams(errors="keep"))


@pytest.mark.parametrize("kind", KINDS)
def test_every_tenth_chembl_molecule_as_the_single_molecule_fingerprint(chembl_batch, kind):
    batch_call, single = KINDS[kind]
    one = batch_call(chembl_batch, q.BatchQueryParams(n_jobs=1))
    eight = batch_call(chembl_batch, q.BatchQueryParams(n_jobs=8))
    assert len(one) == len(chembl_batch) > 4000
    assert [key(v) for v in one] == [key(v) for v in eight]
    expected = [None if m is None else key(single(m)) for m in chembl_batch.to_list()]
    assert [key(v) for v in one] == expected


def test_error_records_give_none_and_an_empty_batch_an_empty_list():
    batch = kept()
    for kind, (batch_call, _) in KINDS.items():
        out = batch_call(batch, q.BatchQueryParams())
        assert [v is None for v in out] == [False, False, True, False, False], kind
        assert batch_call(B.from_smiles_list([]), q.BatchQueryParams()) == [], kind
    failed = kept(["x(", "y("])
    assert failed.fingerprint_atom_pair_count_list() == [None, None]


def test_parameterless_lists_run_with_the_default_parameters():
    batch = kept()
    p = q.BatchQueryParams()
    pairs = q.AtomPairFingerprintParams()
    layered = q.LayeredFingerprintParams()
    same = [
        (batch.fingerprint_topological_torsion_list(),
         batch.fingerprint_topological_torsion_list_with_params(q.TopologicalTorsionFingerprintParams(), p)),
        (batch.fingerprint_atom_pair_list(), batch.fingerprint_atom_pair_list_with_params(pairs, p)),
        (batch.fingerprint_atom_pair_count_list(), batch.fingerprint_atom_pair_count_list_with_params(pairs, p)),
        (batch.fingerprint_atom_pair_sparse_bits_list(),
         batch.fingerprint_atom_pair_sparse_bits_list_with_params(pairs, p)),
        (batch.fingerprint_atom_pair_sparse_count_list(),
         batch.fingerprint_atom_pair_sparse_count_list_with_params(pairs, p)),
        (batch.fingerprint_atom_pair_with_output_list(),
         batch.fingerprint_atom_pair_with_output_list_with_params(pairs, True, p)),
        (batch.fingerprint_layered_list(), batch.fingerprint_layered_list_with_params(layered, p)),
        (batch.fingerprint_layered_with_output_list(), batch.fingerprint_layered_with_output_list_with_params(layered, p)),
        (batch.pattern_fingerprint_list(), batch.pattern_fingerprint_list_with_params(q.PatternFingerprintParams(), p)),
    ]
    for plain, with_params in same:
        assert [key(v) for v in plain] == [key(v) for v in with_params]
    # Morgan without parameters runs at radius 2, not the radius 3 of MorganFingerprintParams().
    radius_2 = q.MorganFingerprintParams(generator=q.MorganParams(radius=2))
    plain = batch.fingerprint_morgan_list()
    assert [key(v) for v in plain] == [key(v) for v in batch.fingerprint_morgan_list_with_params(radius_2, p)]
    assert [key(v) for v in plain] != [key(v) for v in
                                       batch.fingerprint_morgan_list_with_params(q.MorganFingerprintParams(), p)]
    outputs = batch.fingerprint_morgan_with_output_list()
    assert [key(v) for v in outputs] == [key(v) for v in plain]
    assert all(v.additional_output() is not None for v in outputs if v is not None)


def test_a_failing_record_fails_the_call_with_every_failure_listed():
    raw = B.from_smiles_list_with_params(["CCO", "c1ccccc1", "CCN", "CCC"], q.SmilesParseParams(sanitize=False, remove_hydrogens=False),
                                         q.BatchParams())
    with pytest.raises(q.BatchValidationError) as info:
        raw.fingerprint_morgan_list()
    e = info.value
    message = "Morgan preparation failed: Fingerprint preparation requires a valid prepared valence assignment"
    assert e.error_count == 4
    assert [(r.index(), r.operation(), r.message()) for r in e.errors()] == [
        (i, "batch.morgan_fingerprint", message) for i in range(4)]
    assert str(e) == "batch validation failed with 4 errors; first error at batch.morgan_fingerprint: " + message
    assert type(e.__cause__.__cause__) is q.MorganReadError
    with pytest.raises(q.BatchValidationError) as info:
        raw.fingerprint_atom_pair_with_output_list()
    assert info.value.errors()[0].operation() == "batch.atom_pair_fingerprint_with_output"
    assert type(info.value.__cause__.__cause__) is q.AtomPairReadError


def test_morgan_size_zero_fails_every_record_and_atom_pair_size_zero_fails_once():
    batch = kept(["CC", "CCO", "c1ccccc1"])
    zero_morgan = q.MorganFingerprintParams(generator=q.MorganParams(fp_size=0))
    with pytest.raises(q.BatchValidationError) as info:
        batch.fingerprint_morgan_list_with_params(zero_morgan, q.BatchQueryParams())
    assert [(r.index(), r.message()) for r in info.value.errors()] == [
        (i, "Morgan generation failed: Morgan fingerprint error: fingerprint requires n_bits > 0") for i in range(3)]
    zero_pairs = q.AtomPairFingerprintParams(generator=q.AtomPairParams(fp_size=0))
    for b in (batch, B.from_smiles_list([])):
        calls = []
        with pytest.raises(q.BatchValidationError) as info:
            b.fingerprint_atom_pair_list_with_params(zero_pairs, q.BatchQueryParams(progress_callback=lambda: calls.append(1)))
        assert [(r.index(), r.operation(), r.message()) for r in info.value.errors()] == [
            (0, "batch.atom_pair_fingerprint", "invalid configuration: fingerprint requires n_bits > 0")]
        assert calls == []  # refused before any record
        assert type(info.value.__cause__.__cause__) is q.FingerprintError


# numBitsPerFeature 4294967290 (-6 wrapped round) stopped the batch with a bare MemoryError; each
# record is refused now, and the batch goes on to report them all.
@pytest.mark.parametrize("run, options", [
    (B.fingerprint_morgan_list_with_params,
     q.MorganFingerprintParams(generator=q.MorganParams(bits_per_feature=4294967290))),
    (B.fingerprint_atom_pair_list_with_params,
     q.AtomPairFingerprintParams(generator=q.AtomPairParams(bits_per_feature=4294967290))),
])
def test_bits_per_feature_no_fingerprint_can_have_fails_each_record(run, options):
    with pytest.raises(q.BatchValidationError) as info:
        run(kept(["CC", "CCO"]), options, q.BatchQueryParams(n_jobs=2))
    assert [r.index() for r in info.value.errors()] == [0, 1]
    assert all(r.message().endswith("numBitsPerFeature must be at most 1024") for r in info.value.errors())


def test_with_output_items_and_their_classes():
    batch = kept(["CCO", "c1ccccc1N", "x("])
    p = q.BatchQueryParams(n_jobs=2)
    morgan = batch.fingerprint_morgan_with_output_list_with_params(MORGAN, False, p)
    pairs = batch.fingerprint_atom_pair_with_output_list_with_params(PAIRS, False, p)
    assert morgan[2] is None and pairs[2] is None
    for items, kind in ((morgan, "Morgan"), (pairs, "AtomPair")):
        item = items[0]
        assert repr(item) == f"BatchFingerprintOutput(n_bits={item.fingerprint().n_bits()},has_additional_output=false)"
        with pytest.raises(q.BatchFingerprintOutputError) as info:
            item.additional_output()
        e = info.value
        assert str(e) == f"{kind} additional output was not collected for this fingerprint result"
        assert type(e).__bases__ == (ValueError,) and e.__cause__ is None
        assert not hasattr(e, "domain") and not hasattr(e, "kind")

    collected = batch.fingerprint_morgan_with_output_list_with_params(MORGAN, True, p)[1]
    assert repr(collected) == "BatchFingerprintOutput(n_bits=1024,has_additional_output=true)"
    first, second = collected.additional_output(), collected.additional_output()
    assert first is not second
    assert repr(first) == ("BatchFingerprintAdditionalOutput(atom_counts=true,atom_to_bits=true,bit_info_map=true,"
                           "bit_paths=false,atoms_per_bit=true)")
    assert first.bit_paths() is None
    assert first.atom_counts() == second.atom_counts() and first.atom_counts() is not second.atom_counts()
    assert len(first.atom_counts()) == len(first.atom_to_bits()) == 7
    info_map = first.bit_info_map()
    assert list(info_map) == sorted(info_map) and info_map
    assert all(isinstance(pair, tuple) and len(pair) == 2 for entries in info_map.values() for pair in entries)
    # The same tables as a single run that allocates them.
    out = q.FingerprintAdditionalOutput()
    for table in ("atom_counts", "atom_to_bits", "bit_info_map", "atoms_per_bit"):
        getattr(out, "allocate_" + table)()
    single = batch[1].morgan_fingerprint_with_params(MORGAN, out)
    assert key(single) == key(collected.fingerprint())
    for table in ("atom_counts", "atom_to_bits", "bit_info_map", "atoms_per_bit"):
        assert getattr(first, table)() == getattr(out, table)()
    with pytest.raises(TypeError):
        q.BatchFingerprintOutput()
    with pytest.raises(TypeError):
        q.BatchFingerprintAdditionalOutput()


def test_progress_callback_once_per_record_and_its_first_exception():
    batch = kept()
    calls = []
    out = batch.fingerprint_morgan_list_with_params(MORGAN, q.BatchQueryParams(n_jobs=3, progress_callback=lambda: calls.append(1)))
    assert len(out) == 5 and len(calls) == 5  # error records count too
    seen = []

    def second_raises():
        seen.append(1)
        if len(seen) >= 2:
            raise KeyError(f"call {len(seen)}")

    with pytest.raises(KeyError) as info:
        batch.pattern_fingerprint_list_with_params(PATTERN, q.BatchQueryParams(n_jobs=1, progress_callback=second_raises))
    assert str(info.value) == "'call 2'" and len(seen) == 5


def test_job_counts_and_argument_checks():
    batch = kept()
    with pytest.raises(q.BatchValidationError) as info:
        batch.fingerprint_layered_list_with_params(LAYERED, q.BatchQueryParams(n_jobs=0))
    assert [(r.index(), r.operation(), r.message()) for r in info.value.errors()] == [(0, "n_jobs", "n_jobs must be >= 1")]
    call = q.MorganCallParams()
    assert len(batch.fingerprint_morgan_list_with_generator_params(GENERATOR, None, None, call, q.BatchQueryParams())) == 5
    with pytest.raises(TypeError):
        batch.fingerprint_morgan_list_with_generator_params(GENERATOR, None, call, q.BatchQueryParams())
    with pytest.raises(TypeError, match="atom_invariants"):
        batch.fingerprint_morgan_list_with_generator_params(GENERATOR, BONDS, None, call, q.BatchQueryParams())
    with pytest.raises(TypeError, match="options"):
        batch.fingerprint_atom_pair_list_with_params(TORSIONS, q.BatchQueryParams())
    with pytest.raises(TypeError, match="collect_additional_output"):
        batch.fingerprint_atom_pair_with_output_list_with_params(PAIRS, None, q.BatchQueryParams())
    with pytest.raises(TypeError, match="params"):
        batch.fingerprint_layered_list_with_params(LAYERED, None)


def test_module_items_in_registration_order():
    names = q.__all__
    at = names.index("BatchFingerprintOutput")
    assert names[at:at + 3] == ["BatchFingerprintOutput", "BatchFingerprintAdditionalOutput", "BatchFingerprintOutputError"]
    assert B.fingerprint_morgan_with_output_list_with_generator_params.__text_signature__ == (
        "($self, options, atom_invariants, bond_invariants, call, collect_additional_output, params)")
    assert q.BatchFingerprintAdditionalOutput.atom_counts.__text_signature__ == "($self)"
    assert B.fingerprint_morgan_list.__doc__ is None
