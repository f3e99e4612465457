"""UFF optimisation of 3D conformers from Python: energies, statuses, threads and failures."""

import numpy as np
import pytest

import quillmere as q

# Acetic acid's heavy atoms, somewhat squashed: C, C, O, O.
HEAVY = np.array([[0.0, 0.0, 0.0], [1.3, 0.2, 0.0], [2.0, 1.0, 0.3], [1.9, -0.9, -0.2]])


def acetic_acid(*shifts):
    """Acetic acid with one 3D conformer per shift (the heavy atoms moved), hydrogens placed in 3D."""
    m = q.Molecule.from_smiles("CC(=O)O")
    for shift in shifts or (0.0,):
        m = m.with_added_3d_conformer(HEAVY + np.array([shift, 0.1 * shift, 0.0]))
    return m.with_hydrogens_with_params(q.AddHsParams(add_coords=True))


def energy_of(m, conformer_id=0):
    params = q.UffOptimizationParams(max_iterations=0, conformer_id=conformer_id)
    return m.with_uff_optimized_with_params(params).energy()


def test_optimisation_lowers_the_energy_and_converges():
    m = acetic_acid()
    start = energy_of(m)
    result = m.with_uff_optimized()
    assert result.energy() < start
    assert result.status_code() == 0 and result.needs_more() is False
    assert repr(result).startswith("UffOptimizationResult(needs_more=0, energy=")
    assert energy_of(result.molecule()) == pytest.approx(result.energy(), rel=1e-9)


def test_no_iterations_keeps_the_input():
    m = acetic_acid()
    result = m.with_uff_optimized_with_params(q.UffOptimizationParams(max_iterations=0))
    assert result.status_code() == 1 and result.needs_more() is True
    assert result.molecule().coordinates_3d(0) == m.coordinates_3d(0)


def test_only_the_selected_conformer_moves():
    m = acetic_acid(0.0, 5.0)
    result = m.with_uff_optimized_with_params(q.UffOptimizationParams(conformer_id=1))
    moved = result.molecule()
    assert moved.coordinates_3d(0) == m.coordinates_3d(0)
    assert moved.coordinates_3d(1) != m.coordinates_3d(1)
    # The receiver is never changed.
    assert m.coordinates_3d(1) == acetic_acid(0.0, 5.0).coordinates_3d(1)


def test_all_conformers_agree_on_one_and_four_threads():
    m = acetic_acid(0.0, 1.0, 2.0, 3.0, 4.0)
    serial = m.with_uff_optimized_confs()
    threaded = m.with_uff_optimized_confs_with_params(q.UffConformerOptimizationParams(num_threads=4))
    rows = [(r.conformer_id(), r.energy(), r.status_code()) for r in serial.conformer_results()]
    assert rows == [(r.conformer_id(), r.energy(), r.status_code()) for r in threaded.conformer_results()]
    assert [row[0] for row in rows] == [0, 1, 2, 3, 4]
    assert repr(serial) == "UffConformerOptimizationResult(conformers=5)"
    for k in range(5):
        assert serial.molecule().coordinates_3d(k) == threaded.molecule().coordinates_3d(k)


OPTIMISATION_CLASSES = [q.UffOptimizationParams, q.UffConformerOptimizationParams, q.MmffOptimizationParams,
                        q.MmffConformerOptimizationParams]


@pytest.mark.parametrize("make", OPTIMISATION_CLASSES, ids=lambda c: c.__name__)
def test_max_iterations_is_a_signed_32_bit_number_stored_as_given(make):
    for value in (-1, 0, 2**31 - 1, -2**31):
        assert make(max_iterations=value).max_iterations == value
    for value in (2**31, -2**31 - 1):
        with pytest.raises(OverflowError):
            make(max_iterations=value)


