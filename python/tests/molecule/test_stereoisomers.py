"""Stereoisomer counting and enumeration from Python: counts of any size, the order and content of
the isomers, sampling that reproduces Python's `random`, callbacks and their exceptions, the iterator
protocol, the options and random-source classes."""
import gc
import itertools
import pickle
import random
import re
import weakref

import pytest
from hypothesis import given, settings, strategies as st

import quillmere as q

CHIRAL_FLAG = "_MolFileChiralFlag"
DONE = "_StereochemDone"


def read(smiles):
    return q.Molecule.from_smiles(smiles)


def chain_of(e):
    links = []
    while e is not None and len(links) < 10:
        links.append(e)
        e = e.__cause__
    return links


def tags(molecule):
    return [a.chiral_tag() for a in molecule.atoms()]


def independent_centres(n):
    """A chain of n carbons, each carrying F, Cl and the chain: n independent stereocentres."""
    return read("".join("C(F)(Cl)" if i else "BrC(F)" for i in range(n)) + "I")


# ---- Counting -----------------------------------------------------------------------------------

COUNTS = [
    ("no stereo element", "CCO", {}, 1),
    ("three unassigned centres", "CC(O)C(N)C(F)CCl", {}, 8),
    ("a specified centre is not counted", "C[C@H](O)CC", {}, 1),
    ("unless only_unassigned is off", "C[C@H](O)CC", {"only_unassigned": False}, 2),
    ("groups only, without only_unassigned", "CC(O)C(N)C(F)CCl", {"only_unassigned": False, "only_stereo_groups": True}, 1),
    ("an unassigned double bond", "CC=CC", {}, 2),
]


@pytest.mark.parametrize("what, smiles, fields, count", COUNTS, ids=[c[0] for c in COUNTS])
def test_count(what, smiles, fields, count):
    molecule = read(smiles)
    assert molecule.stereoisomer_count_with_options(q.StereoisomerOptions(**fields)) == count
    if not fields:
        assert molecule.stereoisomer_count() == count
    # Options that only steer the enumeration never change the count.
    other = q.StereoisomerOptions(**fields, max_isomers=1, unique=False, try_embedding=True, random_source=3)
    assert molecule.stereoisomer_count_with_options(other) == count


@pytest.mark.parametrize("n", [64, 70])
def test_count_beyond_64_bits_is_exact(n):
    count = independent_centres(n).stereoisomer_count()
    assert type(count) is int and count == 2**n


# ---- Enumeration order and content ----------------------------------------------------------------

def test_one_centre_ccw_then_cw():
    isomers = list(read("CC(O)CC").enumerate_stereoisomers())
    assert [tags(m)[1] for m in isomers] == [q.ChiralTag.CHI_TETRAHEDRAL_CCW, q.ChiralTag.CHI_TETRAHEDRAL_CW]
    for m in isomers:
        props = m.properties()
        assert props.prop(CHIRAL_FLAG).as_string() == "1"
        assert props.prop(DONE).as_bool() is True and props.is_prop_computed(DONE)


def test_without_stereo_one_molecule_and_no_provider_call():
    calls = []
    source = read("CC(=O)O")
    options = q.StereoisomerOptions(max_isomers=0, unique=False)
    isomers = list(source.enumerate_stereoisomers_with_random_bits(options, lambda n: calls.append(n) or 0))
    assert len(isomers) == 1 and calls == []
    # The prepared copy gains neither flag: what the reader stored stays as it was.
    props = isomers[0].properties()
    assert props.prop(CHIRAL_FLAG) is None
    before = source.properties().prop(DONE)
    assert (props.prop(DONE).kind(), props.prop(DONE).as_int()) == (before.kind(), before.as_int())
    assert isomers[0].to_smiles() == source.to_smiles()


def test_without_flippers_the_prepared_copy_keeps_its_groups():
    source = read("C[C@H](O)CC |&1:1|")
    options = q.StereoisomerOptions(only_unassigned=False, only_stereo_groups=True)
    (isomer,) = list(source.enumerate_stereoisomers_with_options(options))
    assert isomer.to_cx_smiles() == source.to_cx_smiles()


def test_patterns_in_order_flipper_zero_fastest():
    isomers = list(read("CC(O)C(N)CC").enumerate_stereoisomers_with_options(
        q.StereoisomerOptions(max_isomers=4, unique=False)))
    ccw, cw = q.ChiralTag.CHI_TETRAHEDRAL_CCW, q.ChiralTag.CHI_TETRAHEDRAL_CW
    assert [(tags(m)[1], tags(m)[3]) for m in isomers] == [(ccw, ccw), (cw, ccw), (ccw, cw), (cw, cw)]


def test_or_group_flips_together_and_keeps_plain_tetrahedral():
    source = read("C[C@@H](O)C[C@@H](C)N |o1:1,4|")
    before = tags(source)
    isomers = list(source.enumerate_stereoisomers_with_options(q.StereoisomerOptions(unique=False)))
    assert len(isomers) == 2
    flip = {q.ChiralTag.CHI_TETRAHEDRAL_CW: q.ChiralTag.CHI_TETRAHEDRAL_CCW,
            q.ChiralTag.CHI_TETRAHEDRAL_CCW: q.ChiralTag.CHI_TETRAHEDRAL_CW}
    assert [tags(isomers[0])[i] for i in (1, 4)] == [flip[before[1]], flip[before[4]]]
    assert [tags(isomers[1])[i] for i in (1, 4)] == [before[1], before[4]]


def test_unique_drops_the_meso_duplicate_without_counting_it():
    diol = read("CC(O)C(O)C")
    assert len(list(diol.enumerate_stereoisomers_with_options(q.StereoisomerOptions(unique=False)))) == 4
    unique = [m.to_smiles() for m in diol.enumerate_stereoisomers()]
    assert len(unique) == 3 == len(set(unique))
    assert len(list(diol.enumerate_stereoisomers_with_options(q.StereoisomerOptions(max_isomers=3)))) == 3


