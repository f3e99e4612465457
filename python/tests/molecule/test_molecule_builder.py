"""MoleculeBuilder with AtomSpec and BondSpec: edits and their refusals (which leave the builder as
it was), specs, the pure property methods, coordinates from lists and NumPy arrays, and round
trips through Molecule.to_builder."""
import gzip
import math
from pathlib import Path

import numpy as np
import pytest

import quillmere as q
from shared_data import needs_shared_data

B = q.MoleculeBuilder
C = q.AtomSpec(q.Element.C)


def _corpus_path():
    here = Path(__file__).resolve()
    for root in (here.parents[3].parent / "shared", Path("/work/shared")):
        p = root / "data" / "chembl-47k.smi.gz"
        if p.exists():
            return p
    return None


def builder(atoms=0, bonds=()):
    b = B.new()
    for _ in range(atoms):
        b.add_atom(C)
    for begin, end in bonds:
        b.add_bond(q.BondSpec(begin, end, q.BondOrder.SINGLE))
    return b


def state(b):
    """Everything a builder shows, for comparing it before and after a refused call."""
    coords, props = b.coordinates(), b.properties()
    try:
        atoms = [(repr(a), a.is_aromatic()) for a in b.atoms()]
    except q.OperationError as e:
        atoms = str(e)
    return (atoms, [repr(x) for x in b.bonds()],
            [(g.id().index(), g.kind()) for g in b.substance_groups()],
            [(g.id(), g.atoms(), g.bonds()) for g in b.stereo_groups()],
            [(c.id(), c.coordinates()) for c in coords.conformers_2d],
            [(c.id(), c.coordinates()) for c in coords.conformers_3d],
            coords.source_conformer_order, props.name(),
            {k: q.property_value_to_text(v) for k, v in props.props().items()}, props.sdf_data_fields())


# ---------------------------------------------------------------------------------------------
# Structure edits

def group(index):
    return q.SubstanceGroup.new(q.SubstanceGroupId.new(index), q.SubstanceGroupKind.Data)


def bonded():
    return builder(2, [(0, 1)])


def grouped():
    b = builder(2)
    assert b.add_substance_group(group(0)).index() == 0
    return b


# (name, the builder before, call, result or (exception class, kind, message))
EDITS = [
    ("first atom", B.new, lambda b: b.add_atom(C), 0),
    ("second atom", lambda: builder(1), lambda b: b.add_atom(C), 1),
    ("first bond", lambda: builder(2), lambda b: b.add_bond(q.BondSpec(0, 1, 1)), 0),
    ("bond the other way", bonded, lambda b: b.add_bond(q.BondSpec(1, 0, 1)),
     (q.OperationError, "InvalidTopologyEdit", "bond 1-0 already exists")),
    ("self-loop", bonded, lambda b: b.add_bond(q.BondSpec(1, 1, 1)),
     (q.OperationError, "InvalidTopologyEdit", "invalid edited topology: bond 1 is a self-loop on atom 1")),
    ("begin before end", lambda: builder(2), lambda b: b.add_bond(q.BondSpec(5, 7, 1)),
     (q.OperationError, "InvalidTopologyEdit", "atom 5 is out of range for 2 atoms")),
    ("order 22 on a builder without bonds", lambda: builder(2), lambda b: b.set_bond_order(0, 22),
     (ValueError, None, "invalid BondOrder code: 22")),
    ("order -1", bonded, lambda b: b.set_bond_order(0, -1), (ValueError, None, "invalid BondOrder code: -1")),
    ("a bond past the last", bonded, lambda b: b.set_bond_order(3, q.BondOrder.DOUBLE),
     (q.OperationError, "InvalidTopologyEdit", "bond 3 is out of range for 1 bonds")),
    ("charge 128", bonded, lambda b: b.set_atom_formal_charge(0, 128),
     (OverflowError, None, "out of range integral type conversion attempted")),
    ("charge of an atom past the last", bonded, lambda b: b.set_atom_formal_charge(2, -1),
     (q.OperationError, "InvalidTopologyEdit", "atom 2 is out of range for 2 atoms")),
    ("removing a bond between atoms out of range", bonded, lambda b: b.remove_bond_between_atoms(0, 9),
     (q.OperationError, "InvalidTopologyEdit", "atom 9 is out of range for 2 atoms")),
    ("removing a bond that is not there", lambda: builder(2), lambda b: b.remove_bond_between_atoms(0, 1), False),
    ("first substance group", B.new, lambda b: b.add_substance_group(group(0)).index(), 0),
    ("second group with id 0", grouped, lambda b: b.add_substance_group(group(0)),
     (q.OperationError, "InvalidTopology", "substance group at position 1 has id SubstanceGroupId(0), expected 1")),
    ("degree on a new builder", B.new, lambda b: b.degree(0),
     (q.OperationError, "InvalidTopologyEdit", "atom 0 is out of range for 0 atoms")),
    ("neighbours past the last atom", bonded, lambda b: b.neighbor_bonds(2),
     (q.OperationError, "InvalidTopologyEdit", "atom 2 is out of range for 2 atoms")),
    ("bond between, end out of range", bonded, lambda b: b.bond_between_atoms(1, 2),
     (q.OperationError, "InvalidTopologyEdit", "atom 2 is out of range for 2 atoms")),
    ("atoms of a new builder", B.new, lambda b: b.atoms(), []),
    ("spec of the wrong class", bonded, lambda b: b.add_atom(q.BondSpec(0, 1, 1)),
     (TypeError, None, "'BondSpec' object is not an instance of 'AtomSpec'")),
]


