"""CIP centres worked by hand (tests/data/cip_hand_cases.smi: spiro and ring-fused quaternary
centres, r/s centres in rings) through every road a molecule takes: SMILES in several atom orders,
CXSMILES with a drawing's points, Mol blocks V2000 and V3000 with 2D coordinates, the archive, pickle,
and an SD record with a 3D conformer (read with and without its hydrogens). Every label is the
hand-worked one, no atom gets another, and the mirror image gets the mirror labels. The centres that only rule 6
decides follow, with the labels of the published validation suite."""
import itertools
import pickle
import re

import pytest

import quillmere as q
from stereo_corpus import cip_cases, mirror

REFLECTED = {"R": "S", "S": "R", "r": "r", "s": "s"}
SPELLINGS = 4
CASES = cip_cases()


def labels(m):
    """Atom index -> CIP letter of every labelled atom."""
    out = {}
    for a in m.with_cip_labels().atoms():
        d = a.cip_descriptor()
        if d is not None:
            out[a.id()] = str(d.value)
    return out


def as_written(labelled, written, spelled):
    """Labels of another spelling, renumbered to the atoms of `written` through matches that keep
    chirality (atoms they may exchange carry the same letter)."""
    query = q.QueryGraph.from_smarts(written.to_smarts())
    params = q.SubstructMatchParams(use_chirality=True, max_matches=1)
    on_written = written.substruct_matches_with_params(query, params)
    on_spelled = spelled.substruct_matches_with_params(query, params)
    assert on_written and on_spelled, "no match that keeps the configurations"
    back = dict(zip(on_spelled[0].atom_mapping(), on_written[0].atom_mapping()))
    return {back[a]: letter for a, letter in labelled.items()}


def spelled_roads(m, seed):
    """Labels of the readings that renumber the atoms, as written in `m`: random spellings and
    CXSMILES with a drawing's points (in the canonical order)."""
    readings = {f"spelling {text}": q.Molecule.from_smiles(text) for text in m.to_random_smiles(SPELLINGS, seed)}
    readings["CXSMILES with coordinates"] = q.Molecule.from_smiles(m.with_2d_coordinates().to_cx_smiles())
    return {road: as_written(labels(read), m, read) for road, read in readings.items()}


def mol_block(fmt):
    params = q.MolBlockWriteParams(format=fmt)
    return lambda m: q.Molecule.from_mol(m.with_2d_coordinates().to_mol_with_params(params))


def embedded(m):
    conformer = m.with_hydrogens().with_3d_conformer(q.EmbedParams(random_seed=42))
    return q.Molecule.from_sdf(conformer.to_sdf()).without_hydrogens()


def embedded_with_hydrogens(m):
    """The 3D SD record read with its hydrogens kept as atoms (they follow the heavy atoms)."""
    conformer = m.with_hydrogens().with_3d_conformer(q.EmbedParams(random_seed=42))
    return q.Molecule.from_sdf_with_params(conformer.to_sdf(), q.SdfReadParams(remove_hydrogens=False))


# Each road keeps the atom order it is given, so its labels compare atom by atom.
ROADS = [
    ("V2000", mol_block(q.SdfFormat.V2000)),
    ("V3000", mol_block(q.SdfFormat.V3000)),
    ("archive", lambda m: q.Molecule.from_binary(m.to_binary())),
    ("pickle", lambda m: pickle.loads(pickle.dumps(m))),
    ("3D SD", embedded),
    ("3D SD with hydrogens", embedded_with_hydrogens),
]


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
def test_every_reading_gives_the_hand_worked_labels(case):
    m = q.Molecule.from_smiles(case.smiles)
    got = {"SMILES": labels(m)} | spelled_roads(m, 17)
    for road, through in ROADS:
        got[road] = labels(through(m))
    wrong = {road: found for road, found in got.items() if found != case.labels}
    assert wrong == {}, case.rule


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
def test_the_mirror_image_gets_the_mirror_labels(case):
    image = q.Molecule.from_smiles(mirror(case.smiles))
    expected = {a: REFLECTED[letter] for a, letter in case.labels.items()}
    got = {"SMILES": labels(image)} | {road: labels(through(image)) for road, through in ROADS}
    assert {road: found for road, found in got.items() if found != expected} == {}


def test_a_mark_on_an_atom_with_two_like_ring_halves_is_dropped_on_every_reading():
    # The spiro carbon of the bare cyclohexane: written with a mark, or given one by a 3D conformer.
    plain = q.Molecule.from_smiles("C[C@@H](O)[C@H]1CC[C@]2(CC1)CC1(CCCCC1)C(=O)N2")
    marked = q.Molecule.from_smiles("C[C@@H](O)[C@H]1CC[C@]2(CC1)C[C@@]1(CCCCC1)C(=O)N2")
    assert marked.to_smiles() == plain.to_smiles()
    for seed in (1, 7):
        conformer = plain.with_hydrogens().with_3d_conformer(q.EmbedParams(random_seed=seed))
        back = q.Molecule.from_sdf(conformer.to_sdf()).without_hydrogens()
        assert back.to_smiles() == plain.to_smiles()


