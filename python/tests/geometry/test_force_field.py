"""Persistent UFF force fields from Python: positions in and out as arrays, fixed atoms,
evaluations against finite differences, minimisation, independence, defaults and errors."""

import numpy as np
import pytest

import quillmere as q

K = q.MolecularForceFieldErrorKind

# Ethylene glycol's heavy atoms, O C C O, bent out of shape; with hydrogens 10 atoms.
HEAVY = np.array([[0.0, 0.0, 0.0], [1.5, 0.3, 0.0], [2.2, 1.5, 0.4], [3.6, 1.4, 0.9]])


def glycol():
    m = q.Molecule.from_smiles("OCCO").with_added_3d_conformer(HEAVY)
    return m.with_hydrogens_with_params(q.AddHsParams(add_coords=True))


@pytest.fixture
def field():
    return glycol().uff_force_field()


def test_positions_are_an_owned_float64_array(field):
    p = field.positions()
    assert p.shape == (10, 3) and p.dtype == np.float64
    p[0, 0] = 99.0
    assert field.positions()[0, 0] != 99.0
    assert field.position(1) == tuple(field.positions()[1])


def test_energy_and_gradient_agree_with_central_differences(field):
    start = field.positions()
    gradient = field.gradient()
    assert gradient.shape == (10, 3)
    both = field.energy_gradient()
    assert both.energy() == field.energy()
    assert np.array_equal(both.gradient(), gradient)
    h = 1e-5
    for atom in range(10):
        for axis in range(3):
            moved = start.copy()
            moved[atom, axis] += h
            field.set_positions_(moved)
            up = field.energy()
            moved[atom, axis] -= 2 * h
            field.set_positions_(moved)
            down = field.energy()
            numeric = (up - down) / (2 * h)
            assert numeric == pytest.approx(gradient[atom, axis], rel=1e-5, abs=1e-6)
    field.set_positions_(start)


def test_set_positions_accepts_array_forms(field):
    start = field.positions()
    energy = field.energy()
    for form in (np.asfortranarray(start), start.tolist()):
        field.set_positions_(form)
        assert np.array_equal(field.positions(), start)
        assert field.energy() == energy
    field.set_positions_(start[::-1])
    assert np.array_equal(field.positions(), start[::-1])
    field.set_positions_(np.rint(start).astype(np.int64))
    assert np.array_equal(field.positions(), np.rint(start))


@pytest.mark.parametrize("rows, kind, actual, expected", [
    (np.zeros((11, 3)), K.CoordinateCount, 11, 10),
    (np.zeros((10, 4)), K.CoordinateShape, 4, 3),
    (np.zeros(30), K.CoordinateShape, 1, 2),
])
def test_set_positions_refuses_shapes(field, rows, kind, actual, expected):
    before = field.positions()
    with pytest.raises(q.ForceFieldError) as caught:
        field.set_positions_(rows)
    assert caught.value.kind is kind
    assert (caught.value.actual, caught.value.expected) == (actual, expected)
    assert caught.value.domain == "persistent_forcefield"
    assert np.array_equal(field.positions(), before)


def test_fixed_atoms_stay_put(field):
    field.set_fixed_atoms_([3, 1, 3])
    assert field.fixed_atoms() == (1, 3)
    gradient = field.gradient()
    assert not gradient[[1, 3]].any() and gradient.any()
    before = field.positions()
    outcome = field.minimize_(max_iterations=500)
    after = field.positions()
    assert np.array_equal(after[[1, 3]], before[[1, 3]])
    assert not np.array_equal(after, before)
    assert outcome.energy == field.energy()
    with pytest.raises(q.ForceFieldError) as caught:
        field.set_fixed_atoms_([0, 10])
    assert caught.value.kind is K.InvalidFixedAtom and caught.value.atom_index == 10
    assert field.fixed_atoms() == (1, 3)
    field.set_fixed_atoms_([])
    assert field.fixed_atoms() == ()


def test_a_field_with_nothing_free_to_move_is_converged(field):
    # Every atom fixed: the gradient is exactly zero, so the run is done before its first step
    # rather than failing for want of a downhill direction.
    field.set_fixed_atoms_(list(range(10)))
    before = field.positions()
    assert not field.gradient().any()
    outcome = field.minimize_()
    assert (outcome.converged, outcome.iterations, outcome.energy) == (True, 0, field.energy())
    assert np.array_equal(field.positions(), before)


def test_non_finite_coordinate_changes_nothing(field):
    before = field.positions()
    with pytest.raises(q.ForceFieldError) as caught:
        field.set_position_(2, [0.0, float("nan"), 0.0])
    assert caught.value.kind is K.NonFiniteCoordinate
    assert (caught.value.atom_index, caught.value.component) == (2, 1)
    rows = before.copy()
    rows[2, 1] = np.inf
    with pytest.raises(q.ForceFieldError):
        field.set_positions_(rows)
    assert np.array_equal(field.positions(), before)


