"""Molecule coordinate methods: arrays in through the coordinate reader, one checked operation per
change, lists and conformer snapshots out, and distance matrices. Blocks that no public method
builds (chosen conformer ids, properties, source orders) are in python/tests/ext/test_coordinate_blocks.py."""
import math
import re

import numpy as np
import pytest

import quillmere as q


def ethanol():
    return q.Molecule.from_smiles("CCO")


XYZ = [[0.0, 0.0, 0.0], [1.5, 0.0, 0.0], [2.0, 1.2, 0.3]]


def with_conformers(*flags):
    m = ethanol()
    for flag in flags:
        m = m.with_added_3d_conformer_with_params(XYZ, q.Coordinate3DInputParams(flag))
    return m


def coordinate_state(m):
    block = m.to_builder().coordinates()
    return ([(c.id(), c.coordinates()) for c in block.conformers_2d],
            [(c.id(), c.coordinates(), c.is_3d(), c.props()) for c in block.conformers_3d],
            block.source_conformer_order, block.source_coordinate_dim)


def snapshot(m):
    """Everything the four blocks show: graph, coordinates, properties."""
    return m.to_smiles(), [a.formal_charge() for a in m.atoms()], coordinate_state(m), m.properties().name()


def raises_input_error(call, kind):
    with pytest.raises(q.OperationError) as info:
        call()
    assert info.value.kind == "CoordinateInput"
    cause = info.value.__cause__
    assert type(cause) is q.CoordinateInputError and cause.kind == kind
    assert str(info.value) == "coordinate input error: " + str(cause)
    return cause


# ---- reading the array ---------------------------------------------------------------------------

@pytest.mark.parametrize("coordinates", [
    np.array(XYZ), XYZ, tuple(map(tuple, XYZ)), np.asfortranarray(np.array(XYZ)), np.array(XYZ).T.copy().T,
    np.array(XYZ[::-1])[::-1], np.array(XYZ)[:, ::-1][:, ::-1],
], ids=["c-order", "lists", "tuples", "fortran", "transposed-view", "negative-row-stride", "negative-column-stride"])
def test_array_like_inputs_give_the_same_rows(coordinates):
    assert with_conformers().with_added_3d_conformer(coordinates).coordinates_3d() == XYZ


def test_integer_rows_convert_and_strided_views_are_honoured():
    wide = np.arange(18, dtype=np.int64).reshape(3, 6)
    view = wide[:, ::2]
    got = ethanol().with_added_3d_conformer(view).coordinates_3d()
    assert got == view.astype(float).tolist()


@pytest.mark.parametrize("coordinates, kind, attributes", [
    (np.zeros((4, 3), dtype=np.int32), "RowCount", {"dimension": "3D", "expected": 3, "actual": 4}),
    ([[0, 0, 0]] * 4, "RowCount", {"dimension": "3D", "expected": 3, "actual": 4}),
    (np.zeros((3, 2)), "Shape", {"dimension": "3D", "row": 0, "columns": 2, "expected_columns": "3"}),
    (np.zeros((3, 4)), "Shape", {"dimension": "3D", "row": 0, "columns": 4, "expected_columns": "3"}),
])
def test_shape_refusals_are_coordinate_input_errors_without_a_cause(coordinates, kind, attributes):
    m = with_conformers(True)
    with pytest.raises(q.CoordinateInputError) as info:
        m.with_3d_coordinates(coordinates)
    assert (info.value.kind, info.value.domain, info.value.__cause__) == (kind, "coordinate_input", None)
    assert {k: getattr(info.value, k) for k in attributes} == attributes
    if kind == "Shape":
        assert str(info.value) == f"3D coordinates must have shape (num_atoms, 3); row 0 has {attributes['columns']} columns"


@pytest.mark.parametrize("coordinates", [np.zeros(9), [["a", "b", "c"]] * 3, "xyz", None])
def test_what_is_no_two_dimensional_numeric_array_is_a_type_error(coordinates):
    with pytest.raises(TypeError, match=r"^3D coordinates must be a 2D numeric array: .+"):
        with_conformers(True).with_3d_coordinates(coordinates)


