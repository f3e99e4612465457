"""Molecule.potential_stereo and its classes: the elements found, the clean-up, the records' getters
and texts, the three text enumerations, and molecules the size of a protein."""
import pytest

import quillmere as q


def read(smiles):
    return q.Molecule.from_smiles(smiles)


def read_raw(smiles):
    """Without sanitization and hydrogen removal, so tags that are no stereo stay on the atoms."""
    return q.Molecule.from_smiles_with_params(smiles, q.SmilesParseParams(sanitize=False, remove_hydrogens=False))


def records(result):
    return [(i.centered_on.kind, i.centered_on.index, str(i.stereo_type), str(i.specified), str(i.descriptor))
            for i in result.stereo]


def relations(result):
    return [(r.atom, r.other, r.same_orientation) for r in result.ring_relations]


def centre(index, specified="unspecified", descriptor="none"):
    return ("atom", index, "atom_tetrahedral", specified, descriptor)


def double_bond(index, specified="unspecified", descriptor="none"):
    return ("bond", index, "bond_double", specified, descriptor)


CASES = [
    ("2-butanol keeps its carbinol centre", read("CCC(C)O"), [centre(2)]),
    ("3-pentanol has none", read("CCC(O)CC"), []),
    ("a specified centre whose neighbours tie is dropped", read_raw("C[C@H](C)O"), []),
    ("4-methylcyclohexylidene", read("CC1CCC(=CC)CC1"), [centre(1), double_bond(4)]),
    ("an axis perceived from its wedge", read("Cc1ccccc1-c1ccccc1C |wU:7.8|"),
     [("bond", 6, "bond_atropisomer", "specified", "bond_atrop_cw")]),
    ("no atoms", read(""), []),
    # A spiro atom whose ring neighbours tie in pairs, one of each pair in either ring; with its
    # two rings alike in every atom it has none.
    ("spiro ketal", read("O1CCCCC12OCCCC2"), [centre(5)]),
    ("spiro diketone", read("O=C1CCCC12CCCC2=O"), [centre(5)]),
    ("spiro[4.4]nonane has none", read("C1CCCC12CCCC2"), []),
    ("read from a Mol block", q.Molecule.from_mol(read("O1CCCCC12OCCCC2").with_2d_coordinates().to_mol()), [centre(5)]),
    # A carbamate nitrogen where an oxazolidinone and a ring of eight are fused, bridged only by a
    # macrocycle through both, is flat: the carbons beside it are the centres.
    ("carbamate nitrogen of fused rings", read("C1CCC2CCC(=O)CC3N(C2)C(=O)OC3COC(=O)CC1=O"),
     [centre(3), centre(9), centre(15)]),
]


@pytest.mark.parametrize("what, molecule, expected", CASES, ids=[c[0] for c in CASES])
def test_elements_that_survive_symmetry(what, molecule, expected):
    assert records(molecule.potential_stereo()) == expected


def test_ring_centres_keep_their_relation():
    cis, trans = read("C[C@H]1CC[C@@H](C)CC1"), read("C[C@H]1CC[C@H](C)CC1")
    for m in (cis, trans):
        r = m.potential_stereo()
        assert [(i.centered_on.index, str(i.specified)) for i in r.stereo] == [(1, "specified"), (4, "specified")]
    same = relations(trans.potential_stereo())[0][2]
    assert relations(trans.potential_stereo()) == [(1, 4, same), (4, 1, same)]
    assert relations(cis.potential_stereo()) == [(1, 4, not same), (4, 1, not same)]


def test_unspecified_candidates_only_with_flag_possible():
    m = read("C[C@H](O)CC(N)CC")
    assert [i.centered_on.index for i in m.potential_stereo().stereo] == [1, 4]
    without = m.potential_stereo_with_params(q.PotentialStereoParams(flag_possible=False))
    assert [i.centered_on.index for i in without.stereo] == [1]
    assert m.potential_stereo_with_params(q.PotentialStereoParams()).atom_ranks == m.potential_stereo().atom_ranks


def test_ranks_are_symmetry_classes():
    ranks = read("CCC(O)CC").potential_stereo().atom_ranks
    assert ranks[0] == ranks[5] and ranks[1] == ranks[4] and len(set(ranks)) == 4


# ---- Clean-up ----------------------------------------------------------------------------------

def test_clean_up_drops_marks_of_elements_that_are_no_stereo():
    m = read_raw("C[C@H](C)O")
    r = m.potential_stereo_with_params(q.PotentialStereoParams(clean=True))
    assert r.cleaned_molecule.find_chiral_centers(include_unassigned=False) == []
    assert m.find_chiral_centers(include_unassigned=False) == [(1, "CHI_TETRAHEDRAL_CCW")]
    assert m.potential_stereo().cleaned_molecule is None


def test_clean_up_with_nothing_to_clean_keeps_every_block():
    m = read_raw("C[C@H](O)CC")
    cleaned = m.potential_stereo_with_params(q.PotentialStereoParams(clean=True)).cleaned_molecule
    assert cleaned.to_cx_smiles() == m.to_cx_smiles()
    assert [repr(a) for a in cleaned.atoms()] == [repr(a) for a in m.atoms()]
    assert [repr(b) for b in cleaned.bonds()] == [repr(b) for b in m.bonds()]
    before, after = m.properties(), cleaned.properties()
    assert (after.name(), list(after.props()), after.sdf_data_fields()) == \
        (before.name(), list(before.props()), before.sdf_data_fields())


