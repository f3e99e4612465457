"""Molecule.from_parts and Molecule.topology as a round trip, through the test-only module: it
hands out the coordinate blocks that no public method makes yet."""
import pytest

import qm_error_test as t


def test_topology_and_properties_make_the_molecule_again():
    m = t.Molecule.from_smiles("F[C@H](Cl)Br.[Na+] |&1:1|")
    block, props = m.topology(), m.properties()
    again = t.Molecule.from_parts(block, t.coordinate_block(-1), props)
    assert again.to_smiles() == m.to_smiles()
    assert [repr(a) for a in again.atoms()] == [repr(a) for a in m.atoms()]
    assert [repr(b) for b in again.bonds()] == [repr(b) for b in m.bonds()]
    assert [g.atoms() for g in again.topology().stereo_groups] == [[1]]
    # The arguments were copied, not taken: they still build a molecule, and a new block is handed out.
    assert t.Molecule.from_parts(topology=block, coordinates=t.coordinate_block(5), properties=props).to_smiles() \
        == m.to_smiles()
    assert again.topology() is not block


def test_a_fresh_molecule_has_no_cached_valences():
    m = t.Molecule.from_smiles("CC=O")
    again = t.Molecule.from_parts(m.topology(), t.coordinate_block(-1), m.properties())
    with pytest.raises(t.ValenceError) as info:
        again.atom_metadata(recalculate=False)
    assert (info.value.kind, info.value.atom) == ("ExplicitValenceCacheNotInitialized", 0)
    assert [r.total_valence() for r in again.atom_metadata()] == [4, 4, 2]
    empty = t.Molecule.new()
    assert t.Molecule.from_parts(empty.topology(), t.coordinate_block(-1), empty.properties()).atom_metadata(False) == []


def test_a_conformer_of_the_wrong_size_is_refused():
    m = t.Molecule.from_smiles("CCO")
    with pytest.raises(t.OperationError) as info:
        t.Molecule.from_parts(m.topology(), t.coordinate_block(2), m.properties())
    e = info.value
    assert (e.domain, e.kind) == ("operation", "InvalidCoordinates")
    assert str(e) == "2D conformer 0 has 2 coordinate rows, expected 3"


@pytest.mark.parametrize("slot, expected", [(0, "TopologyBlock"), (1, "CoordinateBlock"), (2, "MoleculeProperties")])
def test_arguments_of_the_wrong_class_are_refused(slot, expected):
    m = t.Molecule.from_smiles("C")
    args = [m.topology(), t.coordinate_block(1), m.properties()]
    args[slot] = m
    with pytest.raises(TypeError) as info:
        t.Molecule.from_parts(*args)
    assert f"is not an instance of '{expected}'" in str(info.value)