def test_a_molecule_without_atoms_takes_zero_rows_of_three():
    empty = q.Molecule.new()
    assert empty.with_added_3d_conformer(np.zeros((0, 3))).num_3d_conformers() == 1
    with pytest.raises(q.CoordinateInputError) as info:
        empty.with_added_3d_conformer(np.zeros((0, 2)))
    assert (info.value.kind, info.value.row, info.value.columns) == ("Shape", 0, 2)


def test_a_nan_is_found_by_the_operation_with_its_row_and_column():
    rows = np.array(XYZ)
    rows[2, 1] = math.nan
    rows[2, 2] = math.inf
    for call in (lambda: with_conformers(True).with_3d_coordinates(rows),
                 lambda: ethanol().with_added_3d_conformer(rows),
                 lambda: ethanol().with_only_3d_conformer(rows)):
        cause = raises_input_error(call, "NonFinite")
        assert (cause.dimension, cause.row, cause.column) == ("3D", 2, 1)
        assert str(cause) == "3D coordinates contains a non-finite value at row 2, column 1"


# ---- replacing, adding, keeping one, clearing --------------------------------------------------

def test_replacing_needs_a_conformer_of_that_id():
    cause = raises_input_error(lambda: ethanol().with_3d_coordinates(XYZ), "ConformerNotFound")
    assert str(cause) == "no 3D conformer with id 0; 0 conformers stored"
    assert (cause.conformer_id, cause.count) == (0, 0)
    m = with_conformers(False).with_3d_coordinates_with_params(np.array(XYZ) * 2, q.Replace3DCoordinatesParams(0))
    (conformer,) = m.conformers_3d()
    assert (conformer.id(), conformer.is_3d(), conformer.coordinates()) == (0, False, (np.array(XYZ) * 2).tolist())


def test_adding_returns_the_position_and_keeping_one_returns_zero():
    m = ethanol().with_2d_coordinate_block([[0, 0], [1, 0], [2, 0]])
    assert m.add_3d_conformer_(XYZ) == 0
    assert m.add_3d_conformer_with_params_(XYZ, q.Coordinate3DInputParams(is_3d=False)) == 1
    assert [c.id() for c in m.conformers_3d()] == [0, 1]
    assert m.num_3d_conformers() == 2
    assert m.set_only_3d_conformer_(XYZ) == 0
    assert [c.id() for c in m.conformers_3d()] == [0]
    assert m.set_only_3d_conformer_with_params_(XYZ, q.Coordinate3DInputParams(False)) == 0
    assert m.has_2d_coordinates() and m.coordinates_2d() == [[0, 0], [1, 0], [2, 0]]
    _, _, order, dim = coordinate_state(m)
    assert order == [q.CoordinateDimension.TwoD, q.CoordinateDimension.ThreeD] and dim == q.CoordinateDimension.TwoD


@pytest.mark.parametrize("flags, dim", [
    ((False,), "TwoD"), ((True,), "ThreeD"), ((True, False), "ThreeD"), ((False, False), "TwoD"),
])
def test_the_source_dimension_follows_the_flags_of_the_3d_conformers(flags, dim):
    assert coordinate_state(with_conformers(*flags))[3] == getattr(q.CoordinateDimension, dim)


def test_clearing_keeps_the_2d_layout():
    m = with_conformers(True).with_2d_coordinate_block([[0, 0], [1, 0], [2, 0]])
    before = m.conformers_3d()
    assert m.clear_3d_conformers_() is None
    assert m.conformers_3d() == [] and m.num_3d_conformers() == 0
    assert m.coordinates_2d() == [[0, 0], [1, 0], [2, 0]]
    assert before[0].id() == 0 and before[0].coordinates() == XYZ
    assert coordinate_state(m)[2:] == ([q.CoordinateDimension.TwoD], q.CoordinateDimension.TwoD)
    assert coordinate_state(ethanol().with_cleared_3d_conformers()) == coordinate_state(ethanol())


# ---- the 2D layout ----------------------------------------------------------------------------

