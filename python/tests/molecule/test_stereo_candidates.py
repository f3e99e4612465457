"""Which atoms can be stereocentres, as the enumeration, the count and every reader agree on it: a
centre the enumeration varies is one each road keeps, and an atom it does not vary loses a mark on
every road. Each case goes through SMILES, Mol blocks (V2000 and V3000, 2D), the molecule with its
hydrogens, a 3D record and the enumerated isomers read back."""
import pickle
import re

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
# centres beside it keep theirs, on every road. The isomer is one a geometry holds: its diastereomer
# with the last centre turned never embeds, and the reading drops that one's marks.
def test_iminium_bridgehead_beside_real_centres():
    m = M.from_smiles("C=C1C=[N@@+]2[C@@H]3Cc4c([nH]c5ccccc45)[C@H]2C[C@H]1C3")
    nitrogen = [a.id() for a in m.atoms() if a.atomic_number() == 7 and a.formal_charge() == 1]
    assert len(centres(m)) == 3 and not set(nitrogen) & set(centres(m))
    labelled = [a.id() for a in m.with_cip_labels().atoms() if a.cip_descriptor()]
    assert sorted(labelled) == sorted(centres(m))
    for road, back in roads(m):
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


def every_road(m):
    """`roads`, and the archive and the CX text with coordinates."""
    yield from roads(m)
    yield "pickle", pickle.loads(pickle.dumps(m))
    yield "CX with coordinates", M.from_smiles(m.with_2d_coordinates().to_cx_smiles())


def mirror_text(smiles):
    return smiles.replace("@@", "\0").replace("@", "@@").replace("\0", "@")


def chiral_matches(query_text, m):
    """Whether the chiral SMARTS matches the molecule, as it is and with its hydrogens as atoms."""
    query = q.QueryGraph.from_smarts(query_text)
    params = q.SubstructMatchParams(use_chirality=True)
    return [bool(target.substruct_matches_with_params(query, params)) for target in (m, m.with_hydrogens())]


# Three-connected centres whose fourth ligand is an implicit hydrogen or a lone pair: a Mol block
# draws the hydrogen of a centre with two heavy neighbours as an atom (neither wedges nor a 3D
# conformer can place it otherwise), each road keeps the mark, and the centre's own chiral SMARTS
# matches it and not its mirror image.
@pytest.mark.parametrize("what, marked", [
    ("secondary phosphine", "CC[P@@H]C"),
    ("secondary phosphine, other hand", "CC[P@H]C"),
    ("phosphine in a ring", "C1CC[P@@H][C@H]1C"),
    ("secondary arsine", "CC[As@@H]C"),
    ("tertiary phosphine", "C[P@](CC)c1ccccc1"),
    ("sulfonium", "C[S@+](CC)c1ccccc1"),
    ("selenonium", "C[Se@@+](CC)c1ccccc1"),
    ("aziridine nitrogen", "C[N@@]1C[C@H]1C"),
    ("carbon beside them", "C[C@@H](F)Cl"),
])
def test_three_connected_centres_keep_their_hand(what, marked):
    m = M.from_smiles(marked)
    image = M.from_smiles(mirror_text(marked))
    assert centres(m) and m.to_smiles() != image.to_smiles()
    for road, back in every_road(m):
        assert back.to_smiles() == m.to_smiles(), road
    assert M.from_mol(image.with_2d_coordinates().to_mol()).to_smiles() == image.to_smiles()
    assert chiral_matches(marked, m) == [True, True]
    assert chiral_matches(marked, image) == [False, False]
    # Read from a Mol block, the drawn hydrogen is an atom of the file and goes on reading.
    assert M.from_mol(m.with_2d_coordinates().to_mol()).num_atoms() == m.num_atoms()