def test_set_position_refusals(field):
    with pytest.raises(q.ForceFieldError) as caught:
        field.set_position_(0, [1.0, 2.0])
    assert (caught.value.kind, caught.value.actual, caught.value.expected) == (K.CoordinateShape, 2, 3)
    assert caught.value.__cause__ is None
    with pytest.raises(q.ForceFieldError) as caught:
        field.set_position_(0, "xyz")
    assert caught.value.kind is K.CoordinateShape and isinstance(caught.value.__cause__, TypeError)
    with pytest.raises(q.ForceFieldError) as caught:
        field.position(-1)
    assert str(caught.value) == "InvalidAtomIndex: invalid persistent force field input"
    assert isinstance(caught.value.__cause__, OverflowError)


def test_error_text_without_a_source(field):
    with pytest.raises(q.ForceFieldError) as caught:
        field.position(12)
    assert str(caught.value) == (
        "force field InvalidAtomIndex: atom=Some(12), component=None, actual=Some(12), expected=Some(10)")
    assert (caught.value.atom_index, caught.value.actual, caught.value.expected) == (12, 12, 10)


def test_minimisation_outcomes(field):
    before = field.positions()
    energy = field.energy()
    outcome = field.minimize_(max_iterations=0)
    assert (outcome.converged, outcome.iterations, outcome.energy) == (False, 0, energy)
    assert np.array_equal(field.positions(), before)
    with pytest.raises(q.ForceFieldError) as caught:
        field.minimize_(force_tolerance=0.0)
    assert (caught.value.kind, caught.value.component, str(caught.value)) == (
        K.InvalidTolerance, 0, "OptimizerBadTolerance")
    assert np.array_equal(field.positions(), before)
    done = field.minimize_with_params_(q.ForceFieldMinimizeParams(max_iterations=2000))
    assert done.converged and done.energy < energy


def test_fields_are_independent_of_each_other_and_the_molecule():
    m = glycol()
    coordinates = m.coordinates_3d(0)
    one, two = m.uff_force_field(), m.uff_force_field_with_params(q.UffForceFieldParams(conformer_id=0))
    assert one.energy() == two.energy()
    energy = two.energy()
    one.minimize_()
    assert two.energy() == energy
    assert m.coordinates_3d(0) == coordinates
    assert m.uff_force_field().energy() == energy


def test_defaults_and_build_errors():
    minimize = q.ForceFieldMinimizeParams()
    assert (minimize.max_iterations, minimize.force_tolerance, minimize.energy_tolerance) == (200, 1e-4, 1e-6)
    build = q.UffForceFieldParams()
    assert (build.conformer_id, build.vdw_threshold, build.ignore_interfragment_interactions) == (None, 10.0, True)
    flat = q.Molecule.from_smiles("OCCO")
    with pytest.raises(q.UffForceFieldError) as caught:
        flat.uff_force_field()
    assert (caught.value.kind, caught.value.requested) == (K.MissingConformer, None)
    assert str(caught.value) == "no stored 3D conformer for selector None"
    with pytest.raises(q.UffForceFieldError) as caught:
        glycol().uff_force_field(conformer_id=7)
    assert (caught.value.kind, caught.value.requested) == (K.MissingConformer, 7)
    assert str(caught.value).endswith("Some(7)")
    with pytest.raises(TypeError):
        glycol().uff_force_field_with_params(q.ForceFieldMinimizeParams())


def test_one_shot_energy_and_gradient():
    m = glycol()
    field = m.uff_force_field()
    result = m.uff_energy_gradient()
    assert result.energy() == field.energy()
    assert result.gradient() == field.gradient().ravel().tolist()
    same = m.uff_energy_gradient_with_params(q.UffEvaluationParams(conformer_id=0))
    assert same.energy() == result.energy()


def test_uff_parameter_check():
    assert glycol().uff_has_all_molecule_params() is True
    assert q.Molecule.from_smiles("[Na+].[Cl-]").uff_has_all_molecule_params() is True


def test_mmff_force_field_defaults_and_refusals():
    params = q.MmffForceFieldParams()
    assert (params.conformer_id, params.mmff_variant, params.non_bonded_threshold,
            params.ignore_interfragment_interactions) == (None, "MMFF94", 100.0, True)
    assert q.MmffForceFieldParams(mmff_variant="MMFF94s", conformer_id=2).mmff_variant == "MMFF94s"
    with pytest.raises(TypeError, match="params"):
        glycol().mmff_force_field_with_params(q.UffForceFieldParams())
    # Helium has no MMFF type: the molecule is refused before any table or conformer is looked at.
    with pytest.raises(q.MmffForceFieldError) as caught:
        q.Molecule.from_smiles("[He]").mmff_force_field()
    assert caught.value.kind is K.InvalidParameterization


@pytest.mark.skipif(q.Molecule.from_smiles("C").mmff_has_all_molecule_params(),
                    reason="this build carries the MMFF parameter texts")
def test_mmff_force_field_without_parameter_texts_names_the_missing_table():
    m = glycol()
    for build in (lambda: m.mmff_force_field(), lambda: m.mmff_force_field_with_params(q.MmffForceFieldParams())):
        with pytest.raises(q.MmffForceFieldError) as caught:
            build()
        assert caught.value.kind is K.Parameterization
        assert "missing MMFF default data" in str(caught.value)