# Double bonds at ring ends whose two ring neighbours tie, held by a partner across the ring: every
# pattern the flippers give is kept by the re-perception of its candidate, so the distinct isomers
# come out, each with its letters (centres, then bonds).
@pytest.mark.parametrize("skeleton, isomers", [
    ("CC=C1CCC(C)CC1", {(("R",), ("z",)), (("S",), ("e",))}),
    ("CC=C1CCC(=CC)CC1", {((), ("E", "E")), ((), ("Z", "Z"))}),
    ("CC=C1CC(=CC)C1", {((), ("E", "E")), ((), ("Z", "Z"))}),
    ("CC1CCC(=C2CCC(C)CC2)CC1", {(("r", "r"), ("Z",)), (("s", "s"), ("E",))}),
])
def test_isomers_of_double_bonds_held_across_a_ring(skeleton, isomers):
    found = set()
    for m in read(skeleton).enumerate_stereoisomers():
        labelled = m.with_cip_labels()
        found.add((tuple(sorted(str(a.cip_descriptor().value) for a in labelled.atoms() if a.cip_descriptor())),
                   tuple(sorted(str(b.cip_descriptor().value) for b in labelled.bonds() if b.cip_descriptor()))))
    assert found == isomers


# Counts worked by hand. Spiro atoms whose four ring neighbours tie in pairs, one of each pair in
# either ring, are centres (the ketal, the diketone); with a centre in each ring the three stand
# only together, as an axis (2,6-dimethylspiro[3.3]heptane: one pair of mirror images). A bridged
# bicycle of up to ten atoms whose two longer bridges close a ring of up to eight, or a fused one of
# up to six, cannot turn one bridgehead's outer ligand into the cage, so its two bridgeheads take
# one configuration between them; decalins, hydrindanes and the norcarane take both (cis and trans),
# and so do the decanes whose longer bridges close a ring of nine, the in,out forms a pair of
# mirror images where their bridges differ. Three cyclopentanes about one CH take each ring fusion
# cis or trans to its hydrogen: all cis, one, two or three trans. A nitrogen bridgehead turned into
# the cage inverts back out, so two of them take one configuration between them in every bicycle
# that holds them pyramidal, the decanes too: the diazadecanes have one isomer, the homologue of
# Troger's base (its aryl nitrogen held as Troger's base holds it) a pair of mirror images, where a
# nitrogen beside a carbon bridgehead leaves the carbon both.
HAND_COUNTS = [
    ("spiro ketal", "O1CCCCC12OCCCC2", 2),
    ("spiro diketone", "O=C1CCCC12CCCC2=O", 2),
    ("2,6-dimethylspiro[3.3]heptane", "CC1CC2(C1)CC(C)C2", 2),
    ("3,9-dimethylspiro[5.5]undecane", "CC1CCC2(CC1)CCC(C)CC2", 2),
    # Two 4-methylcyclohexyls on one carbon: cis,cis and trans,trans, and cis,trans with the carbon
    # a centre. Written with a ring first (as the canonical order and CXSMILES have it), the count
    # was 8: the carbon between was judged a site of its own while one ring was half set.
    ("bis(4-methylcyclohexyl)ethane", "CC(C1CCC(C)CC1)C1CCC(C)CC1", 4),
    ("bis(4-methylcyclohexyl)ethane, a ring first", "CC1CCC(CC1)C(C)C1CCC(C)CC1", 4),
    ("bis(3-methylcyclobutyl)ethane", "CC(C1CC(C)C1)C1CC(C)C1", 4),
    ("norbornane", "C1CC2CCC1C2", 1),
    ("bicyclo[2.1.1]hexane", "C1CC2CC1C2", 1),
    ("norcamphor", "O=C1CC2CCC1C2", 2),
    ("camphor", "CC1(C)C2CCC1(C)C(=O)C2", 2),
    ("2-methylnorbornane", "CC1CC2CCC1C2", 4),
    ("2-methylnorbornan-7-ol", "CC1CC2CCC1C2O", 8),
    ("norbornan-7-ol", "OC1C2CCC1CC2", 1),
    ("bicyclo[2.2.2]octane", "C1CC2CCC1CC2", 1),
    ("2-methylbicyclo[2.2.2]octane", "CC1CC2CCC1CC2", 2),
    ("quinuclidine", "C1CN2CCC1CC2", 1),
    ("quinuclidin-3-ol", "OC1CN2CCC1CC2", 2),
    ("2-quinuclidone", "O=C1CC2CCN1CC2", 1),
    ("2-azabicyclo[3.2.1]octan-3-one", "O=C1CCC2CCN1C2", 2),
    ("bicyclo[3.3.1]nonane", "C1CC2CCCC(C1)C2", 1),
    ("2-methylbicyclo[3.3.1]nonane", "CC1CCC2CCCC1C2", 4),
    ("bicyclo[3.3.2]decane", "C1CC2CCCC(C1)CC2", 1),
    ("2-methylbicyclo[3.3.2]decane", "C12C(C)CCC(CCC1)CC2", 4),
    ("bicyclo[4.2.1]nonane", "C1CCC2CCC(C1)C2", 1),
    ("bicyclo[5.1.1]nonane", "C1CCCC2CC(C1)C2", 1),
    ("bicyclo[4.3.1]decane", "C12CCCCC(CCC1)C2", 3),
    ("bicyclo[5.2.1]decane", "C1CCCC2CCC(C1)C2", 3),
    ("bicyclo[6.1.1]decane", "C1CCCCC2CC(C1)C2", 2),
    ("1,6-diazabicyclo[4.3.1]decane", "N12CCCCN(C1)CCC2", 1),
    ("1,7-diazabicyclo[5.2.1]decane", "N12CCCCCN(C1)CC2", 1),
    ("a homologue of Troger's base", "Cc1ccc2c(c1)CN1Cc3cc(C)ccc3N(C2)C1", 2),
    ("1-azabicyclo[4.3.1]decane", "C12CCCCN(C1)CCC2", 4),
    ("tricyclo[5.2.1.0(4,10)]decane", "C1CC2CCC3CCC1C23", 4),
    ("tropine", "CN1C2CCC1CC(O)C2", 2),
    ("cocaine", "COC(=O)C1C(OC(=O)c2ccccc2)CC2CCC1N2C", 8),
    ("adamantan-2-ol", "OC1C2CC3CC(C2)CC1C3", 1),
    ("bicyclo[2.2.0]hexane", "C1CC2CCC12", 1),
    ("bicyclo[3.1.0]hexane", "C1CC2CC2C1", 1),
    ("norcarane", "C1CCC2CC2C1", 3),
    ("hydrindane", "C1CCC2CCCC2C1", 3),
    ("decalin", "C1CCC2CCCCC2C1", 2),
    ("2-methyldecalin", "CC1CCC2CCCCC2C1", 8),
]


