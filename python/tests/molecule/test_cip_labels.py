"""CIP labels from Python: textbook molecules whose descriptors are settled in the literature, the
options and their refusals, cip_computed, and the tetrahedral stereo listing with its records."""
import collections
import gzip
import pathlib
import pickle
import random
import re

import pytest

import quillmere as q
from shared_data import needs_shared_data

D = q.CipDescriptor


def read(smiles):
    return q.Molecule.from_smiles(smiles)


def read_raw(smiles):
    """Without sanitization, so a tag on an atom that is no stereocentre stays."""
    return q.Molecule.from_smiles_with_params(smiles, q.SmilesParseParams(sanitize=False, remove_hydrogens=False))


def atom_labels(m):
    return {a: m.atom(a).cip_descriptor() for a in range(m.num_atoms()) if m.atom(a).cip_descriptor() is not None}


def bond_labels(m):
    return {b: m.bond(b).cip_descriptor() for b in range(m.num_bonds()) if m.bond(b).cip_descriptor() is not None}


# (name, SMILES, atom descriptors, bond descriptors), written from the structures' known configurations.
TEXTBOOK = [
    ("L-alanine", "N[C@@H](C)C(=O)O", {1: D.S}, {}),
    ("D-alanine", "N[C@H](C)C(=O)O", {1: D.R}, {}),
    ("L-cysteine: the thiol outranks the carboxyl", "N[C@@H](CS)C(=O)O", {1: D.R}, {}),
    ("L-threonine, 2S,3R", "C[C@@H](O)[C@H](N)C(=O)O", {1: D.R, 3: D.S}, {}),
    ("meso-tartaric acid", "O=C(O)[C@H](O)[C@H](O)C(=O)O", {3: D.R, 5: D.S}, {}),
    ("(2R,3s,4S)-pentane-2,3,4-triol: the middle centre is pseudo-asymmetric",
     "C[C@@H](O)[C@@H](O)[C@@H](O)C", {1: D.R, 3: D.s, 5: D.S}, {}),
    ("(E)-but-2-ene", "C/C=C/C", {}, {1: D.E}),
    ("(Z)-but-2-ene", "C/C=C\\C", {}, {1: D.Z}),
    ("(Z)-2-chlorobut-2-ene: chlorine outranks methyl", "C/C=C(/C)Cl", {}, {1: D.Z}),
    # Each below is decided by one later rule; the letters are worked out by hand from the tags.
    ("rule 3: the Z branch outranks the E branch", "O[C@H](/C=C\\C)/C=C/C", {1: D.S}, {2: D.Z, 5: D.E}),
    ("rule 4b: the like (R,R) branch outranks the unlike (R,S) branch",
     "O[C@H]([C@@H](Cl)[C@@H](Cl)C)[C@@H](Cl)[C@H](Cl)C", {1: D.R, 2: D.R, 4: D.S, 7: D.R, 9: D.R}, {}),
    ("rule 4c: the r branch outranks the s branch",
     "O[C@H]([C@@H]([C@@H](C)Cl)[C@H](C)Cl)[C@H]([C@@H](C)Cl)[C@H](C)Cl",
     {1: D.S, 2: D.r, 3: D.R, 6: D.S, 9: D.s, 10: D.R, 13: D.S}, {}),
]


@pytest.mark.parametrize("name, smiles, atoms, bonds", TEXTBOOK, ids=[c[0] for c in TEXTBOOK])
def test_textbook_labels(name, smiles, atoms, bonds):
    m = read(smiles).with_cip_labels()
    assert atom_labels(m) == atoms
    assert bond_labels(m) == bonds


def mirror_image(smiles):
    return smiles.replace("@@", "!").replace("@", "@@").replace("!", "@")


def letters(m):
    return sorted(str(d.value) for d in atom_labels(m.with_cip_labels()).values())


REFLECTED = {"R": "S", "S": "R"}


