"""CXSMILES from Python: the parameter classes with their defaults, the coordinate selection, and the
Molecule methods, including their errors and a round trip through reading."""
import pytest

import quillmere as q

F = q.CxSmilesFields


def test_write_params_defaults_and_getters():
    p = q.CxSmilesWriteParams()
    assert q.CxSmilesWriteParams.__text_signature__ == "(*, smiles=None, fields=None, coordinate_selection=None)"
    assert p.fields.bits() == F.ALL.bits() == 0x7FFFFFFF
    assert p.fields is not p.fields
    assert p.smiles.canonical is True and p.smiles.do_isomeric_smiles is True
    assert isinstance(p.coordinate_selection, q.CxCoordinateSelection)

    chosen = q.CxSmilesWriteParams(smiles=q.SmilesWriteParams(canonical=False), fields=F.COORDS | F.RADICALS,
                                   coordinate_selection=q.CxCoordinateSelection.two_d(7))
    assert chosen.smiles.canonical is False
    assert chosen.fields.bits() == 12
    assert F.ALL.contains(F.COORDS) and not F.ALL_BUT_COORDS.contains(F.COORDS)


@pytest.mark.parametrize("kwargs", [{"fields": 4}, {"smiles": True}, {"coordinate_selection": "auto"},
                                    {"no_such": 1}])
def test_write_params_refusals(kwargs):
    with pytest.raises(TypeError):
        q.CxSmilesWriteParams(**kwargs)
    with pytest.raises(TypeError):
        q.CxSmilesWriteParams(q.SmilesWriteParams())


def test_coordinate_selection_constructors():
    assert q.CxCoordinateSelection.auto() is not q.CxCoordinateSelection.auto()
    q.CxCoordinateSelection.three_d(2**64 - 1)
    with pytest.raises(OverflowError):
        q.CxCoordinateSelection.two_d(-1)
    with pytest.raises(TypeError):
        q.CxCoordinateSelection.three_d(1.5)
    with pytest.raises(TypeError):
        q.CxCoordinateSelection()


def test_fragment_params_defaults_and_getters():
    p = q.FragmentCxSmilesWriteParams([0, 1])
    assert q.FragmentCxSmilesWriteParams.__text_signature__ == (
        "(atoms, *, cx=None, bonds=None, atom_symbols=None, bond_symbols=None)")
    assert p.atoms == [0, 1]
    assert p.bonds is None and p.atom_symbols is None and p.bond_symbols is None
    assert p.cx.fields.bits() == F.ALL.bits() and p.cx.smiles.canonical is True
    full = q.FragmentCxSmilesWriteParams([], cx=q.CxSmilesWriteParams(fields=F.NONE), bonds=[], atom_symbols=["A"],
                                         bond_symbols=[])
    assert full.atoms == [] and full.bonds == [] and full.atom_symbols == ["A"] and full.cx.fields.bits() == 0
    with pytest.raises(TypeError):
        q.FragmentCxSmilesWriteParams("01")
    with pytest.raises(TypeError):
        q.FragmentCxSmilesWriteParams([0], cx=q.SmilesWriteParams())


ROUND_TRIPS = [
    ("CCO |(0,0,;1.5,0,;2.25,-1.299,)|", "CCO |(0,0,;1.5,0,;2.25,-1.299,)|"),
    ("C[C@@H](O)[C@H](C)N |o1:1,3|", "C[C@H](N)[C@@H](C)O |o1:1,3|"),
    # The group's first centre has no sense to orient by; the next one decides, on every write.
    ("C[C@OH](N)[C@@H](C)O |o1:1,3|", "C[C@OH](N)[C@H](C)O |^1:1,o1:1,3|"),
    ("CCO |$a;;b$|", "CCO |$a;;b$|"),
    ("CCCC |SgD:1,2:MW:12,13::::|", "CCCC |SgD:1,2:MW:12,13::::|"),
    ("*CC(*)C |Sg:n:1,2:n:ht:::|", "*CC(*)C |Sg:n:1,2:n:ht:::|"),
    ("CCC |LN:1:1.3|", "CCC |LN:1:1.3|"),
    ("CCO |$a&#59;b;;$|", "CCO |$a&#59;b;;$|"),
]