def producers(m):
    """The molecule from each producer, by name (pickle goes through the archive); CXSMILES with a
    drawing's points comes in the canonical atom order."""
    drawn = m.with_2d_coordinates()
    yield "SMILES", m
    yield "Mol V2000", q.Molecule.from_mol(drawn.to_mol())
    yield "Mol V3000", q.Molecule.from_mol(drawn.to_mol_with_params(q.MolBlockWriteParams(format=q.SdfFormat.V3000)))
    yield "pickle", pickle.loads(pickle.dumps(m))
    yield "CXSMILES with coordinates", q.Molecule.from_smiles(drawn.to_cx_smiles())


def mirror_text(smiles):
    return smiles.replace("@@", "\0").replace("@", "@@").replace("\0", "@")


def embeds_as_itself(m):
    """Whether a 3D conformer of the isomer, with one of a few seeds, reads back to the isomer."""
    for seed in (7, 1, 2):
        result = m.with_hydrogens().with_3d_conformer_result(q.EmbedParams(random_seed=seed))
        if result.ok():
            back = q.Molecule.from_mol(result.molecule().to_mol())
            return back.to_smiles() == m.to_smiles()
    return False


# The count is two to the number of sites that vary: it agrees with the isomers except where a meso
# form is the same isomer twice (cis-norcarane, cis-hydrindane and the out,out decanes).
SITE_COUNTS = {"norcarane": 4, "hydrindane": 4, "bicyclo[4.3.1]decane": 4, "bicyclo[5.2.1]decane": 4,
               "tricyclo[5.2.1.0(4,10)]decane": 8}


@pytest.mark.parametrize("what, skeleton, count", HAND_COUNTS, ids=[c[0] for c in HAND_COUNTS])
def test_isomers_of_spiro_atoms_and_bicycles_as_counted_by_hand(what, skeleton, count):
    m = read(skeleton)
    found = {}
    for producer, given in producers(m):
        found[producer] = sorted(i.to_smiles() for i in given.enumerate_stereoisomers())
        assert given.stereoisomer_count() == SITE_COUNTS.get(what, count), producer
    isomers = found["SMILES"]
    assert len(isomers) == count == len(set(isomers))
    assert {p: f for p, f in found.items() if f != isomers} == {}
    # The mirror image of each isomer is one of them.
    assert sorted(read(mirror_text(smiles)).to_smiles() for smiles in isomers) == isomers
    for smiles in isomers:
        assert read(smiles).to_smiles() == smiles
        assert embeds_as_itself(read(smiles)), smiles


ATOM_TOKEN = re.compile(r"\[[^\]]*\]|Br|Cl|[BCNOPSFI]|[cnosp]")


def mark_spellings(smiles):
    """Every spelling of the molecule with marks on the centres the potential stereo search lists,
    each clockwise or anticlockwise: the cage's own configuration, its mirror image and those no
    geometry holds. The listed atoms must be written bare."""
    m = read(smiles)
    centres = [s.centered_on.index for s in m.potential_stereo().stereo if s.centered_on.kind == "atom"]
    tokens = list(ATOM_TOKEN.finditer(smiles))
    for marks in itertools.product(["@", "@@"], repeat=len(centres)):
        text, last = [], 0
        for i, token in enumerate(tokens):
            text.append(smiles[last:token.start()])
            if i in centres:
                h = "H" if m.atoms()[i].total_hydrogens() == 1 else ""
                text.append(f"[{token.group()}{marks[centres.index(i)]}{h}]")
            else:
                text.append(token.group())
            last = token.end()
        yield "".join(text) + smiles[last:]


def embedded_records(m):
    """The molecule read back from an embedded 3D record, and from the record of its mirror image."""
    embedded = m.with_hydrogens().with_3d_conformer_with_params(q.EmbedParams(random_seed=7))
    points = embedded.coordinates_3d()
    mirrored = embedded.with_3d_coordinates([[-x, y, z] for x, y, z in points])
    return [q.Molecule.from_mol(e.to_mol()) for e in (embedded, mirrored)]


# Cages whose bridgeheads the bicycles hold in one configuration, with no stereo left to vary and
# no bridgehead that tells its own branches apart: adamantan-2-ol (its carbinol lies on the cage's
# mirror plane, and each bridgehead has two like branches), a propellane whose two aza bridges are
# alike (the central bond's atoms can only be turned together), the bridge carbon of a
# bicyclo[1.1.1]pentane, quinuclidines. Each has one isomer, written unmarked: every spelling of
# marks on its centres, its mirror image and the spellings no geometry holds included, reads as that
# text through SMILES, Mol blocks, CXSMILES and the archive, as do its embedded 3D records; the count
# and the enumeration give that one isomer on every road.
ONE_ISOMER_CAGES = [
    ("adamantan-2-ol", "OC1C2CC3CC(C2)CC1C3"),
    ("an oxadiaza[3.3.3]propellane", "C1OCC23C1(CN(C2)C)CN(C3)C"),
    ("2-butylbicyclo[1.1.1]pentane", "CCCCC2C1CC2C1"),
    ("quinuclidine", "C1CN2CCC1CC2"),
    ("1-methylquinuclidine", "CC12CCN(CC1)CC2"),
]


@pytest.mark.parametrize("what, skeleton", ONE_ISOMER_CAGES, ids=[c[0] for c in ONE_ISOMER_CAGES])
def test_cages_with_one_isomer_read_count_and_enumerate_as_that_isomer(what, skeleton):
    own = read(skeleton).to_smiles()
    spellings = list(mark_spellings(skeleton))
    assert len(spellings) > 1
    for spelling in spellings:
        for producer, given in producers(read(spelling)):
            assert given.to_smiles() == own, (spelling, producer)
            assert given.stereoisomer_count() == 1, (spelling, producer)
            assert [i.to_smiles() for i in given.enumerate_stereoisomers()] == [own], (spelling, producer)
    for record in embedded_records(read(skeleton)):
        assert record.to_smiles() == own
        assert record.stereoisomer_count() == 1
        assert [i.to_smiles() for i in record.enumerate_stereoisomers()] == [own]