def test_mmff_energy_gradient_defaults_and_untyped_molecules():
    params = q.MmffEvaluationParams()
    assert (params.mmff_variant, params.non_bonded_threshold, params.conformer_id,
            params.ignore_interfragment_interactions) == ("MMFF94", 100.0, None, True)
    # No MMFF type for helium: no energy and no exception, with or without a conformer.
    assert q.Molecule.from_smiles("[He]").mmff_energy_gradient() is None
    assert q.Molecule.from_smiles("[He]").mmff_energy_gradient_with_params(params) is None


@pytest.mark.skipif(q.Molecule.from_smiles("C").mmff_has_all_molecule_params(),
                    reason="this build carries the MMFF parameter texts")
def test_mmff_energy_gradient_without_parameter_texts_names_the_missing_table():
    m = glycol()
    for evaluate in (m.mmff_energy_gradient, lambda: m.mmff_energy_gradient_with_params(q.MmffEvaluationParams())):
        with pytest.raises(q.OperationError) as caught:
            evaluate()
        assert caught.value.kind == "MmffOptimization"
        assert str(caught.value).startswith("MMFF optimization failed: missing MMFF default data")
        assert isinstance(caught.value.__cause__, q.MmffOptimizationError)


@pytest.mark.parametrize("call, kind, atom_index, cause", [
    (lambda f: f.position(-1), K.InvalidAtomIndex, -1, OverflowError),
    (lambda f: f.position(2**64), K.InvalidAtomIndex, 2**64, OverflowError),
    (lambda f: f.position("x"), K.InvalidAtomIndex, None, TypeError),
    (lambda f: f.set_position_(-3, [0.0, 0.0, 0.0]), K.InvalidAtomIndex, -3, OverflowError),
    (lambda f: f.set_fixed_atoms_([0, -1]), K.InvalidFixedAtom, -1, OverflowError),
    (lambda f: f.set_fixed_atoms_([0, "x"]), K.InvalidFixedAtom, None, TypeError),
])
def test_unusable_atom_indices_are_reported_as_given(field, call, kind, atom_index, cause):
    with pytest.raises(q.ForceFieldError) as caught:
        call(field)
    e = caught.value
    assert e.kind is kind and e.atom_index == atom_index
    assert (e.requested, e.component, e.actual, e.expected) == (None, None, None, None)
    assert e.domain == "persistent_forcefield"
    assert str(e) == f"{repr(kind).split('.')[1]}: invalid persistent force field input"
    assert isinstance(e.__cause__, cause)
    assert field.fixed_atoms() == ()


def test_persistent_error_fields_are_read_only_properties(field):
    import sys
    assert "_persistent_error_properties" in sys.modules
    record = ["requested", "kind", "atom_index", "component", "actual", "expected"]
    for cls, names in [(q.ForceFieldError, record), (q.MmffForceFieldError, record),
                       (q.UffForceFieldError, ["kind", "requested"])]:
        assert all(isinstance(vars(cls)[name], property) for name in names)
    assert not hasattr(q.UffForceFieldError, "atom_index")
    with pytest.raises(q.ForceFieldError) as caught:
        field.position(12)
    e = caught.value
    assert "kind" not in vars(e) and e.kind is e._kind is K.InvalidAtomIndex
    with pytest.raises(AttributeError):
        e.kind = K.Rings
    with pytest.raises(AttributeError):
        q.ForceFieldError("made by hand").kind
    with pytest.raises(q.UffForceFieldError) as caught:
        q.Molecule.from_smiles("OCCO").uff_force_field(conformer_id=5)
    assert (caught.value.kind, caught.value.requested, caught.value.__cause__) == (K.MissingConformer, 5, None)
    assert str(caught.value) == "no stored 3D conformer for selector Some(5)"


def test_mmff_build_error_cause_is_the_same_record_as_a_force_field_error():
    with pytest.raises(q.MmffForceFieldError) as caught:
        q.Molecule.from_smiles("[He]").mmff_force_field()
    e = caught.value
    assert type(e.__cause__) is q.ForceFieldError
    assert str(e.__cause__) == str(e)
    assert (e.__cause__.kind, e.__cause__.atom_index) == (e.kind, e.atom_index)


# conformer_id is a signed 32-bit number, as everywhere else: 2**31 was taken by the four classes
# that read it as a 64-bit one. A negative id is no id.
@pytest.mark.parametrize("make", [q.UffEvaluationParams, q.UffOptimizationParams, q.MmffEvaluationParams,
                                  q.MmffOptimizationParams])
def test_conformer_ids_are_signed_32_bit(make):
    for value in (2**31, -2**31 - 1, 2**63):
        with pytest.raises(OverflowError):
            make(conformer_id=value)
    assert make(conformer_id=2**31 - 1).conformer_id == 2**31 - 1
    assert make(conformer_id=-2**31).conformer_id is None
    assert make(conformer_id=None).conformer_id is None