@pytest.mark.parametrize("text, written", ROUND_TRIPS)
def test_round_trip(text, written):
    m = q.Molecule.from_smiles(text)
    assert m.to_cx_smiles() == written
    assert m.to_cx_smiles_with_params(q.CxSmilesWriteParams()) == written
    assert m.to_cx_smiles_with_params(q.CxSmilesWriteParams(coordinate_selection=q.CxCoordinateSelection.auto())) \
        == written
    assert q.Molecule.from_smiles(written).to_cx_smiles() == written


def test_fields_and_selection_reach_the_writer():
    m = q.Molecule.from_smiles("CCO |(0,0,;1.5,0,;2.25,-1.299,),$a;;b$|")
    assert m.to_cx_smiles_with_params(q.CxSmilesWriteParams(fields=F.NONE)) == "CCO"
    assert m.to_cx_smiles_with_params(q.CxSmilesWriteParams(fields=F.ALL_BUT_COORDS)) == "CCO |$a;;b$|"
    assert q.Molecule.new().to_cx_smiles() == ""


def test_write_errors():
    m = q.Molecule.from_smiles("CCO |(0,0,;1.5,0,;2.25,-1.299,)|")
    with pytest.raises(q.SmilesWriteError) as e:
        m.to_cx_smiles_with_params(q.CxSmilesWriteParams(coordinate_selection=q.CxCoordinateSelection.two_d(7)))
    assert str(e.value) == "SMILES serialization failed: requested CX coordinate set TwoD { id: 7 } is unavailable"
    assert e.value.kind == "Write" and e.value.domain == "smiles"
    with pytest.raises(TypeError):
        m.to_cx_smiles_with_params(q.SmilesWriteParams())


def test_fragment_cx_smiles():
    m = q.Molecule.from_smiles("CCON |(0,0,;1,0,;2,1,;3,1,),$;;;R$|")
    assert m.to_fragment_cx_smiles([0, 1]) == "CC |(0,0,;1,0,)|"
    assert m.to_fragment_cx_smiles_with_params(q.FragmentCxSmilesWriteParams([0, 1])) == "CC |(0,0,;1,0,)|"
    none = q.FragmentCxSmilesWriteParams([2, 3], cx=q.CxSmilesWriteParams(fields=F.NONE))
    assert m.to_fragment_cx_smiles_with_params(none) == m.to_fragment_smiles([2, 3])
    with pytest.raises(q.SmilesWriteError) as e:
        m.to_fragment_cx_smiles([])
    assert e.value.kind == "Fragment"
    assert str(e.value) == "fragment SMILES serialization failed: no atoms provided"


@pytest.mark.parametrize("text, plain", [
    ("CCO |zz:1|", "CCO"),            # a field the reader does not know
    ("CCO |ctu:1|", "CCO"),           # double-bond marks on bonds that are no double bonds
    ("CCO |c:0,1|", "CCO"),
    ("C=C |t:0|", "C=C"),             # a double bond whose ends have no other neighbour
])
def test_fields_the_reader_drops_leave_the_molecule_and_say_nothing(recwarn, text, plain):
    recwarn.clear()
    read = q.Molecule.from_smiles(text)
    assert not recwarn.list
    assert read.to_cx_smiles() == q.Molecule.from_smiles(plain).to_cx_smiles()


def test_a_value_the_reader_replaces_warns(recwarn):
    recwarn.clear()
    assert q.Molecule.from_smiles("*CC* |Sg:n:1,2:n:xx|").to_cx_smiles() == "*CC* |Sg:n:1,2:n:eu:::|"
    assert [str(w.message) for w in recwarn] == ["unrecognized CXSMILES CONNECT value: 'xx'. Assuming 'eu'"]
    assert recwarn.list[0].category is RuntimeWarning


