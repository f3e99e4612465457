"""Ring-system templates of the 2D layout from Python: the cage and the two bridged systems drawn
from their templates, the polygon layout with templates off or with fixed atoms, and a broken
template text reported through the operation."""
import itertools
import math

import pytest

import quillmere as q

TEMPLATED = {
    # SMILES: the template's own drawing, in its atom order
    "C12C3C4C1C5C2C3C45": [(-4.87, 2.71), (-4.87, 4.42), (-3.16, 4.42), (-3.16, 2.71), (-3.89, 1.9), (-5.6, 1.9),
                           (-5.6, 3.61), (-3.89, 3.61)],
    "C1CC2CC1C2": [(0.562, 0.77), (0.562, -0.77), (-0.9027, -1.2459), (-1.8079, 0), (-0.9027, 1.2459),
                   (-0.5912, 0)],
    "C1CC2CCC1C2": [(0.71, 1.22976), (-0.71, 1.22976), (-1.42, 0), (-0.71, -1.22976), (0.71, -1.22976), (1.42, 0),
                    (0, 0.5)],
}


def distances(points):
    return sorted(math.dist(a, b) for a, b in itertools.combinations(points, 2))


def laid_out(smiles, **params):
    return q.Molecule.from_smiles(smiles).with_2d_coordinates_with_params(q.Coordinate2DParams(**params))


@pytest.mark.parametrize("smiles", sorted(TEMPLATED))
def test_templates_draw_cages_and_bridged_systems(smiles):
    on = laid_out(smiles, use_ring_templates=True).coordinates_2d()
    off = laid_out(smiles).coordinates_2d()
    assert distances(on) == pytest.approx(distances(TEMPLATED[smiles]), abs=1e-9)
    assert distances(off) != pytest.approx(distances(TEMPLATED[smiles]), abs=1e-3)
    # Two atoms of the system in the coordinate map: polygons, as with templates off.
    fixed = {0: [0.0, 0.0], 1: [1.5, 0.0]}
    assert laid_out(smiles, use_ring_templates=True, coordinate_map=fixed).coordinates_2d() == \
        laid_out(smiles, coordinate_map=fixed).coordinates_2d()


def test_a_broken_template_text_fails_only_when_templates_are_asked_for():
    t = pytest.importorskip("qm_error_test")
    cubane = t.Molecule.from_smiles("C12C3C4C1C5C2C3C45")
    t.replace_ring_templates("[!#200]1-[!#200 |(0,0,)|\r\n")
    try:
        assert len(cubane.with_2d_coordinates().coordinates_2d()) == 8
        with pytest.raises(t.OperationError) as caught:
            cubane.with_2d_coordinates_with_params(t.Coordinate2DParams(use_ring_templates=True))
    finally:
        t.replace_ring_templates(None)
    assert caught.value.kind == "Coordinate2D"
    assert str(caught.value).startswith(
        "2D coordinate generation failed: template loading failed: invalid default template row 0: ")
    assert not cubane.has_2d_coordinates()
    assert len(cubane.with_2d_coordinates_with_params(t.Coordinate2DParams(use_ring_templates=True))
               .coordinates_2d()) == 8
