"""BioStructure and Protein turned into Molecule: CONECT and distance bonds, the kept atoms, residue
double bonds, charges and chirality, a hand-built dipeptide against its SMILES, the parameters and
their argument checks, and the two exceptions of a failed conversion."""
import pytest

import quillmere as q
from pdb_lines import atom, card

# L-alanyl-glycine, heavy atoms only, from ideal bond lengths, angles and a trans peptide bond.
ALA_GLY = "".join([
    atom(1, " N  ", "ALA", "A", 1, (0.000, 0.000, 0.000), element=" N"),
    atom(2, " CA ", "ALA", "A", 1, (1.458, 0.000, 0.000)),
    atom(3, " C  ", "ALA", "A", 1, (2.009, 0.711, -1.231)),
    atom(4, " O  ", "ALA", "A", 1, (1.536, 0.488, -2.346), element=" O"),
    atom(5, " CB ", "ALA", "A", 1, (1.988, -1.431, 0.062)),
    atom(6, " N  ", "GLY", "A", 2, (3.008, 1.562, -1.019), element=" N"),
    atom(7, " CA ", "GLY", "A", 2, (3.625, 2.306, -2.111)),
    atom(8, " C  ", "GLY", "A", 2, (5.112, 1.988, -2.224)),
    atom(9, " O  ", "GLY", "A", 2, (5.821, 1.947, -1.219), element=" O"),
    atom(10, " OXT", "GLY", "A", 2, (5.560, 1.774, -3.371), element=" O"),
    card("END"),
])


def het(serial, name, res, seq, xyz, element=" C"):
    return atom(serial, name, res, "A", seq, xyz, record="HETATM", element=element)


def molecule(text, **kw):
    return q.BioStructure.from_pdb(text).to_molecule(**kw)


def orders(m):
    return {tuple(sorted((b.begin(), b.end()))): b.order_name() for b in m.bonds()}


ROWS_ONLY = dict(sanitize=False, remove_hs=False)


def test_dipeptide_smiles_as_worked_out_by_hand():
    # Backbone carbonyls double, OXT single, the terminal nitrogen NH2, the alanine CA an L centre.
    m = molecule(ALA_GLY)
    assert m.to_smiles() == q.Molecule.from_smiles("C[C@H](N)C(=O)NCC(=O)O").to_smiles()
    assert m.to_smiles() == "C[C@H](N)C(=O)NCC(=O)O"
    assert m.atom(1).chiral_tag() is not q.ChiralTag.CHI_UNSPECIFIED


def test_backbone_carbonyls_are_double_bonds():
    bonds = orders(molecule(ALA_GLY, **ROWS_ONLY))
    assert bonds[(2, 3)] == "DOUBLE" and bonds[(7, 8)] == "DOUBLE"
    assert bonds[(7, 9)] == "SINGLE" and bonds[(2, 5)] == "SINGLE"
    assert list(bonds.values()).count("DOUBLE") == 2


def test_conect_pair_listed_twice_from_one_atom_is_a_double_bond():
    pair = het(1, " C1 ", "LIG", 1, (0, 0, 0)) + het(2, " O1 ", "LIG", 1, (5, 0, 0), element=" O")
    assert molecule(pair + card("CONECT    1    2    2")).to_smiles() == "C=O"
    assert molecule(pair + card("CONECT    1    2") + card("CONECT    2    1")).to_smiles() == "CO"


def test_altloc_b_is_dropped_unless_flavor_keeps_every_atom():
    text = atom(1, " CA ", "ALA", "A", 1, (0, 0, 0), alt="A", occ=0.5) + \
        atom(2, " CA ", "ALA", "A", 1, (3, 0, 0), alt="B", occ=0.5)
    assert molecule(text, **ROWS_ONLY).num_atoms() == 1
    assert molecule(text, flavor=1, **ROWS_ONLY).num_atoms() == 2


@pytest.mark.parametrize("what, first, second, bonded", [
    ("O-O 1.4 A in one residue", het(1, " O1 ", "PER", 1, (0, 0, 0), " O"), het(2, " O2 ", "PER", 1, (1.4, 0, 0), " O"), True),
    ("hydrogens 0.7 A apart", het(1, " H1 ", "LIG", 1, (0, 0, 0), " H"), het(2, " H2 ", "LIG", 1, (0.7, 0, 0), " H"), False),
    ("atoms 0.3 A apart", het(1, " C1 ", "LIG", 1, (0, 0, 0)), het(2, " C2 ", "LIG", 1, (0.3, 0, 0)), False),
    ("water oxygen next to a protein atom", atom(1, " CB ", "ALA", "A", 1, (0, 0, 0)),
     het(2, " O  ", "HOH", 2, (1.5, 0, 0), " O"), False),
])
def test_distance_limits(what, first, second, bonded):
    assert molecule(first + second, **ROWS_ONLY).num_bonds() == int(bonded), what
    assert molecule(first + second, proximity_bonding=False, **ROWS_ONLY).num_bonds() == 0, what


def test_four_valent_neutral_nitrogen_ends_charged():
    text = het(1, " N1 ", "TMA", 1, (0, 0, 0), " N") + "".join(
        het(i + 2, f" C{i + 1} ", "TMA", 1, xyz) for i, xyz in
        enumerate([(1.47, 0, 0), (-1.47, 0, 0), (0, 1.47, 0), (0, -1.47, 0)]))
    m = molecule(text)
    assert m.atom(0).formal_charge() == 1
    assert m.to_smiles() == "C[N+](C)(C)C"


