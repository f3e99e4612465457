"""MoleculeBuilder.from_parts over topology blocks that no public method hands out, through the
test-only module: an adjacency that disagrees with the bonds, and atoms with template attachments."""
import pytest

import qm_error_test as t


def test_a_topology_whose_adjacency_disagrees_with_its_bonds():
    blocks = (t.mismatched_adjacency_topology(), t.coordinate_block(-1), t.Molecule.new().properties())
    message = "adjacency does not match topology"
    b = t.MoleculeBuilder.from_parts(*blocks)
    with pytest.raises(t.OperationError) as info:
        b.add_bond(t.BondSpec(0, 1, 1))
    assert (info.value.kind, str(info.value)) == ("InvalidTopologyEdit", "invalid source topology: " + message)
    for call in (lambda: b.degree(0), b.atoms, b.build):
        with pytest.raises(t.OperationError) as info:
            call()
        assert (info.value.kind, str(info.value)) == ("InvalidTopology", message)
    # Adding an atom still gives the next id: the rows are rebuilt, which mends this adjacency.
    assert t.MoleculeBuilder.from_parts(*blocks).add_atom(t.AtomSpec(t.Element.from_atomic_number(6))) == 2


def test_template_attachments_on_builder_atoms():
    b = t.MoleculeBuilder.from_parts(t.templated_topology(), t.coordinate_block(-1), t.Molecule.new().properties())
    order = b.atoms()[0].template_attachment_order()
    entries = order.entries()
    assert [(e.target(), e.label()) for e in entries] == [(1, "R1"), (2, "R2")]
    assert order.entries()[0] is not entries[0]
    assert b.atoms()[1].template_attachment_order() is None