# A double bond and a ring centre held together through a spiro atom, as two centres are across a
# ring: 9-ethylidene-3-methylspiro[5.5]undecane. With the spiro atom marked the three marks stand
# together on every road; the two relative configurations are the only isomers, each its own mirror
# image (a plane through the ethylidene ring holds the double bond and the methyl-bearing atom), with
# the spiro atom and the ring centre lower case and the bond upper case. Without the spiro atom's
# mark the text does not say on which face of the methylated ring the ethylidene's methyl lies, so
# the other two marks go as well.
@pytest.mark.parametrize("skeleton, marked", [
    ("CC=C1CCC2(CC1)CCC(C)CC2", "C/C=C1/CC[C@]2(CC1)CC[C@H](C)CC2"),
    ("CC=C1CC2(C1)CC(C)C2", "C/C=C1/C[C@]2(C1)C[C@H](C)C2"),
])
def test_double_bond_held_through_a_spiro_atom(skeleton, marked):
    found = isomers(skeleton)
    assert len(found) == 2 == len(set(found))
    assert M.from_smiles(marked).to_smiles() in found
    letters = set()
    for smiles in found:
        m = M.from_smiles(smiles)
        assert len(centres(m)) == 2 and M.from_smiles(mirror_text(smiles)).to_smiles() == smiles
        for road, back in every_road(m):
            assert back.to_smiles() == smiles, road
        labelled = m.with_cip_labels()
        atoms = sorted(str(a.cip_descriptor().value) for a in labelled.atoms() if a.cip_descriptor())
        bonds = [str(b.cip_descriptor().value) for b in labelled.bonds() if b.cip_descriptor()]
        assert len(atoms) == 2 and all(x.islower() for x in atoms) and len(bonds) == 1 and bonds[0].isupper()
        letters.add((tuple(atoms), tuple(bonds)))
    assert len(letters) == 2
    unmarked = M.from_smiles(marked.replace("[C@]2", "C2"))
    assert centres(unmarked) == [] and "/" not in unmarked.to_smiles()


ATOM_TOKEN = re.compile(r"\[[^\]]+\]|Br|Cl|[BCNOPSFI]|[cnosp]")


def marked_atoms(smiles):
    """The atoms (numbered as written) whose token carries a tetrahedral mark."""
    return [i for i, token in enumerate(ATOM_TOKEN.findall(smiles)) if "@" in token]


def wedged_mol_block(smiles, v3000):
    """A 2D Mol block of the molecule with a wedge from each atom the text marks, as a drawing from
    elsewhere would carry it: the reader gets the marks the text had, whatever a reading made of them."""
    plain = M.from_smiles(smiles).with_2d_coordinates()
    lines = (plain.to_mol_with_params(V3000) if v3000 else plain.to_mol()).split("\n")
    left = set(marked_atoms(smiles))
    if v3000:
        first = lines.index("M  V30 BEGIN BOND") + 1
    else:
        first = 4 + plain.num_atoms()
    for k in range(first, first + plain.num_bonds()):
        fields = lines[k].split()
        a, b = (int(fields[4]) - 1, int(fields[5]) - 1) if v3000 else (int(lines[k][0:3]) - 1, int(lines[k][3:6]) - 1)
        centre = a if a in left else b if b in left else None
        if centre is None:
            continue
        left.discard(centre)
        other = b if centre == a else a
        if v3000:
            lines[k] = f"M  V30 {fields[2]} {fields[3]} {centre + 1} {other + 1} CFG=1"
        else:
            lines[k] = f"{centre + 1:>3}{other + 1:>3}{lines[k][6:9]}  1{lines[k][12:]}"
    assert not left
    return "\n".join(lines)


def marked_roads(smiles, drawn=True):
    """(name, molecule) for readings that each get the marks of `smiles` as their input: the text, the
    text with its bracket hydrogens as atoms and, with `drawn`, its mirror image, wedged V2000 and
    V3000 drawings and a 3D record, whose reader marks every atom that could be a centre."""
    yield "SMILES", M.from_smiles(smiles)
    with_h = smiles.replace("@@H]", "@@]([H])").replace("@H]", "@]([H])")
    yield "hydrogen atoms", M.from_smiles_with_params(with_h, KEEP_H).without_hydrogens()
    if not drawn:
        return
    yield "mirror image", M.from_smiles(mirror_text(smiles))
    yield "wedged V2000", M.from_mol(wedged_mol_block(smiles, False))
    yield "wedged V3000", M.from_mol(wedged_mol_block(smiles, True))
    yield "3D record", M.from_mol(embedded(M.from_smiles(smiles)).to_mol())