@pytest.mark.parametrize("rows, policy, kind", [
    ([[0, 0, 1e-12], [1, 0, 0], [2, 0, -1e-12]], "RequireZero", None),
    ([[0, 0, 2e-12], [1, 0, 0], [2, 0, 0]], "RequireZero", "NonZeroZ"),
    ([[0, 0, 5.0], [1, 0, 9.0], [2, 0, 0]], "Ignore", None),
    ([[0, 0], [1, 0], [2, 0]], "Error", None),
    ([[0, 0, 0], [1, 0, 0], [2, 0, 0]], "Error", "ThreeColumnsForbidden"),
    ([[0, 0, math.nan], [1, 0, 0], [2, 0, 0]], "Ignore", "NonFinite"),
])
def test_the_z_policy(rows, policy, kind):
    params = q.Coordinate2DInputParams(getattr(q.CoordinateZPolicy, policy))
    call = lambda: ethanol().with_2d_coordinate_block_with_params(rows, params)  # noqa: E731
    if kind is None:
        assert call().coordinates_2d() == [r[:2] for r in rows]
        return
    cause = raises_input_error(call, kind)
    expected = {
        "NonZeroZ": "2D coordinates require zero z values but row 0 has z=",
        "ThreeColumnsForbidden": "2D coordinates received 3 columns while z_policy='error'",
        "NonFinite": "2D coordinates contains a non-finite value at row 0, column 2",
    }[kind]
    assert str(cause).startswith(expected)
    if kind == "NonZeroZ":
        assert (cause.row, cause.z) == (0, 2e-12)


def test_2d_rows_replace_the_layout_and_keep_the_3d_conformers():
    m = with_conformers(True, True)
    out = m.with_2d_coordinate_block(np.array([[0.0, 1.0], [2.0, 3.0], [4.0, 5.0]]))
    two_d, three_d, order, dim = coordinate_state(out)
    assert two_d == [(0, [[0.0, 1.0], [2.0, 3.0], [4.0, 5.0]])]
    assert three_d == coordinate_state(m)[1]
    assert order == [q.CoordinateDimension.ThreeD] * 2 + [q.CoordinateDimension.TwoD]
    assert dim == q.CoordinateDimension.TwoD
    again = out.with_2d_coordinate_block([[9, 9], [9, 9], [9, 9]])
    assert coordinate_state(again)[0] == [(0, [[9, 9], [9, 9], [9, 9]])]
    assert ethanol().coordinates_2d() is None and not ethanol().has_2d_coordinates()


def test_2d_shape_refusals_name_the_2d_label():
    with pytest.raises(q.CoordinateInputError) as info:
        ethanol().with_2d_coordinate_block(np.zeros((3, 4)))
    assert (info.value.dimension, info.value.expected_columns) == ("2D", "2 or 3")
    with pytest.raises(TypeError, match=r"^2D coordinates must be a 2D numeric array: "):
        ethanol().set_2d_coordinates_(np.zeros(6))
    assert q.Molecule.new().with_2d_coordinate_block_with_params(
        np.zeros((0, 3)), q.Coordinate2DInputParams(q.CoordinateZPolicy.Error)).has_2d_coordinates()


# ---- one atom -----------------------------------------------------------------------------------

def raises_transform(call, message):
    with pytest.raises(q.OperationError) as info:
        call()
    assert (info.value.kind, str(info.value)) == ("Transform", "coordinate transform failed: " + message)
    assert type(info.value.__cause__) is ValueError and str(info.value.__cause__) == message


@pytest.mark.parametrize("flags, atom, position, params, message", [
    ((True,), 3, (0, 0, 0), None, "atom 3 in role atom is out of range for 3 atoms"),
    ((True,), 0, (1.0, math.nan, math.inf), None, "point position has a non-finite y coordinate"),
    ((), 0, (0, 0, 0), None, "coordinate block has no 3D conformer"),
    ((False, False), 0, (0, 0, 0), None, "coordinate block has no 3D conformer"),
    ((True, True), 0, (0, 0, 0), 7, "3D conformer id 7 was not found"),
])
def test_atom_position_refusals(flags, atom, position, params, message):
    m = with_conformers(*flags)
    if params is None:
        raises_transform(lambda: m.with_atom_position(atom, position), message)
    else:
        raises_transform(lambda: m.with_atom_position_with_params(atom, position, q.AtomPositionParams(conformer_id=params)),
                         message)