# Centres that tie by constitution and are told apart only by the stereo of their branches or by a
# ring: the letters of every stereoisomer, which must not depend on the spelling and must turn
# into their mirror letters in the enantiomer (r and s stay). `most`: the letters of the isomer
# with most stereogenic units.
@pytest.mark.parametrize("skeleton, most", [
    ("OC(C(C(C)Cl)C(C)Cl)C(C(C)Cl)C(C)Cl", 7),  # rules 4b, 4c and 5 in one branch
    ("OC1CCCC12CCCC2O", 3),  # rule 6 at the spiro atom
    ("ClC1CC(Cl)C1", 2),  # ring centres: r or s
    ("OC1C(O)C(O)C(O)C(O)C1O", 6),  # inositols
])
def test_letters_follow_the_molecule_not_the_spelling(skeleton, most):
    isomers = [i.to_smiles() for i in read(skeleton).enumerate_stereoisomers_with_options(q.StereoisomerOptions(unique=True))]
    assert len(isomers) > 1
    seen = set()
    for smiles in isomers:
        m = read(smiles)
        own = letters(m)
        for spelled in m.to_random_smiles(4, 19):
            other = read(spelled)
            if other.to_smiles() == m.to_smiles():
                assert letters(other) == own, spelled
        assert letters(read(mirror_image(smiles))) == sorted(REFLECTED.get(x, x) for x in own), smiles
        seen.add((m.to_smiles(), tuple(own)))
    assert len(seen) == len(isomers)
    assert max(len(own) for _, own in seen) == most


# The nitrogens of Troger's base are held by the methylene bridge: each is a centre, the two have
# one letter in either enantiomer, and the Mol road keeps them.
def test_troger_base_nitrogens_are_labelled():
    r = "Cc1ccc2c(c1)C[N@]1C[N@@]2Cc2cc(C)ccc21"
    for smiles in (r, mirror_image(r)):
        m = read(smiles)
        assert [a.chiral_tag_name() != "CHI_UNSPECIFIED" for a in m.atoms() if a.atomic_number() == 7] == [True, True]
        own = letters(m)
        assert own in (["R", "R"], ["S", "S"])
        assert letters(q.Molecule.from_mol(m.with_2d_coordinates().to_mol())) == own
    assert letters(read(r)) != letters(read(mirror_image(r)))
    # A nitrogen held by nothing still inverts: no centre.
    assert read("C[N@](CC)c1ccccc1").to_smiles() == "CCN(C)c1ccccc1"


# A bridgehead that no small bicycle holds is flat: an indole nitrogen or an amide nitrogen that a
# macrocycle makes a bridgehead keeps no tag (a tag there made embedding fail).
@pytest.mark.parametrize("smiles, written", [
    ("O=C1CCCc2c[n@](c3ccccc23)C/C=C/CCNC(=O)CN1", "O=C1CCCc2cn(c3ccccc23)C/C=C/CCNC(=O)CN1"),
    ("O=C1NCC(=O)[N@@]2CC[C@H](C2)Oc2cc3ccccc3nc2/C=C/CCCCCO1",
     "O=C1NCC(=O)N2CC[C@H](C2)Oc2cc3ccccc3nc2/C=C/CCCCCO1"),
])
def test_flat_bridgehead_nitrogen_is_no_centre(smiles, written):
    assert read(smiles).to_smiles() == written


# In a 4-methylcyclohexylidene compound the ring end of the double bond and the ring carbon across
# the ring each have two ring neighbours alike: neither is stereo alone, together they make the
# molecule chiral. Both marks stay through a read; the centre takes its letter from the side of the
# ring the double bond's methyl lies on (rule 3 sees Z on that side), the bond from the centre as
# each ring branch sees it (rule 5). Flipping the bond gives the mirror image.
@pytest.mark.parametrize("smiles, centre, bond", [
    ("C/C=C/1\\CC[C@H](C)CC1", D.R, D.z),
    ("C/C=C/1\\CC[C@@H](C)CC1", D.S, D.e),
    ("C/C=C\\1/CC[C@H](C)CC1", D.S, D.e),
])
def test_ring_centre_across_an_exocyclic_double_bond(smiles, centre, bond):
    m = read(smiles)
    assert atom_labels(m.with_cip_labels()) == {5: centre}
    assert bond_labels(m.with_cip_labels()) == {1: bond}
    assert {read(s).to_smiles() for s in m.to_random_smiles(7, 5)} == {m.to_smiles()}
    assert read(m.to_smiles()).to_smiles() == m.to_smiles()