# Centres that only rule 6 decides, with the labels of the published validation suite: a bridged
# spiro tetraene whose four alike ring neighbours tie through rule 5 (the one-group case), a methine
# whose three arms to a macrocycle of Z double bonds tie (two groups, its hydrogen apart), and the
# twofold-symmetric pentaquinane, every fusion atom's two pairs of neighbours tied. Each read on every
# road it reaches: the pentaquinane whose fusions are all alike embeds in no conformer. The methine's
# hydrogen, implicit on the other roads, is an atom of the 3D record read with its hydrogens.
# Then the propeller methine whose three ring neighbours a threefold turn exchanges (each ring's
# double bond starts at one of them), which no symmetry turns over: 3S as written, 3R its mirror
# image (rule 6 ranks first the reference branch, then the branch whose double bond points into the
# ring it shares with the reference); the same with rings of seven, and written from the centre with
# its hydrogen as an atom. Two such centres a carbinol joins: unlike, the carbinol between them is
# pseudo-asymmetric, r or s; alike, it is no centre.
PROPELLER = "C12C3=CCCC1=CCCC2=CCC3"
RULE6 = [
    ("C1=C2[C@@]34C(=C1)CCCCC3=CC=C4CCCC2", {2: "S"}, True),
    ("C\\1C/C/2=C/CC/C/3=C/CC/C(=C1)/C[C@@H](C2)C3", {13: "S"}, True),
    ("C1C[C@]23CCC[C@@]24CCC[C@@]42CCC[C@@]24CCC[C@]34C1", {2: "R", 6: "R", 10: "R", 14: "R", 18: "R"}, False),
    ("C1=C2[C@@H]3C(CCC=C3CC1)=CCC2", {2: "S"}, True),
    ("C1=C2[C@@H]3C(CCCC=C3CCC1)=CCCC2", {2: "S"}, True),
    ("[H][C@@]" + PROPELLER[1:], {0: "R"}, True),
    ("O[C@@H]([C@]" + PROPELLER[1:] + ")[C@@]" + PROPELLER[1:], {1: "r", 2: "R", 15: "S"}, True),
    ("O[C@H]([C@]" + PROPELLER[1:] + ")[C@@]" + PROPELLER[1:], {1: "s", 2: "R", 15: "S"}, True),
    ("O[C@H]([C@]" + PROPELLER[1:] + ")[C@]" + PROPELLER[1:], {2: "R", 15: "R"}, True),
]
RULE6_IDS = ["bridged-spiro", "macrocycle-methine", "pentaquinane", "propeller", "propeller-7", "propeller-H",
             "carbinol-r", "carbinol-s", "carbinol-like"]


def every_road(m, embeds):
    got = {"SMILES": labels(m)} | spelled_roads(m, 5)
    for road, through in ROADS:
        if not road.startswith("3D SD") or embeds:
            got[road] = labels(through(m))
    return got


@pytest.mark.parametrize("smiles,expected,embeds", RULE6, ids=RULE6_IDS)
def test_rule6_centres_keep_their_marks_and_labels_on_every_road(smiles, expected, embeds):
    for text, want in ((smiles, expected), (mirror(smiles), {a: REFLECTED[x] for a, x in expected.items()})):
        got = every_road(q.Molecule.from_smiles(text), embeds)
        assert {road: found for road, found in got.items() if found != want} == {}, text


MARK = re.compile(r"\[C(@@?)(H?)\]")


def open_text(smiles):
    """The text with its marked carbons written bare, and a template that marks them again."""
    return MARK.sub("C", smiles), MARK.sub(lambda m: "[C{}" + m.group(2) + "]", smiles)


# Left open, each centre the reading keeps counts and enumerates as stereo, on every road that keeps
# the molecule open: the isomers are the texts of every spelling of its marks (the spiro atom and the
# methine, which the potential-stereo search ties, counted 1 and enumerated the unmarked text alone,
# neither hand), and with its marks kept as they are but varied too, both hands are among the isomers.
OPEN_ROADS = [("SMILES", lambda m: m), ("CXSMILES with coordinates", lambda m: q.Molecule.from_smiles(
    m.with_2d_coordinates().to_cx_smiles()))] + [r for r in ROADS if not r[0].startswith("3D")]


@pytest.mark.parametrize("smiles,count", [(RULE6[0][0], 2), (RULE6[1][0], 2), (RULE6[2][0], 32), (RULE6[3][0], 2),
                                          (RULE6[5][0], 2), (RULE6[6][0], 4)],
                         ids=["bridged-spiro", "macrocycle-methine", "pentaquinane", "propeller", "propeller-H",
                              "carbinols"])