def test_atom_position_moves_the_first_flagged_conformer_or_the_one_named():
    m = with_conformers(False, True)
    moved = m.with_atom_position(1, [7, 8, 9])
    assert moved.coordinates_3d(0) == XYZ
    assert moved.coordinates_3d(1)[1] == [7.0, 8.0, 9.0]
    named = m.with_atom_position_with_params(2, (4, 5, 6), q.AtomPositionParams(conformer_id=0))
    assert named.coordinates_3d(0)[2] == [4.0, 5.0, 6.0] and named.coordinates_3d(1) == XYZ
    assert m.set_atom_position_(0, np.array([1.0, 2.0, 3.0])) is None
    assert m.coordinates_3d(1)[0] == [1.0, 2.0, 3.0]


@pytest.mark.parametrize("position, error, text", [
    ((1.0, 2.0), ValueError, "expected a sequence of length 3 (got 2)"),
    ((1.0, 2.0, 3.0, 4.0), ValueError, "expected a sequence of length 3 (got 4)"),
    (5.0, TypeError, "Sequence"),
    ((1.0, "y", 3.0), TypeError, None),
])
def test_a_position_that_is_no_three_numbers_fails_in_conversion(position, error, text):
    m = with_conformers(True)
    before = snapshot(m)
    with pytest.raises(error, match=None if text is None else re.escape(text)) as info:
        m.set_atom_position_(0, position)
    assert "while processing 'position'" in getattr(info.value, "__notes__", ["while processing 'position'"])
    assert snapshot(m) == before


def test_atom_position_rejects_negative_and_non_integer_atoms():
    with pytest.raises(OverflowError):
        with_conformers(True).with_atom_position(-1, (0, 0, 0))
    with pytest.raises(TypeError):
        with_conformers(True).with_atom_position(0.5, (0, 0, 0))


# ---- reading conformers back ------------------------------------------------------------------

def test_coordinates_3d_refusals():
    with pytest.raises(q.Coordinate3DReadError) as info:
        ethanol().coordinates_3d()
    e = info.value
    assert (str(e), e.domain, e.kind, e.conformer_id, e.count, e.__cause__) == (
        "no 3D conformer present with ID 0 (0 stored)", "coordinate_read", "ConformerNotFound", 0, 0, None)
    assert isinstance(e, ValueError)
    with pytest.raises(OverflowError):
        with_conformers(True).coordinates_3d(-1)
    with pytest.raises(TypeError) as info:
        with_conformers(True).coordinates_3d(None)
    assert "while processing 'conformer_id'" in info.value.__notes__


def test_read_back_lists_are_fresh_copies():
    m = with_conformers(True)
    rows = m.coordinates_3d()
    rows[0][0] = 99.0
    assert m.coordinates_3d() == XYZ == m.conformers_3d()[0].coordinates()
    assert m.conformers_3d()[0].props() == {}


# ---- pure and in-place forms --------------------------------------------------------------------

P3, P2 = q.Replace3DCoordinatesParams(), q.Coordinate2DInputParams()
C3, AP = q.Coordinate3DInputParams(), q.AtomPositionParams()
ROWS2 = [[0, 0], [1, 0], [2, 0]]
XYZ2 = (np.array(XYZ) * 2).tolist()
BAD = np.array(XYZ)
BAD[0, 0] = math.nan
PAIRS = [  # pure form, in-place form, good arguments, failing arguments
    ("with_3d_coordinates", "set_3d_coordinates_", (XYZ2,), (BAD,)),
    ("with_3d_coordinates_with_params", "set_3d_coordinates_with_params_", (XYZ2, P3),
     (XYZ, q.Replace3DCoordinatesParams(3))),
    ("with_added_3d_conformer", "add_3d_conformer_", (XYZ,), (BAD,)),
    ("with_added_3d_conformer_with_params", "add_3d_conformer_with_params_", (XYZ, C3), (XYZ[:2], C3)),
    ("with_only_3d_conformer", "set_only_3d_conformer_", (XYZ2,), (BAD,)),
    ("with_only_3d_conformer_with_params", "set_only_3d_conformer_with_params_", (XYZ2, C3), (np.zeros((3, 2)), C3)),
    ("with_2d_coordinate_block", "set_2d_coordinates_", (ROWS2,), ([[0, 0], [1, 0], [math.inf, 0]],)),
    ("with_2d_coordinate_block_with_params", "set_2d_coordinates_with_params_", (ROWS2, P2),
     ([[0, 0, 1], [1, 0], [2, 0]], q.Coordinate2DInputParams(q.CoordinateZPolicy.RequireZero))),
    ("with_atom_position", "set_atom_position_", (0, (5, 5, 5)), (3, (5, 5, 5))),
    ("with_atom_position_with_params", "set_atom_position_with_params_", (0, (5, 5, 5), AP),
     (0, (5, 5, 5), q.AtomPositionParams(conformer_id=9))),
    ("with_cleared_3d_conformers", "clear_3d_conformers_", (), None),
]