def test_alpha_carbon_keeps_its_tag_only_in_a_standard_residue():
    renamed = ALA_GLY.replace("ALA", "XAA")
    assert molecule(renamed).atom(1).chiral_tag() is q.ChiralTag.CHI_UNSPECIFIED
    assert molecule(renamed.replace("ATOM  ", "HETATM")).atom(1).chiral_tag() is not q.ChiralTag.CHI_UNSPECIFIED


def test_models_of_an_ensemble_are_not_bonded_to_each_other():
    pair = het(1, " C1 ", "LIG", 1, (0, 0, 0)) + het(2, " C2 ", "LIG", 1, (1.5, 0, 0))
    text = card("MODEL        1") + pair + card("ENDMDL") + card("MODEL        2") + pair + card("ENDMDL")
    m = molecule(text)
    assert (m.num_atoms(), m.num_bonds()) == (4, 2)
    assert m.to_smiles() == "CC.CC"


def test_a_zero_order_contact_does_not_hide_later_conect_partners():
    text = (het(1, "ZN  ", " ZN", 1, (0, 0, 0), "ZN") + het(2, " N1 ", "LIG", 2, (5, 0, 0), " N") +
            het(3, " C1 ", "LIG", 2, (10, 0, 0)) + card("CONECT    1    2") + card("CONECT    2    1    3"))
    bonds = orders(molecule(text, proximity_bonding=False, **ROWS_ONLY))
    assert bonds == {(0, 1): "ZERO", (1, 2): "SINGLE"}


def test_defaults_params_object_and_protein_agree():
    s = q.BioStructure.from_pdb(ALA_GLY)
    expected = s.to_molecule().to_smiles()
    assert s.to_molecule_with_params(q.BioMoleculeParams()).to_smiles() == expected
    protein = q.Protein.from_pdb(ALA_GLY)
    assert protein.to_molecule().to_smiles() == expected
    assert protein.as_bio_structure().to_molecule().to_smiles() == expected
    params = q.BioMoleculeParams(sanitize=False, remove_hs=False, flavor=9, proximity_bonding=False)
    assert (params.sanitize, params.remove_hs, params.flavor, params.proximity_bonding) == (False, False, 9, False)
    assert protein.to_molecule_with_params(params).num_bonds() == s.to_molecule(
        sanitize=False, remove_hs=False, flavor=9, proximity_bonding=False).num_bonds() == 0


def test_molecule_is_independent_of_the_structure():
    s = q.BioStructure.from_pdb(ALA_GLY)
    m = s.to_molecule()
    s.translate_((100.0, 0.0, 0.0))
    assert m.to_smiles() == "C[C@H](N)C(=O)NCC(=O)O"
    assert s.num_atoms() == 10


def test_argument_checks():
    s = q.BioStructure.from_pdb(ALA_GLY)
    with pytest.raises(TypeError):
        s.to_molecule(True)
    with pytest.raises(TypeError):
        s.to_molecule(sanitize=1)
    with pytest.raises(TypeError):
        s.to_molecule_with_params(object())
    assert s.to_molecule(flavor=4294967295).num_atoms() == 10
    with pytest.raises(OverflowError) as info:
        s.to_molecule(flavor=4294967296)
    assert str(info.value) == "out of range integral type conversion attempted"
    with pytest.raises(OverflowError):
        s.to_molecule(flavor=-1)
    with pytest.raises(TypeError):
        q.BioMoleculeParams(True)


def test_conversion_failure_raises_bio_molecule_error_caused_by_the_conversion_error():
    # A carbon with five carbon neighbours cannot be sanitized.
    arms = [(1.5, 0, 0), (-1.5, 0, 0), (0, 1.5, 0), (0, -1.5, 0), (0, 0, 1.5)]
    text = het(1, " C0 ", "LIG", 1, (0, 0, 0)) + "".join(het(i + 2, " C  ", "LIG", 1, xyz) for i, xyz in enumerate(arms))
    s = q.BioStructure.from_pdb(text)
    with pytest.raises(q.BioMoleculeError) as info:
        s.to_molecule()
    e = info.value
    assert (e.domain, e.kind) == ("bio", "Conversion")
    cause = e.__cause__
    assert isinstance(cause, q.BioMoleculeConversionError)
    assert (cause.domain, cause.kind) == ("bio", "Hydrogens")
    assert str(cause) == str(e)
    assert not isinstance(e, q.BioMoleculeConversionError)
    with pytest.raises(q.BioMoleculeError) as info:
        s.to_molecule(remove_hs=False)
    assert info.value.__cause__.kind == "Sanitize"
    assert s.to_molecule(**ROWS_ONLY).num_atoms() == 6


def test_signatures_and_read_only_params():
    assert q.BioMoleculeParams.__text_signature__ == "(*, sanitize=True, remove_hs=True, flavor=0, proximity_bonding=True)"
    for cls in (q.BioStructure, q.Protein):
        assert cls.to_molecule.__text_signature__ == \
            "($self, *, sanitize=True, remove_hs=True, flavor=0, proximity_bonding=True)"
        assert cls.to_molecule_with_params.__text_signature__ == "($self, params)"
    with pytest.raises(AttributeError):
        q.BioMoleculeParams().flavor = 2


def test_hydrogens_read_from_the_file_are_removed_by_default():
    d = 1.09 / 3 ** 0.5
    text = het(1, " C  ", "LIG", 1, (0, 0, 0)) + "".join(
        het(i + 2, f" H{i + 1} ", "LIG", 1, xyz, " H") for i, xyz in
        enumerate([(d, d, d), (-d, -d, d), (-d, d, -d), (d, -d, -d)]))
    assert molecule(text).num_atoms() == 1
    kept = molecule(text, remove_hs=False)
    assert (kept.num_atoms(), kept.num_bonds()) == (5, 4)