def test_exocyclic_ring_pair_is_told_from_its_mirror_image():
    r, s = read("C/C=C/1\\CC[C@H](C)CC1"), read("C/C=C/1\\CC[C@@H](C)CC1")
    assert r.to_smiles() != s.to_smiles()
    assert read("C/C=C\\1/CC[C@H](C)CC1").to_smiles() == s.to_smiles()
    # Chiral Morgan bits follow the molecule, not the ring neighbour the bond was read through.
    chiral = q.MorganFingerprintParams(generator=q.MorganParams(include_chirality=True))
    def bits(m):
        return tuple(m.morgan_fingerprint_with_params(chiral, None).on_bits())
    assert {bits(read(x)) for x in r.to_random_smiles(7, 7)} == {bits(r)}
    assert bits(r) != bits(s)
    # Neither mark alone is stereo.
    assert read("CC=C1CC[C@H](C)CC1").to_smiles() == "CC=C1CCC(C)CC1"
    assert read("C/C=C/1\\CCC(C)CC1").to_smiles() == "CC=C1CCC(C)CC1"


def test_neighbour_order_lists_heavy_neighbours_by_priority():
    m = read("N[C@@H](C)C(=O)O").with_cip_labels()
    assert m.atom(1).cip_neighbor_order() == [0, 3, 2]  # N, carboxyl C, methyl C; the hydrogen is not listed
    assert read("C/C=C/C").with_cip_labels().bond(1).cip_neighbor_order() == [0, 3]


def test_atropisomeric_biaryl_takes_m_or_p():
    found = set()
    for wedge in ("wU", "wD"):
        m = read(f"Cc1ccccc1-c1ccccc1C |{wedge}:7.8|").with_cip_labels()
        labels = bond_labels(m)
        assert list(labels) == [6]
        found.add(labels[6])
    assert found == {D.M, D.P}


def test_two_identical_ligands_leave_the_centre_unlabelled():
    m = read_raw("C[C@H](C)O")
    assert dict(m.find_chiral_centers(include_unassigned=False)) == {1: "CHI_TETRAHEDRAL_CCW"}
    labelled = m.with_cip_labels()
    assert labelled.atom(1).cip_descriptor() is None
    assert labelled.atom(1).cip_neighbor_order() is None
    assert labelled.cip_computed()


# ---- Options -------------------------------------------------------------------------------------

def test_options_read_back():
    assert q.CipLabelOptions().atoms is None and q.CipLabelOptions().bonds is None
    o = q.CipLabelOptions(atoms=[], bonds=[2, 2], max_recursive_iterations=4294967295)
    assert (o.atoms, o.bonds, o.max_recursive_iterations) == ([], [2, 2], 4294967295)
    with pytest.raises(OverflowError):
        q.CipLabelOptions(max_recursive_iterations=4294967296)
    with pytest.raises(OverflowError):
        q.CipLabelOptions(atoms=[-1])
    with pytest.raises(TypeError):
        q.CipLabelOptions([1])


def test_selected_atoms_only():
    # Centres 1 and 4; only atom 4 is asked for, so atom 1 keeps the legacy code it was read with.
    m = read("N[C@@H](C)C[C@H](O)C")
    before = m.atom(1).cip_descriptor()
    labelled = m.with_cip_labels_with_options(q.CipLabelOptions(atoms=[4]))
    assert labelled.atom(4).cip_descriptor() is D.R
    assert labelled.atom(1).cip_descriptor() == before
    assert labelled.atom(1).cip_neighbor_order() is None
    everything = m.with_cip_labels_with_options(q.CipLabelOptions(atoms=[], bonds=[]))
    assert atom_labels(everything) == {1: D.S, 4: D.R}


def test_an_atom_out_of_range_labels_nothing():
    m = read("N[C@@H](C)C(=O)O")
    n = m.num_atoms()
    with pytest.raises(q.OperationError) as info:
        m.assign_cip_labels_with_options_(q.CipLabelOptions(atoms=[n]))
    assert info.value.kind == "CipLabeler"
    assert str(info.value) == f"CIP label assignment failed: CIPLabeler atom index {n} is out of range for {n} atoms"
    assert not m.cip_computed()