@pytest.mark.parametrize("pure, in_place, good, bad", PAIRS, ids=[p[0] for p in PAIRS])
def test_pure_forms_keep_the_receiver_and_in_place_forms_change_it_only_on_success(pure, in_place, good, bad):
    m = with_conformers(True)
    before = snapshot(m)
    out = getattr(m, pure)(*good)
    assert isinstance(out, q.Molecule) and snapshot(m) == before and snapshot(out) != before
    target = with_conformers(True)
    if bad is not None:
        with pytest.raises((q.OperationError, q.CoordinateInputError, TypeError, ValueError)):
            getattr(target, in_place)(*bad)
        assert snapshot(target) == before
        with pytest.raises((q.OperationError, q.CoordinateInputError, TypeError, ValueError)):
            getattr(m, pure)(*bad)
    getattr(target, in_place)(*good)
    assert snapshot(target) == snapshot(out)


def test_params_must_be_of_the_named_class():
    with pytest.raises(TypeError, match="params"):
        with_conformers(True).with_3d_coordinates_with_params(XYZ, q.Coordinate3DInputParams())


# ---- parameter classes ------------------------------------------------------------------------

def test_parameter_defaults_and_reads():
    assert q.Coordinate2DInputParams().z_policy is q.CoordinateZPolicy.Ignore
    assert q.Coordinate2DInputParams(z_policy=q.CoordinateZPolicy.Error).z_policy is q.CoordinateZPolicy.Error
    assert (q.Coordinate3DInputParams().is_3d, q.Coordinate3DInputParams(False).is_3d) == (True, False)
    assert (q.Replace3DCoordinatesParams().conformer_id, q.Replace3DCoordinatesParams(2**64 - 1).conformer_id) == (0, 2**64 - 1)
    assert (q.AtomPositionParams().conformer_id, q.AtomPositionParams(conformer_id=4).conformer_id) == (None, 4)
    d = q.DistanceMatrixParams(use_bond_order=True)
    assert (d.use_bond_order, d.use_atom_weights) == (True, False)
    d3 = q.DistanceMatrix3dParams(conformer_id=2, use_atom_weights=True)
    assert (d3.conformer_id, d3.use_atom_weights, q.DistanceMatrix3dParams().conformer_id) == (2, True, None)
    assert q.Replace3DCoordinatesParams.__text_signature__ == "(conformer_id=0)"
    assert q.AtomPositionParams.__text_signature__ == "(*, conformer_id=None)"


@pytest.mark.parametrize("make, error", [
    (lambda: q.Replace3DCoordinatesParams(None), TypeError),
    (lambda: q.Replace3DCoordinatesParams(-1), OverflowError),
    (lambda: q.AtomPositionParams(4), TypeError),
    (lambda: q.DistanceMatrixParams(True), TypeError),
    (lambda: q.Coordinate2DInputParams(0), TypeError),
])
def test_parameter_refusals(make, error):
    with pytest.raises(error):
        make()


# ---- distance matrices ------------------------------------------------------------------------

def square(matrix):
    n = matrix.dimension()
    values = matrix.values()
    return [values[i * n:(i + 1) * n] for i in range(n)]


