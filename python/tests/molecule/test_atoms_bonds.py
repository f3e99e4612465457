"""Atom, Bond and AtomMetadata snapshots taken from molecules, the atom and bond enumerations, and
the valence, CIP and property errors their getters raise."""
import pickle

import pytest

import quillmere as q

UNSANITIZED = q.SmilesParseParams(sanitize=False)


def mol(smiles, params=None):
    if params is None:
        return q.Molecule.from_smiles(smiles)
    return q.Molecule.from_smiles_with_params(smiles, params)


# --- enumerations -----------------------------------------------------------------------------

@pytest.mark.parametrize("cls, member, value", [
    (q.Hybridization, "UNSPECIFIED", 0), (q.Hybridization, "SP3", 4), (q.Hybridization, "OTHER", 8),
    (q.BondOrder, "UNSPECIFIED", 0), (q.BondOrder, "ONEANDAHALF", 7), (q.BondOrder, "AROMATIC", 12),
    (q.BondOrder, "DATIVEL", 18), (q.BondOrder, "ZERO", 21),
    (q.ChiralTag, "CHI_TETRAHEDRAL_CCW", 2), (q.ChiralTag, "CHI_OCTAHEDRAL", 8),
    (q.BondDirection, "ENDUPRIGHT", 4), (q.BondDirection, "UNKNOWN", 6),
    (q.BondStereo, "STEREOE", 3), (q.BondStereo, "STEREOATROPCCW", 7),
])
def test_integer_enumeration_members_carry_the_stored_codes(cls, member, value):
    assert cls[member] == value
    assert cls(value) is cls[member]


def test_enumerations_have_every_member_in_code_order():
    counts = {q.Hybridization: 9, q.BondOrder: 22, q.ChiralTag: 9, q.BondDirection: 7, q.BondStereo: 8}
    for cls, count in counts.items():
        assert [int(m) for m in cls] == list(range(count))


def test_cip_descriptor_members_are_case_sensitive_texts():
    assert [m.value for m in q.CipDescriptor] == list("RSrsEZezMPmp")
    assert q.CipDescriptor("r") is q.CipDescriptor.r
    assert q.CipDescriptor.r is not q.CipDescriptor.R
    assert q.CipDescriptor.R == "R" and isinstance(q.CipDescriptor.R, str)


def test_enumerations_live_in_the_module_and_pickle():
    for cls in (q.Hybridization, q.BondOrder, q.ChiralTag, q.BondDirection, q.BondStereo, q.CipDescriptor):
        assert cls.__module__ == "quillmere"
        assert cls.__name__ in q.__all__
    assert pickle.loads(pickle.dumps(q.BondOrder.AROMATIC)) is q.BondOrder.AROMATIC
    assert pickle.loads(pickle.dumps(q.CipDescriptor.s)) is q.CipDescriptor.s


# --- atom snapshots ---------------------------------------------------------------------------

# (SMILES, atom, getter -> expected)
ATOM_CASES = [
    ("CCO", 2, dict(element=q.Element.O, atomic_number=8, formal_charge=0, explicit_hydrogens=0, total_hydrogens=1, degree=1,
                    explicit_valence=1, implicit_hydrogens=1, total_valence=2, is_aromatic=False)),
    ("c1ccccc1", 0, dict(atomic_number=6, is_aromatic=True, total_hydrogens=1, degree=2,
                         hybridization=q.Hybridization.SP2)),
    ("[13CH3-]", 0, dict(isotope=13, formal_charge=-1, explicit_hydrogens=3, total_hydrogens=3, degree=0)),
    ("C[NH3+:0]", 1, dict(atom_map=0, formal_charge=1, isotope=None)),
    ("C[NH3+:7]", 1, dict(atom_map=7, no_implicit=True)),
    ("[CH2]C", 0, dict(radical_electrons=1, total_hydrogens=2)),
    ("C", 0, dict(radical_electrons=0, no_implicit=False, total_hydrogens=4, isotope=None, atom_map=None,
                  chiral_tag=q.ChiralTag.CHI_UNSPECIFIED, cip_descriptor=None, cip_neighbor_order=None,
                  cip_rank=None, template_attachment_order=None)),
    ("F[C@H](Cl)Br", 1, dict(chiral_tag=q.ChiralTag.CHI_TETRAHEDRAL_CCW, chiral_tag_code=2,
                             chiral_tag_name="CHI_TETRAHEDRAL_CCW", hybridization=q.Hybridization.SP3,
                             cip_descriptor=q.CipDescriptor.R)),
]


@pytest.mark.parametrize("smiles, index, expected", ATOM_CASES)
def test_atom_getters(smiles, index, expected):
    atom = mol(smiles).atom(index)
    assert atom.id() == index
    for getter, value in expected.items():
        got = getattr(atom, getter)()
        assert got == value, getter
        if isinstance(value, (q.ChiralTag, q.Hybridization, q.CipDescriptor)):
            assert got is value, getter