# Cage atoms whose marks mean nothing. A bridgehead whose bridges are alike is no centre, and the
# other bridgehead, which its mark alone told apart, has nothing left to pair with; two bridgeheads
# of a small bicycle have one relative configuration between them, so when turning both gives the
# molecule back neither says anything; a spiro atom on an adamantane is exchanged with itself by the
# cage, so the ring centre across from it has no partner either. One reading drops every mark: what
# it writes reads back to itself.
@pytest.mark.parametrize("what, marked, plain", [
    ("quinuclidine, carbon and nitrogen", "C[C@]12CC[N@](CC1)CC2", "CC12CCN(CC1)CC2"),
    ("bicyclo[2.2.2]octan-1-ol", "O[C@]12CC[C@@H](CC1)CC2", "OC12CCC(CC1)CC2"),
    ("1,4-dimethylbicyclo[2.2.2]octane", "C[C@]12CC[C@](C)(CC1)CC2", "CC12CCC(C)(CC1)CC2"),
    ("1,4-dimethylbicyclo[2.2.2]octane, other marks", "C[C@@]12CC[C@](C)(CC1)CC2", "CC12CCC(C)(CC1)CC2"),
    ("1,4-dimethylbicyclo[2.2.2]octan-2-one", "C[C@]12CC[C@@](C)(CC1)CC2=O", "CC12CCC(C)(CC1)C(=O)C2"),
    ("1-azabicyclo[2.2.1]heptane", "C1C[N@]2CC[C@@H]1C2", "C1CN2CCC1C2"),
    ("2-azabicyclo[2.1.1]hexane", "C1N[C@H]2C[C@@H]1C2", "C1NC2CC1C2"),
    ("spiro atom on adamantane", "C[C@@H]1CC[C@]2(CC1)C1CC3CC(C1)CC2C3", "CC1CCC2(CC1)C1CC3CC(C1)CC2C3"),
    ("spiro atom on adamantane, other marks", "C[C@@H]1CC[C@@]2(CC1)C1CC3CC(C1)CC2C3",
     "CC1CCC2(CC1)C1CC3CC(C1)CC2C3"),
])
def test_cage_marks_that_mean_nothing_go_at_the_first_reading(what, marked, plain):
    for road, back in marked_roads(marked):
        assert (back.to_smiles(), centres(back)) == (plain, []), road
    assert isomers(marked) == [plain]


# Bicycles whose marks do mean something keep every mark and label on every road, the mirror image
# gets the mirror labels, and the text is a fixed point.
@pytest.mark.parametrize("what, marked, count", [
    ("camphor", "C[C@@]12CC[C@@H](CC1=O)C2(C)C", 2),
    ("exo-norbornan-2-ol", "O[C@@H]1C[C@H]2CC[C@@H]1C2", 3),
    ("bicyclo[2.2.2]oct-5-en-2-one", "O=C1C[C@@H]2C=C[C@H]1CC2", 2),
    ("quinuclidin-3-ol", "O[C@@H]1CN2CCC1CC2", 1),
    ("a homologue of Troger's base", "Cc1ccc2c(c1)C[N@@]1Cc3cc(C)ccc3[N@](C2)C1", 2),
    ("2-methylbicyclo[2.1.1]hexane", "C[C@@H]1CC2CC1C2", 1),
    ("cis-1,4-dimethylcyclohexane", "C[C@H]1CC[C@@H](C)CC1", 2),
    ("trans-1,4-dimethylcyclohexane", "C[C@H]1CC[C@H](C)CC1", 2),
])
def test_bicycle_marks_that_mean_something_stay(what, marked, count):
    m = M.from_smiles(marked)
    text = m.to_smiles()
    assert len(centres(m)) == count and M.from_smiles(text).to_smiles() == text

    def labels(x):
        return sorted((a.id(), str(a.cip_descriptor().value)) for a in x.with_cip_labels().atoms() if a.cip_descriptor())

    expected = labels(m)
    for road, back in every_road(m):
        assert back.to_smiles() == text, road
    for road, back in marked_roads(marked, drawn=False):
        assert (back.to_smiles(), labels(back)) == (text, expected), road
    image = M.from_smiles(mirror_text(marked))
    flip = {"R": "S", "S": "R", "r": "r", "s": "s"}
    if all(letter.isupper() for _, letter in expected):
        assert labels(image) == [(i, flip[letter]) for i, letter in expected]