def test_iteration_budget_matters_only_for_the_second_pass():
    pseudo = read("C[C@@H](O)[C@@H](O)[C@@H](O)C")
    with pytest.raises(q.OperationError) as info:
        pseudo.with_cip_labels_with_options(q.CipLabelOptions(max_recursive_iterations=1))
    assert str(info.value) == "CIP label assignment failed: Max Iterations Exceeded in CIP label calculation"
    plain = read("N[C@@H](C)C(=O)O").with_cip_labels_with_options(q.CipLabelOptions(max_recursive_iterations=1))
    assert plain.atom(1).cip_descriptor() is D.S


# ---- cip_computed and the in-place forms -----------------------------------------------------------

def test_cip_computed_follows_labelling():
    m = read("N[C@@H](C)C(=O)O")
    assert not m.cip_computed()
    labelled = m.with_cip_labels()
    assert labelled.cip_computed() and not m.cip_computed()
    assert m.assign_cip_labels_() is None
    assert m.cip_computed()
    assert m.atom(1).cip_descriptor() is D.S
    n = q.Molecule.new()
    assert not n.cip_computed()
    assert n.with_cip_labels().cip_computed()


# ---- Tetrahedral stereo --------------------------------------------------------------------------

def test_tetrahedral_stereo_records():
    m = read("C[C@@H](Cl)Br")
    (record,) = m.tetrahedral_stereo()
    assert type(record) is q.TetrahedralStereo
    assert record._fields == ("center", "ligands") and type(record).__module__ == "quillmere"
    assert record.center == 1
    assert sorted(x for x in record.ligands if x is not None) == [0, 2, 3] and record.ligands.count(None) == 1
    mirror = read("C[C@H](Cl)Br").tetrahedral_stereo()[0]
    assert mirror.ligands != record.ligands and record.ligands[0] == mirror.ligands[0] == 0
    assert m.perceive_stereochemistry() is None
    assert read("CCO").tetrahedral_stereo() == [] and q.Molecule.new().tetrahedral_stereo() == []


def test_tetrahedral_stereo_class_is_read_from_the_module(monkeypatch):
    class Record:
        def __init__(self, center, ligands):
            self.center, self.ligands = center, ligands

    monkeypatch.setattr(q, "TetrahedralStereo", Record)
    (record,) = read("C[C@@H](Cl)Br").tetrahedral_stereo()
    assert type(record) is Record and record.center == 1


def test_ligand_ref():
    assert LigandRefCase.implicit(q.LigandRef()) and LigandRefCase.implicit(q.LigandRef(None))
    ref = q.LigandRef(3)
    assert ref.atom == 3 and not ref.is_implicit_hydrogen
    with pytest.raises(OverflowError):
        q.LigandRef(-1)


class LigandRefCase:
    @staticmethod
    def implicit(ref):
        return ref.atom is None and ref.is_implicit_hydrogen


# ---- The ChEMBL corpus -----------------------------------------------------------------------------
# The corpus carries no stereo, so each molecule gets a configuration on every carbon with three or
# four heavy neighbours (chosen by a seeded generator); reading drops the tags that are no stereocentre.

CORPUS = pathlib.Path(__file__).resolve().parents[3].parent / "shared" / "data" / "chembl-47k.smi.gz"
ATOM_TOKEN = re.compile(r"\[[^\]]*\]|Cl|Br|[BCNOPSFIbcnops*]")


def with_random_centres(text, rng):
    m = q.Molecule.from_smiles(text)
    out, last, index = [], 0, 0
    for token in ATOM_TOKEN.finditer(text):
        atom = m.atom(index) if index < m.num_atoms() else None
        index += 1
        if token.group() != "C" or atom is None or atom.degree() < 3 or atom.degree() + atom.total_hydrogens() != 4:
            continue
        tag = rng.choice(("@", "@@")) + ("H" if atom.total_hydrogens() == 1 else "")
        out += [text[last:token.start()], f"[C{tag}]"]
        last = token.end()
    return "".join(out + [text[last:]])


