"""Stereo on every road, over the stereo corpus (tests/data/stereo_corpus.smi) and the cases it was
made for: one canonical text per molecule whatever its spelling, a text that reads back to itself,
the molecule's own SMARTS finding every spelling and never the mirror image, spelling-blind
molecular hashes, the archive, pickles and a reaction that leaves the centres alone, lone-pair
centres, and the SMARTS writer and the centre listing."""
import pickle

import pytest

import quillmere as q
from stereo_corpus import entries, mirror

SPELLINGS = 7
CHIRAL = q.SubstructMatchParams(use_chirality=True, max_matches=1)


def mol(smiles):
    return q.Molecule.from_smiles(smiles)


def canon(smiles):
    return mol(smiles).to_smiles()


def is_cx(entry):
    return "|" in entry.smiles


def written(m, entry):
    """The text the corpus compares: CXSMILES where the entry carries stereo groups."""
    return m.to_cx_smiles() if is_cx(entry) else m.to_smiles()


@pytest.fixture(scope="module")
def corpus():
    """Each entry with its molecule, its canonical text and seven random spellings."""
    out = []
    for e in entries():
        m = mol(e.smiles)
        out.append((e, m, m.to_smiles(), m.to_random_smiles(SPELLINGS, 7)))
    return out


def test_the_corpus_has_the_kinds_it_was_made_for():
    kinds = {k for e in entries() for k in e.kinds}
    for kind in ("fused", "bridged", "spiro", "ring-EZ", "chain-EZ", "sulfoxide", "aziridine-N", "bridgehead-N",
                 "P", "stereo-group"):
        assert kind in kinds
    assert len(entries()) >= 300


def test_every_spelling_has_one_canonical_text_and_it_reads_back_to_itself(corpus):
    failures = []
    for e, m, text, spellings in corpus:
        if canon(text) != text:
            failures.append((e.id, "not a fixed point", text, canon(text)))
        texts = {canon(s) for s in spellings}
        if texts != {text}:
            failures.append((e.id, "spelling", text, sorted(texts - {text})))
    assert failures == []


def test_own_smarts_finds_every_spelling_and_never_the_mirror_image(corpus):
    failures = []
    for e, m, text, spellings in corpus:
        if is_cx(e):
            continue
        query = q.QueryGraph.from_smarts(m.to_smarts())
        missed = [s for s in spellings if not mol(s).substruct_matches_with_params(query, CHIRAL)]
        if missed:
            failures.append((e.id, m.to_smarts(), missed))
        if e.has_centres():
            image = mol(mirror(e.smiles))
            if image.to_smiles() != text and image.substruct_matches_with_params(query, CHIRAL):
                failures.append((e.id, "mirror image matched"))
    assert failures == []


def test_molecular_hash_is_the_same_for_every_spelling(corpus):
    failures = [e.id for e, m, text, spellings in corpus
                if {mol(s).molecular_hash() for s in spellings} != {m.molecular_hash()}]
    assert failures == []


def test_archive_and_pickles_keep_stereo(corpus):
    failures = []
    for e, m, text, spellings in corpus:
        for road, again in (("archive", q.Molecule.from_binary(m.to_binary())), ("pickle", pickle.loads(pickle.dumps(m)))):
            if written(again, e) != written(m, e):
                failures.append((e.id, road))
    assert failures == []


# Ring esters (lactones) open into one molecule, so the product template is one component.
HYDROLYSIS = q.parse_smirks("[C:1](=[O:2])[O:3][#6:4]>>([C:1](=[O:2])O.[O:3][#6:4])")
ESTER = q.QueryGraph.from_smarts("[CX3](=O)[OX2][#6]")


def hydrolysed_by_hand(m, carbonyl, ether_oxygen):
    """The same edit made with the builder: the ester C-O bond cut and a new OH on the carbonyl carbon."""
    b = m.to_builder()
    b.remove_bond_between_atoms(carbonyl, ether_oxygen)
    b.add_bond(q.BondSpec(carbonyl, b.add_atom(q.AtomSpec(q.Element.O)), 1))
    return sorted(canon(b.build().to_smiles()).split("."))


def test_ester_hydrolysis_keeps_the_centres_it_does_not_touch(corpus):
    tried = 0
    failures = []
    for e, m, text, spellings in corpus:
        match = m.substruct_match(ESTER)
        if match is None:
            continue
        tried += 1
        carbonyl, _, ether_oxygen, _ = match.atom_mapping()
        products = HYDROLYSIS.run([m], q.ReactionRunParams(max_products=1))
        got = sorted(part for p in products[0] for part in canon(p.to_smiles()).split("."))
        if got != hydrolysed_by_hand(m, carbonyl, ether_oxygen):
            failures.append((e.id, got))
    assert tried >= 20
    assert failures == []


# ---- The cases behind the corpus ---------------------------------------------------------------