# The key stereoisomer and tautomer enumeration compare structures by is the canonical SMILES of
# the default parameters, which leaves a drawing's wedges, hashes and wavy bonds out as every plain
# SMILES does; a molecule read with them is enumerated as the same molecule read without them.
@pytest.mark.parametrize("text", ["C[C@H](F)Cl |wU:1.0|", "C[C@H](F)C(=O)CC |wD:1.0|", "CC=CC |w:1.0|"])
def test_drawing_marks_take_no_part_in_the_enumeration_keys(text):
    marked, plain = q.Molecule.from_smiles(text), q.Molecule.from_smiles(text.split(" ")[0])
    assert any(b.direction() != q.BondDirection.NONE for b in marked.bonds())
    for enumerate_ in (lambda m: m.enumerate_stereoisomers(), lambda m: m.enumerate_tautomers()):
        assert [x.to_smiles() for x in enumerate_(marked)] == [x.to_smiles() for x in enumerate_(plain)]


def mirror_text(text):
    """The text with "@" and "@@" exchanged in its SMILES part."""
    smiles, _, fields = text.partition(" ")
    return " ".join([smiles.replace("@@", "\0").replace("@", "@@").replace("\0", "@")] + ([fields] if fields else []))


# Stereo groups over centres whose stereo is the cis/trans of a ring: a group holding part of a
# ring's set of such centres must keep the cis/trans it was read with from whichever atom the text
# starts, as the canonical text keeps it.
RING_GROUPS = [
    "C[C@@H]1CC[C@H](O)CC1 |o1:1|",
    "C[C@@H]1CC[C@H](O)CC1 |&1:1|",
    "C[C@@H]1CC[C@H](O)CC1 |o1:4|",
    "C[C@@H]1CC[C@H](O)CC1 |o1:1,4|",
    "C[C@@H]1CC[C@H](O)CC1 |o1:1,&1:4|",
    "C[C@@H]1C[C@H](O)C1 |o1:1|",
    "C[C@@H]1CCC[C@H](O)CCC1 |o1:1|",
    "C[C@@H]1CC[C@H](C[C@H](O)CC)CC1 |o1:1,6|",
    "C[C@@H]1CC[C@H](O)CC1.C[C@H](O)CC |o1:1,&1:10|",
    "C[C@@H]1C[C@H](O)CCC1 |o1:1|",  # true centres beside them
]


def rooted_writes_read_back(m, canonical, write):
    for root in range(m.num_atoms()):
        written = write(m, q.CxSmilesWriteParams(smiles=q.SmilesWriteParams(rooted_at_atom=root)))
        assert q.Molecule.from_smiles(written).to_cx_smiles() == canonical, (root, written)


@pytest.mark.parametrize("text", RING_GROUPS + [mirror_text(t) for t in RING_GROUPS])
def test_a_group_over_ring_cis_trans_reads_back_from_every_root(text):
    read = q.Molecule.from_smiles(text)
    for m in [read, q.Molecule.from_mol(read.to_mol()), read.with_hydrogens()]:
        canonical = q.Molecule.from_smiles(m.to_cx_smiles()).to_cx_smiles()
        rooted_writes_read_back(m, canonical, q.Molecule.to_cx_smiles_with_params)


# The rows of one piece whose centres are all ring cis/trans (a root needs a text of one piece).
ONE_RING_GROUPS = RING_GROUPS[:7]


@pytest.mark.parametrize("text", ONE_RING_GROUPS + [mirror_text(t) for t in ONE_RING_GROUPS])
def test_a_group_over_ring_cis_trans_written_as_a_fragment_reads_back_from_every_root(text):
    m = q.Molecule.from_smiles(text)
    every = list(range(m.num_atoms()))
    rooted_writes_read_back(m, m.to_cx_smiles(), lambda m, p: m.to_fragment_cx_smiles_with_params(
        q.FragmentCxSmilesWriteParams(every, cx=p)))