@pytest.mark.parametrize("name, make, call, expected", EDITS, ids=[e[0] for e in EDITS])
def test_edits(name, make, call, expected):
    b = make()
    if not isinstance(expected, tuple):
        assert call(b) == expected
        return
    error, kind, message = expected
    before = state(b)
    with pytest.raises(error) as info:
        call(b)
    assert str(info.value) == message
    if kind is not None:
        assert (info.value.domain, info.value.kind) == ("operation", kind)
        assert info.value.__cause__ is None  # topology and edit failures carry no cause
    assert state(b) == before


def test_refusals_on_a_builder_with_groups_properties_and_conformers_change_nothing():
    b = builder(3, [(0, 1), (1, 2)])
    b = b.with_name("n").with_property("a", "1").with_sdf_data_field("f", "v")
    b.add_substance_group(group(0))
    b.add_2d_conformer([(0, 0), (1, 0), (2, 0)])
    b.add_3d_conformer([(0, 0, 0), (1, 0, 0), (2, 0, 0)])
    refusals = [
        lambda: b.add_bond(q.BondSpec(2, 1, 1)),
        lambda: b.add_bond(q.BondSpec(2, 2, 1)),
        lambda: b.add_bond(q.BondSpec(0, 3, 1)),
        lambda: b.remove_bond_between_atoms(3, 0),
        lambda: b.set_atom_formal_charge(5, 1),
        lambda: b.set_atom_formal_charge(0, -129),
        lambda: b.set_bond_order(2, 1),
        lambda: b.set_bond_order(0, 99),
        lambda: b.add_substance_group(group(0)),
        lambda: b.add_substance_group(group(2)),
        lambda: b.set_2d_coordinates(np.zeros((4, 2))),
        lambda: b.set_2d_coordinates([[0, 0], [1, float("nan")], [2, 0]]),
        lambda: b.add_2d_conformer([(0, 0), (1, 0)]),
        lambda: b.add_3d_conformer([(0, 0, 0), (1, 0, 0), (2, float("inf"), 0)]),
        lambda: b.add_3d_conformer([(0, 0), (1, 0), (2, 0)]),
        lambda: b.with_property("", "x"),
    ]
    before = state(b)
    for refuse in refusals:
        with pytest.raises((q.OperationError, q.CoordinateInputError, ValueError, TypeError, OverflowError)):
            refuse()
        assert state(b) == before