def corpus_stereo_molecules(step=1, seed=20261217):
    rng = random.Random(seed)
    with gzip.open(CORPUS, "rt", encoding="utf-8") as f:
        for i, line in enumerate(f):
            if i % step or not line.strip():
                continue
            try:
                text = with_random_centres(line.split()[0], rng)
                m = q.Molecule.from_smiles(text)
            except q.SmilesError:
                continue
            if m.tetrahedral_stereo():
                yield text, m


def label_counts(m):
    return (collections.Counter(atom_labels(m).values()), collections.Counter(bond_labels(m).values()))


@needs_shared_data(not CORPUS.exists(), "shared ChEMBL corpus not present")
def test_every_stereo_molecule_is_labelled_or_refused_by_the_labeller():
    refused = collections.Counter()
    labelled = 0
    for text, m in corpus_stereo_molecules(step=16):
        try:
            m.with_cip_labels()
            labelled += 1
        except q.OperationError as e:
            assert e.kind == "CipLabeler", (text, str(e))
            refused[str(e)] += 1
    assert labelled > 500
    assert sum(refused.values()) < labelled // 100, refused.most_common(5)


@needs_shared_data(not CORPUS.exists(), "shared ChEMBL corpus not present")
def test_labels_do_not_depend_on_atom_numbering():
    rng = random.Random(20261217)
    checked = 0
    for text, m in corpus_stereo_molecules(step=80):
        try:
            reference = label_counts(m.with_cip_labels())
        except q.OperationError:
            continue
        for shuffled in m.to_random_smiles(2, rng.randrange(2 ** 32)):
            assert label_counts(q.Molecule.from_smiles(shuffled).with_cip_labels()) == reference, (text, shuffled)
        checked += 1
    assert checked > 50


# 1,4-joined cyclohexanes: the two halves of every ring tie under the constitutional rules along the
# whole chain, so each centre is decided by the auxiliary descriptors of all the others, and its
# digraph grows large enough that earlier comparisons are remembered and answered again. A cis ring
# turns its two centres from r to s and must not leak into its neighbours' labels.
TRANS, CIS = "[C@@H]1CC[C@H](CC1)", "[C@@H]1CC[C@@H](CC1)"
CHAINS = [
    ("two trans rings", "C" + TRANS * 2 + "C", "rrrr"),
    ("five trans rings", "C" + TRANS * 5 + "C", "r" * 10),
    ("a cis ring in the middle", "C" + TRANS * 2 + CIS + TRANS * 2 + "C", "rrrrssrrrr"),
    ("all cis", "C" + CIS * 4 + "C", "s" * 8),
    ("unlike ends", "O" + TRANS * 4 + "N", "r" * 8),
]
CHAIN_ROADS = [
    ("SMILES", lambda m: m),
    ("V2000", lambda m: q.Molecule.from_mol(m.with_2d_coordinates().to_mol_with_params(
        q.MolBlockWriteParams(format=q.SdfFormat.V2000)))),
    ("V3000", lambda m: q.Molecule.from_mol(m.with_2d_coordinates().to_mol_with_params(
        q.MolBlockWriteParams(format=q.SdfFormat.V3000)))),
    ("pickle", lambda m: pickle.loads(pickle.dumps(m))),
    ("with_hydrogens", lambda m: m.with_hydrogens()),
]


@pytest.mark.parametrize("road, through", CHAIN_ROADS, ids=[r[0] for r in CHAIN_ROADS])
@pytest.mark.parametrize("name, smiles, expected", CHAINS, ids=[c[0] for c in CHAINS])
def test_chains_of_cyclohexanes_are_labelled_along_the_whole_chain(name, smiles, expected, road, through):
    m = through(read(smiles)).with_cip_labels()
    assert "".join(str(d.value) for d in atom_labels(m).values()) == expected


@pytest.mark.parametrize("road, through", CHAIN_ROADS, ids=[r[0] for r in CHAIN_ROADS])
def test_a_chain_too_long_to_label_stops_at_the_node_limit(road, through):
    # The first pass decides no centre; the second takes the first centre's digraph on from where
    # the first pass left it, until the node limit stops the call.
    m = through(read("C" + TRANS * 12 + "C"))
    with pytest.raises(q.OperationError) as info:
        m.with_cip_labels()
    assert str(info.value) == "CIP label assignment failed: Digraph generation failed: more than 100000 nodes found."


