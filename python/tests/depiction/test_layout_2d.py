"""The 2D layout from Python: Coordinate2DParams, the four layout methods of Molecule, the
conformer they store and how a failed layout is raised."""
import math

import pytest

import quillmere as q


def test_benzene_is_a_regular_hexagon_in_a_new_molecule():
    m = q.Molecule.from_smiles("c1ccccc1")
    laid = m.with_2d_coordinates()
    assert not m.has_2d_coordinates()
    points = laid.coordinates_2d()
    assert len(points) == 6 and all(len(p) == 2 for p in points)
    centre = [sum(p[i] for p in points) / 6 for i in (0, 1)]
    for i in range(6):
        assert math.dist(points[i], points[(i + 1) % 6]) == pytest.approx(1.5)
        assert math.dist(points[i], centre) == pytest.approx(1.5)
    [conformer] = laid.to_builder().coordinates().conformers_2d
    assert conformer.id() == 0
    assert conformer.props() == {}
    assert conformer.coordinates() == points


def test_in_place_forms_and_keeping_earlier_layouts():
    m = q.Molecule.from_smiles("CCO")
    assert m.compute_2d_coordinates_() is None
    first = m.coordinates_2d()
    assert m.to_builder().coordinates().conformers_2d[0].id() == 0
    keep = q.Coordinate2DParams(clear_existing_2d=False)
    m.compute_2d_coordinates_with_params_(keep)
    assert [c.id() for c in m.to_builder().coordinates().conformers_2d] == [0, 1]
    assert m.coordinates_2d() == first  # the first 2D conformer added
    again = m.with_2d_coordinates_with_params(q.Coordinate2DParams())
    assert [c.id() for c in again.to_builder().coordinates().conformers_2d] == [0]


def test_a_map_key_beyond_the_atoms_raises_and_leaves_the_receiver():
    m = q.Molecule.from_smiles("CCO")
    params = q.Coordinate2DParams({3: (1.0, 2.0)})
    inner = "fragment layout failed: atom 3 is out of range for 3 atoms"
    for call in (lambda: m.with_2d_coordinates_with_params(params),
                 lambda: m.compute_2d_coordinates_with_params_(params)):
        with pytest.raises(q.OperationError) as raised:
            call()
        assert raised.value.kind == "Coordinate2D"
        assert str(raised.value) == "2D coordinate generation failed: " + inner
        cause = raised.value.__cause__
        assert type(cause) is ValueError and str(cause) == inner
    assert not m.has_2d_coordinates()


def test_a_one_atom_map_moves_the_layout_onto_its_point():
    m = q.Molecule.from_smiles("CC(C)O")
    plain = m.with_2d_coordinates().coordinates_2d()
    moved = m.with_2d_coordinates_with_params(q.Coordinate2DParams({0: [10, 5]})).coordinates_2d()
    assert moved[0] == [10.0, 5.0]
    shift = [moved[0][i] - plain[0][i] for i in (0, 1)]
    for a, b in zip(plain, moved):
        assert [b[i] - a[i] for i in (0, 1)] == pytest.approx(shift)


def test_parameter_defaults_and_reads():
    p = q.Coordinate2DParams()
    assert p.coordinate_map == {} and q.Coordinate2DParams(None).coordinate_map == {}
    assert p.clear_existing_2d is True
    assert not (p.canonical_orientation or p.permute_degree_four or p.force_rdkit or p.use_ring_templates)
    assert (p.flips_per_sample, p.samples, p.sample_seed) == (0, 0, 0)
    p = q.Coordinate2DParams({2: (1.0, 2.0), 0: [3, 4]}, samples=10, sample_seed=-3)
    assert p.coordinate_map == {0: [3.0, 4.0], 2: [1.0, 2.0]}
    assert list(p.coordinate_map) == [0, 2]
    assert (p.samples, p.sample_seed) == (10, -3)


@pytest.mark.parametrize("make, error, text", [
    (lambda: q.Coordinate2DParams({0: (1.0, 2.0, 3.0)}), ValueError, "expected a sequence of length 2 (got 3)"),
    (lambda: q.Coordinate2DParams({-1: (1.0, 2.0)}), OverflowError, None),
    (lambda: q.Coordinate2DParams({0: 5}), TypeError, None),
    (lambda: q.Coordinate2DParams([(0, (1, 2))]), TypeError, None),
    (lambda: q.Coordinate2DParams({}, False), TypeError, None),
    (lambda: q.Coordinate2DParams(samples=-1), OverflowError, None),
    (lambda: q.Coordinate2DParams(flips_per_sample=2**32), OverflowError, None),
    (lambda: q.Coordinate2DParams(sample_seed=2**31), OverflowError, None),
])
def test_parameter_refusals(make, error, text):
    with pytest.raises(error) as raised:
        make()
    if text is not None:
        assert text in str(raised.value)


def test_the_params_argument_must_be_coordinate_2d_params():
    m = q.Molecule.from_smiles("C")
    with pytest.raises(TypeError, match="params"):
        m.with_2d_coordinates_with_params(q.Coordinate2DInputParams())


def test_seeded_sampling_repeats():
    m = q.Molecule.from_smiles("CCCCC(CC)CCCCO")
    params = q.Coordinate2DParams(sample_seed=5, samples=10, flips_per_sample=3)
    assert m.with_2d_coordinates_with_params(params).coordinates_2d() == \
        m.with_2d_coordinates_with_params(params).coordinates_2d()
    salt = q.Molecule.from_smiles("CC(=O)[O-].[Na+]")
    assert len(salt.with_2d_coordinates_with_params(params).coordinates_2d()) == 5