def labelled(m):
    return sorted(str(a.cip_descriptor().value) for a in m.with_cip_labels().atoms() if a.cip_descriptor())


def embedded_readings(m):
    """The molecule from its embedded 3D record read as it is, and with the hydrogens left out of the
    record; then the same for the record of the mirrored frame."""
    embedded = m.with_hydrogens().with_3d_conformer_with_params(q.EmbedParams(random_seed=7))
    mirrored = embedded.with_3d_coordinates([[-x, y, z] for x, y, z in embedded.coordinates_3d()])
    return [q.Molecule.from_mol(record) for e in (embedded, mirrored)
            for record in (e.to_mol(), e.without_hydrogens().to_mol())]


# Cages the molecule's mirror plane turns whole, each bridgehead with three unlike branches: a centre
# in its own right with a label of its own, as the published references give them (norbornene atom 1
# S, atom 4 R). Turning both marks gives the molecule back, so both spellings are one molecule and
# read as one marked text on every road (random spellings, Mol blocks, CXSMILES with a drawing's
# points, the archive, pickle, embedded 3D records with and without hydrogens, and those of the
# mirrored frame); each gives its bridgeheads an R and an S; the count and the enumeration give that
# one isomer. A spelling no geometry holds (one bridgehead turned into the cage) says nothing and
# reads as the unmarked text. The readings dropped every mark.
LABELLED_CAGES = [
    ("norbornene", "C=1[C@H]2CC[C@@H](C1)C2", {1: "S", 4: "R"}),
    ("norbornene, bridgehead first with its hydrogen", "[H][C@@]12C=C[C@@H](CC1)C2", None),
    ("7-oxanorbornene", "C1=C[C@@H]2CC[C@H]1O2", None),
    ("bicyclo[3.2.1]octane", "C1C[C@H]2CC[C@@H](C1)C2", None),
    ("bicyclo[4.2.1]nonane", "C1CC[C@H]2CC[C@@H](C1)C2", None),
    ("tropane", "CN1[C@@H]2CC[C@H]1CCC2", None),
    ("tropinone", "CN1[C@H]2CC[C@@H]1CC(=O)C2", None),
    # Two of its bridgeheads are those of a bicyclo[3.2.1]octane whose rings are not all among the
    # smallest, the other two of a bicyclo[2.2.0]hexane: the first two labelled, the others r and s.
    ("a tricyclooctane with two cyclobutanes", "C1C[C@H]2C[C@H]3C[C@@H]1[C@H]32", None),
    # Nitrogen bridgeheads of decanes whose carbons would take both relative configurations.
    ("1,6-diazabicyclo[4.3.1]decane", "C1C[N@@]2CCCC[N@](C1)C2", None),
    ("1,7-diazabicyclo[5.2.1]decane", "C1CCC[N@@]2CC[N@](C1)C2", None),
]


@pytest.mark.parametrize("what, smiles, published", LABELLED_CAGES, ids=[c[0] for c in LABELLED_CAGES])
def test_labelled_cages_keep_their_marks_as_one_text_on_every_road(what, smiles, published):
    m = read(smiles)
    own = m.to_smiles()
    assert "@" in own and read(own).to_smiles() == own
    letters = labelled(m)
    assert {"R", "S"} <= set(letters)
    if published:
        assert {a.id(): str(a.cip_descriptor().value) for a in m.with_cip_labels().atoms()
                if a.cip_descriptor()} == published
    image = read(mirror_text(smiles))
    assert (image.to_smiles(), labelled(image)) == (own, letters)
    for text in (smiles, mirror_text(smiles)):
        given = read(text)
        roads = list(producers(given)) + [("archive", q.Molecule.from_binary(given.to_binary()))]
        roads += [(f"spelling {t}", read(t)) for t in given.to_random_smiles(6, 3)]
        roads += [(f"3D record {i}", r) for i, r in enumerate(embedded_readings(given))]
        for road, back in roads:
            assert (back.to_smiles(), labelled(back)) == (own, letters), (text, road)
            assert back.stereoisomer_count() == 1, (text, road)
            assert [i.to_smiles() for i in back.enumerate_stereoisomers()] == [own], (text, road)
    bare = re.sub(r"\[([CN])@@?(H?)\]", r"\1", smiles).replace("[H]", "")
    plain = read(bare).to_smiles()
    spellings = list(mark_spellings(bare))
    turned = [t for t in spellings if read(t).to_smiles() != own]
    assert len(turned) == len(spellings) - 2 and {read(t).to_smiles() for t in turned} == {plain}
    assert read(bare).stereoisomer_count() == 1 and len(list(read(bare).enumerate_stereoisomers())) == 1


# Tricycles whose pairs of ring-fusion atoms are bridgeheads of decanes that take both relative
# configurations: three cyclopentanes about one CH (bicyclo[5.2.1] pairs), and a cyclobutane, a
# cyclopentane and a cyclohexenone about one ([4.3.1], [5.2.1] and [6.1.1] pairs). Every spelling of
# marks on their four centres, and its mirror image, reads on every road as one of the isomers the
# enumeration gives, each reading back as itself: the tricyclodecane's four (all fusions cis, one,
# two or three trans, each its own mirror image), the enone's sixteen. Twelve of the tricyclodecane's
# spellings once read without marks, and the enone's sixteen as four texts.
@pytest.mark.parametrize("skeleton, count", [("C1CC2CCC3CCC1C23", 4), ("O=C1C=CC2CCC3CC1C23", 16)])
def test_every_spelling_of_a_tricycle_reads_as_its_own_isomer(skeleton, count):
    isomers = sorted(i.to_smiles() for i in read(skeleton).enumerate_stereoisomers())
    assert len(isomers) == count
    texts = set()
    for spelling in mark_spellings(skeleton):
        own = read(spelling).to_smiles()
        image = read(mirror_text(own)).to_smiles()
        for text, expected in ((spelling, own), (mirror_text(spelling), image)):
            for producer, given in producers(read(text)):
                assert given.to_smiles() == expected, (text, producer)
        texts |= {own, image}
    assert sorted(texts) == isomers
    assert [read(text).to_smiles() for text in isomers] == isomers