def test_aromatic_bonds_removal_and_renumbering():
    b = builder(4)
    assert b.add_bond(q.BondSpec(0, 1, q.BondOrder.AROMATIC)) == 0
    assert b.add_bond(q.BondSpec(1, 2, 1)) == 1
    assert b.add_bond(q.BondSpec(2, 3, 1)) == 2
    b.set_bond_order(0, q.BondOrder.SINGLE)
    atoms = b.atoms()
    assert [a.is_aromatic() for a in atoms] == [True, True, False, False]
    assert b.bonds()[0].is_aromatic() and b.bonds()[0].order() == q.BondOrder.SINGLE
    assert [a.degree() for a in atoms] == [1, 2, 2, 1]
    with pytest.raises(q.ValenceError) as info:
        atoms[1].explicit_valence()
    assert str(info.value) == "explicit valence is not available for atom 1"
    assert b.remove_bond_between_atoms(1, 0) is True
    assert b.remove_bond_between_atoms(1, 0) is False
    assert [(x.id(), x.begin(), x.end()) for x in b.bonds()] == [(0, 1, 2), (1, 2, 3)]
    assert b.neighbor_bonds(2) == [0, 1] and b.bond_between_atoms(3, 2) == 1 and b.bond_between_atoms(0, 3) is None
    assert repr(b) == "MoleculeBuilder(num_atoms=4, num_bonds=2)"
    b.set_atom_formal_charge(atom=3, charge=-1)
    assert [a.formal_charge() for a in b.atoms()] == [0, 0, 0, -1]
    assert len(b.build()) == 4


def test_groups_and_copies_handed_out():
    b = builder(2, [(0, 1)])
    stereo = q.Molecule.from_smiles("C[C@H](F)Cl |o1:1|").topology().stereo_groups[0]
    s = builder(4, [(0, 1), (1, 2), (1, 3)])
    assert s.add_stereo_group(stereo) == 0
    assert s.add_stereo_group(stereo) == 1
    assert [g.atoms() for g in s.stereo_groups()] == [[1], [1]]
    one = builder(1)
    with pytest.raises(q.OperationError) as info:
        one.add_stereo_group(stereo)
    assert (info.value.kind, str(info.value)) == ("InvalidTopology", "stereo group references atom 1, out of range for 1 atoms")
    assert one.stereo_groups() == []
    first, second = b.bonds(), b.bonds()
    assert first[0] is not second[0]
    built = b.build()
    b.add_atom(C)
    assert len(built) == 2 and len(b.build()) == 3


# ---------------------------------------------------------------------------------------------
# Specs

def test_specs():
    spec = q.AtomSpec.new(q.Element.N)
    charged = spec.with_formal_charge(-1)
    assert charged is not spec
    b = B.new()
    b.add_atom(spec)
    b.add_atom(charged.with_explicit_hydrogens(2).with_isotope(13).with_isotope(0).with_atom_map(0))
    b.add_atom(spec.with_no_implicit(np.bool_(True)).with_isotope(13).with_formal_charge(127))
    b.add_atom(spec.with_formal_charge(-128).with_atom_map(4294967295))
    atoms = b.atoms()
    assert [a.formal_charge() for a in atoms] == [0, -1, 127, -128]
    assert [a.isotope() for a in atoms] == [None, None, 13, None]
    assert [a.atom_map() for a in atoms] == [None, 0, None, 4294967295]
    assert [a.explicit_hydrogens() for a in atoms] == [0, 2, 0, 0]
    assert [a.no_implicit() for a in atoms] == [False, False, True, False]
    assert repr(q.AtomSpec.new(element=q.Element.DUMMY)) == "AtomSpec(element='*')"
    assert repr(q.BondSpec.new(0, 1, q.BondOrder.ZERO)) == "BondSpec(begin=0, end=1, order='ZERO')"