def test_a_negative_iteration_limit_runs_no_iteration():
    m = acetic_acid(0.0, 2.0)
    for limit in (-1, -2**31):
        one = m.with_uff_optimized_with_params(q.UffOptimizationParams(max_iterations=limit))
        assert (one.status_code(), one.needs_more()) == (1, True)
        assert one.molecule().coordinates_3d(0) == m.coordinates_3d(0)
        assert one.energy() == energy_of(m)
        every = m.with_uff_optimized_confs_with_params(q.UffConformerOptimizationParams(max_iterations=limit))
        none = m.with_uff_optimized_confs_with_params(q.UffConformerOptimizationParams(max_iterations=0))
        assert [(r.energy(), r.status_code()) for r in every.conformer_results()] == \
            [(r.energy(), r.status_code()) for r in none.conformer_results()]
        assert [r.status_code() for r in every.conformer_results()] == [1, 1]
        for k in range(2):
            assert every.molecule().coordinates_3d(k) == m.coordinates_3d(k)


def test_parameter_defaults():
    one = q.UffOptimizationParams()
    assert (one.max_iterations, one.vdw_threshold, one.conformer_id, one.ignore_interfragment_interactions) == (
        1000, 10.0, None, True)
    assert q.UffOptimizationParams(conformer_id=-1).conformer_id is None
    every = q.UffConformerOptimizationParams()
    assert (every.num_threads, every.max_iterations, every.vdw_threshold,
            every.ignore_interfragment_interactions) == (1, 1000, 10.0, True)


@pytest.mark.parametrize("call, message", [
    (lambda m: m.with_uff_optimized_confs_with_params(q.UffConformerOptimizationParams(num_threads=0)),
     "UFF optimization failed: source-backed automatic hardware count unavailable on windows; "
     "use an explicit positive thread count"),
    (lambda m: m.with_uff_optimized_with_params(q.UffOptimizationParams(conformer_id=5)),
     "UFF optimization failed: no stored 3D conformer for selector Some(5)"),
    (lambda m: q.Molecule.from_smiles("CCO").with_uff_optimized(),
     "UFF optimization failed: no stored 3D conformer for selector None"),
])
def test_failures(call, message):
    with pytest.raises(q.OperationError) as caught:
        call(acetic_acid())
    assert caught.value.kind == "UffOptimization"
    assert str(caught.value) == message
    assert isinstance(caught.value.__cause__, q.UffOptimizationError)


@pytest.mark.parametrize("call, variant, requested, text", [
    (lambda m: m.with_uff_optimized_with_params(q.UffOptimizationParams(conformer_id=5)),
     "MissingConformer", 5, "MissingConformer { requested: Some(5) }"),
    (lambda m: q.Molecule.from_smiles("CCO").with_uff_optimized(),
     "MissingConformer", None, "MissingConformer { requested: None }"),
    (lambda m: m.with_uff_optimized_confs_with_params(q.UffConformerOptimizationParams(num_threads=-2**31)),
     "ConformerOptimization", None, "ConformerOptimization"),
])
def test_failure_causes_carry_their_kind_value(call, variant, requested, text):
    with pytest.raises(q.OperationError) as caught:
        call(acetic_acid())
    cause = caught.value.__cause__
    assert cause.domain == "uff_optimization" and cause.requested == requested
    # `kind` is the class's method reading `_kind`; no instance attribute hides it.
    assert "kind" not in vars(cause)
    kind = cause.kind()
    assert kind is cause._kind
    assert isinstance(kind, q.UffOptimizationErrorKind)
    assert (kind.variant, kind.requested) == (variant, requested)
    assert repr(kind) == f"UffOptimizationErrorKind({text})"
    with pytest.raises(q.OperationError) as again:
        call(acetic_acid())
    assert again.value.__cause__.kind() == kind and not again.value.__cause__.kind() != kind
    assert kind != variant
    with pytest.raises(TypeError):
        hash(kind)
    with pytest.raises(TypeError):
        q.UffOptimizationErrorKind()