U = 1e8
TWO_THIRDS = 1 / 1.5


@pytest.mark.parametrize("smiles, params, rows", [
    ("CCO", None, [[0, 1, 2], [1, 0, 1], [2, 1, 0]]),
    ("C1CC1O", None, [[0, 1, 1, 2], [1, 0, 1, 2], [1, 1, 0, 1], [2, 2, 1, 0]]),
    ("C.O", None, [[0, U], [U, 0]]),
    ("CC.O", None, [[0, 1, U], [1, 0, U], [U, U, 0]]),
    ("C=CC#N", (True, False), [[0, 0.5, 1.5, 1.5 + 1 / 3], [0.5, 0, 1, 1 + 1 / 3], [1.5, 1, 0, 1 / 3],
                                [1.5 + 1 / 3, 1 + 1 / 3, 1 / 3, 0]]),
    ("CNO", (False, True), [[1, 1, 2], [1, 6 / 7, 1], [2, 1, 0.75]]),
])
def test_topological_distance_matrices(smiles, params, rows):
    m = q.Molecule.from_smiles(smiles)
    matrix = m.distance_matrix() if params is None else m.distance_matrix_with_params(
        q.DistanceMatrixParams(use_bond_order=params[0], use_atom_weights=params[1]))
    assert np.allclose(square(matrix), rows, rtol=0, atol=1e-12)


def test_bond_orders_in_a_benzene_ring():
    m = q.Molecule.from_smiles("c1ccccc1")
    weighted = square(m.distance_matrix_with_params(q.DistanceMatrixParams(use_bond_order=True)))
    plain = square(m.distance_matrix())
    assert (weighted[0][1], weighted[0][3]) == pytest.approx((TWO_THIRDS, 3 * TWO_THIRDS))
    assert (plain[0][1], plain[0][3]) == (1.0, 3.0)


def test_dense_matrix_get_and_its_edges():
    matrix = ethanol().distance_matrix()
    assert (matrix.dimension(), matrix.get(0, 2), matrix.get(row=2, column=1)) == (3, 2.0, 1.0)
    assert matrix.get(3, 0) is None and matrix.get(0, 3) is None and matrix.get(2**64 - 1, 2**64 - 1) is None
    with pytest.raises(OverflowError):
        matrix.get(-1, 0)
    matrix.values()[0] = 5.0
    assert matrix.values()[0] == 0.0
    empty = q.Molecule.new().distance_matrix()
    assert (empty.dimension(), empty.values()) == (0, [])


def test_geometric_distances_match_numpy():
    m = with_conformers(True).with_added_3d_conformer(np.array(XYZ) * 3)
    rows = np.array(m.coordinates_3d(0))
    expected = np.linalg.norm(rows[:, None, :] - rows[None, :, :], axis=-1)
    assert np.allclose(square(m.distance_matrix_3d()), expected, rtol=0, atol=1e-12)
    second = square(m.distance_matrix_3d_with_params(q.DistanceMatrix3dParams(conformer_id=1)))
    assert np.allclose(second, expected * 3, rtol=0, atol=1e-12)
    weighted = square(m.distance_matrix_3d_with_params(q.DistanceMatrix3dParams(use_atom_weights=True)))
    assert np.allclose(np.diag(weighted), [1.0, 1.0, 0.75])


@pytest.mark.parametrize("molecule, params, kind, attributes", [
    (lambda: ethanol().with_2d_coordinate_block(ROWS2), None, "No3dConformer", {}),
    (lambda: with_conformers(True), q.DistanceMatrix3dParams(conformer_id=9), "ConformerNotFound", {"conformer_id": 9}),
])
def test_geometric_distance_refusals(molecule, params, kind, attributes):
    m = molecule()
    with pytest.raises(q.MatrixError) as info:
        m.distance_matrix_3d() if params is None else m.distance_matrix_3d_with_params(params)
    assert (info.value.kind, info.value.domain) == (kind, "matrices")
    assert {k: getattr(info.value, k) for k in attributes} == attributes


def test_num_3d_conformers_counts():
    assert [with_conformers(*[True] * n).num_3d_conformers() for n in range(4)] == [0, 1, 2, 3]