# Where the bridgeheads' marks are needed they stay, on every road: they tell tropine's 3-hydroxy
# group from pseudotropine's (both meso), and a chiral cage from its mirror image.
@pytest.mark.parametrize("smiles, chiral", [
    ("CN1[C@@H]2CC[C@H]1C[C@@H](O)C2", False),
    ("CN1[C@@H]2CC[C@H]1C[C@H](O)C2", False),
    ("C1C[C@@H]2CS[C@H](C1)O2", True),
    ("CC(=O)O[C@H]1C[C@@H]2CC[C@H]1C2", True),
    # A ring fused onto one bridge takes either face of the cage.
    ("CN1C[C@@H]2CC[C@H]1[C@H]1OCO[C@H]21", True),
    ("CN1C[C@@H]2CC[C@H]1[C@@H]1OCO[C@@H]21", True),
])
def test_cage_marks_that_say_something_stay(smiles, chiral):
    for text in (smiles, mirror_text(smiles)):
        m = read(text)
        own = m.to_smiles()
        assert read(own).to_smiles() == own
        for producer, given in producers(m):
            assert given.to_smiles() == own, producer
        assert [r.to_smiles() for r in embedded_records(m)] == [own, read(mirror_text(own)).to_smiles()]
    assert read(smiles).to_smiles() == smiles
    assert (read(mirror_text(smiles)).to_smiles() != smiles) is chiral


# A cage written with some of its bridgeheads unmarked is the molecule its marked centres say: the
# cage's one configuration gives the unmarked ones theirs. Each such spelling, and its mirror image,
# reads as the fully marked text (or its mirror image's) on every road, as do its embedded 3D
# records, and counts and enumerates as that one isomer.
PARTLY_MARKED_CAGES = [
    ("2-methylnorbornane", "C[C@@H]1C[C@H]2CC[C@@H]1C2",
     ["C[C@@H]1C[CH]2CC[C@@H]1C2", "C[C@@H]1CC2CC[C@@H]1C2", "C[C@@H]1C[C@H]2CCC1C2"]),
    ("its other diastereomer", "C[C@@H]1C[C@@H]2CC[C@H]1C2", ["C[C@@H]1C[C@@H]2CCC1C2"]),
    ("tropine", "CN1[C@@H]2CC[C@H]1C[C@@H](O)C2", ["CN1[C@@H]2CCC1C[C@@H](O)C2", "CN1C2CC[C@H]1C[C@@H](O)C2"]),
    ("camphor", "CC1(C)[C@@H]2CC[C@@]1(C)C(=O)C2", ["CC1(C)[C@@H]2CCC1(C)C(=O)C2", "CC1(C)C2CC[C@@]1(C)C(=O)C2"]),
    ("a lactam with a nitrogen bridgehead", "O=C1C[C@@H]2C=CC[N@]1C2", ["O=C1C[C@@H]2C=CCN1C2"]),
    ("a diaziridine fused to two pyrrolidines", "C1C[N@]2[N@@]3CCC[C@]23C1", ["C1C[N@]2[N@@]3CCCC23C1"]),
]


@pytest.mark.parametrize("what, full, partial", PARTLY_MARKED_CAGES, ids=[c[0] for c in PARTLY_MARKED_CAGES])
def test_a_partly_marked_cage_reads_as_the_fully_marked_one(what, full, partial):
    own = read(full).to_smiles()
    assert own == full
    image = read(mirror_text(full)).to_smiles()
    for text in partial:
        for spelling, expected in ((text, own), (mirror_text(text), image)):
            for producer, given in producers(read(spelling)):
                assert given.to_smiles() == expected, (spelling, producer)
                assert given.stereoisomer_count() == 1, (spelling, producer)
                assert [i.to_smiles() for i in given.enumerate_stereoisomers()] == [expected], (spelling, producer)
        assert [r.to_smiles() for r in embedded_records(read(text))] == [own, image]


# A bicycle whose bridgeheads take both relative configurations is no cage: written with some of its
# centres marked, it keeps those marks on every road and its unmarked centres stay open, to vary in
# the enumeration (the bicyclo[5.2.1]decane's one mark was dropped; the enone's two were completed
# to four).
@pytest.mark.parametrize("smiles, isomers", [("C1CCC[C@@H]2CCC(C1)C2", 2), ("O=C1C=C[C@@H]2CCC3CC1[C@H]32", 4)])
def test_a_partly_marked_bicycle_that_is_no_cage_stays_open(smiles, isomers):
    for text in (smiles, mirror_text(smiles)):
        own = read(text).to_smiles()
        assert len(re.findall("@+", own)) == len(re.findall("@+", text))
        for producer, given in producers(read(text)):
            assert given.to_smiles() == own, producer
            assert len(list(given.enumerate_stereoisomers())) == isomers, producer


# In an AND or OR group the marked bridgeheads say the cage only relative to the group's other
# centres, so the unmarked one is not set beside them: it would be read as absolute. Every mark
# written stays in a group.
@pytest.mark.parametrize("text", ["C[C@@H]1CC2CC[C@@H]1C2 |&1:1,6|", "C[C@@H]1CC2CC[C@@H]1C2 |o1:1,6|"])
def test_a_partly_marked_cage_in_a_relative_group_is_not_completed(text):
    written = read(text).to_cx_smiles()
    smiles, fields = written.split(" ", 1)
    grouped = re.search(r"[&o]1:([\d,]+)", fields).group(1).split(",")
    assert len(re.findall("@+", smiles)) == len(grouped) == 2, written


