"""The stereo methods of Molecule on molecules the test-only module edits (tags, bond stereo, 3D
conformers no public method sets yet): a failing potential stereo search, chiral tags from
structure, and the listing of chiral centres. The module's classes are its own copies, so molecules
and exceptions are taken from it; the text enumerations are the module `quillmere`'s."""
import pytest

import qm_error_test as t
import quillmere as q

TETRAHEDRAL_CW, TETRAHEDRAL_CCW = 1, 2
STEREO_ANY, STEREO_CIS = 1, 4


# ---- A failing search --------------------------------------------------------------------------

def test_a_failing_search_raises_with_its_cause():
    # The nitrogen end of the imine has no neighbour a specified configuration could refer to.
    m = t.with_bond_stereo(t.Molecule.from_smiles("CC(C)=N"), 2, STEREO_CIS, [0, 1])
    with pytest.raises(t.OperationError) as info:
        m.potential_stereo()
    e = info.value
    inner = "double-bond stereo calculation failed: bond 2 end reference 1 is the opposite endpoint"
    assert (e.domain, e.kind, str(e)) == ("operation", "PotentialStereo", "potential-stereo perception failed: " + inner)
    cause = e.__cause__
    assert type(cause) is t.PotentialStereoError
    assert (cause.domain, cause.kind, str(cause)) == ("stereo", "DoubleStereo", inner)
    assert type(cause.__cause__) is ValueError
    assert str(cause.__cause__) == "bond 2 end reference 1 is the opposite endpoint"


def test_an_unknown_double_bond_reads_as_unknown():
    m = t.with_bond_stereo(t.Molecule.from_smiles("CC=CC"), 1, STEREO_ANY, [])
    (info,) = m.potential_stereo().stereo
    assert info.specified is q.PotentialStereoSpecified.UNKNOWN and str(info.specified) == "unknown"


# ---- Chiral tags from structure ----------------------------------------------------------------

# Bromochlorofluoroiodomethane: the centre at the origin, its neighbours on a tetrahedron; the mirror
# image reflects x.
def halomethane(mirror=False, is_3d=True):
    m = t.Molecule.from_smiles("FC(Cl)(Br)I")
    x = -1.0 if mirror else 1.0
    points = [(x, 1.0, 1.0), (0.0, 0.0, 0.0), (-x, -1.0, 1.0), (-x, 1.0, -1.0), (x, -1.0, -1.0)]
    return t.with_conformer_3d(m, points, is_3d)


def tag(m):
    return dict(m.find_chiral_centers(include_unassigned=False)).get(1)


def test_both_enantiomers_get_the_tags_of_their_geometry():
    left = halomethane().with_chiral_tags_from_structure()
    right = halomethane(mirror=True).with_chiral_tags_from_structure()
    assert {tag(left), tag(right)} == {"CHI_TETRAHEDRAL_CW", "CHI_TETRAHEDRAL_CCW"}
    # Each writes its own configuration, which reads back as itself.
    assert left.to_smiles() != right.to_smiles()
    for m in (left, right):
        assert t.Molecule.from_smiles(m.to_smiles()).to_smiles() == m.to_smiles()


def test_replace_existing_tags_decides_over_a_wrong_tag():
    right = tag(halomethane().with_chiral_tags_from_structure())
    wrong = TETRAHEDRAL_CCW if right == "CHI_TETRAHEDRAL_CW" else TETRAHEDRAL_CW
    m = t.with_atom_tag(halomethane(), 1, wrong)
    keep = m.with_chiral_tags_from_structure_with_params(t.StructureTagParams(replace_existing_tags=False))
    replace = m.with_chiral_tags_from_structure_with_params(t.StructureTagParams(replace_existing_tags=True))
    assert tag(keep) == tag(m) != right
    assert tag(replace) == right


# The reader stores "_StereochemDone" as a computed property, which every result loses with the
# computed state; a stored one shows what the operation itself does with it.
def stored_marker(m):
    return t.with_stored_property(m, "_StereochemDone", 1)


def test_without_a_usable_conformer_tags_and_marker_stay():
    plain = stored_marker(t.Molecule.from_smiles("C[C@H](O)CC"))
    assert plain.property("_StereochemDone") is not None
    cases = [
        ("no 3D conformer", plain, t.StructureTagParams()),
        ("no conformer of that id", t.with_conformer_3d(plain, [(float(i), 0.5 * i, 0.0) for i in range(5)], True),
         t.StructureTagParams(conformer_id=4)),
        ("a conformer not marked 3D", t.with_conformer_3d(plain, [(float(i), 0.5 * i, 0.1 * i) for i in range(5)], False),
         t.StructureTagParams()),
    ]
    for what, m, params in cases:
        out = m.with_chiral_tags_from_structure_with_params(params)
        assert out.find_chiral_centers() == m.find_chiral_centers(), what
        assert out.property("_StereochemDone") is not None, what


def test_a_3d_conformer_removes_the_marker():
    m = t.with_conformer_3d(stored_marker(t.Molecule.from_smiles("C[C@H](O)CC")),
                            [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (1.5, 1.0, 0.2), (1.5, -0.6, -0.9), (2.9, -0.5, -1.0)],
                            True)
    assert m.property("_StereochemDone") is not None
    assert m.with_chiral_tags_from_structure().property("_StereochemDone") is None


