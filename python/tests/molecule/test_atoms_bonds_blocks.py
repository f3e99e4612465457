"""The detached topology block a molecule hands out, and the atom and bond descriptions used to
build molecules: independent copies, new objects on every read, constructor checks and text forms."""
import pytest

import quillmere as q


def test_topology_block_holds_the_molecule_rows_and_groups():
    m = q.Molecule.from_smiles("F[C@H](Cl)Br.[Na+] |&1:1|")
    block = m.topology()
    assert [repr(a) for a in block.atoms] == [repr(a) for a in m.atoms()]
    assert [repr(b) for b in block.bonds] == [repr(b) for b in m.bonds()]
    assert block.atoms[4].degree() == 0  # the isolated ion
    assert block.atoms[1].total_hydrogens() == 1
    [group] = block.stereo_groups
    assert group.atoms() == [1]
    assert block.substance_groups == []
    [data] = q.Molecule.from_smiles("CCO |SgD:2:pH:7.4::::|").topology().substance_groups
    assert isinstance(data, q.SubstanceGroup)


def test_every_read_gives_new_objects():
    m = q.Molecule.from_smiles("F[C@H](Cl)Br |&1:1|")
    first, second = m.topology(), m.topology()
    assert first is not second
    assert [repr(a) for a in first.atoms] == [repr(a) for a in second.atoms]
    for name in ("atoms", "bonds", "stereo_groups"):
        a, b = getattr(first, name), getattr(first, name)
        assert a is not b and a[0] is not b[0], name


def test_topology_block_is_a_copy_that_outlives_the_molecule():
    m = q.Molecule.from_smiles("CCO")
    block = m.topology()
    m = q.Molecule.from_smiles("[He]")
    assert [a.atomic_number() for a in block.atoms] == [6, 6, 8]
    assert [b.end() for b in block.bonds] == [1, 2]


def test_topology_block_is_read_only_and_not_constructible():
    block = q.Molecule.new().topology()
    assert block.atoms == [] and block.bonds == [] and block.stereo_groups == [] and block.substance_groups == []
    with pytest.raises(AttributeError):
        block.atoms = []
    with pytest.raises(TypeError):
        q.TopologyBlock()


def test_topology_block_atoms_report_an_impossible_valence_on_read():
    m = q.Molecule.from_smiles_with_params("C(C)(C)(C)(C)C", q.SmilesParseParams(sanitize=False))
    atom = m.topology().atoms[0]
    assert atom.degree() == 5
    with pytest.raises(q.ValenceError):
        atom.explicit_valence()


# --- atom and bond descriptions ---------------------------------------------------------------

@pytest.mark.parametrize("element, text", [
    (q.Element.C, "AtomSpec(element='C')"), (q.Element.DUMMY, "AtomSpec(element='*')"),
    (q.Element.from_atomic_number(118), "AtomSpec(element='Og')"),
])
def test_atom_spec_text(element, text):
    spec = q.AtomSpec(element)
    assert repr(spec) == text and str(spec) == text
    assert repr(q.AtomSpec(element=element)) == text


@pytest.mark.parametrize("args", [(6,), ("C",), (None,), ()])
def test_atom_spec_takes_only_an_element(args):
    with pytest.raises(TypeError) as info:
        q.AtomSpec(*args)
    assert ("'element'" if not args else "'Element'") in str(info.value)


@pytest.mark.parametrize("args, text", [
    ((0, 1, 1), "BondSpec(begin=0, end=1, order='SINGLE')"),
    ((0, 1, q.BondOrder.AROMATIC), "BondSpec(begin=0, end=1, order='AROMATIC')"),
    ((3, 2, 21), "BondSpec(begin=3, end=2, order='ZERO')"),
    ((5, 5, 0), "BondSpec(begin=5, end=5, order='UNSPECIFIED')"),  # the indices are related to nothing
])
def test_bond_spec_text(args, text):
    spec = q.BondSpec(*args)
    assert repr(spec) == text and str(spec) == text


def test_bond_spec_takes_keywords():
    assert repr(q.BondSpec(order=2, end=1, begin=0)) == "BondSpec(begin=0, end=1, order='DOUBLE')"


@pytest.mark.parametrize("args, error, message", [
    ((0, 1, 22), ValueError, "invalid BondOrder code: 22"),
    ((0, 1, -1), ValueError, "invalid BondOrder code: -1"),
    ((0, 1, 2**63), OverflowError, None),
    ((0, 1, 1.0), TypeError, None),
    ((0, 1, "1"), TypeError, None),
    ((-1, 1, "not looked at"), OverflowError, None),
    ((0, 1), TypeError, None),
])
def test_bond_spec_refusals(args, error, message):
    with pytest.raises(error) as info:
        q.BondSpec(*args)
    if message is not None:
        assert str(info.value) == message
        assert type(info.value) is ValueError


def test_bond_spec_signature():
    assert q.BondSpec.__text_signature__ == "(begin, end, order)"