# The homologue of Troger's base on the roads the table above leaves out, random spellings and the
# 3D record without its hydrogens, with its mirror image: both nitrogens keep their marks.
def test_troger_base_homologue_on_spellings_and_bare_3d_records():
    marked = "Cc1ccc2c(c1)C[N@@]1Cc3cc(C)ccc3[N@](C2)C1"
    for text in (marked, mirror_text(marked)):
        m = M.from_smiles(text)
        assert m.to_smiles() == text and len(centres(m)) == 2
        for spelled in m.to_random_smiles(6, 5):
            assert M.from_smiles(spelled).to_smiles() == text, spelled
        bare = M.from_mol(embedded(m).without_hydrogens().to_mol())
        assert (bare.to_smiles(), bare.stereoisomer_count()) == (text, 1)


def wedged_from(m, atom, v3000):
    """The molecule's 2D Mol block with one more wedge, from `atom` along one of its bonds that has
    none: a drawing that marks that atom too."""
    lines = (m.with_2d_coordinates().to_mol_with_params(V3000) if v3000 else m.with_2d_coordinates().to_mol())
    lines = lines.split("\n")
    first = lines.index("M  V30 BEGIN BOND") + 1 if v3000 else 4 + m.num_atoms()
    for k in range(first, first + m.num_bonds()):
        fields = lines[k].split()
        if v3000:
            a, b, plain = int(fields[4]) - 1, int(fields[5]) - 1, len(fields) == 6
        else:
            a, b, plain = int(lines[k][0:3]) - 1, int(lines[k][3:6]) - 1, int(lines[k][9:12]) == 0
        if atom in (a, b) and plain:
            other = b if a == atom else a
            if v3000:
                lines[k] = f"M  V30 {fields[2]} {fields[3]} {atom + 1} {other + 1} CFG=1"
            else:
                lines[k] = f"{atom + 1:>3}{other + 1:>3}{lines[k][6:9]}  1{lines[k][12:]}"
            return "\n".join(lines)
    raise AssertionError("no bond of the atom is free to wedge")


# A carbamate nitrogen in two small rings fused at it, an oxazolidinone and a ring of eight (or
# seven), is as flat as any fusion atom, though a macrocycle through both rings makes it a
# bridgehead: it is no centre, and the three carbons beside it are all that vary. Marked in a text
# or a drawing, or pyramidal in a 3D record, each isomer and its mirror image read on every road as
# the isomer without the nitrogen's mark.
@pytest.mark.parametrize("skeleton", [
    "C1CCC2CCC(=O)CC3N(C2)C(=O)OC3COC(=O)CC1=O",
    "C1CCC2CC(=O)CC3N(C2)C(=O)OC3COC(=O)CC1=O",
])
def test_carbamate_nitrogen_that_a_macrocycle_bridges_is_no_centre(skeleton):
    m = M.from_smiles(skeleton)
    nitrogen = next(a.id() for a in m.atoms() if a.atomic_number() == 7)
    listed = [s.centered_on.index for s in m.potential_stereo().stereo]
    assert len(listed) == 3 and nitrogen not in listed
    assert m.stereoisomer_count() == 8
    found = isomers(skeleton)
    assert len(found) == 8 == len(set(found)) and all(len(centres(M.from_smiles(s))) == 3 for s in found)
    assert sorted(M.from_smiles(mirror_text(s)).to_smiles() for s in found) == sorted(found)
    own = found[0]
    marked = own.replace("OC(=O)N", "OC(=O)[N@]", 1)
    assert marked != own
    for text, expected in ((marked, own), (mirror_text(marked), M.from_smiles(mirror_text(own)).to_smiles())):
        given = M.from_smiles(text)
        at = next(a.id() for a in given.atoms() if a.atomic_number() == 7)
        readings = list(marked_roads(text, drawn=False)) + list(every_road(given))
        readings += [(f"spelling {t}", M.from_smiles(t)) for t in given.to_random_smiles(4, 3)]
        readings.append(("3D record without hydrogens", M.from_mol(embedded(given).without_hydrogens().to_mol())))
        readings += [(f"V{3000 if v3000 else 2000} wedged at the nitrogen", M.from_mol(wedged_from(given, at, v3000)))
                     for v3000 in (False, True)]
        for road, back in readings:
            assert back.to_smiles() == expected, road