def test_every_result_has_its_computed_state_cleared():
    m = halomethane()
    assert m.property("numArom") is not None
    for out in (m.with_chiral_tags_from_structure(), t.Molecule.from_smiles("CCO").with_chiral_tags_from_structure()):
        assert out.property("numArom") is None and out.property("_StereochemDone") is None
        assert out.properties().computed_prop_names() == []


def test_in_place_forms_change_the_receiver_only_on_success():
    m = halomethane(mirror=True)
    expected = tag(m.with_chiral_tags_from_structure())
    m = t.with_atom_tag(m, 1, 0)
    assert m.assign_chiral_tags_from_structure_() is None
    assert tag(m) == expected
    m = t.with_atom_tag(m, 1, 0)
    m.assign_chiral_tags_from_structure_with_params_(t.StructureTagParams(conformer_id=0))
    assert tag(m) == expected

    # A phosphorus centre with a neighbour at its own position cannot be classified.
    broken = t.with_conformer_3d(t.Molecule.from_smiles("FP(Cl)Br"),
                                 [(0.0, 0.0, 0.0), (0.0, 0.0, 0.0), (-1.0, -1.0, 1.0), (-1.0, 1.0, -1.0)], True)
    before = broken.to_cx_smiles()
    with pytest.raises(t.OperationError) as info:
        broken.assign_chiral_tags_from_structure_()
    assert (info.value.kind, str(info.value)) == (
        "Stereo", "structure-tag assignment failed: cannot normalize zero-length vector from atom 1 to atom 0")
    assert broken.to_cx_smiles() == before and broken.property("numArom") is not None


def test_parameters_must_be_structure_tag_params():
    with pytest.raises(TypeError):
        halomethane().with_chiral_tags_from_structure_with_params(t.PotentialStereoParams())


# ---- Chiral centres ----------------------------------------------------------------------------

def test_chiral_centres_by_tag():
    # Unassigned means a possible centre without a tag: no atom of ethanol is one.
    plain = t.Molecule.from_smiles("CCO")
    assert plain.find_chiral_centers() == []
    assert t.Molecule.from_smiles("CC(O)CC").find_chiral_centers() == [(1, "?")]
    assert plain.find_chiral_centers(include_unassigned=False) == []
    assert t.Molecule.from_smiles("").find_chiral_centers() == []
    tagged = t.Molecule.from_smiles("C[C@H](O)CC")
    assert tagged.find_chiral_centers(include_unassigned=False) == [(1, "CHI_TETRAHEDRAL_CCW")]
    # CHI_OTHER, CHI_TETRAHEDRAL, CHI_ALLENE, CHI_SQUAREPLANAR and CHI_OCTAHEDRAL are never listed;
    # CHI_TRIGONALBIPYRAMIDAL is, under its name.
    base = t.Molecule.from_smiles("FS(F)(F)(F)(F)F")
    for code in (3, 4, 5, 6, 8):
        assert t.with_atom_tag(base, 1, code).find_chiral_centers(include_unassigned=False) == [], code
    assert t.with_atom_tag(base, 1, 7).find_chiral_centers(include_unassigned=False) == [(1, "CHI_TRIGONALBIPYRAMIDAL")]


def test_include_unassigned_must_be_a_bool():
    m = t.Molecule.from_smiles("CCO")
    with pytest.raises(TypeError):
        m.find_chiral_centers(include_unassigned=1)
    with pytest.raises(TypeError):
        m.find_chiral_centers(1)
    assert m.find_chiral_centers(False) == []


# ---- CIP labels and the tetrahedral listing ------------------------------------------------------

def test_cip_computed_needs_the_computed_listing():
    labelled = t.Molecule.from_smiles("N[C@@H](C)C(=O)O").with_cip_labels()
    assert labelled.cip_computed()
    # Stored as a plain value: no longer listed as computed, so not current.
    assert not t.with_stored_property(labelled, "_CIPComputed", 1).cip_computed()
    with pytest.raises(t.PropertyValueError) as info:
        t.with_stored_property(labelled, "__computedProps", 1).cip_computed()
    assert str(info.value) == "property value has kind Int, expected StringVector"
    assert (info.value.domain, info.value.kind) == ("property", "KindMismatch")


def test_a_tag_on_an_atom_with_two_neighbours_fails_the_whole_call():
    m = t.with_atom_tag(t.Molecule.from_smiles("N[C@@H](C)C(=O)OC"), 5, TETRAHEDRAL_CW)
    with pytest.raises(t.OperationError) as info:
        m.with_cip_labels()
    assert (info.value.kind, str(info.value)) == ("CipLabeler", "CIP label assignment failed: Received an invalid Atom Descriptor")


def test_tetrahedral_listing_does_not_depend_on_cached_valences():
    # The rebuilt molecule carries no derived valence rows; the implicit hydrogen still counts.
    m = t.with_atom_tag(t.Molecule.from_smiles("CC(O)Cl"), 1, TETRAHEDRAL_CCW)
    (record,) = m.tetrahedral_stereo()
    assert (record.center, record.ligands) == (1, [0, 2, 3, None])
    cw = t.with_atom_tag(m, 1, TETRAHEDRAL_CW).tetrahedral_stereo()
    assert cw[0].ligands == [0, 2, None, 3]
    assert t.with_atom_tag(t.Molecule.from_smiles("CC(C)(O)Cl"), 1, TETRAHEDRAL_CW).tetrahedral_stereo()[0].ligands == [0, 2, 4, 3]
