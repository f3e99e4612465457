"""Fingerprint values: building dense bit fingerprints, similarity, the count classes' guarded
arithmetic, and the exceptions and argument refusals of each."""
import pytest

import quillmere as q

INT_MAX, INT_MIN = 2147483647, -2147483648


def counts(cls, entries, length=100):
    v = cls.new(length)
    for index, count in entries.items():
        v.set_value(index, count)
    return v


def value_error(call):
    with pytest.raises(q.FingerprintError) as info:
        call()
    assert info.value.domain == "fingerprints"
    assert info.value.__cause__ is None
    return info.value


# The cases of the value classes: what each call gives, or the kind and attributes it fails with.
FROM_ON_BITS = [
    ((0, []), []),
    ((10, [3, 3, 1]), [1, 3]),
    ((128, (64, 0, 63)), [0, 63, 64]),
    ((0, [0]), ("SparseIndexOutOfRange", {"index": 0, "size": 0})),
    ((8, [2, 9, 12]), ("SparseIndexOutOfRange", {"index": 9, "size": 8})),
]


@pytest.mark.parametrize("args, expected", FROM_ON_BITS)
def test_from_on_bits(args, expected):
    if isinstance(expected, tuple):
        e = value_error(lambda: q.Fingerprint.from_on_bits(*args))
        kind, attributes = expected
        assert e.kind == kind
        assert {name: getattr(e, name) for name in attributes} == attributes
        assert str(e) == f"fingerprint index {attributes['index']} is outside vector length {attributes['size']}"
        return
    fp = q.Fingerprint.from_on_bits(*args)
    assert fp.on_bits() == expected and fp.n_bits() == args[0] == len(fp)
    assert repr(fp) == f"Fingerprint(n_bits={args[0]})"


@pytest.mark.parametrize("on_bits, error", [
    ("012", TypeError), ({1, 2}, TypeError), (iter([1]), TypeError), ([4294967296], OverflowError),
    ([-1], OverflowError), ([99, "x"], TypeError),  # every element converts before the range check
])
def test_from_on_bits_refusals(on_bits, error):
    with pytest.raises(error):
        q.Fingerprint.from_on_bits(8, on_bits)


@pytest.mark.parametrize("left, right, similarity", [
    ((8, [0, 2, 5]), (8, [2, 5, 7]), 0.5),
    ((2048, []), (2048, []), 0.0),
    ((16, [1, 9]), (16, [1, 9]), 1.0),
    ((8, [0]), (8, [1]), 0.0),
])
def test_tanimoto(left, right, similarity):
    assert q.Fingerprint.from_on_bits(*left).tanimoto(q.Fingerprint.from_on_bits(*right)) == similarity


def test_tanimoto_refusals():
    e = value_error(lambda: q.Fingerprint.from_on_bits(1024, []).tanimoto(q.Fingerprint.from_on_bits(2048, [])))
    assert (e.kind, e.left, e.right) == ("BitLengthMismatch", 1024, 2048)
    assert str(e) == "fingerprint bit length mismatch: 1024 != 2048"
    sparse = q.Molecule.from_smiles("CCO").morgan_sparse_fingerprint()
    for other in (sparse, None):
        with pytest.raises(TypeError):
            q.Fingerprint.from_on_bits(8, []).tanimoto(other)


@pytest.mark.parametrize("cls", [q.SparseCountFingerprint, q.SparseCountFingerprint32])
@pytest.mark.parametrize("method, left, right, expected", [
    ("fuzzy_and", {1: 3, 2: 5}, {2: 4, 7: 1}, {2: 4}),
    ("fuzzy_or", {1: 3, 2: 5}, {2: 4, 7: 1}, {1: 3, 2: 5, 7: 1}),
    ("fuzzy_and", {1: -3}, {}, {}),
    ("fuzzy_or", {1: -3}, {}, {1: -3}),
    ("with_added", {1: 3, 2: 5}, {1: -3, 7: 2}, {2: 5, 7: 2}),
    ("with_subtracted", {1: 3}, {1: 3, 4: 2}, {4: -2}),
    ("with_added_scalar", {1: 3, 2: 5}, -3, {1: 0, 2: 2}),  # a count that becomes 0 stays stored
    ("with_multiplied_scalar", {1: 3}, 0, {1: 0}),
    ("with_divided_scalar", {1: -7, 2: 7}, 2, {1: -3, 2: 3}),
    ("with_divided_scalar", {}, 0, {}),
])
def test_count_operations(cls, method, left, right, expected):
    receiver = counts(cls, left)
    argument = counts(cls, right) if isinstance(right, dict) else right
    result = getattr(receiver, method)(argument)
    assert type(result) is cls and result.length() == 100
    assert result.nonzero_elements() == expected
    assert receiver.nonzero_elements() == left