# A nitrogen that inverts keeps no mark, even where a double bond across the ring is all that tells
# its two ring branches apart (a tropane's N-methyl beside a 3-ylidene): written with either mark, or
# read from an embedded 3D record, the molecule is the one without it, with no isomer to vary.
@pytest.mark.parametrize("marked, own", [
    ("C/N=C1/C[C@@H]2CC[C@H](C1)[N@]2C", "C/N=C1/C[C@@H]2CC[C@H](C1)N2C"),
    ("C/N=C1/C[C@@H]2CC[C@H](C1)[N@@]2C", "C/N=C1/C[C@@H]2CC[C@H](C1)N2C"),
    ("C/C=C1/C[C@@H]2CC[C@H](C1)[N@]2C", "C/C=C1/C[C@@H]2CC[C@H](C1)N2C"),
])
def test_an_inverting_nitrogen_keeps_no_mark_a_double_bond_would_hold(marked, own):
    image = read(mirror_text(own)).to_smiles()
    roads = [(p, g, own) for p, g in producers(read(marked))]
    roads += [(p, g, image) for p, g in producers(read(mirror_text(marked)))]
    records = embedded_records(read(own))
    roads += [("3D record", records[0], own), ("mirrored 3D record", records[1], image)]
    for producer, given, expected in roads:
        assert given.to_smiles() == expected, producer
        assert given.stereoisomer_count() == 1, producer
        assert [i.to_smiles() for i in given.enumerate_stereoisomers()] == [expected], producer


# Cages where a centre on one bridge of a small bicycle is held by a short ring that joins it to
# another bridge: that ring runs between the two bridges, not round the third, so the centre takes
# the cage's configuration. Half the isomers once counted and enumerated had such a centre turned,
# which no geometry holds (a quinuclidine with a cyclohexane across two bridges counted two isomers,
# one of them impossible). The count and the enumeration agree on every road, each isomer's mirror image is
# among them, and each reads back as itself from its embedded 3D record and from that record's
# mirror image.
CAGES_WITH_HELD_BRIDGE_ATOMS = [
    ("cyclohexane across a quinuclidine", "C1CC2CN3CCC2C(C1)C3", 1),
    ("tricyclic ether", "C1=CC2OCC3C1CC23", 2),
    ("azacage fused to an indole", "C1=CC2C3CC1CN2Cn1c3cc2ccccc21", 2),
    ("lactam cage", "O=C1C2CC3N1CCC31c3ccccc3-n3c1c2ccc3=O", 2),
    ("spiro-indolinone on an azacage", "O=C1c2ccccc2NC12CCN1CC3CCC1C2C3", 4),
    ("aza cage with an imine", "CN1CCC23c4ccccc4CC1C21C=CC2C(C=NC23)C1", 4),
    # A butano bridge between the two ethano bridges of a norbornane closes with them a
    # bicyclo[4.3.1]decane, which takes both relative configurations: exo or endo at either end
    # (one isomer was counted, the others held to the cage).
    ("butano bridge across a norbornane", "C12C3CC(C2)CC1CCCC3", 4),
]


@pytest.mark.parametrize("what, skeleton, count", CAGES_WITH_HELD_BRIDGE_ATOMS,
                         ids=[c[0] for c in CAGES_WITH_HELD_BRIDGE_ATOMS])
def test_cages_enumerate_only_isomers_a_geometry_holds(what, skeleton, count):
    found = {}
    for producer, given in producers(read(skeleton)):
        assert given.stereoisomer_count() == count, producer
        found[producer] = sorted(i.to_smiles() for i in given.enumerate_stereoisomers())
    isomers = found["SMILES"]
    assert len(isomers) == count == len(set(isomers))
    assert {p: f for p, f in found.items() if f != isomers} == {}
    assert sorted(read(mirror_text(smiles)).to_smiles() for smiles in isomers) == isomers
    for smiles in isomers:
        assert read(smiles).to_smiles() == smiles
        records = [r.to_smiles() for r in embedded_records(read(smiles))]
        assert records == [smiles, read(mirror_text(smiles)).to_smiles()]


# A phosphorus the reading leaves flat (a phosphinoyl radical, sp2) keeps no mark, so it is no open
# centre to list or vary: either mark reads as the unmarked molecule on every road, which counts and
# enumerates as itself alone.
@pytest.mark.parametrize("smiles", ["CO[P@](C)=O", "CO[P@@](C)=O"])
def test_a_flat_phosphorus_is_no_centre_on_any_road(smiles):
    own = read("CO[P](C)=O").to_smiles()
    roads = list(producers(read(smiles))) + [("3D record", r) for r in embedded_records(read(smiles))]
    for producer, given in roads:
        assert given.to_smiles() == own, producer
        assert given.potential_stereo().stereo == [], producer
        assert given.stereoisomer_count() == 1, producer
        assert [i.to_smiles() for i in given.enumerate_stereoisomers()] == [own], producer


# With its hydrogens as atoms a bicycle's bridgeheads couple as they do with implicit hydrogens.
@pytest.mark.parametrize("skeleton, count", [
    ("C1CC2CCC1C2", 1),
    ("CC1CC2CCC1C2", 4),
    ("C1CC2CCC1CC2", 1),
    ("OC1CN2CCC1CC2", 2),
    ("C1CN2CCC1CC2", 1),
])
def test_bridgeheads_with_hydrogen_atoms_couple(skeleton, count):
    found = [i.to_smiles() for i in read(skeleton).with_hydrogens().enumerate_stereoisomers()]
    assert len(found) == count


def test_outputs_carry_their_own_valences_and_share_coordinates():
    source = read("CC(O)C1CC1")
    placed = source.with_added_3d_conformer([[float(i), 0.5 * i, 0.0] for i in range(source.num_atoms())])
    isomers = list(placed.enumerate_stereoisomers())
    assert len(isomers) == 2
    for isomer in isomers:
        atom = isomer.atoms()[1]
        assert (atom.explicit_valence(), atom.implicit_hydrogens()) == (3, 1)
        assert isomer.num_rings() == 1
        assert isomer.coordinates_3d() == placed.coordinates_3d()


# ---- Sampling -----------------------------------------------------------------------------------

def centres_molecule(n):
    return independent_centres(n)


def patterns(molecule, options):
    """Each isomer as the integer whose bit i is set when flipper i is CW (flipper i is centre i)."""
    centres = [i for i, a in enumerate(molecule.atoms()) if a.atomic_number() == 6]
    out = []
    for m in molecule.enumerate_stereoisomers_with_options(options):
        t = tags(m)
        out.append(sum(1 << k for k, i in enumerate(centres) if t[i] == q.ChiralTag.CHI_TETRAHEDRAL_CW))
    return out


def python_patterns(seed, bits, count):
    r = random.Random(seed)
    seen, out = set(), []
    while len(out) < count:
        v = r.getrandbits(bits)
        if v not in seen:
            seen.add(v)
            out.append(v)
    return out


