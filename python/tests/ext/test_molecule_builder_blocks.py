"""MoleculeBuilder.from_parts over topology blocks that no public method hands out, through the
test-only module: an adjacency that disagrees with the bonds (never made), and atoms with template
attachments."""
import pytest

import qm_error_test as t


def test_a_topology_whose_adjacency_disagrees_with_its_bonds_is_never_made():
    # Refused where the rows would become a block, so no builder is handed one.
    with pytest.raises(ValueError) as info:
        t.mismatched_adjacency_topology()
    assert str(info.value) == "adjacency does not match topology"


def test_template_attachments_on_builder_atoms():
    b = t.MoleculeBuilder.from_parts(t.templated_topology(), t.coordinate_block(-1), t.Molecule.new().properties())
    order = b.atoms()[0].template_attachment_order()
    entries = order.entries()
    assert [(e.target(), e.label()) for e in entries] == [(1, "R1"), (2, "R2")]
    assert order.entries()[0] is not entries[0]
    assert b.atoms()[1].template_attachment_order() is None