def test_an_open_rule6_centre_counts_and_enumerates_as_stereo_on_every_road(smiles, count):
    bare, template = open_text(smiles)
    marks = len(MARK.findall(smiles))
    spelled = sorted({q.Molecule.from_smiles(template.format(*m)).to_smiles()
                      for m in itertools.product(("@", "@@"), repeat=marks)})
    hands = {q.Molecule.from_smiles(text).to_smiles() for text in (smiles, mirror(smiles))}
    every = q.StereoisomerOptions(only_unassigned=False)
    for road, through in OPEN_ROADS:
        given = through(q.Molecule.from_smiles(bare))
        assert given.stereoisomer_count() == count, road
        assert sorted(i.to_smiles() for i in given.enumerate_stereoisomers()) == spelled, road
        marked = through(q.Molecule.from_smiles(smiles))
        assert hands <= {i.to_smiles() for i in marked.enumerate_stereoisomers_with_options(every)}, road


def test_the_pentaquinane_marks_spell_eight_stereoisomers_each_labelled_alike_on_every_road():
    # 32 spellings of the five fusion marks: as many stereoisomers as there are necklaces of five
    # beads of two colours, turned over too (eight), the ring's symmetries being those of a pentagon.
    # Each isomer's labels agree through every spelling and road; of the eight, only one enantiomer
    # pair embeds, which the 3D road reads too.
    template = "C1C[C{}]23CCC[C{}]24CCC[C{}]42CCC[C{}]24CCC[C{}]34C1"
    isomers = {}
    for marks in itertools.product(("@", "@@"), repeat=5):
        m = q.Molecule.from_smiles(template.format(*marks))
        isomers.setdefault(m.to_smiles(), m)
    assert len(isomers) == 8
    embeds = {q.Molecule.from_smiles(text).to_smiles() for text in (EMBEDDED_PENTAQUINANE, mirror(EMBEDDED_PENTAQUINANE))}
    assert embeds <= isomers.keys()
    for text, m in isomers.items():
        expected = labels(m)
        assert len(expected) == 5, text
        got = every_road(m, text in embeds)
        assert {road: found for road, found in got.items() if found != expected} == {}, text


EMBEDDED_PENTAQUINANE = "C1C[C@@]23CCC[C@@]24CCC[C@]42CCC[C@@]24CCC[C@@]34C1"


def test_the_labels_of_a_2_substituted_adamantane_are_those_its_mirror_plane_allows():
    # The marks a conformer of 2-adamantanol gives, as the labeller takes them (read without the
    # perception, which decides for itself which cage marks stand: with hydrogens kept and no
    # sanitize the reader runs none). The mirror plane through C2, its
    # O and H and the far bridgeheads exchanges the bridgeheads beside C2 (atoms 2 and 9: R and S,
    # told apart by rule 4b) and holds the far ones (atoms 4 and 6: r, by rule 5), so the letters are
    # (1R,3S,5r,7r) in the ring's own numbering; C2's own branches tie and it gets none. The mirror
    # image is the same molecule, its letters exchanged across the plane, and every atom order gives
    # the same letters: R and S beside C2, r on the far bridgeheads.
    written = q.SmilesParseParams(sanitize=False, remove_hydrogens=False)
    adamantanol = "O[C@@H]1[C@@H]2C[C@H]3C[C@@H](C2)C[C@@H]1C3"
    m = q.Molecule.from_smiles_with_params(adamantanol, written)
    expected, reflected = {2: "R", 4: "r", 6: "r", 9: "S"}, {2: "S", 4: "r", 6: "r", 9: "R"}
    assert labels(m) == expected
    assert labels(q.Molecule.from_smiles_with_params(mirror(adamantanol), written)) == reflected
    # Drawn as V2000 and V3000 blocks read the same way, and through the archive, with the mirror image.
    raw = q.SdfReadParams(sanitize=False, remove_hydrogens=False)
    for text, want in ((adamantanol, expected), (mirror(adamantanol), reflected)):
        given = q.Molecule.from_smiles_with_params(text, written)
        drawn = given.with_2d_coordinates()
        reads = [q.Molecule.from_mol_with_params(drawn.to_mol_with_params(q.MolBlockWriteParams(format=f)), raw)
                 for f in (q.SdfFormat.V2000, q.SdfFormat.V3000)]
        assert [labels(r) for r in reads + [q.Molecule.from_binary(given.to_binary())]] == [want] * 3, text
    # Spellings rooted at each atom, written as marked (the random writer would clean the marks).
    for root in range(0, len(m.atoms()), 3):
        as_marked = q.SmilesWriteParams(canonical=False, clean_stereo=False, rooted_at_atom=root)
        text = m.to_smiles_with_params(as_marked)
        spelled = q.Molecule.from_smiles_with_params(text, written)
        got = labels(spelled)
        neighbours = {a.id(): set() for a in spelled.atoms()}
        for bond in spelled.bonds():
            neighbours[bond.begin()].add(bond.end())
            neighbours[bond.end()].add(bond.begin())
        oxygen = next(a.id() for a in spelled.atoms() if a.atomic_number() == 8)
        (carbinol,) = neighbours[oxygen]
        beside = neighbours[carbinol] - {oxygen}
        assert sorted(got[a] for a in beside) == ["R", "S"], text
        assert sorted(v for a, v in got.items() if a not in beside) == ["r", "r"], text