@pytest.mark.parametrize("cls", [q.SparseCountFingerprint, q.SparseCountFingerprint32])
def test_a_stored_zero_is_an_entry_until_set_value_removes_it(cls):
    zeroed = counts(cls, {1: 3, 2: 5}).with_subtracted_scalar(3)
    assert (zeroed.nonzero_elements(), zeroed.value(1), zeroed.total_value()) == ({1: 0, 2: 2}, 0, 2)
    # Index 1 is held by both, so the smaller count wins; without the stored zero it would be dropped.
    assert zeroed.fuzzy_and(counts(cls, {1: -5})).nonzero_elements() == {1: -5}
    assert zeroed.with_added_scalar(1).nonzero_elements() == {1: 1, 2: 3}
    zeroed.set_value(1, 0)
    assert zeroed.nonzero_elements() == {2: 2}


@pytest.mark.parametrize("cls", [q.SparseCountFingerprint, q.SparseCountFingerprint32])
@pytest.mark.parametrize("entries, call, site", [
    ({1: INT_MAX, 2: 1, 3: -10}, lambda v: v.total_value(), "SparseIntVect::getTotalVal accumulation"),
    ({1: INT_MIN}, lambda v: v.total_value(use_abs=True), "SparseIntVect::getTotalVal abs"),
    ({1: INT_MAX}, lambda v: v.with_added_scalar(1), "SparseIntVect::operator+=(int)"),
    ({1: INT_MIN}, lambda v: v.with_subtracted_scalar(1), "SparseIntVect::operator-=(int)"),
    ({1: 65536}, lambda v: v.with_multiplied_scalar(65536), "SparseIntVect::operator*=(int)"),
    ({1: 4}, lambda v: v.with_divided_scalar(0), "SparseIntVect::operator/=(int)"),
    ({1: INT_MIN}, lambda v: v.with_divided_scalar(-1), "SparseIntVect::operator/=(int)"),
    ({1: INT_MAX}, lambda v: v.with_added(v), "SparseIntVect::operator+= accumulation"),
])
def test_count_arithmetic_refusals_leave_the_receiver(cls, entries, call, site):
    receiver = counts(cls, entries)
    e = value_error(lambda: call(receiver))
    assert (e.kind, e.site) == ("UndefinedArithmetic", site)
    assert str(e).startswith(f"undefined signed arithmetic at {site} (")
    assert receiver.nonzero_elements() == entries


@pytest.mark.parametrize("cls, top", [(q.SparseCountFingerprint, 2**64 - 1), (q.SparseCountFingerprint32, 2**32 - 1)])
def test_count_indices_and_lengths(cls, top):
    v = cls.new(10)
    assert (v.length(), v.nonzero_elements(), v.total_value(), v.value(9)) == (10, {}, 0, 0)
    e = value_error(lambda: v.value(10))
    assert (e.kind, e.index, e.size) == ("SparseIndexOutOfRange", 10, 10)
    e = value_error(lambda: v.set_value(10, 1))
    assert (e.index, e.size) == (10, 10)
    v.set_value(3, 5)
    v.set_value(3, 0)
    assert v.nonzero_elements() == {}
    v.set_value(3, -2)
    assert (v.total_value(), v.total_value(use_abs=True)) == (-2, 2)
    e = value_error(lambda: v.fuzzy_and(cls.new(11)))
    assert (e.kind, e.left, e.right) == ("BitLengthMismatch", 10, 11)
    assert v.nonzero_elements() == {3: -2}
    # The largest length covers every index, the largest included.
    whole = cls.new(top)
    assert whole.value(top) == 0
    whole.set_value(top, 7)
    assert whole.nonzero_elements() == {top: 7}
    assert repr(whole) == f"{cls.__name__}(length={top})"


@pytest.mark.parametrize("cls", [q.SparseCountFingerprint, q.SparseCountFingerprint32])
def test_count_argument_refusals(cls):
    v = cls.new(10)
    with pytest.raises(OverflowError):
        v.set_value(1, 2147483648)
    with pytest.raises(OverflowError):
        v.value(-1)
    with pytest.raises(OverflowError):
        v.set_value(-1, 1)
    with pytest.raises(TypeError):
        v.total_value(use_abs=1)
    other = q.SparseCountFingerprint32 if cls is q.SparseCountFingerprint else q.SparseCountFingerprint
    with pytest.raises(TypeError):
        v.fuzzy_or(other.new(10))
    assert v.fuzzy_or(v).length() == 10  # the receiver itself as the argument: two shared borrows


def test_count_lengths_in_python():
    assert len(q.SparseCountFingerprint.new(2**63 - 1)) == 2**63 - 1
    with pytest.raises(OverflowError):
        len(q.SparseCountFingerprint.new(2**64 - 1))
    with pytest.raises(TypeError):
        len(q.SparseCountFingerprint32.new(10))


def test_value_classes_are_not_constructible():
    for cls in (q.Fingerprint, q.SparseBitFingerprint, q.SparseCountFingerprint, q.SparseCountFingerprint32):
        with pytest.raises(TypeError):
            cls()