@pytest.mark.parametrize("call, error, text", [
    (lambda: C.with_formal_charge(128), OverflowError, "out of range integral type conversion attempted"),
    (lambda: C.with_formal_charge(-129), OverflowError, "out of range integral type conversion attempted"),
    (lambda: C.with_explicit_hydrogens(256), OverflowError, "out of range integral type conversion attempted"),
    (lambda: C.with_explicit_hydrogens(-1), OverflowError, "out of range integral type conversion attempted"),
    (lambda: C.with_isotope(-1), OverflowError, "out of range integral type conversion attempted"),
    (lambda: C.with_atom_map(4294967296), OverflowError, "out of range integral type conversion attempted"),
    (lambda: C.with_atom_map(-1), OverflowError, None),
    (lambda: C.with_no_implicit(1), TypeError, "'int' object is not an instance of 'bool'"),
    (lambda: C.with_formal_charge("1"), TypeError, None),
    (lambda: q.AtomSpec.new(6), TypeError, "'int' object is not an instance of 'Element'"),
    (lambda: q.BondSpec.new(0, 1, 22), ValueError, "invalid BondOrder code: 22"),
    (lambda: q.BondSpec.new(-1, 1, 1), OverflowError, None),
])
def test_spec_refusals(call, error, text):
    with pytest.raises(error) as info:
        call()
    if text is not None:
        assert str(info.value) == text


# ---------------------------------------------------------------------------------------------
# Properties

def test_property_methods_return_new_builders():
    b = builder(2, [(0, 1)])
    named = b.with_name("first")
    assert named is not b and b.properties().name() is None and named.properties().name() == "first"
    set_twice = b.with_property("z", "0").with_property("a", "1").with_property("z", "2")
    props = set_twice.properties()
    assert list(props.props()) == ["a", "z"]
    assert [props.prop(k).as_string() for k in ("a", "z")] == ["1", "2"]
    fields = b.with_sdf_data_field("k", "1").with_sdf_data_field("k", "2").with_sdf_data_field("", "3")
    assert fields.properties().sdf_data_fields() == [("k", "1"), ("k", "2"), ("", "3")]
    with pytest.raises(q.OperationError) as info:
        b.with_property("", "x")
    assert (info.value.kind, str(info.value)) == ("InvalidProperty", "property key must not be empty")
    cause = info.value.__cause__  # the property-key error has no exception class of its own
    assert (type(cause), str(cause)) == (ValueError, "property key must not be empty")
    assert b.properties().props() == {}
    replaced = b.with_properties(q.Molecule.from_smiles("CC acetone").properties())
    assert replaced.properties().name() == "acetone" and b.properties().name() is None
    built = set_twice.build()
    assert built.property("z").as_string() == "2"


# ---------------------------------------------------------------------------------------------
# Coordinates

def coordinate_error(call):
    with pytest.raises(q.CoordinateInputError) as info:
        call()
    e = info.value
    assert e.domain == "coordinate_input" and e.__cause__ is None
    return e


def test_coordinates_set_after_atoms_fall_short():
    b = builder(3)
    b.set_2d_coordinates(np.zeros((3, 2)))
    b.add_atom(C)
    with pytest.raises(q.OperationError) as info:
        b.build()
    assert (info.value.kind, str(info.value)) == ("InvalidCoordinates", "2D conformer 0 has 3 coordinate rows, expected 4")
    b.set_2d_coordinates([[0, 0]] * 4)
    assert b.build().to_smiles() == "C.C.C.C"


@pytest.mark.parametrize("array, kind, attributes", [
    (np.zeros((2, 2)), "RowCount", {"dimension": "2D", "expected": 3, "actual": 2}),
    ([[0, 0]] * 4, "RowCount", {"dimension": "2D", "expected": 3, "actual": 4}),
    (np.zeros((3, 4)), "Shape", {"dimension": "2D", "row": 0, "columns": 4, "expected_columns": "2 or 3"}),
    (np.zeros((3, 3)), "Shape", {"dimension": "2D", "row": 0, "columns": 3, "expected_columns": "2"}),
])
def test_coordinate_shape_refusals(array, kind, attributes):
    e = coordinate_error(lambda: builder(3).set_2d_coordinates(array))
    assert e.kind == kind
    assert {k: getattr(e, k) for k in attributes} == attributes