# The budget a chain needs, to the comparison: the walks the auxiliary step makes once and answers
# again at every copy of a branch must spend what walking each copy would. A cis ring makes the
# copies of a branch differ in their descriptors.
CHAIN_BUDGETS = [
    ("three trans rings", "C" + TRANS * 3 + "C", "rrrrrr", 376_683),
    ("a cis ring in the middle", "C" + TRANS + CIS + TRANS + "C", "rrssrr", 376_679),
]


@pytest.mark.parametrize("road, through", CHAIN_ROADS, ids=[r[0] for r in CHAIN_ROADS])
@pytest.mark.parametrize("name, smiles, expected, needed", CHAIN_BUDGETS, ids=[c[0] for c in CHAIN_BUDGETS])
def test_a_chain_needs_the_same_budget_however_its_walks_are_made(name, smiles, expected, needed, road, through):
    m = through(read(smiles))
    labelled = m.with_cip_labels_with_options(q.CipLabelOptions(max_recursive_iterations=needed))
    assert "".join(str(d.value) for d in atom_labels(labelled).values()) == expected
    with pytest.raises(q.OperationError) as info:
        m.with_cip_labels_with_options(q.CipLabelOptions(max_recursive_iterations=needed - 1))
    assert "Max Iterations Exceeded" in str(info.value)


# Chains of centres: each centre's two chain branches tie until the nearer chain end, which a call
# without a budget decides from ranks of the tree-like branches shared by every centre, and a call
# with one by walking the branches sphere by sphere. Both must label alike, whatever the marks,
# substituents and hydrogens, and branches holding rings (which the ranks leave to the walk) mixed in.
def chain_of_centres(seed, units):
    rng = random.Random(seed)
    parts = []
    for _ in range(units):
        mark = rng.choice(["@", "@@"])
        substituent = rng.choice(["C", "O", "Cl", "CC", "C(C)C", "OC(C)=O", "C#N", "C=C", "N"])
        parts.append(f"[C{mark}H]({substituent})" + rng.choice(["", "C", "CC", "O"]))
    return rng.choice(["C", "N", "O"]) + "".join(parts) + rng.choice(["C", "O", "CC"])


CENTRE_CHAINS = [
    ("methyl chain", "[C@H](C)" * 60),
    ("propylene, alternating", "C[C@H](C)C[C@@H](C)" * 25),
    ("lactide", "O[C@@H](C)C(=O)" * 30),
    ("mixed, seed 1", chain_of_centres(1, 50)),
    ("mixed, seed 2", chain_of_centres(2, 50)),
    ("a phenyl midway", "[C@H](C)" * 30 + "[C@@H](c1ccccc1)" + "[C@H](C)" * 30),
]


@pytest.mark.parametrize("road, through", CHAIN_ROADS, ids=[r[0] for r in CHAIN_ROADS])
@pytest.mark.parametrize("name, smiles", CENTRE_CHAINS, ids=[c[0] for c in CENTRE_CHAINS])
def test_chains_of_centres_label_alike_from_ranks_and_walks(name, smiles, road, through):
    m = through(read(smiles))
    ranked = m.with_cip_labels()
    walked = m.with_cip_labels_with_options(q.CipLabelOptions(max_recursive_iterations=2_000_000_000))
    labels = {a: (str(d.value), ranked.atom(a).cip_neighbor_order()) for a, d in atom_labels(ranked).items()}
    assert labels == {a: (str(d.value), walked.atom(a).cip_neighbor_order()) for a, d in atom_labels(walked).items()}
    assert len(labels) == len(m.tetrahedral_stereo())


def test_a_chain_of_centres_past_the_node_limit_is_labelled_along_its_whole_length():
    # Walked, the middle centres' two chain branches needed more than the digraph's 100,000 nodes
    # before they parted; compared from the shared ranks, no digraph grows that far.
    m = read("[C@H](C)" * 20000)
    letters = [str(a.cip_descriptor().value) for a in m.with_cip_labels().atoms() if a.cip_descriptor() is not None]
    assert len(letters) == 19998
    assert set(letters) == {"R", "S"}
