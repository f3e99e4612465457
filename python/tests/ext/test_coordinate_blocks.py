"""Coordinate methods of Molecule on coordinate blocks that no public method builds (chosen conformer
ids, conformer properties, source orders), made by the test-only module."""
import pytest

import qm_error_test as t

XYZ = [[0.0, 0.0, 0.0], [1.5, 0.0, 0.0], [2.0, 1.2, 0.3]]
ROWS2 = [[0, 0], [1, 0], [2, 0]]
D2, D3 = t.CoordinateDimension.TwoD, t.CoordinateDimension.ThreeD


def ethanol(two_d=(), three_d=(), order=None):
    """C-C-O; three_d holds ids, or (id, is_3d, props) tuples; order holds 0 (2D) and 1 (3D)."""
    confs = [c if isinstance(c, tuple) else (c, True, {}) for c in three_d]
    block = t.conformer_block(3, list(two_d), confs, order)
    return t.Molecule.from_parts(t.Molecule.from_smiles("CCO").topology(), block, t.Molecule.new().properties())


def state(m):
    block = m.to_builder().coordinates()
    return ([c.id() for c in block.conformers_2d], [c.id() for c in block.conformers_3d],
            block.source_conformer_order, block.source_coordinate_dim)


def input_cause(call, kind):
    with pytest.raises(t.OperationError) as info:
        call()
    assert info.value.kind == "CoordinateInput"
    assert type(info.value.__cause__) is t.CoordinateInputError and info.value.__cause__.kind == kind
    return info.value.__cause__


def test_replacing_takes_the_conformer_of_the_requested_id():
    m = ethanol(three_d=[(4, False, {"energy": "1.5"})])
    cause = input_cause(lambda: m.with_3d_coordinates(XYZ), "ConformerNotFound")
    assert (cause.conformer_id, cause.count) == (0, 1)
    (c,) = m.with_3d_coordinates_with_params(XYZ, t.Replace3DCoordinatesParams(4)).conformers_3d()
    assert (c.id(), c.is_3d(), c.props(), c.coordinates()) == (4, False, {}, XYZ)
    assert m.conformers_3d()[0].props() == {"energy": "1.5"}


@pytest.mark.parametrize("source, rows, params, result", [
    # (2D ids, 3D ids, order), rows, z policy, (2D ids, 3D ids, order)
    (([3, 7], [], None), ROWS2, None, ([0], [], [D2])),
    (([0, 1], [0], [0, 1, 0]), ROWS2, None, ([0], [0], [D3, D2])),
    (([], [0, 1], None), [[0, 0, 9], [1, 0, 9], [2, 0, 9]], None, ([0], [0, 1], [D3, D3, D2])),
])
def test_2d_rows_give_one_conformer_with_id_zero_after_the_3d_markers(source, rows, params, result):
    two_d, three_d, order = source
    out = ethanol(two_d, three_d, order).with_2d_coordinate_block(rows)
    assert state(out) == result + (D2,)


@pytest.mark.parametrize("three_d, order, position, new_id", [
    ([], None, 0, 0),
    ([5], None, 1, 6),
    ([0, 1, 4], None, 3, 5),
    ([2**64 - 2], [0, 1], 1, 2**64 - 1),
])
def test_adding_takes_the_largest_id_plus_one(three_d, order, position, new_id):
    m = ethanol([0], three_d, order)
    assert m.add_3d_conformer_(XYZ) == position
    assert [c.id() for c in m.conformers_3d()][-1] == new_id


def test_adding_after_the_largest_id_overflows_and_changes_nothing():
    m = ethanol(three_d=[2**64 - 1])
    before = state(m)
    cause = input_cause(lambda: m.add_3d_conformer_(XYZ), "ConformerIdOverflow")
    assert (cause.max_id, str(cause)) == (2**64 - 1, "3D conformer identifier overflow after 18446744073709551615")
    assert state(m) == before


def test_keeping_only_one_and_clearing_follow_the_source_order():
    m = ethanol([0, 1], [3, 8], [0, 1, 0, 1])
    assert m.set_only_3d_conformer_(XYZ) == 0
    assert state(m) == ([0, 1], [0], [D2, D2, D3], D3)
    cleared = ethanol([0, 1], [0], [0, 1, 0]).with_cleared_3d_conformers()
    assert state(cleared) == ([0, 1], [], [D2, D2], D2)
    assert state(ethanol([], [0], [1]).with_cleared_3d_conformers()) == ([], [], [], None)


def test_coordinates_3d_reads_the_exact_id():
    m = ethanol(three_d=[5])
    with pytest.raises(t.Coordinate3DReadError) as info:
        m.coordinates_3d()
    assert (str(info.value), info.value.conformer_id, info.value.count) == (
        "no 3D conformer present with ID 0 (1 stored)", 0, 1)
    assert m.coordinates_3d(5) == m.conformers_3d()[0].coordinates()
    assert len(m.coordinates_3d(conformer_id=5)) == 3


def test_conformer_properties_come_out_in_key_order():
    m = ethanol(three_d=[(0, True, {"b": "2", "a": "1", "c": "é"})])
    assert list(m.conformers_3d()[0].props().items()) == [("a", "1"), ("b", "2"), ("c", "é")]