def test_cleaned_molecule_is_a_new_handle_on_each_read():
    r = read("CCC(C)O").potential_stereo_with_params(q.PotentialStereoParams(clean=True))
    first = r.cleaned_molecule
    first.add_hydrogens_()
    assert r.cleaned_molecule.num_atoms() == 5 and first.num_atoms() == 15


# ---- Records -----------------------------------------------------------------------------------

def test_texts():
    assert repr(q.PotentialStereoParams()) == \
        "PotentialStereoParams(clean=false, flag_possible=true, allow_nontetrahedral=true)"
    assert repr(q.PotentialStereoParams(clean=True, flag_possible=False, allow_nontetrahedral=False)) == \
        "PotentialStereoParams(clean=true, flag_possible=false, allow_nontetrahedral=false)"
    r = read("CC(O)CC=CC").potential_stereo()
    assert (len(r), repr(r)) == (2, "PotentialStereoResult(records=2)")
    assert repr(r.stereo[0]) == ("PotentialStereoInfo(stereo_type='atom_tetrahedral', specified='unspecified', "
                                 "centered_on=PotentialStereoCenter(kind='atom', index=1), descriptor='none', "
                                 "permutation=0)")
    assert repr(r.stereo[1].centered_on) == "PotentialStereoCenter(kind='bond', index=4)"
    assert (len(read("C").potential_stereo()), repr(read("C").potential_stereo())) == (0, "PotentialStereoResult(records=0)")


def test_parameters_are_keyword_only_bools():
    p = q.PotentialStereoParams(clean=True)
    assert (p.clean, p.flag_possible, p.allow_nontetrahedral) == (True, True, True)
    with pytest.raises(TypeError):
        q.PotentialStereoParams(True)
    with pytest.raises(TypeError):
        q.PotentialStereoParams(clean=1)
    with pytest.raises(TypeError):
        read("CC").potential_stereo_with_params(q.StructureTagParams())


def test_getters_return_new_objects():
    r = read("CC(O)CC=CC").potential_stereo()
    assert r.stereo is not r.stereo and r.stereo[0] is not r.stereo[0]
    assert r.atom_ranks is not r.atom_ranks and r.atom_ranks == r.atom_ranks
    info = r.stereo[1]
    assert info.controlling_atoms is not info.controlling_atoms
    assert info.controlling_atoms == [3, None, 6, None]
    assert (info.centered_on.kind, info.centered_on.index, info.permutation) == ("bond", 4, 0)
    assert info.descriptor is q.PotentialStereoDescriptor.NONE and info.descriptor is not None
    rings = read("C[C@H]1CC[C@@H](C)CC1").potential_stereo()
    assert rings.ring_relations is not rings.ring_relations
    assert [r.atom for r in rings.ring_relations] == [1, 4]


def test_records_cannot_be_built():
    for cls in (q.PotentialStereoResult, q.PotentialStereoInfo, q.PotentialStereoCenter, q.RingStereoRelation):
        with pytest.raises(TypeError):
            cls()


TEXT_ENUMS = {
    q.PotentialStereoType: ["atom_tetrahedral", "atom_squareplanar", "atom_trigonalbipyramidal", "atom_octahedral",
                            "bond_double", "bond_cumulene_even", "bond_atropisomer"],
    q.PotentialStereoSpecified: ["unspecified", "specified", "unknown"],
    q.PotentialStereoDescriptor: ["none", "tetrahedral_clockwise", "tetrahedral_counterclockwise", "bond_cis",
                                  "bond_trans", "bond_atrop_cw", "bond_atrop_ccw"],
}


@pytest.mark.parametrize("cls", TEXT_ENUMS, ids=lambda c: c.__name__)
def test_text_enumerations(cls):
    assert [m.value for m in cls] == TEXT_ENUMS[cls]
    assert [m.name for m in cls] == [v.upper() for v in TEXT_ENUMS[cls]]
    assert cls.__module__ == "quillmere"
    for value in TEXT_ENUMS[cls]:
        member = cls(value)
        assert member == value and str(member) == value and format(member) == value and f"{member}" == value


def test_descriptor_member_is_its_text():
    cis = q.PotentialStereoDescriptor("bond_cis")
    assert cis == "bond_cis" and str(cis) == "bond_cis" and format(cis, "") == "bond_cis"
    assert q.PotentialStereoSpecified("unknown") is q.PotentialStereoSpecified.UNKNOWN
    assert q.PotentialStereoType.BOND_DOUBLE.value == "bond_double"


def test_enumeration_getters_read_the_module_attribute(monkeypatch):
    import enum
    info = read("CCC(C)O").potential_stereo().stereo[0]
    replacement = enum.Enum("PotentialStereoSpecified", {"UNSPECIFIED": "unspecified"}, type=str)
    monkeypatch.setattr(q, "PotentialStereoSpecified", replacement)
    assert info.specified is replacement.UNSPECIFIED


# ---- Large molecules ---------------------------------------------------------------------------

def test_a_protein_sized_peptide():
    peptide = read("N" + "[C@@H](C)C(=O)N" * 5999 + "[C@@H](C)C(=O)O")
    assert peptide.num_atoms() == 30001
    r = peptide.potential_stereo()
    assert len(r) == 6000 and all(str(i.specified) == "specified" for i in r.stereo)


def test_a_polyene_of_sixty_thousand_atoms():
    polyene = read("C=C" * 30000)
    r = polyene.potential_stereo()
    assert len(r) == 29998 and len(r.atom_ranks) == 60000