MOLECULES = {}


@settings(max_examples=25, deadline=None)
@given(seed=st.one_of(st.sampled_from([0, -5, 2**64 + 1, 2**100]), st.integers()),
       bits=st.integers(min_value=1, max_value=70))
def test_integer_seed_draws_pythons_patterns(seed, bits):
    molecule = MOLECULES.setdefault(bits, centres_molecule(bits))
    count = min(3, 2**bits - 1)
    options = q.StereoisomerOptions(max_isomers=count, unique=False,
                                    random_source=q.StereoisomerRandomSource.from_integer_seed(seed))
    assert patterns(molecule, options) == python_patterns(seed, bits, count)


def test_default_seed_is_the_hash_of_degrees_and_elements():
    molecule = centres_molecule(12)
    pairs = tuple(sorted((a.degree(), a.atomic_number()) for a in molecule.atoms()))
    options = q.StereoisomerOptions(max_isomers=5, unique=False)
    assert patterns(molecule, options) == python_patterns(hash(pairs), 12, 5)


def test_default_seed_does_not_change_when_atoms_are_renumbered():
    # The same atoms written in the opposite order: the flippers come in the opposite order, but
    # the generator is seeded the same, so the patterns drawn are the same numbers.
    a = centres_molecule(12)
    b = read(a.to_smiles_with_params(q.SmilesWriteParams(rooted_at_atom=a.num_atoms() - 1, canonical=False)))
    options = q.StereoisomerOptions(max_isomers=5, unique=False)
    assert patterns(a, options) == patterns(b, options)


def test_random_instance_int_and_integer_seed_agree():
    molecule = centres_molecule(12)
    smiles = lambda source: [m.to_smiles() for m in molecule.enumerate_stereoisomers_with_options(
        q.StereoisomerOptions(max_isomers=6, random_source=source))]
    from_random = smiles(random.Random(7))
    assert from_random == smiles(7)
    assert from_random == smiles(q.StereoisomerRandomSource.from_integer_seed(7))


def test_from_integer_seed_never_calls_python(monkeypatch):
    def refuse(*args):
        raise AssertionError("called")
    monkeypatch.setattr(random.Random, "getrandbits", refuse)
    options = q.StereoisomerOptions(max_isomers=3, random_source=q.StereoisomerRandomSource.from_integer_seed(7))
    assert len(list(centres_molecule(5).enumerate_stereoisomers_with_options(options))) == 3


def test_random_bits_ignores_the_options_source():
    molecule = centres_molecule(4)
    options = q.StereoisomerOptions(max_isomers=3, unique=False, random_source=q.StereoisomerRandomSource.from_integer_seed(1))
    asked = []
    values = iter([5, 9, 12])
    isomers = list(molecule.enumerate_stereoisomers_with_random_bits(options, lambda n: asked.append(n) or next(values)))
    assert len(isomers) == 3 and asked == [4, 4, 4]
    centres = [i for i, a in enumerate(molecule.atoms()) if a.atomic_number() == 6]
    drawn = [sum(1 << k for k, i in enumerate(centres) if tags(m)[i] == q.ChiralTag.CHI_TETRAHEDRAL_CW) for m in isomers]
    assert drawn == [5, 9, 12]


# ---- Callbacks ----------------------------------------------------------------------------------

def sampling(n=3):
    return centres_molecule(n), q.StereoisomerOptions(max_isomers=2)


def test_callback_exception_ends_the_chain():
    molecule, options = sampling(3)
    raised = KeyError("x")

    def callback(n):
        assert n == 3
        raise raised

    it = molecule.enumerate_stereoisomers_with_random_bits(options, callback)
    with pytest.raises(q.OperationError) as info:
        next(it)
    e = info.value
    assert e.kind == "Enumeration"
    run = e.__cause__
    assert type(run) is q.EnumerationRunError
    assert str(run) == "random bit source failed for 3 centers: KeyError: 'x'"
    stereo = run.__cause__
    assert type(stereo) is q.EnumerationError and stereo.kind == "RandomBitsSource"
    assert (stereo.bit_count, stereo.message) == (3, "KeyError: 'x'")
    assert stereo.__cause__ is raised and chain_of(e)[-1] is raised
    assert it.next() is None


@pytest.mark.parametrize("value, error", [
    (-1, OverflowError), (1.5, TypeError), (3.0, TypeError), ("3", TypeError), ("x", TypeError), (None, TypeError)])
def test_unusable_callback_results_end_in_the_conversion_error(value, error):
    molecule, options = sampling()
    with pytest.raises(q.OperationError) as info:
        list(molecule.enumerate_stereoisomers_with_random_bits(options, lambda n: value))
    assert type(chain_of(info.value)[-1]) is error


class Index:
    def __index__(self):
        return 5


@pytest.mark.parametrize("value, as_int", [(True, 1), (Index(), 5)])
def test_callback_results_other_than_int_go_through_index(value, as_int):
    molecule = centres_molecule(3)
    options = q.StereoisomerOptions(max_isomers=1)
    drawn = [m.to_smiles() for m in molecule.enumerate_stereoisomers_with_random_bits(options, lambda n: value)]
    assert drawn == [m.to_smiles() for m in molecule.enumerate_stereoisomers_with_random_bits(options, lambda n: as_int)]


def test_non_callable_fails_only_when_sampling():
    assert len(list(read("CC(O)CC").enumerate_stereoisomers_with_random_bits(q.StereoisomerOptions(), 5))) == 2
    molecule, options = sampling()
    it = molecule.enumerate_stereoisomers_with_random_bits(options, 5)
    with pytest.raises(q.OperationError) as info:
        next(it)
    assert type(chain_of(info.value)[-1]) is TypeError


def test_callback_advancing_its_own_iterator_is_refused():
    molecule, options = sampling()
    holder = {}

    def callback(n):
        next(holder["it"])
        return 1

    holder["it"] = molecule.enumerate_stereoisomers_with_random_bits(options, callback)
    with pytest.raises(q.OperationError) as info:
        next(holder["it"])
    inner = chain_of(info.value)[-1]
    assert type(inner) is RuntimeError and str(inner) == "Already borrowed"
    holder.clear()