@pytest.mark.parametrize("smarts, smiles, found", [
    ("F[C@@](Cl)(I)Br", "F[C@](Cl)(Br)I", True),      # one molecule, two spellings
    ("F[C@@](Cl)(I)Br", "F[C@@](Cl)(Br)I", False),     # its mirror image
    ("C[C@@H]1CCCO1", "O1CCC[C@H]1C", True),
    ("C[C@@H]1CCCO1", "[C@@H]1(C)CCCO1", True),
    ("C[C@@H]1CCCO1", "C[C@H]1CCCO1", False),
    ("C[S@](=O)c1ccccc1", "O=[S@@](C)c1ccccc1", True),
    ("C[S@](=O)c1ccccc1", "[S@@](C)(c1ccccc1)=O", False),
])
def test_chirality_aware_search_reads_marks_by_their_neighbours(smarts, smiles, found):
    assert bool(mol(smiles).substruct_matches_with_params(q.QueryGraph.from_smarts(smarts), CHIRAL)) is found


def test_the_molecules_own_smarts_finds_it():
    for smiles in ("C[C@@H]1CCCO1", "C[N@]1[C@@H]2CCCC[C@@H]21", "C1[C@H]2[C@@H]3CC[C@H]3[C@@H]2C1"):
        m = mol(smiles)
        assert m.substruct_matches_with_params(q.QueryGraph.from_smarts(m.to_smarts()), CHIRAL), smiles


def roads(m):
    """The molecule from SMILES, from a drawing's V2000 and V3000 blocks and CXSMILES, the archive
    and its embedded 3D record."""
    drawn = m.with_2d_coordinates()
    yield "SMILES", m
    yield "V2000", q.Molecule.from_mol(drawn.to_mol())
    yield "V3000", q.Molecule.from_mol(drawn.to_mol_with_params(q.MolBlockWriteParams(format=q.SdfFormat.V3000)))
    yield "CXSMILES with coordinates", q.Molecule.from_smiles(drawn.to_cx_smiles())
    yield "pickle", pickle.loads(pickle.dumps(m))
    embedded = m.with_hydrogens().with_3d_conformer_with_params(q.EmbedParams(random_seed=7))
    yield "3D record", q.Molecule.from_mol(embedded.to_mol())


# The slashes written for the double bonds beside a double bond in a small ring ask nothing of it,
# which no reading gives a configuration: the SMARTS of each E/Z isomer of a 1,2-dipropenyl-
# cyclopentene finds the isomer on every road, and never the others.
def test_smarts_slashes_beside_a_small_ring_double_bond_ask_nothing_of_it():
    isomers = [mol(s) for s in ("C/C=C/C1=C(/C=C/C)CCC1", "C/C=C/C1=C(/C=C\\C)CCC1", "C/C=C\\C1=C(/C=C\\C)CCC1")]
    for i, isomer in enumerate(isomers):
        for road, m in roads(isomer):
            query = q.QueryGraph.from_smarts(m.to_smarts())
            found = [bool(other.substruct_matches_with_params(query, CHIRAL)) for other in isomers]
            assert found == [k == i for k in range(len(isomers))], road


@pytest.mark.parametrize("query, target, enhanced, found", [
    ("C[C@H](O)[C@@H](C)CC |o1:1,3|", "C[C@@H](O)[C@H](C)CC |o1:1,3|", True, True),
    ("C[C@H](O)[C@@H](C)CC |o1:1,3|", "C[C@@H](O)[C@H](C)CC |o1:1,3|", False, False),
    ("C[C@H](O)[C@@H](C)CC |o1:1,3|", "C[C@@H](O)[C@H](C)CC", True, False),
    ("C[C@H](O)[C@@H](C)CC |&1:1,3|", "C[C@@H](O)[C@H](C)CC |o1:1,3|", True, False),
])
def test_enhanced_stereo_groups_from_cxsmarts_text(query, target, enhanced, found):
    params = q.SubstructMatchParams(use_chirality=True, use_enhanced_stereo=enhanced)
    assert bool(mol(target).substruct_matches_with_params(q.QueryGraph.from_smarts(query), params)) is found


def test_ladderane_is_written_as_itself_in_every_spelling():
    # A chiral methyl ladderane, all of whose fused cyclobutanes are cis: some traversals used to
    # write the mirror image of such centres.
    ladderane = mol("C[C@@H]1C[C@@H]2[C@@H]3CC[C@@H]3[C@@H]21")
    image = mol("C[C@H]1C[C@H]2[C@H]3CC[C@H]3[C@H]21")
    assert ladderane.to_smiles() != image.to_smiles()
    assert {canon(s) for s in ladderane.to_random_smiles(40, 3)} == {ladderane.to_smiles()}
    # The bare ladderane marked all-R has a trans-fused cyclobutane pair, which no geometry holds:
    # its marks say nothing, as those of its mirror image.
    assert mol("C1[C@H]2[C@@H]3CC[C@H]3[C@@H]2C1").to_smiles() == mol("C1C2C3CCC3C2C1").to_smiles()
    assert mol("C1[C@@H]2[C@H]3CC[C@@H]3[C@H]2C1").to_smiles() == mol("C1C2C3CCC3C2C1").to_smiles()