def test_atoms_lists_every_atom_in_id_order():
    m = mol("CC(=O)[O-]")
    atoms = m.atoms()
    assert [a.id() for a in atoms] == [0, 1, 2, 3]
    assert [a.atomic_number() for a in atoms] == [6, 6, 8, 8]
    assert [a.formal_charge() for a in atoms] == [0, 0, 0, -1]
    assert [a.total_hydrogens() for a in atoms] == [3, 0, 0, 0]


def test_ids_out_of_range_give_none():
    m = mol("CC")
    assert m.atom(2) is None and m.bond(1) is None
    empty = q.Molecule.new()
    assert empty.atoms() == [] and empty.bonds() == [] and empty.atom_metadata() == []
    assert empty.atom(0) is None and empty.bond(0) is None


@pytest.mark.parametrize("call, error", [
    (lambda m: m.atom(-1), OverflowError), (lambda m: m.atom("0"), TypeError),
    (lambda m: m.bond(1.0), TypeError), (lambda m: m.atom_metadata(1), TypeError),
])
def test_bad_arguments_are_refused(call, error):
    with pytest.raises(error):
        call(mol("CC"))


def test_snapshot_classes_cannot_be_instantiated():
    for cls in (q.Atom, q.Bond, q.AtomMetadata):
        with pytest.raises(TypeError):
            cls()


def test_snapshots_outlive_and_ignore_their_molecule():
    m = mol("CCO")
    atom, bond, rows = m.atom(2), m.bond(1), m.atom_metadata()
    m = mol("[Na+]")  # the only reference to the first molecule goes
    assert (atom.atomic_number(), atom.total_hydrogens(), atom.degree()) == (8, 1, 1)
    assert (bond.begin(), bond.end()) == (1, 2)
    assert [r.total_hydrogens() for r in rows] == [3, 2, 1]


def test_snapshots_taken_before_an_in_place_change_keep_their_values():
    m = mol("c1ccccc1")
    atom, bond, block = m.atom(0), m.bond(0), m.topology()
    m.kekulize_bonds_()
    assert m.bond(0).order() is not q.BondOrder.AROMATIC and not m.atom(0).is_aromatic()
    assert atom.is_aromatic() and bond.order() is q.BondOrder.AROMATIC and bond.is_aromatic()
    assert all(b.order() is q.BondOrder.AROMATIC for b in block.bonds)


@pytest.mark.skipif(not hasattr(q.Molecule, "add_hydrogens_"), reason="no in-place hydrogen addition")
def test_atom_taken_before_an_in_place_change_keeps_its_values():
    m = mol("CO")
    before = m.atom(1)
    m.add_hydrogens_()
    assert m.atom(1).degree() == 2
    assert (before.degree(), before.total_hydrogens(), before.implicit_hydrogens()) == (1, 1, 1)


# --- impossible valences ----------------------------------------------------------------------

VALENCE_GETTERS = ["explicit_valence", "implicit_hydrogens", "total_hydrogens", "total_valence"]


def test_an_impossible_valence_is_raised_only_by_the_valence_getters():
    m = mol("C(C)(C)(C)(C)C", UNSANITIZED)  # five bonds on one carbon
    for atom in (m.atom(0), m.atoms()[0], m.atoms()[1]):
        assert atom.atomic_number() == 6 and atom.formal_charge() == 0
        for getter in VALENCE_GETTERS:
            with pytest.raises(q.ValenceError) as info:
                getattr(atom, getter)()
            e = info.value
            assert (e.domain, e.kind, e.atom, e.atomic_number, e.formal_charge) == ("valence", "InvalidValence", 0, 6, 0)
            assert (e.phase, e.calculated) == ("Explicit", 5)
            assert e.message == str(e) and e.reason
            assert e.__cause__ is None
    with pytest.raises(q.ValenceError) as info:
        m.atom_metadata()
    assert info.value.kind == "InvalidValence" and info.value.atom == 0


def test_each_read_of_a_stored_valence_error_raises_a_new_exception():
    atom = mol("N(C)(C)(C)C", UNSANITIZED).atom(0)
    raised = []
    for _ in range(2):
        with pytest.raises(q.ValenceError) as info:
            atom.total_valence()
        raised.append(info.value)
    assert raised[0] is not raised[1] and str(raised[0]) == str(raised[1])


def test_atom_metadata_rows():
    rows = mol("CC=O").atom_metadata()
    got = [(r.degree(), r.explicit_valence(), r.implicit_hydrogens(), r.total_hydrogens(), r.total_valence())
           for r in rows]
    assert got == [(1, 1, 3, 3, 4), (2, 3, 1, 1, 4), (1, 2, 0, 0, 2)]
    assert [(r.degree(), r.total_valence()) for r in mol("CC=O").atom_metadata(recalculate=False)] == \
        [(1, 4), (2, 4), (1, 2)]