def test_coordinate_values_and_conversions():
    b = builder(3)
    with pytest.raises(q.OperationError) as info:
        b.set_2d_coordinates([[0, 0], [1, float("nan")], [2, 0]])
    e = info.value
    assert (e.kind, str(e)) == ("InvalidCoordinates", "2D conformer 0 atom row 1 has a non-finite y coordinate")
    assert isinstance(e.__cause__, ValueError)
    with pytest.raises(TypeError) as info:
        b.set_2d_coordinates([["a", "b"], ["c", "d"], ["e", "f"]])
    assert str(info.value).startswith("2D coordinates must be a 2D numeric array: ")
    with pytest.raises(TypeError) as info:
        b.set_2d_coordinates(np.zeros(6))
    assert str(info.value).startswith("2D coordinates must be a 2D numeric array: ")
    rows = [[1, 2], [3, 4], [5, 6]]
    transposed = np.array([[1, 3, 5], [2, 4, 6]], dtype=np.float64).T
    inputs = [rows, np.array(rows, dtype=np.int64), np.array(rows, dtype=np.float32), transposed,
              np.array(rows[::-1], dtype=">f8")[::-1], np.array([[1, 9, 2], [3, 9, 4], [5, 9, 6]])[:, ::2],
              np.array([[1.0, 9, 2], [3, 9, 4], [5, 9, 6]])[:, ::2], np.array([[1, 2, 0], [3, 4, 0], [5, 6, 0]])[:, :2]]
    seen = []
    for given in inputs:
        b.set_2d_coordinates(given)
        seen.append(b.coordinates().conformers_2d[0].coordinates())
    assert all(s == [[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]] for s in seen)
    assert len(b.coordinates().conformers_2d) == 1 and b.coordinates().conformers_2d[0].id() == 0


def test_an_array_of_the_wrong_row_count_is_refused_before_conversion():
    # Converting these rows would fail; an array's shape is looked at first, a list's only after.
    words = [["a", "b", "c"]] * 4
    e = coordinate_error(lambda: builder(3).set_2d_coordinates(np.array(words, dtype=object)))
    assert (e.kind, e.expected, e.actual) == ("RowCount", 3, 4)
    with pytest.raises(TypeError):
        builder(3).set_2d_coordinates(words)
    e = coordinate_error(lambda: builder(3).set_2d_coordinates([[0, 0, 0]] * 4))
    assert (e.kind, e.expected, e.actual) == ("RowCount", 3, 4)


def test_conformer_ids_and_the_source_order():
    b = builder(2)
    assert b.add_3d_conformer([(0, 0, 0), (1, 1, 1)]) == 0
    b.set_2d_coordinates([[0, 0], [1, 1]])
    b.set_2d_coordinates([[0, 0], [1, 2]])
    order = b.coordinates().source_conformer_order
    assert order == [q.CoordinateDimension.ThreeD, q.CoordinateDimension.TwoD]
    assert b.add_2d_conformer(np.ones((2, 2))) == 1
    assert b.add_3d_conformer(((0, 0, 0), [1, 1, 1])) == 1
    built = b.build()
    block = built.to_builder().coordinates()
    assert block.source_coordinate_dim == q.CoordinateDimension.ThreeD
    assert block.source_conformer_order == [q.CoordinateDimension.ThreeD, q.CoordinateDimension.TwoD,
                                            q.CoordinateDimension.TwoD, q.CoordinateDimension.ThreeD]
    assert [c.id() for c in block.conformers_3d] == [0, 1] and all(c.is_3d() for c in block.conformers_3d)
    assert block.conformers_3d[1].coordinates() == [[0.0, 0.0, 0.0], [1.0, 1.0, 1.0]]
    assert block.conformers_3d[0].props() == {} and block.conformers_2d[1].props() == {}
    empty = B.new()
    assert empty.add_2d_conformer([]) == 0 and empty.coordinates().conformers_2d[0].coordinates() == []
    assert empty.coordinates().source_coordinate_dim is None