# A mark the reading drops takes with it the centres it alone told apart, at once: the bridge
# carbon of a bicyclo[1.1.1]pentane stood by the face of a bridgehead mark that was then dropped, and
# was written marked though the next reading dropped it. Through SMILES, Mol blocks and pickles, and
# for the mirror image.
@pytest.mark.parametrize("smiles, own", [("CCCC[C@H]2C1C[C@@H]2C1", "CCCCC1C2CC1C2")])
def test_marks_the_reading_drops_leave_no_centre_they_alone_held(smiles, own):
    for text in (smiles, mirror(smiles)):
        m = mol(text)
        drawn = m.with_2d_coordinates()
        v3000 = q.MolBlockWriteParams(format=q.SdfFormat.V3000)
        for given in (m, q.Molecule.from_mol(drawn.to_mol()), q.Molecule.from_mol(drawn.to_mol_with_params(v3000)),
                      pickle.loads(pickle.dumps(m))):
            assert given.to_smiles() == own
            assert canon(given.to_smiles()) == own


@pytest.mark.parametrize("one, other, same", [
    # An implicit lone pair stands where a hydrogen would: right after the atom it is bonded from,
    # first on a first atom, whatever the centre's ring closures and multiple bonds (OpenSMILES).
    ("C[S@](=O)c1ccccc1", "[S@@](C)(c1ccccc1)=O", False),
    ("C[S@](=O)c1ccccc1", "[S@](C)(c1ccccc1)=O", True),
    ("C[S@+](CC)c1ccccc1", "[S@@+](C)(CC)c1ccccc1", True),
    ("CC[N@]1CC1(C)C", "C1C(C)(C)[N@]1CC", True),
    ("CC[N@]1CC1(C)C", "[N@]1(CC)CC1(C)C", True),
    ("CC[N@]1CC1(C)C", "[N@@]1(CC)CC1(C)C", False),
])
def test_lone_pair_centres_read_as_opensmiles_places_the_lone_pair(one, other, same):
    assert (canon(one) == canon(other)) is same


def test_lone_pair_centres_have_one_text_for_every_spelling():
    for smiles in ("C[N@]1[C@@H]2CCCC[C@@H]21", "C[S@@+](CC)c1ccccc1", "C[P@@](=O)(CC)c1ccccc1"):
        m = mol(smiles)
        assert {canon(s) for s in m.to_random_smiles(12, 5)} == {m.to_smiles()}, smiles


@pytest.mark.parametrize("smiles", [
    "C[N@]1[C@@H]2CCCC[C@@H]21", "C[N@@]1[C@@H]2CCCC[C@@H]21", "CC[N@]1CC1(C)C", "C[S@](=O)c1ccccc1",
    "C[P@@](=O)(CC)c1ccccc1",
])
def test_lone_pair_centres_survive_embedding_and_a_3d_record(smiles):
    m = mol(smiles)
    h = m.with_hydrogens()
    h.embed_3d_conformer_(q.EmbedParams(random_seed=42))
    assert q.Molecule.from_mol(h.to_mol()).to_smiles() == m.to_smiles()
    assert h.with_chiral_tags_from_structure().without_hydrogens().to_smiles() == m.to_smiles()


def test_a_double_bond_beside_an_arrow_writes_no_lone_slash():
    m = mol("[C@H]C/C=C/C=CS/CCC |C:1.1|")
    text = m.to_smiles()
    assert "/" not in text and "\\" not in text
    assert canon(text) == text
    # CXSMILES, where the arrow is a single bond, keeps the configuration.
    assert "/C=C/" in m.to_cx_smiles()


@pytest.mark.parametrize("smarts, text", [
    # Two alike neighbours: no centre, but with chirality used the mark asks for a marked target.
    ("C[C@H](C)C", "C[C@&H1](C)C"),
    ("F[C@H](Cl)Br", "F[C@&H1](Cl)Br"),
    ("[C:1][C@H]([C:2])C", "[C:1][C@&H1]([C:2])C"),
])
def test_smarts_writer_keeps_the_marks_of_every_atom(smarts, text):
    assert q.write_smarts(q.parse_smarts(smarts), q.SmartsWriteParams()) == text


@pytest.mark.parametrize("smiles, unassigned, listed", [
    ("CCO", True, []),
    ("CC(O)CC", True, [(1, "?")]),
    ("C[C@@H](O)CC", True, [(1, "CHI_TETRAHEDRAL_CW")]),
    ("CC1CCC(C)CC1", True, [(1, "?"), (4, "?")]),
    ("CC1CCC(C)CC1", False, []),
])
def test_find_chiral_centers_lists_only_possible_centres(smiles, unassigned, listed):
    assert mol(smiles).find_chiral_centers(unassigned) == listed


def test_a_3d_record_of_ph4_reads_back_without_a_mark():
    h = mol("[PH4]").with_hydrogens()
    h.embed_3d_conformer_(q.EmbedParams(random_seed=1))
    again = q.Molecule.from_mol(h.to_mol())
    assert again.to_smiles() == "[PH4]"
    assert "@" not in again.to_cx_smiles()