# --- stored CIP data --------------------------------------------------------------------------

@pytest.mark.parametrize("text, order", [("[1,0]", [1, 0]), ("[ 2 ,\t0 ]", [2, 0]), ("[]", [])])
def test_cip_neighbor_order_reads_a_stored_text(text, order):
    cx = text.replace(",", "&#44;")
    atom = mol(f"CC |atomProp:0._CIPNeighborOrder.{cx}|", UNSANITIZED).atom(0)
    assert atom.cip_neighbor_order() == order


@pytest.mark.parametrize("text, detail", [("[1,-1]", "negative"), ("x", "expected an array")])
def test_an_unreadable_cip_neighbor_order_raises_cip_descriptor_error(text, detail):
    cx = text.replace(",", "&#44;")
    atom = mol(f"CC |atomProp:0._CIPNeighborOrder.{cx}|", UNSANITIZED).atom(0)
    with pytest.raises(q.CipDescriptorError) as info:
        atom.cip_neighbor_order()
    e = info.value
    assert (e.domain, e.kind, e.__cause__) == ("cip", "InvalidNeighborOrder", None)
    assert str(e).startswith("invalid stored CIP neighbor order PropertyText([") and detail in str(e)


def test_a_cip_rank_of_the_wrong_kind_raises_property_value_error():
    atom = mol("CC |atomProp:0._CIPRank.5|", UNSANITIZED).atom(0)
    with pytest.raises(q.PropertyValueError) as info:
        atom.cip_rank()
    e = info.value
    assert str(e) == "property value has kind String, expected UInt"
    assert (e.domain, e.kind, e.__cause__) == ("property", "KindMismatch", None)
    assert e.expected() is e._expected and e.actual() is e._actual
    assert (e.expected(), e.actual()) == (q.PropertyValueKind.UInt, q.PropertyValueKind.String)
    assert (int(e.expected()), int(e.actual())) == (2, 0)


# --- bonds ------------------------------------------------------------------------------------

def test_bond_getters():
    m = mol("F/C=C/F")
    first, double = m.bond(0), m.bond(1)
    assert (double.id(), double.begin(), double.end()) == (1, 1, 2)
    assert double.order() is q.BondOrder.DOUBLE and double.order_code() == 2 and double.order_name() == "DOUBLE"
    assert double.stereo() is q.BondStereo.STEREOE and double.stereo_code() == 3
    assert double.stereo_name() == "STEREOE" and double.stereo_atoms() == [0, 3]
    assert first.direction() is q.BondDirection.ENDUPRIGHT and first.direction_code() == 4
    assert first.direction_name() == "ENDUPRIGHT" and first.stereo_atoms() is None
    ring = mol("c1ccccc1").bond(0)
    assert ring.order() is q.BondOrder.AROMATIC and ring.is_aromatic() and ring.is_conjugated()
    assert (ring.cip_descriptor(), ring.cip_neighbor_order()) == (None, None)
    plain = mol("CC").bond(0)
    assert not plain.is_aromatic() and not plain.is_conjugated()
    assert plain.direction() is q.BondDirection.NONE and plain.stereo() is q.BondStereo.STEREONONE


def test_bonds_lists_every_bond_in_id_order():
    bonds = mol("C#CC=O").bonds()
    assert [(b.id(), b.begin(), b.end(), b.order_name()) for b in bonds] == \
        [(0, 0, 1, "TRIPLE"), (1, 1, 2, "SINGLE"), (2, 2, 3, "DOUBLE")]


# --- text forms -------------------------------------------------------------------------------

@pytest.mark.parametrize("smiles, index, text", [
    ("C[13CH3]", 1, "Atom(id=1, atomic_number=6, formal_charge=0, chiral_tag='CHI_UNSPECIFIED', isotope=13, "
                    "is_aromatic=false, degree=1)"),
    ("c1cc[n-]c1", 3, "Atom(id=3, atomic_number=7, formal_charge=-1, chiral_tag='CHI_UNSPECIFIED', isotope=None, "
                      "is_aromatic=true, degree=2)"),
    ("F[C@@H](Cl)Br", 1, "Atom(id=1, atomic_number=6, formal_charge=0, chiral_tag='CHI_TETRAHEDRAL_CW', "
                         "isotope=None, is_aromatic=false, degree=3)"),
])
def test_atom_text(smiles, index, text):
    atom = mol(smiles).atom(index)
    assert repr(atom) == text and str(atom) == text


def test_bond_text():
    m = mol("F/C=C/F")
    assert repr(m.bond(0)) == "Bond(id=0, begin=0, end=1, order='SINGLE', direction='ENDUPRIGHT', stereo='STEREONONE')"
    assert str(m.bond(1)) == "Bond(id=1, begin=1, end=2, order='DOUBLE', direction='NONE', stereo='STEREOE')"