@pytest.mark.parametrize("points, error, text", [
    ("abc", TypeError, "Can't extract `str` to `Vec`"),
    (5, TypeError, "'int' object is not an instance of 'Sequence'"),
    ([(0, 0, 0), 5], TypeError, "'int' object is not an instance of 'Sequence'"),
    ([(0, 0), (1, 1)], ValueError, "expected a sequence of length 3 (got 2)"),
    ([(0, 0, "x"), (1, 1, 1)], TypeError, None),
])
def test_point_refusals(points, error, text):
    b = builder(2)
    with pytest.raises(error) as info:
        b.add_3d_conformer(points)
    if text is not None:
        assert str(info.value) == text
    with pytest.raises(q.OperationError) as info:
        b.add_3d_conformer([(0, 0, 0)])
    assert str(info.value) == "3D conformer 0 has 1 coordinate rows, expected 2"


# ---------------------------------------------------------------------------------------------
# Round trips

def test_molecule_to_builder_copies_properties_and_conformers():
    m = q.Molecule.from_smiles("CCO |(0,0,0;1.5,0,0;2,1,0.5)| ethanol")
    b = m.to_builder()
    again = b.build()
    assert again.to_cx_smiles() == m.to_cx_smiles()
    assert again.properties().name() == "ethanol"
    assert [c.coordinates() for c in again.to_builder().coordinates().conformers_3d] == \
        [[[0.0, 0.0, 0.0], [1.5, 0.0, 0.0], [2.0, 1.0, 0.5]]]
    b.add_atom(C)
    assert len(m) == 3 and len(again) == 3
    assert repr(q.Molecule.new().to_builder()) == "MoleculeBuilder(num_atoms=0, num_bonds=0)"


@needs_shared_data(_corpus_path() is None, "the ChEMBL corpus is not on this machine")
def test_chembl_sample_builds_again_from_its_builder():
    failures, count = [], 0
    with gzip.open(_corpus_path(), "rt", encoding="utf-8") as f:
        for i, line in enumerate(f):
            if i % 20:
                continue
            try:
                m = q.Molecule.from_smiles(line.strip())
            except q.SmilesError:
                continue
            count += 1
            again = m.to_builder().build()
            props = [(k, q.property_value_to_text(v)) for k, v in m.properties().props().items()]
            props_again = [(k, q.property_value_to_text(v)) for k, v in again.properties().props().items()]
            if (again.to_smiles(), props_again, again.properties().name()) != (m.to_smiles(), props, m.properties().name()):
                failures.append(line.strip())
    assert count > 2000
    assert failures == [], f"{len(failures)} of {count} failed, first: {failures[:10]}"


def test_a_builder_in_use_refuses_other_calls():
    b = builder(1)
    refused = []

    class Coordinate:
        # Read while `add_3d_conformer` holds the builder exclusively.
        def __float__(self):
            for call in (lambda: b.add_atom(C), b.bonds, lambda: b.with_name("x"), lambda: repr(b)):
                with pytest.raises(RuntimeError) as info:
                    call()
                refused.append(str(info.value))
            return 0.5
    assert b.add_3d_conformer([(Coordinate(), 0, 0)]) == 0
    assert refused == ["Already borrowed"] + ["Already mutably borrowed"] * 3
    assert math.isclose(b.coordinates().conformers_3d[0].coordinates()[0][0], 0.5)


def test_registration_order():
    names = q.__all__
    i = names.index("AtomSpec")
    assert names[i:i + 3] == ["AtomSpec", "BondSpec", "MoleculeBuilder"]
    j = names.index("Coordinate3DReadError")
    assert names[j:j + 6] == ["Coordinate3DReadError", "CoordinateZPolicy", "Coordinate2DInputParams",
                              "Coordinate3DInputParams", "Replace3DCoordinatesParams", "CoordinateInputError"]
    k = names.index("TemplateAttachment")
    assert names[k - 1:k + 3] == ["SubstanceGroup", "TemplateAttachment", "TemplateAttachmentOrder", "StereoGroup"]
