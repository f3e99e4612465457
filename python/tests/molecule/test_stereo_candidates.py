"""Which atoms can be stereocentres, as the enumeration, the count and every reader agree on it: a
centre the enumeration varies is one each road keeps, and an atom it does not vary loses a mark on
every road. Each case goes through SMILES, Mol blocks (V2000 and V3000, 2D), the molecule with its
hydrogens, a 3D record and the enumerated isomers read back."""
import pytest

import quillmere as q

M = q.Molecule
V3000 = q.MolBlockWriteParams(format=q.SdfFormat.V3000)
KEEP_H = q.SmilesParseParams(remove_hydrogens=False)


def embedded(m):
    """A 3D conformer of the molecule with its hydrogens, from the first of a few seeds that embeds
    (a strained bicycle may need more than one)."""
    for seed in (7, 1, 2):
        result = m.with_hydrogens().with_3d_conformer_result(q.EmbedParams(random_seed=seed))
        if result.ok():
            return result.molecule()
    raise AssertionError("no seed embeds the molecule")


def roads(m, embed=True):
    """(name, molecule) for the molecule handed over by each road and read back."""
    flat = m.with_2d_coordinates()
    yield "SMILES", M.from_smiles(m.to_smiles())
    yield "Mol V2000", M.from_mol(flat.to_mol())
    yield "Mol V3000", M.from_mol(flat.to_mol_with_params(V3000))
    yield "with hydrogens", M.from_smiles_with_params(m.with_hydrogens().to_smiles(), KEEP_H).without_hydrogens()
    if embed:
        yield "3D record", M.from_mol(embedded(m).to_mol())


def isomers(smiles):
    return [i.to_smiles() for i in M.from_smiles(smiles).enumerate_stereoisomers()]


def centres(m):
    return [a.id() for a in m.atoms() if a.chiral_tag_name() != "CHI_UNSPECIFIED"]


# Atoms that are no centre: the count is 1, nothing is varied, and a mark written on them is gone
# on every road.
@pytest.mark.parametrize("what, marked", [
    # A double bond makes a bridgehead nitrogen flat, however small the bicycle.
    ("iminium bridgehead", "C1C[N@+]2=CCC1CC2"),
    # Two or three hydrogens are one ligand twice.
    ("phosphorus with two hydrogens", "C[P@H2]=C"),
    ("phosphorus with three hydrogens", "[P@H3]=C1c2ccccc2-c2ccccc21"),
    ("silicon with two hydrogens", "C[Si@H2]Cl"),
    # A phosphaalkene's phosphorus has two bonds and no hydrogen.
    ("phosphaalkene", "C[P@]=C"),
    # Moving the charge turns one oxygen into the other.
    ("charge-separated sulfone", "C[S@+](=O)([O-])c1ccccc1"),
    ("sulfinate", "C[S@](=O)[O-]"),
    ("phosphonate anion", "C[P@](=O)([O-])OCC"),
])
def test_no_centre_is_counted_varied_or_kept(what, marked):
    m = M.from_smiles(marked)
    assert centres(m) == []
    assert m.stereoisomer_count() == 1
    assert [i for i in isomers(marked) if "@" in i] == []
    for road, back in roads(m):
        assert centres(back) == [], road
    m.with_cip_labels()


# Centres beside them that stay: each isomer the enumeration gives reads back to itself on every road,
# and the two of a pair differ.
@pytest.mark.parametrize("what, skeleton", [
    # The aromatic ring of a benzothiophene S-oxide leaves its sulfur pyramidal.
    ("aromatic S-oxide", "[O-][S+]1C=Cc2ccccc21"),
    ("thiophenium", "C[S+]1C=Cc2ccccc21"),
    ("phosphine", "CCP(C)c1ccccc1"),
    ("thiophosphonate anion", "CP(=S)([O-])OCC"),
    ("hydrogen phosphinate", "C[PH](=O)OC"),
])
def test_centres_survive_every_road(what, skeleton):
    found = isomers(skeleton)
    assert len(found) == 2 and len(set(found)) == 2
    for smiles in found:
        m = M.from_smiles(smiles)
        assert smiles == m.to_smiles()
        assert len(centres(m)) == 1
        for road, back in roads(m):
            assert back.to_smiles() == smiles, road


def test_aromatic_s_oxide_pair_is_a_mirror_pair_with_labels():
    one, other = isomers("[O-][S+]1C=Cc2ccccc21")
    labels = [[a.cip_descriptor() for a in M.from_smiles(s).with_cip_labels().atoms() if a.cip_descriptor()]
              for s in (one, other)]
    assert sorted(str(x[0].value) for x in labels) == ["R", "S"]
    # The Kekule spelling with its mark reads as the aromatic one.
    assert M.from_smiles("[O-][S@@+]1C=Cc2ccccc21").to_smiles() in (one, other)


# A nitrogen double-bonded in a small bicycle keeps no tag and gets no label, while the carbon
# centres beside it keep theirs.
def test_iminium_bridgehead_beside_real_centres():
    m = M.from_smiles("C=C1C=[N@@+]2[C@H]3Cc4c([nH]c5ccccc45)[C@@H]2C[C@H]1C3")
    nitrogen = [a.id() for a in m.atoms() if a.atomic_number() == 7 and a.formal_charge() == 1]
    assert len(centres(m)) == 3 and not set(nitrogen) & set(centres(m))
    labelled = [a.id() for a in m.with_cip_labels().atoms() if a.cip_descriptor()]
    assert sorted(labelled) == sorted(centres(m))
    # The cage embeds with none of the seeds tried.
    for road, back in roads(m, embed=False):
        assert back.to_smiles() == m.to_smiles(), road


# In the spiro bis(phosphoramidate) the phosphorus of the ring with two like arms is stereo only
# with the spiro carbon across that ring, like a 1,4-disubstituted cyclohexane: alone its mark says
# nothing and goes, whatever the group at the far end of the other ring; the other phosphorus keeps
# its mark. Marked together, every isomer holds on every road.
@pytest.mark.parametrize("ester", ["O", "OCC"])
def test_spiro_phosphorus_marks_follow_their_ring_partner(ester):
    alone = M.from_smiles(f"{ester}C(=O)C1O[P@](N)(=O)OCC12CO[P@@](N)(=O)OC2")
    assert [alone.atom(a).atomic_number() for a in centres(alone)] == [15]
    together = M.from_smiles(f"{ester}C(=O)C1O[P@](N)(=O)OC[C@]12CO[P@@](N)(=O)OC2")
    assert sorted(together.atom(a).atomic_number() for a in centres(together)) == [6, 15, 15]
    found = isomers(f"{ester}C(=O)C1OP(N)(=O)OCC12COP(N)(=O)OC2")
    assert len(found) == 8
    for smiles in found:
        for road, back in roads(M.from_smiles(smiles)):
            assert back.to_smiles() == smiles, road