def test_random_bits_source_is_shared_and_reports_its_exceptions():
    molecule, options = sampling()
    source = q.StereoisomerRandomSource.from_random_bits(lambda n: (_ for _ in ()).throw(ValueError("no")))
    options.random_source = source
    for _ in range(2):
        with pytest.raises(q.OperationError) as info:
            list(molecule.enumerate_stereoisomers_with_options(options))
        assert type(chain_of(info.value)[-1]) is ValueError


# ---- The iterator -------------------------------------------------------------------------------

def test_iterator_protocol_and_count():
    it = read("CC(O)C(N)CC").enumerate_stereoisomers()
    assert repr(it) == "StereoisomerIterator(yielded_count=0)"
    assert iter(it) is it
    first = [next(it), next(it), it.next()]
    assert all(isinstance(m, q.Molecule) for m in first)
    assert repr(it) == "StereoisomerIterator(yielded_count=3)" and it.yielded_count == 3
    assert isinstance(next(it), q.Molecule)
    for _ in range(2):
        assert it.next() is None
        with pytest.raises(StopIteration):
            next(it)
    assert it.yielded_count == 4


def test_iterator_works_on_the_molecule_as_it_was():
    molecule = read("CC(O)CC")
    it = molecule.enumerate_stereoisomers()
    molecule.add_hydrogens_()
    assert molecule.num_atoms() == 15
    assert [m.num_atoms() for m in it] == [5, 5]


def test_classes_without_constructors():
    for cls in (q.StereoisomerRandomSource, q.StereoisomerIterator):
        with pytest.raises(TypeError):
            cls()


def test_try_embedding_keeps_embeddable_isomers_with_one_conformer():
    isomers = list(read("CC(O)C(N)CC").enumerate_stereoisomers_with_options(q.StereoisomerOptions(try_embedding=True)))
    assert len(isomers) == 4
    for m in isomers:
        (conformer,) = m.conformers_3d()
        assert conformer.id() == 0 and len(conformer.coordinates()) == m.num_atoms() == 7
        assert m.with_chiral_tags_from_structure().to_smiles() == m.to_smiles()
    # 2-Methylnorbornane's bridgeheads take the one configuration the bicycle allows, so every
    # isomer embeds and none is dropped.
    options = q.StereoisomerOptions(try_embedding=True)
    bicycle = read("CC1CC2CCC1C2")
    plain_isomers = sorted(m.to_smiles() for m in bicycle.enumerate_stereoisomers())
    assert len(plain_isomers) == 4
    assert sorted(m.to_smiles() for m in bicycle.enumerate_stereoisomers_with_options(options)) == plain_isomers
    # No stereo element: the one output is handed out unchecked, as without the option.
    (plain,) = read("C1=CCCCCC1").enumerate_stereoisomers_with_options(options)
    assert plain.num_3d_conformers() == 0


# ---- Options and sources ------------------------------------------------------------------------

def test_options_text_and_fields():
    o = q.StereoisomerOptions()
    assert repr(o) == ("StereoisomerOptions(try_embedding=false, only_unassigned=true, max_isomers=1024, "
                       "random_source=None, unique=true, only_stereo_groups=false)")
    seeded = q.StereoisomerOptions(random_source=7)
    assert "random_source=..." in repr(seeded) and seeded.random_source == 7
    seeded.random_source = None
    assert "random_source=None" in repr(seeded)
    assert q.StereoisomerOptions(False, True, 10).max_isomers == 10
    with pytest.raises(OverflowError) as made:
        q.StereoisomerOptions(max_isomers=-1)
    assert getattr(made.value, "__notes__", []) == ["while processing 'max_isomers'"]
    assert o.max_isomers == 1024
    with pytest.raises(AttributeError, match="property has no deleter"):
        del o.unique
    marker = object()
    o.random_source = marker
    assert o.random_source is marker


@pytest.mark.parametrize("field, bad, error", [
    ("max_isomers", -1, OverflowError), ("max_isomers", "10", TypeError), ("try_embedding", 1, TypeError),
    ("only_unassigned", None, TypeError), ("unique", "yes", TypeError), ("only_stereo_groups", 0.5, TypeError),
])
def test_a_refused_setting_names_the_setter_argument_and_keeps_the_field(field, bad, error):
    o = q.StereoisomerOptions()
    before = getattr(o, field)
    with pytest.raises(error) as refused:
        setattr(o, field, bad)
    # Every setter's argument is "value", so its note names that rather than the attribute.
    assert getattr(refused.value, "__notes__", []) == ["while processing 'value'"]
    assert getattr(o, field) == before


def test_default_equals_a_new_object_and_is_independent():
    fields = ["try_embedding", "only_unassigned", "max_isomers", "random_source", "unique", "only_stereo_groups"]
    d, n = q.StereoisomerOptions.default(), q.StereoisomerOptions()
    assert [getattr(d, f) for f in fields] == [getattr(n, f) for f in fields]
    d.max_isomers = 3
    assert q.StereoisomerOptions.default().max_isomers == 1024 and n.max_isomers == 1024


def test_random_source_texts():
    assert repr(q.StereoisomerRandomSource.from_integer_seed(-5)) == "StereoisomerRandomSource(IntegerSeed(-5))"
    assert repr(q.StereoisomerRandomSource.from_integer_seed(2**100)) == f"StereoisomerRandomSource(IntegerSeed({2**100}))"
    assert repr(q.StereoisomerRandomSource.from_random_bits(5)) == "StereoisomerRandomSource(RandomBits(..))"
    with pytest.raises(TypeError):
        q.StereoisomerRandomSource.from_integer_seed(1.0)


class Sentinel:
    pass


def test_objects_in_cycles_are_collected():
    options = q.StereoisomerOptions()
    kept = Sentinel()
    options.random_source = [options, kept]
    # A callback that refers to its own iterator and source.
    holder = {"kept": Sentinel()}
    source = q.StereoisomerRandomSource.from_random_bits(lambda n: holder and 1)
    holder["source"] = source
    holder["it"] = centres_molecule(3).enumerate_stereoisomers_with_random_bits(
        q.StereoisomerOptions(max_isomers=2), lambda n: holder and 1)
    alive = weakref.WeakSet([kept, holder["kept"]])
    del options, kept, holder, source
    gc.collect()
    assert len(alive) == 0
